/*
 * Draws the traces as a right-aligned scrolling chart over a cached grid background, and lets the
 * rest of the program reach charts by control name. plot takes a flat buffer holding one value per
 * trace for each sample, then repaints only the plot area. The grid, frame and axis labels are
 * painted once into a pixmap, which is rebuilt only when the range, font or size changes. While
 * paused, incoming samples and ranges are parked and applied on resume. The crosshair maps the
 * mouse to the nearest sample and reads out its values.
 */
#include "platform/strip_chart.h"

#include "platform/chart_tools.h"
#include "platform/files.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Colour and pen style of one trace, indexed like that trace's slot in each sample.
struct TraceStyle {
    QRgb color;
    Qt::PenStyle style;
};
// REF, RAW, two threshold and two hysteresis lines, as the help texts describe them.
constexpr TraceStyle traceStyles[StripChart::Traces] = {
    {0x0000FF, Qt::DashLine},  {0x00A000, Qt::SolidLine}, {0xFF0000, Qt::SolidLine},
    {0xFF0000, Qt::SolidLine}, {0x000000, Qt::DashLine},  {0x000000, Qt::DashLine},
};
constexpr const char *traceNames[StripChart::Traces] = {
    "REF", "RAW", "THRESHOLD 1", "THRESHOLD 2", "HYSTERESIS 1", "HYSTERESIS 2",
};
const QColor gridColor(0xE0, 0xE0, 0xE0);
const QColor crosshairColor(0x60, 0x60, 0x60);
const QColor axisColor(0x90, 0x90, 0x90);
} // namespace

StripChart::StripChart(QWidget *parent) : QWidget(parent)
{
    // Qt skips erasing before paintEvent, which holds because the background pixmap, filled white
    // over the whole rect, is drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Labels depend on the font and the y range, and their width sets the plot's left margin, so
    // they must exist before the first plotArea call.
    makeLabels();
}

QColor StripChart::traceColor(int trace)
{
    return QColor::fromRgb(traceStyles[trace].color);
}

bool StripChart::traceDashed(int trace)
{
    return traceStyles[trace].style != Qt::SolidLine;
}

const char *StripChart::traceName(int trace)
{
    // An out-of-range trace gives an empty name.
    return trace >= 0 && trace < Traces ? traceNames[trace] : "";
}

// v is laid out trace by trace within each sample: trace t of sample i lands at values[i * Traces
// + t].
void StripChart::plot(const double *v, int count)
{
    if (paused) {
        // Sized once; the picture stays as it is.
        if (latest.size() < static_cast<size_t>(std::max(0, count)))
            latest.resize(static_cast<size_t>(count));
        std::copy(v, v + std::max(0, count), latest.begin());
        // On resume exactly count values are replayed, so a shorter later batch doesn't bring back
        // old values left in the grown buffer.
        latestCount = count;
        return;
    }
    // A count that isn't a multiple of Traces loses its tail: if Traces is 6, 605 values give 100
    // samples and the last 5 are ignored; a negative count gives 0.
    const int n = std::max(0, count / Traces);
    // Sized once for the history; later samples reuse the same buffers.
    if (n != perTrace) {
        values.resize(static_cast<size_t>(n) * Traces);
        line.resize(static_cast<size_t>(n));
        perTrace = n;
    }
    std::copy(v, v + static_cast<size_t>(n) * Traces, values.begin());
    updateTraces();
}

void StripChart::updateTraces()
{
    // Wide lines may reach a little past the rectangle they are clipped to.
    const int reach = 1 + *std::max_element(widths.begin(), widths.end());
    // Only the plot area, widened by the widest pen plus one pixel, is repainted; the cached
    // background covers the rest.
    update(plotArea().toAlignedRect().adjusted(-reach, -reach, reach, reach));
}

void StripChart::changeEvent(QEvent *event)
{
    // A new font changes the label widths and so the plot area, which moves every grid line, so
    // both labels and background are rebuilt.
    if (event->type() == QEvent::FontChange) {
        makeLabels();
        backgroundValid = false;
        update();
    }
    QWidget::changeEvent(event);
}

