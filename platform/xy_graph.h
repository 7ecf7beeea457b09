// XY graph of two-point segments that accumulate until cleared. The segments are kept as a plain
// list (a few bytes per sample) and painted into a cached picture: the axes grow in steps, so a
// new sample usually adds one line instead of repainting a long recording. Created by the panel
// loader for the class name "XYGraph".
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <vector>

class XYGraph : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        uint16_t x0, y0, x1, y1;
        QRgb color;
    };
    explicit XYGraph(QWidget *parent = nullptr);

    void addSegment(const Segment &s);
    void clear();
    int segmentCount() const { return static_cast<int>(segments.size()); }
    const std::vector<Segment> &allSegments() const { return segments; }
    // The axes' current ranges: 0..xEnd by yLow..yHigh.
    void axes(double &xEnd, double &yLow, double &yHigh) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitAxes(const Segment &s);
    void drawFrame(QPainter &p) const;
    void drawSegments(QPainter &p, size_t from) const;
    QRectF plotArea() const;

    std::vector<Segment> segments;
    double xEnd = 100.0, yLow = 0.0, yHigh = 4095.0;
    QPixmap cache;
    bool cacheValid = false;
    size_t painted = 0; // segments already in the cache
};
