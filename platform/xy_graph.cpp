#include "platform/xy_graph.h"

#include <QPainter>
#include <algorithm>
#include <array>

bool ColumnReducer::add(int column, int value, ColumnSpan &closed)
{
    if (hasOpen && column == open.column) {
        open.last = value;
        open.low = std::min(open.low, value);
        open.high = std::max(open.high, value);
        return false;
    }
    const bool hadOpen = hasOpen;
    if (hadOpen)
        closed = open;
    open = ColumnSpan{column, value, value, value, value};
    hasOpen = true;
    return hadOpen;
}

bool ColumnReducer::finish(ColumnSpan &closed)
{
    if (!hasOpen)
        return false;
    closed = open;
    hasOpen = false;
    return true;
}

XYGraph::XYGraph(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void XYGraph::appendPoint(uint32_t x, uint16_t y)
{
    if (pointCount == blocks.size() * BlockPoints)
        blocks.push_back(std::make_unique<Block>());
    Block &b = *blocks[pointCount / BlockPoints];
    b.x[pointCount % BlockPoints] = x;
    b.y[pointCount % BlockPoints] = y;
    ++pointCount;
}

void XYGraph::addSegment(const Segment &s)
{
    fitAxes(s);
    const bool continues = !lines.empty() && lines.back().color == s.color &&
                           xAt(pointCount - 1) == s.x0 && yAt(pointCount - 1) == s.y0;
    if (!continues) {
        lines.push_back({pointCount, s.color});
        appendPoint(s.x0, s.y0);
    }
    appendPoint(s.x1, s.y1);
    if (pointCount >= MaxPoints)
        compact();
    update();
}

void XYGraph::compact()
{
    const uint32_t lastX = xAt(pointCount - 1);
    while ((static_cast<size_t>(lastX / stretchX) + 1) * 4 > MaxPoints / 2)
        stretchX *= 2;
    const std::vector<std::unique_ptr<Block>> old = std::move(blocks);
    const std::vector<Line> oldLines = std::move(lines);
    const size_t oldCount = pointCount;
    blocks.clear();
    lines.clear();
    pointCount = 0;
    auto x = [&old](size_t i) { return old[i / BlockPoints]->x[i % BlockPoints]; };
    auto y = [&old](size_t i) { return old[i / BlockPoints]->y[i % BlockPoints]; };
    for (size_t k = 0; k < oldLines.size(); ++k) {
        lines.push_back({pointCount, oldLines[k].color});
        const size_t end = k + 1 < oldLines.size() ? oldLines[k + 1].first : oldCount;
        for (size_t i = oldLines[k].first; i < end;) {
            const uint32_t stretch = x(i) / stretchX;
            size_t keep[4] = {i, i, i, i}; // first, lowest, highest, last
            for (; i < end && x(i) / stretchX == stretch; ++i) {
                if (y(i) < y(keep[1]))
                    keep[1] = i;
                if (y(i) > y(keep[2]))
                    keep[2] = i;
                keep[3] = i;
            }
            std::sort(std::begin(keep), std::end(keep));
            for (size_t j = 0; j < 4; ++j)
                if (j == 0 || keep[j] != keep[j - 1])
                    appendPoint(x(keep[j]), y(keep[j]));
        }
    }
    // The picture does not change; only what is still to be painted must be found again.
    if (cacheValid && paintedPoints == oldCount)
        paintedPoints = pointCount;
    else
        cacheValid = false;
}

void XYGraph::clear()
{
    blocks.clear();
    lines.clear();
    pointCount = 0;
    paintedPoints = 0;
    stretchX = 1;
    xEnd = 100.0;
    yLow = 0.0;
    yHigh = 4095.0;
    cacheValid = false;
    update();
}

size_t XYGraph::lineEnd(size_t line) const
{
    return line + 1 < lines.size() ? lines[line + 1].first : pointCount;
}

bool XYGraph::segment(int index, Segment &s) const
{
    if (index < 0 || index >= segmentCount())
        return false;
    // Line k holds the segments from lines[k].first - k on: the first one whose start lies
    // beyond the index is one past the line that has it.
    const auto next = std::upper_bound(
        lines.begin(), lines.end(), static_cast<size_t>(index),
        [this](size_t i, const Line &l) { return i < l.first - (&l - lines.data()); });
    const size_t k = static_cast<size_t>(next - lines.begin()) - 1;
    const size_t p = lines[k].first + (static_cast<size_t>(index) - (lines[k].first - k));
    s = Segment{xAt(p), yAt(p), xAt(p + 1), yAt(p + 1), lines[k].color};
    return true;
}

void XYGraph::axes(double &end, double &low, double &high) const
{
    end = xEnd;
    low = yLow;
    high = yHigh;
}

size_t XYGraph::storageBytes() const
{
    return blocks.size() * sizeof(Block) + lines.capacity() * sizeof(Line) +
           blocks.capacity() * sizeof(blocks[0]);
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
    if (pointCount == 0) {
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
    p.drawText(QRectF(plot.right() - 80, plot.bottom() + 4, 80, 14), Qt::AlignRight,
               QString::number(xEnd, 'f', 0));
}

namespace {

// Lines gathered in a fixed buffer and drawn in batches: nothing is allocated per point.
class LineBatch {
public:
    explicit LineBatch(QPainter &painter) : p(painter) {}
    ~LineBatch() { flush(); }
    void add(QPointF a, QPointF b)
    {
        if (n == buf.size())
            flush();
        buf[n++] = QLineF(a, b);
    }
    void flush()
    {
        if (n > 0)
            p.drawLines(buf.data(), static_cast<int>(n));
        n = 0;
    }

private:
    QPainter &p;
    std::array<QLineF, 512> buf;
    size_t n = 0;
};

} // namespace

// Every point goes into its pixel column; each column is drawn as one vertical stroke from its
// lowest to its highest value, joined to the next column from its last to the next one's first.
void XYGraph::drawReduced(QPainter &p) const
{
    const QRectF plot = plotArea();
    const int columns = std::max(1, static_cast<int>(plot.width()));
    const double perX = columns / xEnd;
    const double colWidth = plot.width() / columns;
    const double yScale = plot.height() / (yHigh - yLow);
    auto px = [&](int column) { return plot.left() + (column + 0.5) * colWidth; };
    auto py = [&](int value) { return plot.bottom() - (value - yLow) * yScale; };
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t k = 0; k < lines.size(); ++k) {
        QPen pen(QColor::fromRgb(lines[k].color));
        pen.setCosmetic(true);
        p.setPen(pen);
        LineBatch batch(p);
        ColumnReducer reducer;
        ColumnSpan prev{}, span{};
        bool hasPrev = false;
        auto drawSpan = [&](const ColumnSpan &c) {
            if (hasPrev)
                batch.add(QPointF(px(prev.column), py(prev.last)),
                          QPointF(px(c.column), py(c.first)));
            // A lone point still shows, as the segment from a point to itself does.
            batch.add(QPointF(px(c.column), py(c.low)), QPointF(px(c.column), py(c.high) - 0.01));
            prev = c;
            hasPrev = true;
        };
        const size_t end = lineEnd(k);
        for (size_t i = lines[k].first; i < end; ++i) {
            const int column = std::min(columns - 1, static_cast<int>(xAt(i) * perX));
            if (reducer.add(column, yAt(i), span))
                drawSpan(span);
        }
        if (reducer.finish(span))
            drawSpan(span);
    }
}

void XYGraph::drawSegments(QPainter &p, size_t from) const
{
    const QRectF plot = plotArea();
    auto map = [&](size_t i) {
        return QPointF(plot.left() + xAt(i) / xEnd * plot.width(),
                       plot.bottom() - (yAt(i) - yLow) / (yHigh - yLow) * plot.height());
    };
    p.setRenderHint(QPainter::Antialiasing, false);
    // The line holding point `from`, or the first after it.
    size_t k =
        static_cast<size_t>(std::upper_bound(lines.begin(), lines.end(), from,
                                             [](size_t i, const Line &l) { return i < l.first; }) -
                            lines.begin());
    k = k > 0 ? k - 1 : 0;
    for (; k < lines.size(); ++k) {
        QPen pen(QColor::fromRgb(lines[k].color));
        pen.setCosmetic(true);
        p.setPen(pen);
        LineBatch batch(p);
        const size_t end = lineEnd(k);
        for (size_t i = std::max(from, lines[k].first + 1); i < end; ++i)
            batch.add(map(i - 1), map(i));
    }
}

void XYGraph::paintEvent(QPaintEvent *)
{
    // A new size shows as a cache of the wrong size (a hidden widget gets resize events on
    // every grab, so those are no sign of change).
    const qreal ratio = devicePixelRatioF();
    // Many new points since the last paint cost more one by one than the reduced picture.
    const size_t fresh = pointCount - std::min(paintedPoints, pointCount);
    if (fresh > static_cast<size_t>(2 * width()))
        cacheValid = false;
    if (!cacheValid || cache.size() != size() * ratio) {
        if (cache.size() != size() * ratio) {
            cache = QPixmap(size() * ratio);
            cache.setDevicePixelRatio(ratio);
        }
        QPainter cp(&cache);
        drawFrame(cp);
        cp.setClipRect(plotArea().adjusted(0, -1, 1, 1));
        drawReduced(cp);
        paintedPoints = pointCount;
        cacheValid = true;
    } else if (paintedPoints < pointCount) {
        QPainter cp(&cache);
        cp.setClipRect(plotArea().adjusted(0, -1, 1, 1));
        drawSegments(cp, paintedPoints);
        paintedPoints = pointCount;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache);
}