void StripChart::setYRange(double min, double max)
{
    // While paused the range is only remembered, so the frozen picture keeps the scale it was
    // drawn at; setPaused(false) applies it.
    if (paused) {
        latestMin = min;
        latestMax = max;
        return;
    }
    // An unchanged range keeps the cached background instead of forcing a full repaint on every
    // call.
    if (min == yMin && max == yMax)
        return;
    yMin = min;
    yMax = max;
    makeLabels();
    backgroundValid = false;
    update();
}

void StripChart::setPaused(bool on)
{
    if (on == paused)
        return;
    paused = on;
    // Pausing seeds the remembered range with the current one and clears the parked count, so a
    // resume with nothing new redraws the same range and data.
    if (on) {
        latestMin = yMin;
        latestMax = yMax;
        latestCount = 0;
        update();
        return;
    }
    // paused is already false here, so setYRange and plot take their live paths and apply what
    // arrived during the pause.
    setYRange(latestMin, latestMax);
    if (latestCount > 0)
        plot(latest.data(), latestCount);
    latestCount = 0;
    update();
}

void StripChart::setCrosshair(bool on)
{
    if (on == crosshair)
        return;
    crosshair = on;
    // Mouse tracking delivers moves without a pressed button; it is only needed while the
    // crosshair shows.
    setMouseTracking(on);
    // The point (-1, -1) lies outside any plot area, so crosshairText gives nothing until the
    // mouse moves in.
    mouse = on ? QPointF(mapFromGlobal(QCursor::pos())) : QPointF(-1.0, -1.0);
    update();
}

int StripChart::sampleAt(double x, const QRectF &plot) const
{
    // The inverse of paintEvent's x mapping, rounded to the nearest sample and clamped into the
    // data. For example, with screenPoints 100, perTrace 40 and a plot 990 wide, first is 60 and
    // xScale is 10. An x 705 past the left edge gives lround(70.5) = 71, so sample 11. Anywhere
    // left of the first sample clamps to 0.
    const int first = screenPoints - perTrace;
    const double xScale = plot.width() / (screenPoints - 1);
    const int i = static_cast<int>(std::lround((x - plot.left()) / xScale)) - first;
    return std::clamp(i, 0, perTrace - 1);
}

QString StripChart::crosshairText(QPointF pos) const
{
    const QRectF plot = plotArea();
    // There is no text without a crosshair, samples, a positive range and a pointer inside the
    // plot; drawCrosshair takes an empty text to mean draw nothing.
    if (!crosshair || perTrace == 0 || yMax <= yMin || !plot.contains(pos))
        return {};
    const int i = sampleAt(pos.x(), plot);
    // The pixel y is turned back into a value: plot.bottom is yMin and plot.top is yMax.
    const double y = yMin + (plot.bottom() - pos.y()) * (yMax - yMin) / plot.height();
    QString text =
        QStringLiteral("Sample %1 of %2\nY %3").arg(i + 1).arg(perTrace).arg(y, 0, 'f', 0);
    for (int t = 0; t < Traces; ++t)
        text += QStringLiteral("\n%1 %2")
                    .arg(QLatin1String(traceNames[t]))
                    .arg(values[i * Traces + t], 0, 'f', 0);
    return text;
}

