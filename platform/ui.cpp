/*
 * Carries the panel-and-control interface over Qt widgets: panels are loaded from .ui files by
 * number, their named controls are collected into a table, and callers address each control by
 * (panel, name). InstallCtrlCallback records a wiring whose position gives the control id,
 * connects the widget's own signals and registers it with one shared event filter that turns mouse
 * gestures into callback events. Setters block the widget's signals, so writes by the program
 * never reach callbacks. A paint pacer holds window repaints to screen rate and lets them out only
 * inside waits, which enterProcessing and leaveProcessing mark. InitRunTime must run before
 * LoadPanel, and ResetUi forgets every panel, wiring and loaded file.
 */
#include "platform/ui.h"

#include "platform/clock.h"
#include "platform/strip_chart.h"
#include "platform/wake_timer.h"
#include "platform/xy_graph.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStringDecoder>
#include <QTimer>
#include <QUiLoader>
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace {

// Declared ahead because InitRunTime hands them to SetProcessingHooks before the paint pacer that
// defines them.
bool enterProcessing(bool waiting);
void leaveProcessing(bool outer);

// Builds the two chart classes by their class names in the .ui file and leaves every other class
// to Qt's own loader.
class Loader : public QUiLoader {
public:
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        QWidget *w = nullptr;
        if (className == QLatin1String("StripChart"))
            w = new StripChart(parent);
        else if (className == QLatin1String("XYGraph"))
            w = new XYGraph(parent);
        else
            return QUiLoader::createWidget(className, parent, name);
        // The object name is the control's name, which prepareControls uses to list the control
        // under its panel.
        w->setObjectName(name);
        return w;
    }
};

// One installed callback: the panel and name it was installed for, the widget (null once the
// widget is deleted) and the function to call.
struct Wiring {
    int panel;
    QString name;
    QPointer<QWidget> widget;
    CtrlCallback callback;
};

class EventRelay;

// A loaded panel: its widget, its named controls and its panel callback, which is null until
// InstallPanelCallback sets one.
struct Panel {
    QPointer<QWidget> widget;
    QHash<QString, QPointer<QWidget>> controls;
    PanelCallback callback = nullptr;
};

std::unique_ptr<QApplication> app;
std::map<std::string, std::unique_ptr<QWidget>> loadedFiles; // resource roots by path
std::map<int, Panel> panels;
// Every InstallCtrlCallback appends an entry and nothing removes one before ResetUi, so an id
// stays valid until then.
std::vector<Wiring> wirings; // index + 1 is the control id
PopupResponder responder;
QEventLoop *mainLoop = nullptr;
// Numbers the labels made by NewTextLabel, so each gets a new name; ResetUi sets it back to 0.
int labelCount = 0;
EventRelay *relay = nullptr;

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Server names from files may be in any 8-bit code: shown as UTF-8 where they are valid UTF-8,
// as Latin-1 otherwise, and kept as the bytes they were.
QString shownText(const std::string &bytes)
{
    // Stateless, so one call decodes the whole string and hasError reports any byte sequence that
    // is not UTF-8.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Latin-1 maps each byte to one character, so this decoding cannot fail.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

// Item role for the original bytes of an entry made by InsertComboItem; entries from other sources
// have nothing in it.
constexpr int RawTextRole = Qt::UserRole + 1;

std::string bytesOf(const QVariant &raw)
{
    const QByteArray b = raw.toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Falls back to the UTF-8 form of the shown text when an entry has no stored bytes.
std::string comboItemBytes(const QComboBox *combo, int index)
{
    const QVariant raw = combo->itemData(index, RawTextRole);
    return raw.isValid() ? bytesOf(raw) : combo->itemText(index).toStdString();
}

// The bytes behind the field's text: those it was given or those of the entry it shows, as
// long as the user has not changed them.
std::string comboFieldBytes(const QComboBox *combo)
{
    const QString text = combo->currentText();
    const QVariant raw = combo->property("rawText");
    // The stored bytes count only while they still decode to what the field shows; once the user
    // types, the text itself is used.
    if (raw.isValid() && shownText(bytesOf(raw)) == text)
        return bytesOf(raw);
    // A field showing a listed entry gives back that entry's original bytes.
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return comboItemBytes(combo, i);
    return text.toStdString();
}

// A display's text is also its accessible description: its accessible name stays its role.
void exposeText(QWidget *w, const QString &text)
{
    // Written only on a change, as displays are set on every sample.
    if (w->accessibleDescription() != text)
        w->setAccessibleDescription(text);
}

QWidget *panelWidget(int panel)
{
    auto it = panels.find(panel);
    return it == panels.end() ? nullptr : it->second.widget.data();
}

// Null for an unknown panel or an unknown name; every per-control function below uses this to
// ignore such calls.
QWidget *ctrl(int panel, const char *name)
{
    auto it = panels.find(panel);
    if (it == panels.end())
        return nullptr;
    return it->second.controls.value(q(name)).data();
}

// Ids outside 1..wirings.size() and wirings without a callback are dropped without a call.
void fire(int id, int event)
{
    if (id < 1 || id > static_cast<int>(wirings.size()))
        return;
    const Wiring &w = wirings[id - 1];
    if (w.callback)
        w.callback(w.panel, id, event, nullptr, 0, 0);
}

// True only when the panel exists and has a callback, which is what SimulatePanelEvent reports.
bool firePanel(int panel, int event)
{
    auto it = panels.find(panel);
    if (it == panels.end() || !it->second.callback)
        return false;
    it->second.callback(panel, event, nullptr, 0, 0);
    return true;
}

// Turns mouse gestures on wired controls and panels into callback events.
class EventRelay : public QObject {
public:
    // Filled by watch; QHash::insert replaces, so when a control is wired twice its gestures go to
    // the newer id.
    QHash<QObject *, int> controlIds; // widget (or a child of it) -> control id
    QHash<QObject *, int> panelNumbers;

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        // Panel windows are checked first, so a widget that is both a panel and a control gets
        // panel handling only.
        if (auto pit = panelNumbers.constFind(obj); pit != panelNumbers.cend())
            return panelEvent(*pit, event);
        auto it = controlIds.constFind(obj);
        if (it == controlIds.cend())
            return false;
        const int id = *it;
        switch (event->type()) {
        // Consumed, so no widget shows its own context menu.
        case QEvent::ContextMenu:
            fire(id, EVENT_RIGHT_CLICK);
            return true;
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::RightButton)
                return true; // the context-menu event that follows carries the right click
            // Charts report the left press and still receive it, so their own mouse handling goes
            // on.
            if (me->button() == Qt::LeftButton && isChart(id)) {
                fire(id, EVENT_LEFT_CLICK);
                return false;
            }
            return false;
        }
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(event);
            // A double click on a chart is consumed after the callback; a right double click on
            // any wired control is consumed with none.
            if (me->button() == Qt::LeftButton && isChart(id)) {
                fire(id, EVENT_LEFT_DOUBLE_CLICK);
                return true;
            }
            return me->button() == Qt::RightButton;
        }
        default:
            return false;
        }
    }

