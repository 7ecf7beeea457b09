#include "platform/xy_graph.h"

#include <QPainter>
#include <algorithm>

XYGraph::XYGraph(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void XYGraph::addSegment(const Segment &s)
{
    segments.push_back(s);
    xMax = std::max({xMax, s.x0, s.x1});
    yMin = std::min({yMin, s.y0, s.y1});
    yMax = std::max({yMax, s.y0, s.y1});
    update();
}

void XYGraph::clear()
{
    segments.clear();
    xMax = 0;
    yMin = 0xFFFF;
    yMax = 0;
    update();
}

void XYGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRectF plot = QRectF(rect()).adjusted(44, 8, -8, -22);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(plot);

    // Axes fit the data with a margin; an empty graph shows 0..100 by 0..4095.
    const double x1 = std::max<double>(100.0, xMax);
    double y0 = 0.0, y1 = 4095.0;
    if (!segments.empty()) {
        const double span = std::max(10.0, double(yMax) - double(yMin));
        y0 = std::max(0.0, yMin - span * 0.1);
        y1 = yMax + span * 0.1;
    }
    p.setPen(Qt::black);
    const QFontMetrics fm(font());
    p.drawText(QRectF(0, plot.top() - 6, 40, 12), Qt::AlignRight, QString::number(y1, 'f', 0));
    p.drawText(QRectF(0, plot.bottom() - 6, 40, 12), Qt::AlignRight, QString::number(y0, 'f', 0));
    p.drawText(QRectF(plot.left(), plot.bottom() + 4, 60, 14), Qt::AlignLeft, "0");
    p.drawText(QRectF(plot.right() - 60, plot.bottom() + 4, 60, 14), Qt::AlignRight,
               QString::number(x1, 'f', 0));

    auto map = [&](double x, double y) {
        return QPointF(plot.left() + x / x1 * plot.width(),
                       plot.bottom() - (y - y0) / (y1 - y0) * plot.height());
    };
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const Segment &s : segments) {
        p.setPen(QColor::fromRgb(s.color));
        p.drawLine(map(s.x0, s.y0), map(s.x1, s.y1));
    }
}
