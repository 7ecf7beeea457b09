// Callbacks: control wirings by id, the relay that turns mouse gestures into callback events,
// and the test helpers that deliver events as the user would.
#include "platform/strip_chart.h"
#include "platform/ui.h"
#include "platform/ui_internal.h"
#include "platform/xy_graph.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

using namespace ui_internal;

namespace ui_internal {

// Entry id-1 holds the wiring of callback id; InstallCtrlCallback hands out ids as 1-based
// positions in push order.
std::vector<Wiring> wirings;
EventRelay *relay = nullptr;

void fire(int id, int event)
{
    // Id 0, a negative id, or one past the end is ignored.
    if (id < 1 || id > static_cast<int>(wirings.size()))
        return;
    const Wiring &w = wirings[id - 1];
    if (w.callback)
        w.callback(w.panel, id, event, nullptr, 0, 0);
}

bool firePanel(int panel, int event)
{
    auto it = panels.find(panel);
    if (it == panels.end() || !it->second.callback)
        return false;
    it->second.callback(panel, event, nullptr, 0, 0);
    return true;
}

// Panel windows are checked first; an object that is neither a panel nor a watched control passes
// through untouched.
bool EventRelay::eventFilter(QObject *obj, QEvent *event)
{
    if (auto pit = panelNumbers.constFind(obj); pit != panelNumbers.cend())
        return panelEvent(*pit, event);
    auto it = controlIds.constFind(obj);
    if (it == controlIds.cend())
        return false;
    const int id = *it;
    switch (event->type()) {
    case QEvent::ContextMenu:
        // Returning true swallows the event, so the widget's own context menu does not open.
        fire(id, EVENT_RIGHT_CLICK);
        return true;
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::RightButton)
            return true; // the context-menu event that follows carries the right click
        // Only charts get a left-click event; other controls report through the signals wired in
        // InstallCtrlCallback. Returning false lets the chart still handle the press.
        if (me->button() == Qt::LeftButton && isChart(id)) {
            fire(id, EVENT_LEFT_CLICK);
            return false;
        }
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && isChart(id)) {
            fire(id, EVENT_LEFT_DOUBLE_CLICK);
            return true;
        }
        // Right double clicks are swallowed on every control, like the right press above.
        return me->button() == Qt::RightButton;
    }
    default:
        return false;
    }
}

bool EventRelay::isChart(int id)
{
    // id comes from controlIds, which watch fills with ids InstallCtrlCallback just created.
    QWidget *w = wirings[id - 1].widget;
    return qobject_cast<StripChart *>(w) || qobject_cast<XYGraph *>(w);
}

bool EventRelay::panelEvent(int panel, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        // Ignoring the close keeps the window open: the panel callback decides what EVENT_CLOSE
        // does.
        event->ignore();
        firePanel(panel, EVENT_CLOSE);
        return true;
    case QEvent::Resize:
        firePanel(panel, EVENT_PANEL_SIZE);
        // False lets the panel still lay itself out on the resize.
        return false;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            firePanel(panel, EVENT_RIGHT_DOUBLE_CLICK);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void watch(QWidget *w, int id)
{
    relay->controlIds.insert(w, id);
    w->installEventFilter(relay);
    // Children present now map to the same id, so a press on a chart's inner widget or a combo's
    // text field reaches the control's callback.
    for (QWidget *child : w->findChildren<QWidget *>()) {
        relay->controlIds.insert(child, id);
        child->installEventFilter(relay);
    }
}

} // namespace ui_internal