private:
    static bool isChart(int id)
    {
        // Safe to index: any id in controlIds was made by InstallCtrlCallback and wirings only
        // shrinks in ResetUi, which also clears controlIds.
        QWidget *w = wirings[id - 1].widget;
        return qobject_cast<StripChart *>(w) || qobject_cast<XYGraph *>(w);
    }

    static bool panelEvent(int panel, QEvent *event)
    {
        switch (event->type()) {
        // The window is not closed here; whether it goes is left to the panel callback, which gets
        // EVENT_CLOSE.
        case QEvent::Close:
            event->ignore();
            firePanel(panel, EVENT_CLOSE);
            return true;
        // Resize is reported and still delivered, so the layout keeps working.
        case QEvent::Resize:
            firePanel(panel, EVENT_PANEL_SIZE);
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
};

// Children are watched too because the mouse events land on inner widgets, such as an editable
// combo's line edit; only children that exist at install time are covered.
void watch(QWidget *w, int id)
{
    relay->controlIds.insert(w, id);
    w->installEventFilter(relay);
    for (QWidget *child : w->findChildren<QWidget *>()) {
        relay->controlIds.insert(child, id);
        child->installEventFilter(relay);
    }
}

// Takes 0xRRGGBB; for example 0xFF8000 gives (255, 128, 0). Bits above the low 24 are dropped.
QColor fromRgb(uint32_t rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The colour is kept as a property as well, since GetButtonColor reads it back from there.
void applyFaceColor(QPushButton *button, uint32_t rgb)
{
    button->setProperty("faceColor", rgb);
    QPalette pal = button->palette();
    pal.setColor(QPalette::Button, fromRgb(rgb));
    button->setPalette(pal);
}

// Run once per LoadPanel over every descendant of the panel widget, including controls of panels
// nested inside it.
void prepareControls(QWidget *root, Panel &panel)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Unnamed widgets and Qt's internal "qt_" children are not controls and cannot be
        // addressed.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        panel.controls.insert(w->objectName(), w);
        // Outside text (sensor, files, paths) must never be read as markup.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // Only automatic format is changed; a label set to rich text in the file keeps it.
            if (label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
            if (label->textFormat() == Qt::PlainText && !label->accessibleName().isEmpty())
                exposeText(label, label->text());
        }
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // An entry without data gets its index as data, so GetCtrlVal and SetCtrlVal work on
            // plain lists as on value lists.
            for (int i = 0; i < combo->count(); ++i)
                if (!combo->itemData(i).isValid())
                    combo->setItemData(i, i);
            // Without this, Enter in the field would add the typed text as a new entry.
            if (combo->isEditable())
                combo->setInsertPolicy(QComboBox::NoInsert);
        }
        // With keyboard tracking off, typing digits does not emit valueChanged for each key, so a
        // wired spin box commits once, when editing ends.
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            spin->setKeyboardTracking(false);
        // Gives every push button a face colour that GetButtonColor can report before any
        // SetButtonColor.
        if (auto *button = qobject_cast<QPushButton *>(w))
            applyFaceColor(button, 0xE0E0E0);
    }
}

} // namespace

namespace {

// What Qt said while the application object was being made; replayed when it starts.
std::vector<std::pair<QtMsgType, QString>> startMessages;
// The handler that was in place before InitRunTime, put back as soon as the application object
// exists.
QtMessageHandler previousHandler = nullptr;

// Qt ends the process when no display can be opened. Say so in one line and end it with -1,
// as for any other start failure; nothing is open or shown yet.
void startMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    // Non-fatal messages are kept for replay; they may explain a fatal one that follows.
    if (type != QtFatalMsg) {
        startMessages.emplace_back(type, msg);
        return;
    }
    // Only the first line of a message is shown; an earlier message that mentions the display is
    // preferred as the reason, the last such one winning.
    QString reason = msg.section(QLatin1Char('\n'), 0, 0).trimmed();
    for (const auto &[kind, text] : startMessages)
        if (text.contains(QLatin1String("display"), Qt::CaseInsensitive))
            reason = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    std::fprintf(stderr,
                 "KESTRA-Duzuv: no display can be opened, the window cannot be shown (%s)\n",
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
    // _Exit ends the process at once, without running exit handlers or destructors.
    std::_Exit(255);
}

} // namespace

