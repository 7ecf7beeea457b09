#include "platform/strip_chart.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {
struct TraceStyle {
    QRgb color;
    Qt::PenStyle style;
};
// REF, RAW, two threshold and two hysteresis lines, as the help texts describe them.
constexpr TraceStyle traceStyles[StripChart::Traces] = {
    {0x0000FF, Qt::DashLine},  {0x00A000, Qt::SolidLine}, {0xFF0000, Qt::SolidLine},
    {0xFF0000, Qt::SolidLine}, {0x000000, Qt::DashLine},  {0x000000, Qt::DashLine},
};
const QColor gridColor(0xE0, 0xE0, 0xE0);
const QColor axisColor(0x90, 0x90, 0x90);
} // namespace

StripChart::StripChart(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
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

void StripChart::plot(const double *v, int count)
{
    const int n = std::max(0, count / Traces);
    // Sized once for the history; later samples reuse the same buffers.
    if (n != perTrace) {
        values.resize(static_cast<size_t>(n) * Traces);
        line.resize(static_cast<size_t>(n));
        perTrace = n;
    }
    std::copy(v, v + static_cast<size_t>(n) * Traces, values.begin());
    update();
}

void StripChart::setYRange(double min, double max)
{
    if (min == yMin && max == yMax)
        return;
    yMin = min;
    yMax = max;
    makeLabels();
    backgroundValid = false;
    update();
}

void StripChart::yRange(double &min, double &max) const
{
    min = yMin;
    max = yMax;
}

void StripChart::setPointsPerScreen(int points)
{
    points = std::max(2, points);
    if (points == screenPoints)
        return;
    screenPoints = points;
    update();
}

void StripChart::setTraceLineWidth(int trace, int width)
{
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
    for (int j = 0; j <= GridRows; ++j)
        labels[j] = QString::number(yMin + (yMax - yMin) * j / GridRows, 'f', 0);
}

QRectF StripChart::plotArea() const
{
    const QFontMetrics fm = fontMetrics();
    int labelWidth = 0;
    for (const QString &l : labels)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(l));
    const int half = fm.height() / 2;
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
        p.drawText(QRectF(0, y - h / 2.0, plot.left() - 8, h), Qt::AlignRight | Qt::AlignVCenter,
                   labels[j]);
    }
}

void StripChart::paintEvent(QPaintEvent *)
{
    const QRectF plot = plotArea();
    const qreal ratio = devicePixelRatioF();
    if (!backgroundValid || background.size() != size() * ratio) {
        background = QPixmap(size() * ratio);
        background.setDevicePixelRatio(ratio);
        QPainter bp(&background);
        drawBackground(bp, plot);
        backgroundValid = true;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, background);

    if (perTrace == 0 || yMax <= yMin)
        return;
    // Right-aligned: the newest point sits on the right edge, older ones scroll off the left.
    const int first = screenPoints - perTrace;
    const double xScale = plot.width() / (screenPoints - 1);
    const double yScale = plot.height() / (yMax - yMin);
    p.setClipRect(plot.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int t = 0; t < Traces; ++t) {
        for (int i = 0; i < perTrace; ++i)
            line[i] = QPointF(plot.left() + (first + i) * xScale,
                              plot.bottom() - (values[i * Traces + t] - yMin) * yScale);
        QPen tracePen(traceColor(t), widths[t], traceStyles[t].style);
        tracePen.setCosmetic(true);
        p.setPen(tracePen);
        p.drawPolyline(line.data(), perTrace);
    }
}
