/*
 * Builds the Tools button and its menu on the main window, builds the tool windows from the items
 * table, and gives callers access to each control by tool number and name. CreateToolWindows must
 * run first: it finds the main window by object name, clears the registries, then buildMain and
 * buildWindows create every control through registerControl. User actions reach fire, which calls
 * the CtrlCallback installed for that control with the id idOf hands out. HelpRelay turns right
 * clicks into EVENT_RIGHT_CLICK events. CurvePlot draws the record file's curves against seconds
 * or clock time, and a drag along it selects a range. The Set and Get functions find widgets by
 * name and quietly do nothing when the name is unknown.
 */
#include "platform/tool_windows.h"

#include "platform/files.h"
#include "platform/ui.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Reads 0xRRGGBB and ignores the top byte; 0xFFD080, for example, gives (255, 208, 128).
QColor fromRgb(uint32_t rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A round step near `span / count`: 1, 2 or 5 times a power of ten.
double roundStep(double span, int count)
{
    // The floor of 1e-9 keeps a zero span away from log10(0). Example: span 730 with count 5 gives
    // raw 146 and power 100; 146 ≤ 200, so the step is 200.
    const double raw = std::max(span / count, 1e-9);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power)
            return m * power;
    return 10.0 * power;
}

// A step of clock time near `span / count` that falls on whole seconds, minutes or hours.
double clockStep(double span, int count)
{
    // Takes the first listed step at or above raw. Span 3600 with count 6 gives raw 600, so the
    // step is 600 (ten minutes). Above a day, whole days are used: raw 100000 gives 172800.
    const double raw = span / count;
    for (double s :
         {0.1,   0.2,   0.5,   1.0,    2.0,    5.0,    10.0,    15.0,    30.0,    60.0,   120.0,
          300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0, 86400.0})
        if (raw <= s)
            return s;
    return 86400.0 * std::ceil(raw / 86400.0);
}

QString clockLabel(double secondsOfDay, double step)
{
    // Wraps any value, even a negative one, into one day: −60 becomes 86340, which reads "23:59".
    // The modulo on ms catches a value that rounds up to a full day.
    const double day = std::fmod(std::fmod(secondsOfDay, 86400.0) + 86400.0, 86400.0);
    const long ms = std::lround(day * 1000.0) % 86400000;
    QString text = QStringLiteral("%1:%2")
                       .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                       .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'));
    // Seconds are shown only for steps under a minute, and tenths only under a second. For
    // example, 3725.4 with step 0.5 reads "01:02:05.4".
    if (step < 60.0)
        text += QStringLiteral(":%1").arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
    if (step < 1.0)
        text += QStringLiteral(".%1").arg(ms / 100 % 10);
    return text;
}

// Raw against time, with a second axis on the right for curves that ask for it. A NaN point
// breaks a curve (a pause between runs is not joined). With a clock origin the time axis shows
// clock time; a drag along the plot chooses a time range.
class CurvePlot : public QWidget {
public:
    explicit CurvePlot(QWidget *parent) : QWidget(parent)
    {
        setMinimumSize(300, 180);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }
    void setCurves(std::vector<ToolCurve> c)
    {
        curves = std::move(c);
        update();
    }
    std::vector<ToolCurve> curves;
    // Switched on by SetToolPlotClock. Then x plus clockOrigin, plus a shift's offset after that
    // shift, gives the seconds of the day that label the axis.
    bool clock = false;
    // When fixedTo > fixedFrom, that x range is drawn whatever the data covers; otherwise the
    // data's own range is drawn.
    double clockOrigin = 0.0, fixedFrom = 0.0, fixedTo = 0.0;
    std::vector<ClockShift> shifts;
    // The last dragged range, in x units. It stays 0..0 until a drag, and GetToolPlotSelection
    // then reports none.
    double selectedFrom = 0.0, selectedTo = 0.0;
    std::function<void()> selected;

protected:
    // Margins of 58 px on both sides for the two axes' labels, 24 px at the top for the legend and
    // 34 px at the bottom for the time labels.
    QRectF area() const { return QRectF(58, 24, width() - 58 - 58, height() - 24 - 34); }
    // Uses x0 and x1 from the last paint, so a drag maps to what is on screen. For example, with
    // the area's left at 58, width 600 and x 0..120, pixel 358 gives 60.
    double toX(double px) const { return x0 + (px - area().left()) / area().width() * (x1 - x0); }