// May be called again: the application object, the relay and the wake timer are each made only
// when absent.
bool InitRunTime(int &argc, char **argv)
{
    // The capturing handler is installed only around the construction of QApplication, then the
    // earlier one is restored and the kept messages go to it in order.
    if (!QApplication::instance()) {
        startMessages.clear();
        previousHandler = qInstallMessageHandler(startMessageHandler);
        app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(previousHandler);
        for (const auto &[type, text] : startMessages)
            qt_message_output(type, QMessageLogContext(), text);
        startMessages.clear();
    }
    if (!QApplication::instance())
        return false;
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Panels are hidden and shown as windows; with this off, hiding the last visible one does not
    // end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!relay)
        relay = new EventRelay();
    // From here on, waits mark themselves for the paint pacer through these two functions.
    SetProcessingHooks(enterProcessing, leaveProcessing);
    if (!wakeTimer) {
        wakeTimer = new QTimer();
        wakeTimer->setSingleShot(true);
        wakeTimer->setTimerType(Qt::PreciseTimer);
        // The connected slot does nothing; the timer firing is its whole effect.
        QObject::connect(wakeTimer, &QTimer::timeout, [] {});
    }
    return true;
}

// Windows are deleted while the application object still exists; the application goes last.
void CloseRunTime()
{
    ResetUi();
    delete wakeTimer;
    wakeTimer = nullptr;
    delete relay;
    relay = nullptr;
    app.reset();
}

int LoadPanel(int parent, const std::string &uiPath, int number)
{
    // Index 0 is unused; panel numbers 1 to 6 select the widget of that name in the .ui file.
    static const char *const names[] = {"",      "DATAP", "GRAPHP", "INTERFACEP",
                                        "MAINP", "PARAP", "RECP"};
    // Fails before InitRunTime, since there is no relay yet.
    if (number < 1 || number > 6 || !relay)
        return -1;
    // Each .ui file is read once per path; the root widget stays cached so later panels come from
    // the same tree.
    auto file = loadedFiles.find(uiPath);
    if (file == loadedFiles.end()) {
        QFile f(q(uiPath));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        Loader loader;
        std::unique_ptr<QWidget> root(loader.load(&f));
        if (!root)
            return -1;
        file = loadedFiles.emplace(uiPath, std::move(root)).first;
    }
    // Only a direct child of the file's root is taken, found by its name.
    auto *w = file->second->findChild<QWidget *>(q(names[number]), Qt::FindDirectChildrenOnly);
    if (!w)
        return -1;
    w->hide();
    // Parent 0 makes the panel a top-level window watched by the relay for close, resize and right
    // double click; any other parent must already be loaded.
    if (parent == 0) {
        w->setParent(nullptr, Qt::Window);
        relay->panelNumbers.insert(w, number);
        w->installEventFilter(relay);
    } else {
        QWidget *p = panelWidget(parent);
        if (!p)
            return -1;
        w->setParent(p);
    }
    // Loading a number again replaces its controls and drops its callback; wirings made for the
    // old widget stay in the list.
    Panel &panel = panels[number];
    panel.widget = w;
    panel.controls.clear();
    panel.callback = nullptr;
    prepareControls(w, panel);
    return number;
}

// Forgets the panel, every panel nested inside it and every panel whose widget is already gone,
// then deletes the widget, which takes its children with it.
void DiscardPanel(int panel)
{
    QWidget *w = panelWidget(panel);
    for (auto it = panels.begin(); it != panels.end();) {
        QWidget *pw = it->second.widget;
        // With an unknown panel w is null, and only entries with dead widgets are removed.
        if (!pw || pw == w || (w && w->isAncestorOf(pw)))
            it = panels.erase(it);
        else
            ++it;
    }
    if (w) {
        relay->panelNumbers.remove(w);
        delete w;
    }
}

int InstallCtrlCallback(int panel, const char *name, CtrlCallback cb)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return -1;
    // The id is the new size, so ids start at 1 and rise by one per call, even when the same
    // control is wired again.
    wirings.push_back(Wiring{panel, q(name), w, cb});
    const int id = static_cast<int>(wirings.size());
    watch(w, id);
    // A checkable button reports the value change and the commit for one click; a plain button
    // only commits.
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->isCheckable()) {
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
        // Fires for every value change the user makes; with keyboard tracking off, typed digits
        // count only when editing ends.
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [id] {
            fire(id, EVENT_VAL_CHANGED);
            fire(id, EVENT_COMMIT);
        });
    } else if (auto *slider = qobject_cast<QSlider *>(w)) {
        QObject::connect(slider, &QSlider::valueChanged, slider, [id, slider] {
            // While the handle is held, changes are not reported; the release reports the final
            // value once.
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
        // A line edit only commits, on Enter or loss of focus; it has no separate value-changed
        // event.
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [id] { fire(id, EVENT_COMMIT); });
    }
    return id;
}

void InstallPanelCallback(int panel, PanelCallback cb)
{
    // An unknown panel is ignored.
    if (auto it = panels.find(panel); it != panels.end())
        it->second.callback = cb;
}

// Empty for an id outside the wirings.
std::string CtrlName(int control)
{
    if (control < 1 || control > static_cast<int>(wirings.size()))
        return {};
    return wirings[control - 1].name.toStdString();
}

bool CtrlExists(int panel, const char *name)
{
    return ctrl(panel, name) != nullptr;
}

void DisplayPanel(int panel)
{
    if (QWidget *w = panelWidget(panel)) {
        w->show();
        // A window is brought up by show(); a panel inside another one is also raised above its
        // siblings.
        if (!w->isWindow())
            w->raise();
    }
}

void HidePanel(int panel)
{
    if (QWidget *w = panelWidget(panel))
        w->hide();
}

bool IsPanelVisible(int panel)
{
    QWidget *w = panelWidget(panel);
    // isHidden tracks the panel's own flag, so a shown panel inside a hidden window still counts
    // as visible.
    return w && !w->isHidden();
}