int InstallCtrlCallback(int panel, const char *name, CtrlCallback cb)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return -1;
    // The id is the new size, so the first wiring gets 1.
    wirings.push_back(Wiring{panel, q(name), w, cb});
    const int id = static_cast<int>(wirings.size());
    watch(w, id);
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->isCheckable()) {
            // A checkable button reports a value change, then a commit; the target buttons act on
            // the value change.
            QObject::connect(button, &QAbstractButton::clicked, button, [id] {
                fire(id, EVENT_VAL_CHANGED);
                fire(id, EVENT_COMMIT);
            });
        } else {
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [id] { fire(id, EVENT_COMMIT); });
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (combo->isEditable()) {
            // Enter on a listed text emits both signals: commit once per gesture.
            auto pending = std::make_shared<bool>(false);
            auto commitOnce = [id, pending] {
                if (*pending)
                    return;
                *pending = true;
                // The flag clears on the next event-loop pass, so the two signals of one Enter
                // fire once and the next gesture fires again.
                QTimer::singleShot(0, [pending] { *pending = false; });
                fire(id, EVENT_VAL_CHANGED);
                fire(id, EVENT_COMMIT);
            };
            QObject::connect(combo, &QComboBox::activated, combo, commitOnce);
            QObject::connect(combo->lineEdit(), &QLineEdit::returnPressed, combo, commitOnce);
            // Typing changes the setting before any commit.
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                             [id] { fire(id, EVENT_VAL_CHANGED); });
        } else {
            QObject::connect(combo, &QComboBox::activated, combo, [id] {
                fire(id, EVENT_VAL_CHANGED);
                fire(id, EVENT_COMMIT);
            });
        }
    } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        // Every step of a spin box, arrowed or typed, commits at once.
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [id] {
            fire(id, EVENT_VAL_CHANGED);
            fire(id, EVENT_COMMIT);
        });
    } else if (auto *slider = qobject_cast<QSlider *>(w)) {
        QObject::connect(slider, &QSlider::valueChanged, slider, [id, slider] {
            // While the slider is dragged its changes are held back and the release sends one
            // pair; keyboard and page steps, with the slider not down, commit each change.
            if (!slider->isSliderDown()) {
                fire(id, EVENT_VAL_CHANGED);
                fire(id, EVENT_COMMIT);
            }
        });
        QObject::connect(slider, &QSlider::sliderReleased, slider, [id] {
            fire(id, EVENT_VAL_CHANGED);
            fire(id, EVENT_COMMIT);
        });
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // A line edit only commits, on Enter or when it loses focus; it sends no value-change
        // event.
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [id] { fire(id, EVENT_COMMIT); });
    }
    return id;
}

void InstallPanelCallback(int panel, PanelCallback cb)
{
    if (auto it = panels.find(panel); it != panels.end())
        it->second.callback = cb;
}

bool CtrlExists(int panel, const char *name)
{
    return ctrl(panel, name) != nullptr;
}

bool SimulateCtrlEvent(int panel, const char *name, int event)
{
    QWidget *w = ctrl(panel, name);
    // Refuses what a user could not operate: a missing, disabled or indicator control.
    if (!w || !w->isEnabled() || w->property("indicator").toBool())
        return false;
    int id = 0;
    // When one widget was wired more than once, the last wiring wins.
    for (size_t i = 0; i < wirings.size(); ++i)
        if (wirings[i].widget == w)
            id = static_cast<int>(i) + 1;
    if (id == 0)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(w);
    if (button && (event == EVENT_COMMIT || event == EVENT_VAL_CHANGED)) {
        button->click(); // toggles a checkable button first, as a real press does
        return true;
    }
    // Other events, and every event on a non-button, go straight to the callback without changing
    // the widget.
    fire(id, event);
    return true;
}

bool SimulatePanelEvent(int panel, int event)
{
    return firePanel(panel, event);
}

void WatchPanelEdits(int panel, void (*onEdit)())
{
    QWidget *p = panelWidget(panel);
    // The property makes a repeat call for the same panel add no second set of connections.
    if (!p || !onEdit || p->property("editsWatched").toBool())
        return;
    p->setProperty("editsWatched", true);
    for (QSpinBox *spin : p->findChildren<QSpinBox *>()) {
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [onEdit] { onEdit(); });
        // Its value follows the text only when the field is left (no keyboard tracking): each
        // keystroke is heard from its text field, and GetCtrlVal reads the text typed so far.
        if (auto *edit = spin->findChild<QLineEdit *>())
            QObject::connect(edit, &QLineEdit::textEdited, spin, [onEdit] { onEdit(); });
    }
    // Sliders report every value step, dragging included, unlike their callback wiring.
    for (QAbstractSlider *slider : p->findChildren<QAbstractSlider *>())
        QObject::connect(slider, &QAbstractSlider::valueChanged, slider, [onEdit] { onEdit(); });
    for (QComboBox *combo : p->findChildren<QComboBox *>())
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [onEdit] { onEdit(); });
    for (QLineEdit *edit : p->findChildren<QLineEdit *>()) {
        // A spin box's own text field is watched above.
        if (!qobject_cast<QSpinBox *>(edit->parentWidget()))
            QObject::connect(edit, &QLineEdit::textChanged, edit, [onEdit] { onEdit(); });
    }
}