    void mousePressEvent(QMouseEvent *e) override
    {
        // A drag can start only inside the plotted rectangle.
        if (e->button() != Qt::LeftButton || !area().contains(e->position()))
            return;
        dragFrom = dragTo = e->position().x();
        dragging = true;
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!dragging)
            return;
        // Clamped so a range dragged past the edge stops at the first or last x shown.
        dragTo = std::clamp(e->position().x(), area().left(), area().right());
        update();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (!dragging || e->button() != Qt::LeftButton)
            return;
        dragging = false;
        update();
        // A move under 4 px changes nothing and does not call selected.
        if (std::abs(dragTo - dragFrom) < 4.0)
            return; // a click, not a range
        selectedFrom = toX(std::min(dragFrom, dragTo));
        selectedTo = toX(std::max(dragFrom, dragTo));
        if (selected)
            selected();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = this->area();
        p.setPen(Qt::gray);
        p.drawRect(area);
        bool any = false;
        // The x range and both y ranges are taken from the points that are not NaN. Each axis gets
        // its own y range.
        x0 = 0;
        x1 = 0;
        double ranges[2][2] = {{0, 0}, {0, 0}};
        bool have[2] = {false, false};
        for (const ToolCurve &c : curves) {
            for (size_t i = 0; i < c.x.size() && i < c.y.size(); ++i) {
                if (std::isnan(c.x[i]) || std::isnan(c.y[i]))
                    continue;
                if (!any) {
                    x0 = x1 = c.x[i];
                    any = true;
                }
                x0 = std::min(x0, c.x[i]);
                x1 = std::max(x1, c.x[i]);
                // rightAxis serves as an index: 0 is the left axis, 1 the right axis.
                double *r = ranges[c.rightAxis];
                if (!have[c.rightAxis]) {
                    r[0] = r[1] = c.y[i];
                    have[c.rightAxis] = true;
                }
                r[0] = std::min(r[0], c.y[i]);
                r[1] = std::max(r[1], c.y[i]);
            }
        }
        if (!any) {
            p.setPen(Qt::darkGray);
            p.drawText(area, Qt::AlignCenter, QStringLiteral("No data"));
            return;
        }
        if (fixedTo > fixedFrom) {
            x0 = fixedFrom;
            x1 = fixedTo;
        }
        // A single x value, or a fixed range of zero width, still gets a width of 1 so px never
        // divides by zero.
        if (x1 <= x0)
            x1 = x0 + 1.0;
        // Y axes from one round value to another, ticks on round values between.
        double ySteps[2] = {1.0, 1.0};
        for (int axis = 0; axis < 2; ++axis) {
            double *r = ranges[axis];
            // A flat curve at 500 becomes 499..501. roundStep(2, 5) gives 0.5, so that axis runs
            // from 499 to 501 in steps of 0.5. An axis with no data becomes −1..1.
            if (r[1] - r[0] < 2.0) {
                r[0] -= 1.0; // a flat curve drawn inside its axis, not on its edge
                r[1] += 1.0;
            }
            const double step = roundStep(r[1] - r[0], 5);
            // Widened outward to whole steps: 130..870 has a span of 740 and step 200, so the axis
            // runs 0..1000.
            r[0] = std::floor(r[0] / step) * step;
            r[1] = std::ceil(r[1] / step) * step;
            if (r[1] <= r[0])
                r[1] = r[0] + step;
            ySteps[axis] = step;
        }
        auto px = [&](double x) { return area.left() + (x - x0) / (x1 - x0) * area.width(); };
        auto py = [&](double y, int axis) {
            return area.bottom() -
                   (y - ranges[axis][0]) / (ranges[axis][1] - ranges[axis][0]) * area.height();
        };
        const QFontMetrics fm(font());
        std::vector<ClockTick> ticks;
        if (clock) {
            ticks = ClockAxisTicks(x0, x1, clockOrigin, shifts);
        } else {
            const double xStep = roundStep(x1 - x0, 6);
            // Starts at the first multiple of the step at or after x0; the 1e-9 keeps an exact
            // multiple from being skipped. For x from 3 to 95 the step is 20, and the ticks are
            // 20, 40, 60 and 80, labelled "20 s" and so on.
            for (double t = std::ceil(x0 / xStep - 1e-9) * xStep; t <= x1 + 1e-9; t += xStep)
                ticks.push_back(
                    {t, QString::number(t, 'f', xStep < 1.0 ? 1 : 0).toStdString() + " s"});
        }
        for (const ClockTick &tick : ticks) {
            const double xx = px(tick.at);
            p.setPen(QColor(0xE0, 0xE0, 0xE0));
            p.drawLine(QPointF(xx, area.top()), QPointF(xx, area.bottom()));
            p.setPen(Qt::black);
            const QString label = q(tick.label);
            p.drawText(QPointF(xx - fm.horizontalAdvance(label) / 2.0, area.bottom() + 16), label);
        }
        for (int axis = 0; axis < 2; ++axis) {
            if (!have[axis])
                continue;
            // The half-step slack keeps the top value, such as 1000, from being lost to float
            // drift. Only the left axis draws grid lines; the right axis's labels sit outside the
            // area's right edge.
            for (double fy = ranges[axis][0]; fy <= ranges[axis][1] + ySteps[axis] / 2;
                 fy += ySteps[axis]) {
                const QString yl = QString::number(fy, 'f', ySteps[axis] < 1.0 ? 1 : 0);
                const double yy = py(fy, axis);
                if (axis == 0) {
                    p.setPen(QColor(0xE0, 0xE0, 0xE0));
                    p.drawLine(QPointF(area.left(), yy), QPointF(area.right(), yy));
                    p.setPen(Qt::black);
                }
                const double lx =
                    axis == 0 ? area.left() - 4 - fm.horizontalAdvance(yl) : area.right() + 4;
                p.drawText(QPointF(lx, yy + fm.ascent() / 2.0), yl);
            }
        }
        p.save();
        // Clipped so points outside a fixed x range do not spill into the margins. Pen width 0 is
        // Qt's one-pixel cosmetic pen.
        p.setClipRect(area);
        // Thin unsmoothed polylines: an envelope is thousands of vertical strokes, and a wide
        // antialiased path of them took seconds of this thread's time to fill.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const ToolCurve &c : curves) {
            p.setPen(QPen(fromRgb(c.rgb), 0));
            QPolygonF line;
            // A run of one point between NaNs is drawn as a point, so an isolated sample still
            // shows.
            auto flush = [&] {
                if (line.size() == 1)
                    p.drawPoint(line.front());
                else if (line.size() > 1)
                    p.drawPolyline(line);
                line.clear();
            };
            for (size_t i = 0; i < c.x.size() && i < c.y.size(); ++i) {
                if (std::isnan(c.x[i]) || std::isnan(c.y[i])) {
                    flush();
                    continue;
                }
                line << QPointF(px(c.x[i]), py(c.y[i], c.rightAxis));
            }
            flush();
        }
        p.restore();
        // One legend entry per curve across the top. Each entry advances by its text's width plus
        // 40 px.
        double legendX = area.left();
        for (const ToolCurve &c : curves) {
            const QString name = q(c.name) + (c.rightAxis ? " (right axis)" : " (left axis)");
            p.setPen(QPen(fromRgb(c.rgb), 1.2));
            p.drawLine(QPointF(legendX, 12), QPointF(legendX + 18, 12));
            p.setPen(Qt::black);
            p.drawText(QPointF(legendX + 22, 16), name);
            legendX += 40 + fm.horizontalAdvance(name);
        }
        if (dragging) {
            p.fillRect(QRectF(QPointF(std::min(dragFrom, dragTo), area.top()),
                              QPointF(std::max(dragFrom, dragTo), area.bottom())),
                       QColor(0x30, 0x60, 0xC0, 0x40));
        }
    }

