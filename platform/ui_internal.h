// Inside platform/ only: what the user-interface files share. The panel table and the control
// wirings are the state behind every (panel, control name) call; ResetUi returns all of it,
// the responder and the label count to their start.
#pragma once

#include "platform/ui.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QEvent;
class QPushButton;

namespace ui_internal {

struct Wiring {
    int panel;
    QString name;
    QPointer<QWidget> widget;
    CtrlCallback callback;
};

struct Panel {
    QPointer<QWidget> widget;
    QHash<QString, QPointer<QWidget>> controls;
    PanelCallback callback = nullptr;
};

// Turns mouse gestures on wired controls and panels into callback events.
class EventRelay : public QObject {
public:
    QHash<QObject *, int> controlIds; // widget (or a child of it) -> control id
    QHash<QObject *, int> panelNumbers;

    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    static bool isChart(int id);
    static bool panelEvent(int panel, QEvent *event);
};

extern std::map<int, Panel> panels; // panels.cpp: by panel number
extern std::vector<Wiring> wirings; // callbacks.cpp: index + 1 is the control id
extern EventRelay *relay;           // callbacks.cpp: made and deleted by the run time
extern PopupResponder responder;    // popups.cpp
extern int labelCount;              // control_attributes.cpp: labels made by NewTextLabel

inline QString q(const char *s)
{
    return QString::fromUtf8(s);
}

inline QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Lookups in the panel table (panels.cpp); null when the panel or control is not loaded.
QWidget *panelWidget(int panel);
QWidget *ctrl(int panel, const char *name);
// Says the panel table changed, so remembered lookups are made again.
void controlsChanged();

// Delivery of callback events and the relay's watch on a wired control (callbacks.cpp).
void fire(int id, int event);
bool firePanel(int panel, int event);
void watch(QWidget *w, int id);

// controls.cpp
void exposeText(QWidget *w, const QString &text);

// control_attributes.cpp
QColor fromRgb(uint32_t rgb);
void applyFaceColor(QPushButton *button, uint32_t rgb);

// LEDs: a label whose "led" property is set shows its value as an unlit or lit disc
// (paint_pacer.cpp).
void paintAsLed(QWidget *w);
bool isLed(const QWidget *w);
unsigned ledValue(const QWidget *w);
void setLedValue(QWidget *w, unsigned value);

// The processing hooks the run time installs for the paint pacer (paint_pacer.cpp).
bool enterProcessing(bool waiting);
void leaveProcessing(bool outer);
void paintIfDue();

// Builds the chooser of FileSelectPopupThen ahead of its first use (at an idle moment after
// start-up), so that opening it during a run costs a show, not the building of a file dialog.
void PrepareFileChooser();

} // namespace ui_internal