void SetPanelTitle(int panel, const std::string &title)
{
    if (QWidget *w = panelWidget(panel))
        w->setWindowTitle(q(title));
}

std::string GetPanelTitle(int panel)
{
    QWidget *w = panelWidget(panel);
    return w ? w->windowTitle().toStdString() : std::string();
}

namespace {

// Qt keeps a rectangle's right and bottom edges in an int: keep any coordinate far enough from
// the int limits that no edge can overflow, whatever a damaged file asked for.
int screenCoordinate(int value)
{
    return std::clamp(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace

// The arguments come as (top, left), the reverse of Qt's (x, y).
void SetPanelPos(int panel, int top, int left)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return;
    top = screenCoordinate(top);
    left = screenCoordinate(left);
    // move() places a window's frame; GetPanelGeometry reports the client area, so a stored
    // position would creep by the frame on every run.
    if (w->isWindow())
        w->setGeometry(left, top, w->width(), w->height());
    else
        w->move(left, top);
}

void SetPanelSize(int panel, int height, int width)
{
    if (QWidget *w = panelWidget(panel))
        w->resize(std::clamp(width, 0, QWIDGETSIZE_MAX), std::clamp(height, 0, QWIDGETSIZE_MAX));
}

// True only when the whole rectangle lies inside the union of the screens' available areas, with
// no part outside.
bool PanelFitsScreens(int top, int left, int height, int width)
{
    if (height <= 0 || width <= 0)
        return false;
    // Wider than 2^24 or beyond the int range cannot lie on any screen; stop before QRect
    // arithmetic could overflow.
    const long long right = static_cast<long long>(left) + width;
    const long long bottom = static_cast<long long>(top) + height;
    if (width > QWIDGETSIZE_MAX || height > QWIDGETSIZE_MAX || right > QWIDGETSIZE_MAX ||
        bottom > QWIDGETSIZE_MAX || left < -QWIDGETSIZE_MAX || top < -QWIDGETSIZE_MAX)
        return false;
    QRegion screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens += screen->availableGeometry();
    return !screens.isEmpty() && (QRegion(left, top, width, height) - screens).isEmpty();
}

void GetPanelGeometry(int panel, int &top, int &left, int &height, int &width)
{
    top = left = height = width = 0;
    if (QWidget *w = panelWidget(panel)) {
        // For a maximized window the restored geometry is reported, so a stored position and size
        // bring the window back to its normal size.
        const QRect g = w->isWindow() && w->isMaximized() ? w->normalGeometry() : w->geometry();
        // Falls back to the current geometry when Qt has no valid restored one.
        const QRect r = g.isValid() ? g : w->geometry();
        top = r.top();
        left = r.left();
        height = r.height();
        width = r.width();
    }
}

void CenterPanel(int panel)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return;
    // Falls back to the primary screen; with no screen at all the panel stays where it is.
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // Before the window is first shown its frame is not known: centre the client area.
    if (!w->isVisible()) {
        // For example a screen area 1920 wide from x 0 and a panel 800 wide give a left edge of
        // (1920 - 800) / 2 = 560.
        w->setGeometry(avail.left() + (avail.width() - w->width()) / 2,
                       avail.top() + (avail.height() - w->height()) / 2, w->width(), w->height());
        return;
    }
    // move() places the frame, so centre the frame, title bar included.
    const QSize frame = w->frameGeometry().size();
    w->move(avail.left() + (avail.width() - frame.width()) / 2,
            avail.top() + (avail.height() - frame.height()) / 2);
}

void SetPanelZoom(int panel, int zoom)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return;
    // Clears both minimized and maximized first, so any value other than the two zoom constants
    // leaves the window normal.
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (zoom == ZOOM_MINIMIZED)
        s |= Qt::WindowMinimized;
    else if (zoom == ZOOM_MAXIMIZED)
        s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

int GetPanelZoom(int panel)
{
    QWidget *w = panelWidget(panel);
    if (!w)
        return ZOOM_NORMAL;
    if (w->windowState() & Qt::WindowMinimized)
        return ZOOM_MINIMIZED;
    if (w->windowState() & Qt::WindowMaximized)
        return ZOOM_MAXIMIZED;
    return ZOOM_NORMAL;
}

// Signals are blocked, so the value reaches the widget without any callback.
void SetCtrlVal(int panel, const char *name, unsigned value)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    const QSignalBlocker block(w);
    if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        // The maximum is raised to fit, so a value beyond the range set in the file is shown
        // rather than cut down.
        if (static_cast<int>(value) > spin->maximum())
            spin->setMaximum(static_cast<int>(value));
        spin->setValue(static_cast<int>(value));
    } else if (auto *slider = qobject_cast<QSlider *>(w)) {
        if (static_cast<int>(value) > slider->maximum())
            slider->setMaximum(static_cast<int>(value));
        slider->setValue(static_cast<int>(value));
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // Looks the value up in the entries' data; a value not listed, say 7, is added as an entry
        // reading "7" and chosen.
        int index = combo->findData(value);
        if (index < 0) {
            combo->addItem(QString::number(value), value);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(index);
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        // Any non-zero value checks the button.
        button->setChecked(value != 0);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->property("led").toBool()) {
            // Painted by the paint pacer from this value; a style sheet would be parsed anew.
            const QVariant shown = label->property("ledValue");
            // Only a changed value schedules a repaint of the LED.
            if (!shown.isValid() || shown.toUInt() != value) {
                label->setProperty("ledValue", value);
                label->update();
            }
        } else {
            // Displays are written every sample: only a changed value reaches the widget.
            char digits[16];
            // Written into a fixed buffer; ten digits at most for an unsigned value, so 16 bytes
            // hold every one.
            const int n = std::snprintf(digits, sizeof digits, "%u", value);
            if (label->text() != QLatin1StringView(digits, n)) {
                label->setText(QString::fromLatin1(digits, n));
                exposeText(label, label->text());
            }
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(QString::number(value));
    }
}