private:
    // Read by toX between paints, so they must be the values the picture was drawn with.
    double x0 = 0.0, x1 = 1.0; // as last painted
    bool dragging = false;
    double dragFrom = 0.0, dragTo = 0.0;
};

// A registered control: a widget or a menu action, and the handler InstallToolCallback gave it.
struct Control {
    int tool;
    QPointer<QObject> object; // a widget, or the QAction of a menu entry
    CtrlCallback callback = nullptr;
};

// A tool window, the timer that drives its refresh, and the refresh function SetToolRefresh
// installed.
struct Window {
    QPointer<QWidget> widget;
    QPointer<QTimer> timer;
    void (*refresh)() = nullptr;
};

// Control names per tool; a name is unique within its tool.
std::map<std::pair<int, std::string>, Control> controls;
// Ids are handed out from 1 in the order names are first asked for, and they stay the same until
// ResetToolWindows.
std::vector<std::pair<int, std::string>> ids; // id - 1 -> (tool, name)
// Indexed by tool number. The main window is not kept here; windowWidget finds it by name.
Window windows[ToolCount];
QPointer<QMenu> toolsMenu;

// Null when the name was never registered or its object has since been deleted.
Control *find(int tool, const char *name)
{
    auto it = controls.find({tool, name});
    if (it == controls.end() || !it->second.object)
        return nullptr;
    return &it->second;
}

// Null for a menu action, so the widget-only setters ignore menu entries.
QWidget *widgetOf(int tool, const char *name)
{
    Control *c = find(tool, name);
    return c ? qobject_cast<QWidget *>(c->object.data()) : nullptr;
}

// A linear search; a new pair is appended, so its id is its position plus 1. The first pair asked
// for gets 1.
int idOf(int tool, const std::string &name)
{
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i].first == tool && ids[i].second == name)
            return static_cast<int>(i) + 1;
    ids.emplace_back(tool, name);
    return static_cast<int>(ids.size());
}

// A control with no handler is ignored. The handler receives tool, id and event, with null and
// zeros for the rest.
void fire(int tool, const std::string &name, int event)
{
    auto it = controls.find({tool, name});
    if (it == controls.end() || !it->second.callback)
        return;
    it->second.callback(tool, idOf(tool, name), event, nullptr, 0, 0);
}

// Right clicks on the tool controls become help events, as on the panels.
class HelpRelay : public QObject {
public:
    QHash<QObject *, std::pair<int, std::string>> owners;

    // Menus are handled apart from other objects. Any other object counts only if registerControl
    // recorded it. Its context-menu event becomes EVENT_RIGHT_CLICK and is consumed.
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (auto *menu = qobject_cast<QMenu *>(obj))
            return menuEvent(menu, event);
        auto it = owners.constFind(obj);
        if (it == owners.cend())
            return false;
        if (event->type() == QEvent::ContextMenu) {
            fire(it->first, it->second, EVENT_RIGHT_CLICK);
            return true;
        }
        return false;
    }

private:
    // Swallows context-menu events and right presses and releases so a right click never triggers
    // an entry. On release, the entry under the mouse is looked up by object name, which
    // registerControl set to the control's name.
    bool menuEvent(QMenu *menu, QEvent *event)
    {
        if (event->type() == QEvent::ContextMenu)
            return true;
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonRelease)
            return false;
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::RightButton)
            return false;
        if (event->type() == QEvent::MouseButtonRelease) {
            const QString name = menu->actionAt(me->position().toPoint())
                                     ? menu->actionAt(me->position().toPoint())->objectName()
                                     : QString();
            // The menu is closed first and the event is posted with a zero timer, so the help box
            // opens after the menu has gone. Only buildMain's menu is filtered here, so its
            // entries are fired under TOOL_MAIN.
            menu->close();
            // The help box is modal: show it once the menu has gone.
            if (!name.isEmpty())
                QTimer::singleShot(
                    0, [name] { fire(TOOL_MAIN, name.toStdString(), EVENT_RIGHT_CLICK); });
        }
        return true; // a right click never picks an entry
    }
};

// Created once by CreateToolWindows and kept across resets; ResetToolWindows only empties owners.
QPointer<HelpRelay> relay;

// relay must exist before this runs. The name becomes the object's name, which menuEvent reads
// back. Registering the same tool and name again replaces the entry and clears its handler.
void registerControl(int tool, QObject *object, const char *name, const char *tip,
                     const char *accessible)
{
    object->setObjectName(QString::fromUtf8(name));
    if (auto *w = qobject_cast<QWidget *>(object)) {
        w->setToolTip(QString::fromUtf8(tip));
        w->setAccessibleName(QString::fromUtf8(accessible));
        relay->owners.insert(w, {tool, name});
        w->installEventFilter(relay);
        // Scroll areas take the right click on their viewport.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            relay->owners.insert(area->viewport(), {tool, name});
            area->viewport()->installEventFilter(relay);
        }
    } else if (auto *action = qobject_cast<QAction *>(object)) {
        action->setToolTip(QString::fromUtf8(tip));
        action->setStatusTip(QString::fromUtf8(tip));
        // An action has no accessible name, so it is kept as a property, which ToolAccessibleName
        // reads back.
        action->setProperty("accessibleName", QString::fromUtf8(accessible));
    }
    controls[{tool, name}] = Control{tool, object, nullptr};
}

