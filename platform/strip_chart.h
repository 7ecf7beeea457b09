// Strip chart: six traces of a fixed number of points, newest at the right, with a manual
// Y range. Created by the panel loader for the class name "StripChart".
#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <array>

class QLineSeries;
class QValueAxis;

class StripChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int Traces = 6;
    explicit StripChart(QWidget *parent = nullptr);

    // Values are dealt to the traces in turn: value i goes to trace i % Traces.
    void plot(const double *values, int count);
    void setYRange(double min, double max);
    void yRange(double &min, double &max) const;
    void setPointsPerScreen(int points);
    void setTraceLineWidth(int trace, int width);
    int traceLineWidth(int trace) const;
    // Points of one trace as last plotted (tests and screenshots).
    const QList<QPointF> &tracePoints(int trace) const { return points[trace]; }

private:
    std::array<QLineSeries *, Traces> series{};
    std::array<QList<QPointF>, Traces> points;
    QValueAxis *axisX = nullptr;
    QValueAxis *axisY = nullptr;
    int screenPoints = 101;
};