unsigned GetCtrlVal(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return 0;
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return static_cast<unsigned>(spin->value());
    if (auto *slider = qobject_cast<QSlider *>(w))
        return static_cast<unsigned>(slider->value());
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const QVariant data = combo->currentData();
        // Data comes before the index; prepareControls gave each entry from the file its index as
        // data.
        return data.isValid() ? data.toUInt()
                              : static_cast<unsigned>(std::max(0, combo->currentIndex()));
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->isChecked() ? 1u : 0u;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->property("led").toBool())
            return label->property("ledValue").toUInt();
        // A label's text reads back as 0 when it is not a plain unsigned number.
        return label->text().toUInt();
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text().toUInt();
    return 0;
}

void SetCtrlDouble(int panel, const char *name, double value)
{
    // Whole values below 1e15 are shown without a decimal point, 3.0 as "3"; others use up to 12
    // significant digits, 0.1 as "0.1".
    QString text = (std::floor(value) == value && std::fabs(value) < 1e15)
                       ? QString::number(static_cast<long long>(value))
                       : QString::number(value, 'g', 12);
    SetCtrlText(panel, name, text.toStdString());
}

double GetCtrlDouble(int panel, const char *name)
{
    // Text that is not a number reads as 0.
    return q(GetCtrlText(panel, name)).toDouble();
}

void SetCtrlInt(int panel, const char *name, long long value)
{
    SetCtrlText(panel, name, std::to_string(value));
}

void SetCtrlText(int panel, const char *name, const std::string &text)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    const QSignalBlocker block(w);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QString t = q(text);
        if (label->text() != t) {
            label->setText(t);
            exposeText(label, t);
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        const QString t = q(text);
        if (edit->text() != t)
            edit->setText(t);
    } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable()) {
        // Keeps the given bytes beside the shown text, so GetCtrlText returns them unchanged while
        // the user leaves the field alone.
        combo->setProperty("rawText", QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        combo->setEditText(shownText(text));
    } else if (auto *box = qobject_cast<QPlainTextEdit *>(w))
        box->appendPlainText(q(text));
}

std::string GetCtrlText(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return {};
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text().toStdString();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text().toStdString();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->isEditable() ? comboFieldBytes(combo) : combo->currentText().toStdString();
    if (auto *box = qobject_cast<QPlainTextEdit *>(w))
        return box->toPlainText().toStdString();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text().toStdString();
    return {};
}

void ResetTextBox(int panel, const char *name, const std::string &text)
{
    QWidget *w = ctrl(panel, name);
    // Only text boxes are replaced wholesale; for any other control this is SetCtrlText.
    if (auto *box = qobject_cast<QPlainTextEdit *>(w))
        box->setPlainText(q(text));
    else
        SetCtrlText(panel, name, text);
}

void SetSelectorItems(int panel, const char *name,
                      const std::vector<std::pair<std::string, unsigned>> &items)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    if (!combo)
        return;
    const QSignalBlocker block(combo);
    // Clears the list and refills it with signals blocked, so no callback sees the intermediate
    // states.
    combo->clear();
    for (const auto &[label, value] : items)
        combo->addItem(q(label), value);
}

namespace {

// Runs a list change on a combo box and puts its field text back: Qt would otherwise show the
// entry that became current.
template <typename Change> void changeComboList(int panel, const char *name, Change change)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    if (!combo)
        return;
    // The field text is saved before the change and restored after, and signals stay blocked
    // throughout.
    const QSignalBlocker block(combo);
    const QString text = combo->currentText();
    change(combo);
    if (combo->isEditable())
        combo->setEditText(text);
}

} // namespace

void InsertComboItem(int panel, const char *name, int index, const std::string &text)
{
    changeComboList(panel, name, [&](QComboBox *combo) {
        // The position is clamped to the list: -5 inserts at the front, 99 on a three-entry list
        // at the end.
        const int at = std::clamp(index, 0, combo->count());
        combo->insertItem(at, shownText(text));
        combo->setItemData(at, QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                           RawTextRole);
    });
}

int FindComboItem(int panel, const char *name, const std::string &text)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    if (!combo)
        return -1;
    for (int i = 0; i < combo->count(); ++i)
        if (comboItemBytes(combo, i) == text)
            return i;
    return -1;
}

void DeleteComboItems(int panel, const char *name, int index, int count)
{
    changeComboList(panel, name, [&](QComboBox *combo) {
        if (index < 0 || index >= combo->count())
            return;
        // A negative count removes to the end; index 2 with count 3 on a ten-entry list sets end
        // to 5 and removes entries 4, 3 and 2, from the back.
        int end = count < 0 ? combo->count() : std::min(combo->count(), index + count);
        while (end-- > index)
            combo->removeItem(end);
    });
}

int ComboItemCount(int panel, const char *name)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    return combo ? combo->count() : 0;
}

std::string ComboItemText(int panel, const char *name, int index)
{
    auto *combo = qobject_cast<QComboBox *>(ctrl(panel, name));
    if (!combo || index < 0 || index >= combo->count())
        return {};
    return comboItemBytes(combo, index);
}

void SetCtrlDimmed(int panel, const char *name, bool dimmed)
{
    if (QWidget *w = ctrl(panel, name))
        w->setEnabled(!dimmed);
}

bool IsCtrlDimmed(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    // True only when the control itself was disabled; a control disabled because its parent is
    // reads as not dimmed.
    return w && w->testAttribute(Qt::WA_ForceDisabled);
}

void SetCtrlVisible(int panel, const char *name, bool visible)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    w->setVisible(visible);
    // A field's caption comes and goes with it.
    if (QWidget *parent = w->parentWidget())
        for (QLabel *caption : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (caption->buddy() == w)
                caption->setVisible(visible);
}