// The windows in one table, item after item. A Tool item opens the next tool window (compare,
// teach, record, link, change log, report) with a column; Row starts a line of items in it, which
// Stretch (pushing the line's items left) or EndRow ends. Captions are plain text, no control.
enum ItemKind { Tool, Row, EndRow, Stretch, Caption, Button, Label, Edit, Table, Text, Plot };
// Chosen: a table whose rows are picked one at a time (a pick is a value change). Writable: a
// text box the user types into, wrapped.
// Wide: a text field for more than a time.
enum ItemLook { Plain, Big, Warning, FixedSize, Chosen, Writable, Wide };

struct Item {
    ItemKind kind;
    const char *name = nullptr; // the control's name; the title of a window, a caption's text
    const char *text = nullptr; // the accessible name, and a button's text
    const char *tip = nullptr;
    int width = 0;  // a window's; else the item's stretch in its line or column
    int height = 0; // a window's; else a fixed height, when given
    ItemLook look = Plain;
    const char *shown = nullptr; // a display's text from the start
};

// Said before the button is used on a running line.
const char *const CompareReadNote =
    "Read sensor loads the EEPROM into the sensor's RAM to read it, then writes the RAM back: "
    "for that moment the sensor switches by its EEPROM parameters.";

// Order matters. Each Tool entry takes the next tool number after TOOL_MAIN, in the order listed,
// and the items after it go into that window until the next Tool.
const Item items[] = {
    {Tool, "Parameter compare", nullptr, nullptr, 720, 560},
    {Table, "CBF_TableCompare", "Parameter words by source",
     "The sixteen parameter words in the editor, the sensor's RAM and EEPROM and a parameter "
     "file; words that differ from the editor are highlighted."},
    {Label, "CBF_DispCompareSummary", "SEND summary",
     "What SEND to the selected target (RAM, EEPROM or FILE) will change."},
    {Row},
    {Button, "CBF_ButtonCompareRead", "Read sensor",
     "Reads the sensor's RAM and EEPROM for the comparison; for a moment the sensor runs on its "
     "EEPROM parameters."},
    {Button, "CBF_ButtonCompareFile", "Parameter file...",
     "Chooses a parameter file to compare with."},
    {Button, "CBF_ButtonCompareRefresh", "Refresh editor",
     "Takes the editor's current values into the comparison."},
    {Stretch},
    {Label, "CBF_DispCompareReadNote", "Read sensor note",
     "What Read sensor does to a sensor that is switching.", 0, 0, Plain, CompareReadNote},
    {Tool, "Teach assistant", nullptr, nullptr, 520, 340},
    {Label, "CBF_DispTeachGrade", "Teach grade",
     "How safely RAW stays away from the switching line, judged by its noise.", 0, 0, Big},
    {Label, "CBF_DispTeachNoise", "RAW noise",
     "Mean and noise of RAW over the last samples of the live run."},
    {Table, "CBF_TableTeach", "Margins to the lines",
     "Distance of RAW from each threshold and hysteresis line, in counts and in percent of "
     "0..4095."},
    {Label, "CBF_DispTeachWarning", "Teach warnings",
     "Warnings about noise in the hysteresis band.", 0, 0, Warning},
    {Tool, "Record file", nullptr, nullptr, 800, 620},
    {Row},
    {Button, "CBF_ButtonRecordOpen", "Open...", "Chooses a record file to plot.", 0, 0, FixedSize},
    {Label, "CBF_DispRecordInfo", "Record file information",
     "The file shown, its number of rows and its duration.", 1},
    {EndRow},
    {Plot, "CBF_GraphRecord", "Record file plot",
     "Raw signal (left axis) and temperature (right axis) against clock time; drag along it to "
     "draw that time range at full detail.",
     3},
    {Row},
    {Caption, "From"},
    {Edit, "CBF_EditRecordFrom", "Range from",
     "Start of the time range to draw: clock time hh:mm or hh:mm:ss."},
    {Caption, "to"},
    {Edit, "CBF_EditRecordTo", "Range to",
     "End of the time range to draw: clock time hh:mm or hh:mm:ss."},
    {Button, "CBF_ButtonRecordRange", "Show range",
     "Reads the file again for the rows of the range and draws them at full detail where they "
     "fit."},
    {Button, "CBF_ButtonRecordWhole", "Whole file", "Draws the whole file again."},
    {Stretch},
    {Table, "CBF_TableRecordStats", "Record file statistics",
     "Count, minimum, maximum, mean and standard deviation of RAW and TEMP.", 0, 86},
    {Text, "CBF_TextRecordSkipped", "Skipped rows",
     "Rows that were skipped, with line number and reason.", 0, 96},
    {Tool, "Link diagnostics", nullptr, nullptr, 860, 520},
    {Label, "CBF_DispLinkStats", "Link statistics",
     "Frames per second, round-trip times and the counts of time-outs and malformed replies."},
    {Text, "CBF_TextLinkFrames", "Last frames",
     "The last 32 frames in hex: TX sent to the sensor, RX received from it."},
    {Row},
    {Button, "CBF_ButtonLinkReset", "Reset",
     "Clears the counts, the round-trip times and the frame list."},
    {Stretch},
    {Tool, "Change log", nullptr, nullptr, 900, 520},
    {Row},
    {Caption, "Identification contains"},
    {Edit, "CBF_EditLogFilter", "Identification filter",
     "Shows only the writes to sensors whose identification contains this text; Enter applies "
     "it.",
     0, 0, Wide},
    {Button, "CBF_ButtonLogRefresh", "Refresh",
     "Reads the change log again, with the writes other programs added."},
    {Stretch},
    {Table, "CBF_TableLog", "Change log entries",
     "Every parameter write that reached a sensor, newest first; click one to choose it.", 0, 0,
     Chosen},
    {Label, "CBF_DispLogInfo", "Change log file",
     "Where the change log is kept, and the words of the chosen write."},
    {Row},
    {Button, "CBF_ButtonLogLoad", "Load into editor",
     "Puts the words of the chosen write into the parameter editor; nothing is sent until you "
     "press SEND."},
    {Stretch},
    {Tool, "Commissioning report", nullptr, nullptr, 560, 360},
    {Caption, "Note for the report"},
    {Text, "CBF_TextReportNote", "Report note",
     "Free text printed at the end of the report: the site, the line, who commissioned the "
     "sensor.",
     0, 0, Writable},
    {Row},
    {Button, "CBF_ButtonReportWrite", "Write PDF...",
     "Reads the sensor (when no run holds the link) and writes the report as a PDF."},
    {Stretch},
    {Label, "CBF_DispReportStatus", "Report status", "Where the last report was written."},
};

