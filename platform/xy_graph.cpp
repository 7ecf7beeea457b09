#include "platform/xy_graph.h"

#include <QPainter>
#include <algorithm>

XYGraph::XYGraph(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void XYGraph::addSegment(const Segment &s)
{
    fitAxes(s);
    segments.push_back(s);
    update();
}

void XYGraph::clear()
{
    segments.clear();
    xEnd = 100.0;
    yLow = 0.0;
    yHigh = 4095.0;
    cacheValid = false;
    update();
}

void XYGraph::axes(double &end, double &low, double &high) const
{
    end = xEnd;
    low = yLow;
    high = yHigh;
}

// X doubles when the samples pass its end; Y widens on the side a value left it, by a quarter
// of its span. Both change seldom, and only then is everything repainted.
void XYGraph::fitAxes(const Segment &s)
{
    const double x = std::max(s.x0, s.x1);
    const double lo = std::min(s.y0, s.y1);
    const double hi = std::max(s.y0, s.y1);
    bool changed = false;
    while (x > xEnd) {
        xEnd *= 2.0;
        changed = true;
    }
    if (segments.empty()) {
        yLow = std::max(0.0, lo - 50.0);
        yHigh = hi + 50.0;
        changed = true;
    } else if (lo < yLow || hi > yHigh) {
        const double margin = std::max(25.0, (std::max(hi, yHigh) - std::min(lo, yLow)) * 0.25);
        if (lo < yLow)
            yLow = std::max(0.0, lo - margin);
        if (hi > yHigh)
            yHigh = hi + margin;
        changed = true;
    }
    if (changed)
        cacheValid = false;
}

QRectF XYGraph::plotArea() const
{
    return QRectF(rect()).adjusted(44, 8, -8, -22);
}

void XYGraph::drawFrame(QPainter &p) const
{
    p.fillRect(rect(), Qt::white);
    const QRectF plot = plotArea();
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(plot);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, plot.top() - 6, 40, 12), Qt::AlignRight, QString::number(yHigh, 'f', 0));
    p.drawText(QRectF(0, plot.bottom() - 6, 40, 12), Qt::AlignRight, QString::number(yLow, 'f', 0));
    p.drawText(QRectF(plot.left(), plot.bottom() + 4, 60, 14), Qt::AlignLeft, "0");
    p.drawText(QRectF(plot.right() - 60, plot.bottom() + 4, 60, 14), Qt::AlignRight,
               QString::number(xEnd, 'f', 0));
}

void XYGraph::drawSegments(QPainter &p, size_t from) const
{
    const QRectF plot = plotArea();
    auto map = [&](double x, double y) {
        return QPointF(plot.left() + x / xEnd * plot.width(),
                       plot.bottom() - (y - yLow) / (yHigh - yLow) * plot.height());
    };
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t i = from; i < segments.size(); ++i) {
        const Segment &s = segments[i];
        p.setPen(QColor::fromRgb(s.color));
        p.drawLine(map(s.x0, s.y0), map(s.x1, s.y1));
    }
}

void XYGraph::resizeEvent(QResizeEvent *event)
{
    cacheValid = false;
    QWidget::resizeEvent(event);
}

void XYGraph::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    if (!cacheValid || cache.size() != size() * ratio) {
        cache = QPixmap(size() * ratio);
        cache.setDevicePixelRatio(ratio);
        QPainter cp(&cache);
        drawFrame(cp);
        drawSegments(cp, 0);
        painted = segments.size();
        cacheValid = true;
    } else if (painted < segments.size()) {
        QPainter cp(&cache);
        drawSegments(cp, painted);
        painted = segments.size();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache);
}
