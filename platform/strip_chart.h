// Strip chart: six traces of a fixed number of points, newest at the right, with a manual
// Y range, painted plainly: a grid, the Y labels and one polyline per trace. A new sample only
// stores values and marks the widget dirty; the picture is drawn when the window repaints.
// Created by the panel loader for the class name "StripChart". The picture can be paused while
// samples keep arriving, and a crosshair can show the values under the mouse.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

class QPainter;

class StripChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int Traces = 6;
    static constexpr int GridColumns = 10;
    static constexpr int GridRows = 4;
    // The face of the "PAUSED" mark on a held chart.
    static constexpr QRgb PausedMarkColor = 0xFFB00000;
    explicit StripChart(QWidget *parent = nullptr);

    // Values are dealt to the traces in turn: value i goes to trace i % Traces.
    void plot(const double *values, int count);
    void setYRange(double min, double max);
    void yRange(double &min, double &max) const;
    void setPointsPerScreen(int points);
    void setTraceLineWidth(int trace, int width);
    int traceLineWidth(int trace) const;
    // Points of one trace as last plotted, oldest first (tests and screenshots).
    int tracePointCount() const { return perTrace; }
    double traceValue(int trace, int i) const { return values[i * Traces + trace]; }
    // Colour and whether the line is dashed, of trace 0..5.
    static QColor traceColor(int trace);
    static bool traceDashed(int trace);
    // The rectangle the traces are drawn in.
    QRectF plotArea() const;
    // Name of trace 0..5 in the crosshair and in exported histories.
    static const char *traceName(int trace);

    // Paused, the picture keeps the samples and range it had; resuming shows the latest ones.
    void setPaused(bool on);
    bool isPaused() const { return paused; }
    void setCrosshair(bool on);
    bool hasCrosshair() const { return crosshair; }
    // The crosshair's text for the mouse at `pos`: the Y value there and the nearest sample's
    // values; empty when the crosshair is off or `pos` lies outside the traces' rectangle.
    QString crosshairText(QPointF pos) const;
    QString crosshairText() const { return crosshairText(mouse); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void makeLabels();
    void drawBackground(QPainter &p, const QRectF &plot) const;
    void drawCrosshair(QPainter &p, const QRectF &plot) const;
    void drawPausedMark(QPainter &p, const QRectF &plot);
    int sampleAt(double x, const QRectF &plot) const;
    // What a new sample changes: the traces' rectangle, not the labels beside it.
    void updateTraces();

    std::vector<double> values; // as plotted, interleaved by trace
    std::vector<QPointF> line;  // one trace's points while painting
    int perTrace = 0;
    std::array<int, Traces> widths{1, 1, 1, 1, 1, 1};
    std::array<QString, GridRows + 1> labels;
    int labelWidth = 0; // of the widest label, in this font: measured when labels or font change
    QPixmap background; // grid, axes and labels: redrawn only when size or range change
    bool backgroundValid = false;
    double yMin = 0.0, yMax = 4096.0;
    int screenPoints = 101;
    bool paused = false;
    std::vector<double> latest; // what arrived while paused
    int latestCount = 0;
    double latestMin = 0.0, latestMax = 4096.0;
    bool crosshair = false;
    QPointF mouse{-1.0, -1.0};
};