QWidget *makeControl(int tool, const Item &p)
{
    // Copies the name into the lambda. Buttons fire on click, edits on Enter and plots on a drag
    // selection. Labels and read-only text boxes fire only through right clicks.
    const auto commit = [tool, name = std::string(p.name)] { fire(tool, name, EVENT_COMMIT); };
    QWidget *made = nullptr;
    switch (p.kind) {
    case Button: {
        auto *b = new QPushButton(QString::fromUtf8(p.text));
        QPalette pal = b->palette();
        pal.setColor(QPalette::Button, fromRgb(0xE0E0E0));
        b->setPalette(pal);
        QObject::connect(b, &QPushButton::clicked, b, commit);
        made = b;
        break;
    }
    case Label: {
        auto *l = new QLabel;
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        made = l;
        break;
    }
    case Edit: {
        auto *e = new QLineEdit;
        e->setMaximumWidth(170); // room for a date and a time
        QObject::connect(e, &QLineEdit::returnPressed, e, commit);
        made = e;
        break;
    }
    case Table: {
        auto *t = new QTableWidget;
        // Plain tables are read-only, cannot be selected and take no focus; Chosen undoes the last
        // two below.
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::NoSelection);
        t->setFocusPolicy(Qt::NoFocus);
        t->verticalHeader()->setDefaultSectionSize(20);
        made = t;
        break;
    }
    case Text: {
        auto *e = new QPlainTextEdit;
        e->setReadOnly(true);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        made = e;
        break;
    }
    // The last kind that buildWindows passes here is Plot.
    default: {
        auto *plot = new CurvePlot(nullptr);
        plot->selected = commit;
        made = plot;
        break;
    }
    }
    // Registered before the looks are applied, because SetToolTextColor and SetToolText below find
    // the control by name.
    registerControl(tool, made, p.name, p.tip, p.text);
    if (p.height > 0)
        made->setFixedHeight(p.height);
    if (p.look == FixedSize)
        made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (p.look == Big) {
        QFont big = made->font();
        big.setPointSize(big.pointSize() + 6);
        big.setBold(true);
        made->setFont(big);
    }
    if (p.look == Warning)
        SetToolTextColor(tool, p.name, 0xD00000);
    if (p.look == Wide)
        made->setMaximumWidth(260);
    // Every selection change fires EVENT_VAL_CHANGED, including one made through SelectToolRow.
    if (auto *t = qobject_cast<QTableWidget *>(made); t && p.look == Chosen) {
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(
            t, &QTableWidget::itemSelectionChanged, t,
            [tool, name = std::string(p.name)] { fire(tool, name, EVENT_VAL_CHANGED); });
    }
    // Writable undoes the read-only, unwrapped, fixed-font setup of a Text box.
    if (auto *e = qobject_cast<QPlainTextEdit *>(made); e && p.look == Writable) {
        e->setReadOnly(false);
        e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        e->setFont(QApplication::font());
    }
    if (p.shown)
        SetToolText(tool, p.name, p.shown);
    return made;
}

