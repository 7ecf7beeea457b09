#include "platform/strip_chart.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>

namespace {
struct TraceStyle {
    const char *name;
    QColor color;
    Qt::PenStyle style;
};
// REF, RAW, two threshold and two hysteresis lines, as the help texts describe them.
const TraceStyle traceStyles[StripChart::Traces] = {
    {"REF", QColor(0x00, 0x00, 0xFF), Qt::DashLine},
    {"RAW", QColor(0x00, 0xA0, 0x00), Qt::SolidLine},
    {"Threshold", QColor(0xFF, 0x00, 0x00), Qt::SolidLine},
    {"Threshold", QColor(0xFF, 0x00, 0x00), Qt::SolidLine},
    {"Hysteresis", QColor(0x00, 0x00, 0x00), Qt::DashLine},
    {"Hysteresis", QColor(0x00, 0x00, 0x00), Qt::DashLine},
};
} // namespace

StripChart::StripChart(QWidget *parent) : QChartView(parent)
{
    auto *chart = new QChart();
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    axisX = new QValueAxis();
    axisY = new QValueAxis();
    axisX->setLabelsVisible(false);
    axisX->setTickCount(11);
    axisY->setLabelFormat("%.0f");
    axisY->setTruncateLabels(false);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (int t = 0; t < Traces; ++t) {
        auto *s = new QLineSeries();
        s->setName(traceStyles[t].name);
        QPen pen(traceStyles[t].color);
        pen.setStyle(traceStyles[t].style);
        pen.setWidth(1);
        s->setPen(pen);
        chart->addSeries(s);
        s->attachAxis(axisX);
        s->attachAxis(axisY);
        series[t] = s;
    }
    setChart(chart);
    setRenderHint(QPainter::Antialiasing, false);
    setYRange(0.0, 4096.0);
    setPointsPerScreen(101);
}

void StripChart::plot(const double *values, int count)
{
    const int perTrace = count / Traces;
    // Right-aligned: the newest point sits on the right edge, older ones scroll off the left.
    const int first = screenPoints - perTrace;
    for (int t = 0; t < Traces; ++t) {
        QList<QPointF> &p = points[t];
        p.resize(perTrace);
        for (int i = 0; i < perTrace; ++i)
            p[i] = QPointF(first + i, values[i * Traces + t]);
        series[t]->replace(p);
    }
}

void StripChart::setYRange(double min, double max)
{
    axisY->setRange(min, max);
}

void StripChart::yRange(double &min, double &max) const
{
    min = axisY->min();
    max = axisY->max();
}

void StripChart::setPointsPerScreen(int points)
{
    screenPoints = std::max(1, points);
    axisX->setRange(0, points > 1 ? points - 1 : 1);
}

void StripChart::setTraceLineWidth(int trace, int width)
{
    if (trace < 1 || trace > Traces)
        return;
    QPen pen = series[trace - 1]->pen();
    pen.setWidth(width);
    series[trace - 1]->setPen(pen);
}

int StripChart::traceLineWidth(int trace) const
{
    return trace < 1 || trace > Traces ? 0 : series[trace - 1]->pen().width();
}
