// XY graph of two-point segments that accumulate until cleared. A segment that starts where the
// previous one ended, in the same colour, is kept as one more point of a line (6 bytes), so a
// recording costs a few bytes per sample whatever its length. New segments are painted onto a
// cached picture; when everything must be painted again (size or axes changed), each pixel
// column is reduced to the first, last, lowest and highest value it holds, so the cost follows
// the width of the graph, not the number of samples. Memory is bounded: when the points reach
// MaxPoints, each stretch of x (wider at every compaction) keeps only its first, lowest, highest
// and last point, which is all the reduced picture uses anyway; the store then holds half of
// MaxPoints or less. Created by the panel loader for the class name "XYGraph".
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

// One pixel column of a reduced line: the values it enters and leaves with and its extremes.
struct ColumnSpan {
    int column;
    int first, last, low, high;
};

// Takes a line's points in order and hands out one span per run of points in the same column.
class ColumnReducer {
public:
    // Adds a point; returns true when the point opened a new column, with the finished span of
    // the previous one in `closed`.
    bool add(int column, int value, ColumnSpan &closed);
    // The span still open at the end of the line, if any; the reducer is empty afterwards.
    bool finish(ColumnSpan &closed);

private:
    ColumnSpan open{};
    bool hasOpen = false;
};

class XYGraph : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        uint32_t x0;
        uint16_t y0;
        uint32_t x1;
        uint16_t y1;
        QRgb color;
    };
    explicit XYGraph(QWidget *parent = nullptr);
    // 3 Mi points of 6 bytes: 18 MB a graph at most, 27 MB for a moment while compacting.
    static constexpr size_t MaxPoints = size_t(3) << 20;

    void addSegment(const Segment &s);
    void clear();
    int segmentCount() const { return static_cast<int>(pointCount - lines.size()); }
    // Segment `index` in plotting order; false when there is no such segment.
    bool segment(int index, Segment &s) const;
    // The axes' current ranges: 0..xEnd by yLow..yHigh.
    void axes(double &xEnd, double &yLow, double &yHigh) const;
    // Bytes held for the segments.
    size_t storageBytes() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr size_t BlockPoints = 1 << 15;
    struct Block {
        uint32_t x[BlockPoints];
        uint16_t y[BlockPoints];
    };
    struct Line {
        size_t first; // index of its first point
        QRgb color;
    };

    void appendPoint(uint32_t x, uint16_t y);
    void compact();
    uint32_t xAt(size_t i) const { return blocks[i / BlockPoints]->x[i % BlockPoints]; }
    uint16_t yAt(size_t i) const { return blocks[i / BlockPoints]->y[i % BlockPoints]; }
    size_t lineEnd(size_t line) const;
    void fitAxes(const Segment &s);
    void drawFrame(QPainter &p) const;
    void drawReduced(QPainter &p) const;
    void drawSegments(QPainter &p, size_t fromPoint) const;
    QRectF plotArea() const;

    std::vector<std::unique_ptr<Block>> blocks;
    size_t pointCount = 0;
    std::vector<Line> lines;
    double xEnd = 100.0, yLow = 0.0, yHigh = 4095.0;
    QPixmap cache;
    bool cacheValid = false;
    size_t paintedPoints = 0; // points already in the cache
    uint32_t stretchX = 1;    // the x width whose points the last compaction reduced to four
};