QWidget *newWindow(QWidget *main, int tool, const char *title, int width, int height)
{
    // A separate top-level window owned by the main window. It is built hidden and shown by
    // ShowToolWindow.
    auto *w = new QWidget(main, Qt::Window);
    w->setObjectName(QStringLiteral("ToolWindow%1").arg(tool));
    w->setWindowTitle(QString::fromUtf8(title));
    w->setAccessibleName(QString::fromUtf8(title));
    w->resize(width, height);
    windows[tool].widget = w;
    auto *timer = new QTimer(w);
    // The timer belongs to the window and calls refresh only while a refresh is installed and the
    // window is visible. It does not run until SetToolRefresh starts it.
    QObject::connect(timer, &QTimer::timeout, w, [tool] {
        const Window &win = windows[tool];
        if (win.refresh && win.widget && win.widget->isVisible())
            win.refresh();
    });
    windows[tool].timer = timer;
    // On a screen smaller than the window its controls scroll instead of being squeezed over
    // each other.
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("ToolScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto *content = new QWidget;
    area->setWidget(content);
    layout->addWidget(area);
    // Callers lay out into the scroll area's content widget, not into the window itself.
    return content;
}

void buildWindows(QWidget *main)
{
    // Starts at TOOL_MAIN so the first Tool entry makes window TOOL_MAIN + 1. When line equals
    // column, items go straight into the window's column.
    int tool = TOOL_MAIN;
    QBoxLayout *column = nullptr;
    QBoxLayout *line = nullptr;
    for (const Item &p : items) {
        switch (p.kind) {
        case Tool:
            // Each new window starts with its line set to its column.
            line = column = new QVBoxLayout(newWindow(main, ++tool, p.name, p.width, p.height));
            break;
        case Row:
            column->addLayout(line = new QHBoxLayout);
            break;
        case Stretch:
            line->addStretch();
            // A Stretch ends the row as well. In the record file window, for example, Open and the
            // info label share a row up to EndRow, and the plot then goes into the column with
            // stretch 3.
            line = column;
            break;
        case EndRow:
            line = column;
            break;
        case Caption:
            line->addWidget(new QLabel(QString::fromUtf8(p.name)));
            break;
        default:
            // An item's width serves as its stretch factor in the row or column.
            line->addWidget(makeControl(tool, p), p.width);
            break;
        }
    }
}

struct MenuEntry {
    const char *name;
    const char *text;
    const char *shortcut;
    const char *tip;
    bool checkable = false;
};

// The menu shows these in this order. The two checkable entries toggle on each trigger.
const MenuEntry menuEntries[] = {
    {"CBF_MenuCompare", "Parameter compare", "Ctrl+Shift+P",
     "Editor, RAM, EEPROM and a parameter file side by side."},
    {"CBF_MenuTeach", "Teach assistant", "Ctrl+Shift+T",
     "Margins of RAW to the switching lines during GO, graded by the noise."},
    {"CBF_MenuRecordFile", "Open record file...", "Ctrl+Shift+O",
     "Plots a record file with its statistics."},
    {"CBF_MenuLinkDiag", "Link diagnostics", "Ctrl+Shift+L",
     "Frame rate, round-trip times, errors and the last frames."},
    {"CBF_MenuChangeLog", "Change log", "Ctrl+Shift+G",
     "Every parameter write that reached a sensor, newest first."},
    {"CBF_MenuReport", "Commissioning report...", "Ctrl+Shift+R",
     "A PDF of what the sensor holds and how it performs now, with a note."},
    {"CBF_MenuChartPause", "Pause chart", "Ctrl+Shift+Space",
     "Holds the strip chart's picture while the samples keep arriving.", true},
    {"CBF_MenuChartCrosshair", "Chart crosshair", "Ctrl+Shift+X",
     "Shows the values under the mouse on the strip chart.", true},
    {"CBF_MenuChartPicture", "Export chart picture...", "Ctrl+Shift+I",
     "Saves the strip chart as a PNG picture."},
    {"CBF_MenuChartHistory", "Export chart history...", "Ctrl+Shift+H",
     "Saves the strip chart's 100 samples as a tab-separated file."},
};

// The button sits at the given coordinates on the main window with no layout, and raise keeps it
// above the main window's other children.
void buildMain(QWidget *main, int left, int top)
{
    auto *button = new QToolButton(main);
    button->setText(QStringLiteral("Tools"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setGeometry(left, top, 74, 24);
    QPalette pal = button->palette();
    pal.setColor(QPalette::Button, fromRgb(0xE0E0E0));
    button->setPalette(pal);
    registerControl(TOOL_MAIN, button, "CBF_ButtonTools",
                    "Opens the commissioning tools: parameter compare, teach assistant, record "
                    "file, link diagnostics, change log, commissioning report, strip chart pause, "
                    "crosshair and export.",
                    "Tools");
    auto *menu = new QMenu(button);
    menu->setToolTipsVisible(true);
    menu->installEventFilter(relay);
    toolsMenu = menu;
    for (const MenuEntry &e : menuEntries) {
        // Parented to the main window, so the action outlives the menu's popups.
        auto *action = new QAction(QString::fromUtf8(e.text), main);
        action->setShortcut(QKeySequence(QString::fromUtf8(e.shortcut)));
        // From any of the program's windows: the record viewer open in front must not swallow
        // the key that opens another file.
        action->setShortcutContext(Qt::ApplicationShortcut);
        action->setCheckable(e.checkable);
        registerControl(TOOL_MAIN, action, e.name, e.tip, e.text);
        QObject::connect(action, &QAction::triggered, action,
                         [n = std::string(e.name)] { fire(TOOL_MAIN, n, EVENT_COMMIT); });
        menu->addAction(action);
        main->addAction(action); // the shortcut works with the menu closed
    }
    button->setMenu(menu);
    button->raise();
    button->show();
}

// Null when no top-level widget carries the object name "MAINP".
QWidget *findMain()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MAINP"))
            return w;
    return nullptr;
}

QWidget *windowWidget(int tool)
{
    if (tool == TOOL_MAIN)
        return findMain();
    // Tool numbers outside 1..ToolCount−1 give null.
    return tool > 0 && tool < ToolCount ? windows[tool].widget.data() : nullptr;
}

} // namespace

// The first argument is not used. Without a main window it returns false and builds nothing; the
// registries are still cleared.
bool CreateToolWindows(int, int left, int top)
{
    ResetToolWindows();
    QWidget *main = findMain();
    if (!main)
        return false;
    if (!relay)
        relay = new HelpRelay;
    buildMain(main, left, top);
    buildWindows(main);
    return true;
}

void ResetToolWindows()
{
    // Only the registries are cleared; widgets already built remain with their Qt parents.
    controls.clear();
    ids.clear();
    for (Window &w : windows)
        w = Window{};
    if (relay)
        relay->owners.clear();
}

namespace {

// A tool window opens no larger than the screen its main window is on, title bar included;
// its controls scroll within what is left.
void fitToolOnScreen(QWidget *w)
{
    // Uses the main window's screen, or the primary screen if there is no main window. 40 px is
    // kept for the title bar.
    QWidget *main = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    QScreen *screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    constexpr int titleBar = 40;
    const QRect a = screen->availableGeometry();
    // A window that already fits within the available area keeps its place and size.
    if (w->width() <= a.width() && w->height() <= a.height() - titleBar &&
        a.contains(w->geometry()))
        return;
    // FitOnScreen takes top, left, height and width, in that order, for both the window and the
    // screen area.
    const ScreenFit f = FitOnScreen(w->y(), w->x(), w->height(), w->width(), 0, 0, a.top(),
                                    a.left(), a.height(), a.width(), titleBar);
    w->setGeometry(f.left, f.top, f.width, f.height);
}

} // namespace

void ShowToolWindow(int tool)
{
    // The main window is never shown through here.
    QWidget *w = tool == TOOL_MAIN ? nullptr : windowWidget(tool);
    if (!w)
        return;
    const bool wasHidden = w->isHidden();
    // Fitted only when it appears from hidden, so a window the user has moved keeps its place when
    // it is raised again.
    if (wasHidden)
        fitToolOnScreen(w);
    w->show();
    w->raise();
    w->activateWindow();
    // A newly shown window is refreshed at once rather than on the next timer tick.
    if (wasHidden && windows[tool].refresh)
        windows[tool].refresh();
}

bool IsToolWindowVisible(int tool)
{
    // TOOL_MAIN asks about the main window.
    QWidget *w = windowWidget(tool);
    return w && !w->isHidden();
}

void SetToolRefresh(int tool, void (*refresh)(), int intervalMs)
{
    // Does nothing before the window exists. start restarts the timer at the new interval.
    if (tool <= 0 || tool >= ToolCount || !windows[tool].timer)
        return;
    windows[tool].refresh = refresh;
    windows[tool].timer->start(intervalMs);
}

int InstallToolCallback(int tool, const char *ctrl, CtrlCallback cb)
{
    Control *c = find(tool, ctrl);
    if (!c)
        return -1;
    c->callback = cb;
    // The id returned is the same one fire passes to the handler; an unknown control gives −1.
    return idOf(tool, ctrl);
}

bool ToolCtrlExists(int tool, const char *ctrl)
{
    return find(tool, ctrl) != nullptr;
}

std::vector<std::string> ToolControlNames(int tool)
{
    std::vector<std::string> names;
    // The map's order lists a tool's names sorted by name, and deleted objects are left out.
    for (const auto &[key, control] : controls)
        if (key.first == tool && control.object)
            names.push_back(key.second);
    return names;
}

std::string ToolTipText(int tool, const char *ctrl)
{
    Control *c = find(tool, ctrl);
    if (!c)
        return {};
    if (auto *w = qobject_cast<QWidget *>(c->object))
        return w->toolTip().toStdString();
    // registerControl registers only widgets and actions, so anything that is not a widget is an
    // action.
    return static_cast<QAction *>(c->object.data())->toolTip().toStdString();
}

std::string ToolAccessibleName(int tool, const char *ctrl)
{
    Control *c = find(tool, ctrl);
    if (!c)
        return {};
    if (auto *w = qobject_cast<QWidget *>(c->object))
        return w->accessibleName().toStdString();
    return c->object->property("accessibleName").toString().toStdString();
}

std::string ToolShortcut(int tool, const char *ctrl)
{
    Control *c = find(tool, ctrl);
    auto *action = c ? qobject_cast<QAction *>(c->object) : nullptr;
    // Empty for widgets. For actions it is the shortcut's portable text, such as "Ctrl+Shift+P".
    return action ? action->shortcut().toString().toStdString() : std::string();
}

void SetToolText(int tool, const char *ctrl, const std::string &text)
{
    // Unknown names give null; every cast below then fails, and nothing happens. Tables and plots
    // also fall through unchanged.
    QWidget *w = widgetOf(tool, ctrl);
    // A display's text is also its accessible description, as on the main window; its
    // accessible name stays its role.
    const auto expose = [w](const QString &shown) {
        // The description is set only when it changes.
        if (w->accessibleDescription() != shown)
            w->setAccessibleDescription(shown);
    };
    if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(q(text));
        expose(label->text());
    } else if (auto *edit = qobject_cast<QPlainTextEdit *>(w)) {
        edit->setPlainText(q(text));
        expose(edit->toPlainText());
    } else if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(q(text));
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(q(text));
}