void StripChart::mouseMoveEvent(QMouseEvent *event)
{
    if (crosshair) {
        mouse = event->position();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void StripChart::leaveEvent(QEvent *event)
{
    if (crosshair) {
        mouse = QPointF(-1.0, -1.0);
        update();
    }
    QWidget::leaveEvent(event);
}

void StripChart::drawCrosshair(QPainter &p, const QRectF &plot) const
{
    const QString text = crosshairText(mouse);
    if (text.isEmpty())
        return;
    const int first = screenPoints - perTrace;
    // The vertical line snaps to the chosen sample's x, while the horizontal one follows the mouse
    // exactly.
    const double x =
        plot.left() + (first + sampleAt(mouse.x(), plot)) * plot.width() / (screenPoints - 1);
    // paintEvent's clip around the plot is lifted so the read-out box draws whole even if it is
    // taller than the plot.
    p.setClipping(false);
    QPen pen(crosshairColor, 1, Qt::DotLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.drawLine(QPointF(plot.left(), mouse.y()), QPointF(plot.right(), mouse.y()));
    // The box sits in the upper corner away from the mouse so it never hides the point read.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, text);
    QRectF box(0, plot.top() + 4, bounds.width() + 10, bounds.height() + 6);
    box.moveLeft(mouse.x() > plot.center().x() ? plot.left() + 4 : plot.right() - 4 - box.width());
    p.setPen(crosshairColor);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(box);
    p.setPen(Qt::black);
    p.drawText(box.adjusted(5, 3, -5, -3), Qt::AlignLeft | Qt::AlignTop, text);
}

void StripChart::yRange(double &min, double &max) const
{
    min = yMin;
    max = yMax;
}

void StripChart::setPointsPerScreen(int points)
{
    // At least two points are kept, because xScale divides by screenPoints - 1.
    points = std::max(2, points);
    if (points == screenPoints)
        return;
    screenPoints = points;
    update();
}

void StripChart::setTraceLineWidth(int trace, int width)
{
    // Traces are numbered from 1 here but stored from 0.
    if (trace < 1 || trace > Traces || widths[trace - 1] == width)
        return;
    widths[trace - 1] = width;
    update();
}

int StripChart::traceLineWidth(int trace) const
{
    return trace < 1 || trace > Traces ? 0 : widths[trace - 1];
}

void StripChart::makeLabels()
{
    const QFontMetrics fm = fontMetrics();
    labelWidth = 0;
    for (int j = 0; j <= GridRows; ++j) {
        // Labels run from yMin at the bottom line to yMax at the top, as whole numbers. For
        // example, 0 to 1000 over 4 rows gives 0, 250, 500, 750 and 1000.
        labels[j] = QString::number(yMin + (yMax - yMin) * j / GridRows, 'f', 0);
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(labels[j]));
    }
}

QRectF StripChart::plotArea() const
{
    const int half = fontMetrics().height() / 2;
    // The left margin fits the widest label plus a gap; half a text height above and below lets
    // the top and bottom labels centre on the outer grid lines.
    return QRectF(rect()).adjusted(labelWidth + 14, half + 6, -6, -(half + 4));
}

void StripChart::drawBackground(QPainter &p, const QRectF &plot) const
{
    p.fillRect(rect(), Qt::white);
    QPen pen(gridColor, 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    for (int i = 0; i <= GridColumns; ++i) {
        const double x = plot.left() + plot.width() * i / GridColumns;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    for (int j = 0; j <= GridRows; ++j) {
        const double y = plot.bottom() - plot.height() * j / GridRows;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    pen.setColor(axisColor);
    p.setPen(pen);
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.setPen(Qt::black);
    const int h = fontMetrics().height();
    for (int j = 0; j <= GridRows; ++j) {
        const double y = plot.bottom() - plot.height() * j / GridRows;
        // Each label ends 8 pixels left of the plot, vertically centred on its grid line.
        p.drawText(QRectF(0, y - h / 2.0, plot.left() - 8, h), Qt::AlignRight | Qt::AlignVCenter,
                   labels[j]);
    }
}

void StripChart::paintEvent(QPaintEvent *)
{
    const QRectF plot = plotArea();
    const qreal ratio = devicePixelRatioF();
    // The pixmap is rebuilt in device pixels when invalidated or when the size or pixel ratio has
    // changed; otherwise it is only copied.
    if (!backgroundValid || background.size() != size() * ratio) {
        background = QPixmap(size() * ratio);
        background.setDevicePixelRatio(ratio);
        QPainter bp(&background);
        drawBackground(bp, plot);
        backgroundValid = true;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, background);
    // The mark is drawn here as well, so it still shows when the early return below skips the
    // traces.
    if (paused)
        drawPausedMark(p, plot);

    if (perTrace == 0 || yMax <= yMin)
        return;
    // Right-aligned: the newest point sits on the right edge, older ones scroll off the left.
    const int first = screenPoints - perTrace;
    // Sample i lands at slot first + i of screenPoints slots; with more samples than slots, first
    // is negative and the oldest samples fall left of the clip.
    const double xScale = plot.width() / (screenPoints - 1);
    const double yScale = plot.height() / (yMax - yMin);
    p.setClipRect(plot.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int t = 0; t < Traces; ++t) {
        // The threshold lines are mostly flat: a run of equal values is drawn as one segment,
        // which strokes (dashes included) exactly as its pieces would.
        int points = 0;
        for (int i = 0; i < perTrace; ++i) {
            const double v = values[i * Traces + t];
            // A point whose neighbours on both sides equal it is skipped. For example, 5, 5, 5, 5,
            // 7 keeps indices 0, 3 and 4, so points never exceeds perTrace.
            const bool inner = i > 0 && i + 1 < perTrace && v == values[(i - 1) * Traces + t] &&
                               v == values[(i + 1) * Traces + t];
            if (!inner)
                line[points++] = QPointF(plot.left() + (first + i) * xScale,
                                         plot.bottom() - (v - yMin) * yScale);
        }
        // Cosmetic pens keep their width in device pixels whatever the painter's transform.
        QPen tracePen(traceColor(t), widths[t], traceStyles[t].style);
        tracePen.setCosmetic(true);
        p.setPen(tracePen);
        p.drawPolyline(line.data(), points);
    }
    if (crosshair)
        drawCrosshair(p, plot);
    if (paused)
        drawPausedMark(p, plot); // above the traces too
}

// A frozen trace read against live numbers misleads: the chart says it is held.
void StripChart::drawPausedMark(QPainter &p, const QRectF &plot)
{
    // State is saved and restored so the bold font and lifted clip don't leak into the trace
    // drawing that may follow.
    p.save();
    p.setClipping(false);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    const QFontMetrics fm(f);
    const QString text = QStringLiteral("PAUSED");
    // The box's right edge sits 4 pixels inside the plot: its left is at right - advance - 16 and
    // its width is advance + 12.
    const QRectF box(plot.right() - fm.horizontalAdvance(text) - 16, plot.top() + 4,
                     fm.horizontalAdvance(text) + 12, fm.height() + 4);
    p.fillRect(box, PausedMarkColor);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

// The door for the rest of the program: charts found by control name.
namespace {

// Returns the first chart with this object name under any top-level window, or nullptr if none
// matches.
StripChart *chart(const char *ctrl)
{
    const QString name = QString::fromUtf8(ctrl);
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *c = top->findChild<StripChart *>(name))
            return c;
    return nullptr;
}

} // namespace

std::string StripChartTraceName(int trace)
{
    // Callers number traces from 1.
    return StripChart::traceName(trace - 1);
}

bool SetStripChartPaused(const char *ctrl, bool paused)
{
    StripChart *c = chart(ctrl);
    if (c)
        c->setPaused(paused);
    // Returns false only when no chart has that name.
    return c != nullptr;
}

bool IsStripChartPaused(const char *ctrl)
{
    StripChart *c = chart(ctrl);
    return c && c->isPaused();
}

bool SetStripChartCrosshair(const char *ctrl, bool on)
{
    StripChart *c = chart(ctrl);
    if (c)
        c->setCrosshair(on);
    return c != nullptr;
}

bool IsStripChartCrosshair(const char *ctrl)
{
    StripChart *c = chart(ctrl);
    return c && c->hasCrosshair();
}

std::string StripChartCrosshairText(const char *ctrl)
{
    StripChart *c = chart(ctrl);
    return c ? c->crosshairText().toStdString() : std::string();
}

bool SaveStripChartImage(const char *ctrl, const std::string &path)
{
    StripChart *c = chart(ctrl);
    // Into a device or a FIFO no picture goes: it would block or vanish.
    return c && WritableTarget(path) && c->grab().save(QString::fromStdString(path), "PNG");
}

bool GetStripChartSize(const char *ctrl, int &width, int &height)
{
    StripChart *c = chart(ctrl);
    // Both sizes are zero when the chart isn't found.
    width = c ? c->width() : 0;
    height = c ? c->height() : 0;
    return c != nullptr;
}

bool SimulateStripChartMouseMove(const char *ctrl, int x, int y)
{
    StripChart *c = chart(ctrl);
    if (!c)
        return false;
    const QPointF local(x, y);
    // The point is in the chart's own coordinates; sendEvent delivers it at once through
    // mouseMoveEvent, so the crosshair moves only if it is on.
    QMouseEvent move(QEvent::MouseMove, local, c->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(c, &move);
    // Returns true even when the crosshair is off and the move changes nothing.
    return true;
}