bool IsCtrlVisible(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    return w && !w->isHidden();
}

void SetCtrlIndicator(int panel, const char *name, bool indicator)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    // The property also makes SimulateCtrlEvent refuse the control.
    w->setProperty("indicator", indicator);
    // Spin boxes and line edits become read only and lose their arrows; any other control stops
    // taking mouse input and focus.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
        spin->setReadOnly(indicator);
        spin->setButtonSymbols(indicator ? QAbstractSpinBox::NoButtons
                                         : QAbstractSpinBox::UpDownArrows);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setReadOnly(indicator);
    } else {
        w->setAttribute(Qt::WA_TransparentForMouseEvents, indicator);
        w->setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
    }
}

bool IsCtrlIndicator(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    return w && w->property("indicator").toBool();
}

void SetButtonColor(int panel, const char *name, uint32_t rgb)
{
    // A null name is refused before any lookup.
    if (!name)
        return;
    if (auto *button = qobject_cast<QPushButton *>(ctrl(panel, name)))
        applyFaceColor(button, rgb);
}

uint32_t GetButtonColor(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    // 0 for a control whose colour was never set; pushbuttons start at 0xE0E0E0 from
    // prepareControls.
    return w ? w->property("faceColor").toUInt() : 0;
}

void SetCtrlPos(int panel, const char *name, int top, int left)
{
    if (QWidget *w = ctrl(panel, name))
        w->move(left, top);
}

void GetCtrlPos(int panel, const char *name, int &top, int &left)
{
    top = left = 0;
    if (QWidget *w = ctrl(panel, name)) {
        top = w->y();
        left = w->x();
    }
}

void SetFrameColor(int panel, const char *name, uint32_t rgb)
{
    QWidget *w = ctrl(panel, name);
    if (!w)
        return;
    w->setProperty("frameColor", rgb);
    QPalette pal = w->palette();
    // A combo box is coloured through its button role, other controls through their window
    // background.
    pal.setColor(qobject_cast<QComboBox *>(w) ? QPalette::Button : QPalette::Window, fromRgb(rgb));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

uint32_t GetFrameColor(int panel, const char *name)
{
    QWidget *w = ctrl(panel, name);
    return w ? w->property("frameColor").toUInt() : 0;
}

std::string NewTextLabel(int panel, const std::string &text, int left, int top, int pointSize,
                         uint32_t background, uint32_t textColor)
{
    QWidget *p = panelWidget(panel);
    if (!p)
        return {};
    auto *label = new QLabel(p);
    // Names run HeaderLabel1, HeaderLabel2 and so on, until ResetUi starts them again.
    const QString name = QStringLiteral("HeaderLabel%1").arg(++labelCount);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, fromRgb(textColor));
    // COLOR_TRANSPARENT leaves the background unfilled, so the panel shows through.
    if (background != COLOR_TRANSPARENT) {
        pal.setColor(QPalette::Window, fromRgb(background));
        label->setAutoFillBackground(true);
    }
    label->setPalette(pal);
    label->setText(q(text));
    label->setAccessibleName(q(text));
    label->adjustSize();
    label->move(left, top);
    label->show();
    label->raise();
    // Registered as a control, so the returned name works with SetCtrlText and the other calls.
    panels[panel].controls.insert(name, label);
    return name.toStdString();
}

bool DisplayImageFile(int panel, const char *name, const std::string &file)
{
    auto *label = qobject_cast<QLabel *>(ctrl(panel, name));
    if (!label)
        return false;
    QPixmap pixmap;
    if (!pixmap.load(q(file))) {
        // On a failed load the label is emptied and false is returned.
        label->clear();
        return false;
    }
    label->setPixmap(pixmap);
    label->resize(pixmap.size());
    return true;
}

void PlotStripChart(int panel, const char *name, const double *values, int count)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->plot(values, count);
}

void SetChartYRange(int panel, const char *name, double min, double max)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->setYRange(min, max);
}

void GetChartYRange(int panel, const char *name, double &min, double &max)
{
    min = max = 0.0;
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->yRange(min, max);
}

void SetChartPointsPerScreen(int panel, const char *name, int points)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->setPointsPerScreen(points);
}

void SetTraceLineWidth(int panel, const char *name, int trace, int width)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->setTraceLineWidth(trace, width);
}

int GetStripChartTrace(int panel, const char *name, int trace, double *values, int max)
{
    auto *chart = qobject_cast<StripChart *>(ctrl(panel, name));
    // The trace number is 1-based, from 1 to StripChart::Traces.
    if (!chart || trace < 1 || trace > StripChart::Traces)
        return 0;
    const int n = chart->tracePointCount();
    // Copies at most max values but returns the full point count, so a caller can tell its buffer
    // was too short.
    for (int i = 0; i < std::min(max, n); ++i)
        values[i] = chart->traceValue(trace - 1, i);
    return n;
}

void PlotXYSegment(int panel, const char *name, const uint32_t x[2], const uint16_t y[2],
                   uint32_t rgb)
{
    if (auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name)))
        graph->addSegment({x[0], y[0], x[1], y[1], fromRgb(rgb).rgb()});
}

void DeleteGraphPlots(int panel, const char *name)
{
    if (auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name)))
        graph->clear();
}

int GraphPlotCount(int panel, const char *name)
{
    auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name));
    return graph ? graph->segmentCount() : 0;
}

bool GetGraphSegment(int panel, const char *name, int index, uint32_t x[2], uint16_t y[2],
                     uint32_t &rgb)
{
    auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name));
    XYGraph::Segment s{};
    if (!graph || !graph->segment(index, s))
        return false;
    x[0] = s.x0;
    x[1] = s.x1;
    y[0] = s.y0;
    y[1] = s.y1;
    // Only the low 24 bits are returned, in the 0xRRGGBB form PlotXYSegment takes.
    rgb = s.color & 0xFFFFFF;
    return true;
}