std::string GetToolText(int tool, const char *ctrl)
{
    QWidget *w = widgetOf(tool, ctrl);
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text().toStdString();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(w))
        return edit->toPlainText().toStdString();
    // An edit's text is trimmed, so "  10:30 " reads "10:30".
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text().trimmed().toStdString();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text().toStdString();
    return {};
}

void SetToolTextColor(int tool, const char *ctrl, uint32_t rgb)
{
    if (QWidget *w = widgetOf(tool, ctrl)) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, fromRgb(rgb));
        w->setPalette(pal);
    }
}

void SetToolDimmed(int tool, const char *ctrl, bool dimmed)
{
    Control *c = find(tool, ctrl);
    if (!c)
        return;
    if (auto *w = qobject_cast<QWidget *>(c->object))
        w->setEnabled(!dimmed);
    else if (auto *action = qobject_cast<QAction *>(c->object))
        action->setEnabled(!dimmed);
}

bool IsToolDimmed(int tool, const char *ctrl)
{
    Control *c = find(tool, ctrl);
    if (!c)
        return false;
    if (auto *w = qobject_cast<QWidget *>(c->object))
        return !w->isEnabled();
    auto *action = qobject_cast<QAction *>(c->object);
    return action && !action->isEnabled();
}

// The table takes its size from the two title lists. Cells beyond them are ignored, and missing
// cells stay empty after clearContents.
void SetToolTable(int tool, const char *ctrl, const std::vector<std::string> &columns,
                  const std::vector<std::string> &rows,
                  const std::vector<std::vector<ToolCell>> &cells)
{
    auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl));
    if (!t)
        return;
    t->setColumnCount(static_cast<int>(columns.size()));
    t->setRowCount(static_cast<int>(rows.size()));
    QStringList heads;
    for (const std::string &c : columns)
        heads << q(c);
    t->setHorizontalHeaderLabels(heads);
    QStringList rowHeads;
    for (const std::string &r : rows)
        rowHeads << q(r);
    t->setVerticalHeaderLabels(rowHeads);
    t->clearContents();
    for (int r = 0; r < static_cast<int>(cells.size()) && r < t->rowCount(); ++r) {
        for (int c = 0; c < static_cast<int>(cells[r].size()) && c < t->columnCount(); ++c) {
            auto *item = new QTableWidgetItem(q(cells[r][c].text));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The mark is stored on the item so IsToolCellMarked can read it back. Marked cells
            // are drawn bold on orange.
            item->setData(Qt::UserRole, cells[r][c].marked);
            if (cells[r][c].marked) {
                item->setBackground(fromRgb(0xFFD080));
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            t->setItem(r, c, item);
        }
    }
    // The last column stretches over what is left, never below its contents: the header takes
    // that floor when stretching is switched on, so it is off while the columns are sized.
    t->horizontalHeader()->setStretchLastSection(false);
    t->resizeColumnsToContents();
    t->horizontalHeader()->setStretchLastSection(true);
}

