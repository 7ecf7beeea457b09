// XY graph of two-point segments that accumulate until cleared. Painted from a plain list of
// segments, so a long recording costs a few bytes per sample. Created by the panel loader for
// the class name "XYGraph".
#pragma once

#include <QColor>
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<Segment> segments;
    uint16_t xMax = 0, yMin = 0xFFFF, yMax = 0;
};