void GetGraphAxes(int panel, const char *name, double &xEnd, double &yLow, double &yHigh)
{
    xEnd = yLow = yHigh = 0.0;
    if (auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name)))
        graph->axes(xEnd, yLow, yHigh);
}

void SetPopupResponder(PopupResponder r)
{
    responder = std::move(r);
}

void MessagePopup(const std::string &title, const std::string &text)
{
    // With a responder set, every popup goes to it and no dialog is shown.
    if (responder) {
        responder(PopupRequest{POPUP_MESSAGE, title, text, {}, {}, {}});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, q(title), q(text), QMessageBox::Ok,
                    panelWidget(PANEL_MAINP));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int ConfirmPopup(const std::string &title, const std::string &text)
{
    if (responder)
        return responder(PopupRequest{POPUP_CONFIRM, title, text, {}, {}, {}}).result;
    QMessageBox box(QMessageBox::Question, q(title), q(text), QMessageBox::Yes | QMessageBox::No,
                    panelWidget(PANEL_MAINP));
    box.setTextFormat(Qt::PlainText);
    // 1 for Yes, 0 for No or when the box is closed.
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

int FileSelectPopup(const std::string &startPath, const std::string &defaultName,
                    const std::string &filter, const std::string &title, std::string &path)
{
    if (responder) {
        PopupAnswer a =
            responder(PopupRequest{POPUP_FILE_SELECT, title, {}, startPath, defaultName, filter});
        // The path is written only for a positive result, so a cancelled answer leaves the
        // caller's path as it was.
        if (a.result > 0)
            path = a.path;
        return a.result;
    }
    QFileDialog dialog(panelWidget(PANEL_MAINP), q(title));
    // The Qt dialog is used with no overwrite question and any file name allowed, so an existing
    // file and a new one can both be chosen.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    dialog.setNameFilters({q(filter), QStringLiteral("*")});
    const QFileInfo start(q(startPath));
    // A directory start opens there with the default name; a file start opens in its directory
    // with that file chosen, or the default name when the start names no file.
    if (start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
        dialog.selectFile(q(defaultName));
    } else {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName().isEmpty() ? q(defaultName) : start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FILE_SELECT_CANCEL;
    const QString chosen = dialog.selectedFiles().first();
    path = QDir::toNativeSeparators(chosen).toStdString();
    // Whether the chosen file already exists decides between the two results.
    return QFileInfo::exists(chosen) ? FILE_SELECT_EXISTING : FILE_SELECT_NEW;
}

namespace {

// Paints at screen rate, however fast samples come. Widgets only mark themselves dirty; the
// window's repaint request is held back until at least a frame's time has passed since the
// last repaint, and is only carried out inside a wait (or the main loop, or a modal popup), so
// a turn of a polling loop never stops for a paint: it is done while the loop would sleep.
// It also paints the output LED, whose colour a style sheet would cost a parse per change.
class PaintPacer : public QObject {
public:
    // Parented to the application object, and installed as a filter on it, so it sees every
    // window's update requests and every paint.
    PaintPacer() : QObject(QCoreApplication::instance())
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { deliver(); });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        // Requests it sends itself while delivering pass through, otherwise they would be held
        // again.
        if (event->type() == QEvent::UpdateRequest && !delivering && obj->isWidgetType() &&
            static_cast<QWidget *>(obj)->isWindow()) {
            return hold(static_cast<QWidget *>(obj));
        }
        // Any widget with the led property is painted here, and its own painting is skipped.
        if (event->type() == QEvent::Paint && obj->isWidgetType() &&
            obj->property("led").toBool()) {
            paintLed(static_cast<QWidget *>(obj));
            return true;
        }
        return false;
    }

    // Plain event processing (not a wait) keeps paints back; a wait lets them through.
    bool waiting = true;
    // Counts repaint rounds delivered; WindowRepaintCount reports it.
    long long repaints = 0;

    // Called when a wait begins or resumes: paints held meanwhile go out in it.
    void release()
    {
        // Starts the timer only when something is held and no timer runs; the wait time is what is
        // left of the frame.
        if (pendingCount > 0 && !timer.isActive())
            timer.start(msUntilDue());
    }

private:
    // One sixtieth of a second, 16,666,666 nanoseconds.
    static constexpr std::chrono::nanoseconds Frame{1'000'000'000 / 60};

    // False lets the request through at once (more windows than places).
    bool hold(QWidget *window)
    {
        bool known = false;
        // A window already held is not stored again; its later requests only make sure the timer
        // runs.
        for (int i = 0; i < pendingCount; ++i)
            known = known || pending[i] == window;
        if (!known) {
            // When all 16 places are used, a new window's request is let through at once.
            if (pendingCount == static_cast<int>(pending.size()))
                return false;
            pending[pendingCount++] = window;
        }
        if (!timer.isActive())
            timer.start(msUntilDue());
        return true;
    }

    int msUntilDue() const
    {
        // Rounded up to whole milliseconds: 10 ms after the last repaint, 6.67 ms are left and the
        // timer is set to 7.
        const auto left = lastRepaint + Frame - std::chrono::steady_clock::now();
        return static_cast<int>(
            std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

    void deliver()
    {
        // Outside a wait and outside a modal popup nothing is sent, and the timer is not
        // restarted.
        if (!waiting && !QApplication::activeModalWidget())
            return; // release() rearms when the plain processing ends
        // Fired too early: the timer is started again for the rest of the frame.
        if (msUntilDue() > 0) {
            timer.start(msUntilDue());
            return;
        }
        lastRepaint = std::chrono::steady_clock::now();
        ++repaints;
        std::array<QPointer<QWidget>, PendingPlaces> windows;
        // The held list is emptied before any request is sent, so a window that asks again during
        // the round is held for the next one.
        const int n = std::exchange(pendingCount, 0);
        for (int i = 0; i < n; ++i)
            windows[i] = std::exchange(pending[i], nullptr);
        delivering = true;
        for (int i = 0; i < n; ++i) {
            // A window deleted while held has a null pointer and is skipped.
            if (windows[i]) {
                QEvent request(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(windows[i], &request);
            }
        }
        delivering = false;
    }

    static void paintLed(QWidget *led)
    {
        QPainter p(led);
        // The parent's background is painted first so the corners around the circle match the
        // panel.
        if (QWidget *parent = led->parentWidget())
            p.fillRect(led->rect(), parent->palette().color(QPalette::Window));
        const bool lit = led->property("ledValue").toUInt() != 0;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? QColor(0xFF, 0x80, 0x00) : QColor(0x00, 0x00, 0x00));
        // The circle is centred, two pixels smaller than the LED's shorter side.
        const int side = std::min(led->width(), led->height()) - 2;
        p.drawEllipse(
            QRectF((led->width() - side) / 2.0, (led->height() - side) / 2.0, side, side));
    }

    QTimer timer;
    static constexpr int PendingPlaces = 16;
    std::array<QPointer<QWidget>, PendingPlaces> pending;
    int pendingCount = 0;
    bool delivering = false;
    std::chrono::steady_clock::time_point lastRepaint{};
};

// Weak pointer: becomes null once the application object deletes the pacer.
QPointer<PaintPacer> pacer;

PaintPacer *ensurePacer()
{
    // Made on first use, and only once an application object exists to parent it.
    if (!pacer && QCoreApplication::instance())
        pacer = new PaintPacer();
    return pacer;
}

// Marks the innermost event processing as a wait or not, for as long as it lasts.
bool enterProcessing(bool waiting)
{
    PaintPacer *p = ensurePacer();
    // With no pacer, true stands for the outer state, waiting.
    if (!p)
        return true;
    // Returns the state that was in force, for leaveProcessing to restore.
    const bool outer = std::exchange(p->waiting, waiting);
    if (waiting)
        p->release();
    return outer;
}

void leaveProcessing(bool outer)
{
    // Puts the outer state back; returning to a wait lets out paints held during the plain
    // processing.
    if (!pacer)
        return;
    pacer->waiting = outer;
    if (outer)
        pacer->release();
}

// Marks the kind of processing for the lifetime of a scope and restores the outer kind when the
// scope ends, in nested order; it cannot be copied.
class ProcessingKind {
public:
    explicit ProcessingKind(bool waiting) : outer(enterProcessing(waiting)) {}
    ~ProcessingKind() { leaveProcessing(outer); }
    ProcessingKind(const ProcessingKind &) = delete;
    ProcessingKind &operator=(const ProcessingKind &) = delete;

private:
    bool outer;
};

} // namespace

long long WindowRepaintCount()
{
    // 0 until the pacer exists.
    return pacer ? pacer->repaints : 0;
}

void RunUserInterface()
{
    // Returns at once when a quit is already requested, so a quit asked for before the loop starts
    // still ends it.
    if (QuitRequested())
        return;
    // The main loop counts as a wait, so held paints go out while it runs.
    const ProcessingKind kind(true);
    QEventLoop loop;
    // Kept so QuitUserInterface can end this loop; cleared when the loop returns.
    mainLoop = &loop;
    loop.exec();
    mainLoop = nullptr;
}

void QuitUserInterface()
{
    // The quit flag is set first, so a later RunUserInterface does not start again.
    SetQuitRequested(true);
    if (mainLoop)
        mainLoop->exit(0);
}

void SetWaitCursor(bool on)
{
    // Each call with true pushes another wait cursor; false pops every one, so calls need not be
    // paired.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}

bool SimulateCtrlEvent(int panel, const char *name, int event)
{
    QWidget *w = ctrl(panel, name);
    // A dimmed control, an indicator or an unknown control gets no event, as with a real user.
    if (!w || !w->isEnabled() || w->property("indicator").toBool())
        return false;
    int id = 0;
    // No break: the last wiring for the widget wins, matching where the relay sends gestures.
    for (size_t i = 0; i < wirings.size(); ++i)
        if (wirings[i].widget == w)
            id = static_cast<int>(i) + 1;
    if (id == 0)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(w);
    // Buttons get a real click, so their connected signal fires and a checkable one toggles and
    // reports both events.
    if (button && (event == EVENT_COMMIT || event == EVENT_VAL_CHANGED)) {
        button->click(); // toggles a checkable button first, as a real press does
        return true;
    }
    // Every other event goes straight to the callback, with no change to the widget.
    fire(id, event);
    return true;
}

bool SimulatePanelEvent(int panel, int event)
{
    return firePanel(panel, event);
}

void ResetUi()
{
    // Popups go back to real dialogs and every control id becomes invalid.
    responder = nullptr;
    wirings.clear();
    if (relay) {
        relay->controlIds.clear();
        relay->panelNumbers.clear();
    }
    // Only top-level windows are deleted directly; panels nested in them go with them.
    std::vector<QWidget *> windows;
    for (auto &entry : panels)
        if (entry.second.widget && entry.second.widget->isWindow())
            windows.push_back(entry.second.widget);
    panels.clear();
    for (QWidget *w : windows)
        delete w;
    // Deleting the cached roots also deletes every panel still inside a root that was never taken
    // out of it.
    for (auto &entry : loadedFiles)
        entry.second.reset();
    loadedFiles.clear();
    // Clears the quit flag, so RunUserInterface runs again after a reset.
    SetQuitRequested(false);
    labelCount = 0;
}