std::string GetToolCell(int tool, const char *ctrl, int row, int column)
{
    auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl));
    QTableWidgetItem *item = t ? t->item(row, column) : nullptr;
    return item ? item->text().toStdString() : std::string();
}

bool IsToolCellMarked(int tool, const char *ctrl, int row, int column)
{
    auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl));
    QTableWidgetItem *item = t ? t->item(row, column) : nullptr;
    return item && item->data(Qt::UserRole).toBool();
}

std::string GetToolColumnTitle(int tool, const char *ctrl, int column)
{
    auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl));
    QTableWidgetItem *item = t ? t->horizontalHeaderItem(column) : nullptr;
    return item ? item->text().toStdString() : std::string();
}

std::string GetToolRowTitle(int tool, const char *ctrl, int row)
{
    auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl));
    QTableWidgetItem *item = t ? t->verticalHeaderItem(row) : nullptr;
    return item ? item->text().toStdString() : std::string();
}

int ToolTableRows(int tool, const char *ctrl)
{
    auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl));
    return t ? t->rowCount() : 0;
}

std::vector<ClockTick> ClockAxisTicks(double from, double to, double origin,
                                      const std::vector<ClockShift> &shifts)
{
    std::vector<ClockTick> ticks;
    const double step = clockStep(to - from, 6);
    // Each stretch between two clock changes has its ticks on whole steps of its own clock, so
    // an hour the clock repeats is labelled as the clock read it, twice.
    for (size_t k = 0; k <= shifts.size(); ++k) {
        const double lo = std::max(from, k == 0 ? -1e300 : shifts[k - 1].at);
        const double hi = std::min(to, k == shifts.size() ? 1e300 : shifts[k].at);
        const double o = origin + (k == 0 ? 0.0 : shifts[k - 1].by);
        const bool last = k == shifts.size();
        for (double c = std::ceil((lo + o) / step - 1e-9) * step;
             c - o < hi - 1e-9 || (last && c - o <= hi + 1e-9); c += step)
            ticks.push_back({c - o, clockLabel(c, step).toStdString()});
    }
    return ticks;
}

// Switches the plot to clock time for good. When to > from, that x range is fixed.
void SetToolPlotClock(int tool, const char *ctrl, double origin, double from, double to,
                      const std::vector<ClockShift> &shifts)
{
    if (auto *plot = dynamic_cast<CurvePlot *>(widgetOf(tool, ctrl))) {
        plot->clock = true;
        plot->clockOrigin = origin;
        plot->shifts = shifts;
        plot->fixedFrom = from;
        plot->fixedTo = to;
        plot->update();
    }
}

// False until a drag has chosen a range of positive width.
bool GetToolPlotSelection(int tool, const char *ctrl, double &from, double &to)
{
    auto *plot = dynamic_cast<CurvePlot *>(widgetOf(tool, ctrl));
    if (!plot || !(plot->selectedTo > plot->selectedFrom))
        return false;
    from = plot->selectedFrom;
    to = plot->selectedTo;
    return true;
}

// Sets the stored range only, without a repaint or a call to the selected handler.
void SetToolPlotSelection(int tool, const char *ctrl, double from, double to)
{
    if (auto *plot = dynamic_cast<CurvePlot *>(widgetOf(tool, ctrl))) {
        plot->selectedFrom = from;
        plot->selectedTo = to;
    }
}

void PlotToolCurves(int tool, const char *ctrl, const std::vector<ToolCurve> &curves)
{
    if (auto *plot = dynamic_cast<CurvePlot *>(widgetOf(tool, ctrl)))
        plot->setCurves(curves);
}

// Counts a curve's x values; −1 for an unknown plot or index.
int ToolCurvePoints(int tool, const char *ctrl, int index)
{
    auto *plot = dynamic_cast<CurvePlot *>(widgetOf(tool, ctrl));
    if (!plot || index < 0 || index >= static_cast<int>(plot->curves.size()))
        return -1;
    return static_cast<int>(plot->curves[index].x.size());
}

int ToolSelectedRow(int tool, const char *ctrl)
{
    auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl));
    if (!t)
        return -1;
    const QList<QTableWidgetSelectionRange> ranges = t->selectedRanges();
    // With single selection, the first range's top row is the chosen row; −1 when no row is
    // chosen.
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

void SelectToolRow(int tool, const char *ctrl, int row)
{
    if (auto *t = qobject_cast<QTableWidget *>(widgetOf(tool, ctrl)))
        t->selectRow(row);
}

bool SimulateToolEvent(int tool, const char *ctrl, int event)
{
    Control *c = find(tool, ctrl);
    // A dimmed control takes no simulated events.
    if (!c || IsToolDimmed(tool, ctrl))
        return false;
    // A commit on an action or button goes through a real trigger or click, so a checkable entry
    // toggles as it would for the user. That counts as handled even without a handler.
    if (event == EVENT_COMMIT) {
        if (auto *action = qobject_cast<QAction *>(c->object)) {
            action->trigger();
            return true;
        }
        if (auto *button = qobject_cast<QPushButton *>(c->object)) {
            button->click();
            return true;
        }
    }
    fire(tool, ctrl, event);
    // Other events go straight to fire; the result says whether any handler was there to receive
    // them.
    return c->callback != nullptr;
}
