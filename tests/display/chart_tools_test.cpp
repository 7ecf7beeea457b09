// The strip chart tools, driven through the Tools menu: pause, crosshair and the two exports.
#include "app/shell.h"
#include "app/tools.h"
#include "display/display.h"
#include "params/params.h"
#include "platform/chart_tools.h"
#include "platform/strip_chart.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Object name of the strip chart control. Every helper and test here passes it to the chart API,
// and chartWidget looks the widget up by it.
constexpr const char *Chart = "CBF_GraphANA0";

StripChart *chartWidget()
{
    // Searches the children of each top-level window and returns the first StripChart with that
    // name. It returns nullptr when no window holds one, so callers must check the result before
    // use.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *c = top->findChild<StripChart *>(QString::fromLatin1(Chart)))
            return c;
    return nullptr;
}

void menu(const char *entry)
{
    // A fatal assertion inside a void helper returns only from the helper, not from the test. The
    // entry name is streamed into the failure message so it shows which menu item was refused.
    ASSERT_TRUE(SimulateToolEvent(TOOL_MAIN, entry, EVENT_COMMIT)) << entry;
}

// Sample i (oldest 0): REF 1000+i, RAW 2000+i, lines 100+i, 200+i, 300+i, 400+i.
void fillKnownHistory()
{
    // Trace t of sample i is 1000*(t+1)+i for the first two traces and 100*(t-1)+i for the rest.
    // Sample 57 therefore holds 1057, 2057, 157, 257, 357, 457, the values the crosshair test
    // reads back.
    for (int i = 0; i < StripSamples; ++i)
        for (int t = 0; t < StripTraces; ++t)
            StripHistory[i * StripTraces + t] = (t < 2 ? 1000.0 * (t + 1) : 100.0 * (t - 1)) + i;
    // With AutoZoom 0 the Y range is fixed at 0..4096, as the range table in strip_test shows. The
    // crosshair test relies on this when it converts a pixel row to a Y value.
    AutoZoom = 0;
    UpdateStripChart();
}

void sample(uint16_t ref, uint16_t raw)
{
    SensorData[Ref] = ref;
    SensorData[Raw] = raw;
    // ThresholdLines appends the sample and its four lines to StripHistory, as strip_test shows.
    // UpdateStripChart then redraws the chart from that history.
    ThresholdLines();
    UpdateStripChart();
}

std::vector<double> painted(int trace)
{
    std::vector<double> v(StripSamples);
    // The buffer is sized for a full history, then shrunk to the count the chart reports. A trace
    // shorter than the history therefore compares unequal instead of being padded with zeros.
    v.resize(GetStripChartTrace(DATAP, Chart, trace, v.data(), StripSamples));
    return v;
}

std::vector<double> history(int trace)
{
    std::vector<double> v;
    for (int i = 0; i < StripSamples; ++i)
        v.push_back(StripHistory[i * StripTraces + trace - 1]);
    return v;
}

std::string fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened reads as "<missing>". That text compares unequal to any saved
    // picture and marks an export that wrote nothing.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

std::string picture(AppHarness &app, const char *name)
{
    // EXPECT rather than ASSERT, so a failed save is reported but the helper still returns
    // whatever bytes are at the path.
    EXPECT_TRUE(SaveStripChartImage(Chart, app.path(name)));
    return fileBytes(app.path(name));
}

// Pixels of the "PAUSED" mark's face colour in a saved picture.
int markPixels(const std::string &path)
{
    const QImage image(QString::fromStdString(path));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) | 0xFF000000) == StripChart::PausedMarkColor;
    return n;
}

TEST(ChartTools, PauseFreezesThePictureWhileTheHistoryAdvances)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    // Mode 0 with tolerance 300 and hysteresis 50 puts both thresholds at REF - 300 and both
    // hysteresis lines at REF - 250.
    SetCtrlVal(PARAP, "CBF_EditThresholdMode", 0);
    SetCtrlVal(PARAP, "CBF_EditTolerance", 300);
    SetCtrlVal(PARAP, "CBF_EditHysteresis", 50);
    // Auto range makes the Y range follow the data, so it would move with the paused samples if
    // the pause did not hold it.
    AutoZoom = 1;
    for (int i = 0; i < 5; ++i)
        sample(2000, 2100 + i);
    const std::vector<double> rawBefore = painted(2);
    double lo0, hi0;
    GetChartYRange(DATAP, Chart, lo0, hi0);
    const std::string before = picture(app, "before.png");

    menu("CBF_MenuChartPause");
    EXPECT_TRUE(IsStripChartPaused(Chart));
    for (int i = 0; i < 5; ++i)
        sample(3000, 3500 + i);
    // The history took the new samples; the picture, its traces and its range did not.
    EXPECT_EQ(3000.0, StripHistory[StripHistorySize - StripTraces]);
    EXPECT_EQ(3504.0, StripHistory[StripHistorySize - StripTraces + 1]);
    EXPECT_EQ(2700.0, StripHistory[StripHistorySize - 4]);
    EXPECT_EQ(rawBefore, painted(2));
    double lo, hi;
    GetChartYRange(DATAP, Chart, lo, hi);
    EXPECT_EQ(lo0, lo);
    EXPECT_EQ(hi0, hi);
    // The chart says it is held; beyond that the picture is the one from before the pause.
    const std::string paused = picture(app, "paused.png");
    EXPECT_EQ(0, markPixels(app.path("before.png")));
    EXPECT_GT(markPixels(app.path("paused.png")), 100);
    // Another sample while paused must leave the saved picture byte for byte the same.
    sample(3000, 3504);
    EXPECT_EQ(paused, picture(app, "paused-later.png"));

    // Resuming shows the current history at once, without waiting for another sample.
    menu("CBF_MenuChartPause");
    EXPECT_FALSE(IsStripChartPaused(Chart));
    for (int t = 1; t <= StripTraces; ++t)
        EXPECT_EQ(history(t), painted(t)) << "trace " << t;
    GetChartYRange(DATAP, Chart, lo, hi);
    // Auto range after resuming: the highest value in the history is RAW 3504, and the 25-point
    // margin makes the top 3529.
    EXPECT_EQ(3529.0, hi);
    EXPECT_NE(before, picture(app, "resumed.png"));
    EXPECT_EQ(0, markPixels(app.path("resumed.png")));
}

TEST(ChartTools, CrosshairShowsTheYValueAndTheNearestSample)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    fillKnownHistory();
    StripChart *chart = chartWidget();
    ASSERT_NE(nullptr, chart);
    const QRectF plot = chart->plotArea();
    // Sample 58 of 100 lies 58 + 1 points from the left edge of a 101-point screen.
    const double step = plot.width() / (StripPointsPerScreen - 1);
    const int x = static_cast<int>(plot.left() + (StripPointsPerScreen - StripSamples + 57) * step +
                                   step / 3);
    // One quarter of the plot height above the bottom. yAt maps the truncated pixel back through
    // the fixed 0..4096 range; for example, 50 pixels up in a 200-pixel plot gives 1024.
    const int y = static_cast<int>(plot.bottom() - plot.height() / 4);
    const double yAt = (plot.bottom() - y) * 4096.0 / plot.height();

    ASSERT_TRUE(SimulateStripChartMouseMove(Chart, x, y));
    // Mouse moves produce no text until the crosshair is switched on from the menu.
    EXPECT_EQ("", StripChartCrosshairText(Chart)) << "the crosshair is off until chosen";
    const std::string plain = picture(app, "plain.png");

    menu("CBF_MenuChartCrosshair");
    ASSERT_TRUE(IsStripChartCrosshair(Chart));
    ASSERT_TRUE(SimulateStripChartMouseMove(Chart, x, y));
    const std::string expected = "Sample 58 of 100\nY " +
                                 QString::number(yAt, 'f', 0).toStdString() +
                                 "\nREF 1057\nRAW 2057\nTHRESHOLD 1 157\nTHRESHOLD 2 257"
                                 "\nHYSTERESIS 1 357\nHYSTERESIS 2 457";
    EXPECT_EQ(expected, StripChartCrosshairText(Chart));
    EXPECT_NE(plain, picture(app, "crosshair.png"));

    // Left of the oldest sample the oldest one is read; outside the traces nothing.
    ASSERT_TRUE(SimulateStripChartMouseMove(Chart, static_cast<int>(plot.left()) + 1, y));
    // rfind with position 0 tests for a prefix: the text must start with the sample 1 line.
    EXPECT_EQ(0u, StripChartCrosshairText(Chart).rfind("Sample 1 of 100\n", 0));
    // Point (1,1) lies outside the plot area, so the text is empty even though the crosshair is
    // on.
    ASSERT_TRUE(SimulateStripChartMouseMove(Chart, 1, 1));
    EXPECT_EQ("", StripChartCrosshairText(Chart));

    // The same menu entry toggles the crosshair off again.
    menu("CBF_MenuChartCrosshair");
    ASSERT_TRUE(SimulateStripChartMouseMove(Chart, x, y));
    EXPECT_EQ("", StripChartCrosshairText(Chart));
}

TEST(ChartTools, HistoryExportIsTabSeparatedWithCrLf)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    fillKnownHistory();
    // The newest sample's last trace gets a non-integer value, which the expected tail shows
    // written as 12.5.
    StripHistory[StripHistorySize - 1] = 12.5;
    const std::string path = app.path("history.txt");

    // The queued answer is given to the next file-selection popup, and each popup is logged in
    // app.popups.
    app.answers.push_back({FILE_SELECT_NEW, path});
    menu("CBF_MenuChartHistory");
    ASSERT_EQ(1u, app.popups.size());
    EXPECT_EQ(POPUP_FILE_SELECT, app.popups[0].kind);
    EXPECT_EQ("Export chart history", app.popups[0].title);
    const std::string text = fileBytes(path);
    const std::string header = "REF\tRAW\tTHRESHOLD 1\tTHRESHOLD 2\tHYSTERESIS 1\tHYSTERESIS 2\r\n";
    // The header comes first, then the oldest sample: one row per sample, oldest first.
    ASSERT_EQ(0u, text.rfind(header + "1000\t2000\t100\t200\t300\t400\r\n1001\t2001\t", 0));
    const std::string tail = "\r\n1099\t2099\t199\t299\t399\t12.5\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
    size_t lines = 0, tabs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        lines += text[i] == '\n';
        tabs += text[i] == '\t';
        if (text[i] == '\n') {
            // Every LF in the file must come directly after a CR.
            EXPECT_EQ('\r', text[i - 1]) << "at byte " << i;
        }
    }
    // One header line plus one line per sample. Each line has six columns and so five tabs.
    EXPECT_EQ(1u + StripSamples, lines);
    EXPECT_EQ(5u * (1 + StripSamples), tabs);

    // A cancelled selection writes nothing.
    const std::string other = app.path("cancelled.txt");
    // No answer is queued for this selection, so the dialog gets no path.
    menu("CBF_MenuChartHistory");
    EXPECT_EQ("<missing>", fileBytes(other));
}

TEST(ChartTools, PictureExportHasTheChartsSize)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    fillKnownHistory();
    const std::string path = app.path("chart.png");
    app.answers.push_back({FILE_SELECT_NEW, path});
    menu("CBF_MenuChartPicture");
    ASSERT_EQ(1u, app.popups.size());
    EXPECT_EQ("Export chart picture", app.popups[0].title);
    EXPECT_EQ("*.png", app.popups[0].filter);
    const QImage image(QString::fromStdString(path), "PNG");
    ASSERT_FALSE(image.isNull());
    int w = 0, h = 0;
    ASSERT_TRUE(GetStripChartSize(Chart, w, h));
    EXPECT_EQ(QSize(w, h), image.size());
    // The exported picture matches the chart widget's own size, which is fixed at 478 by 292.
    EXPECT_EQ(QSize(478, 292), image.size());

    // A folder that cannot be written says so.
    app.answers.push_back({FILE_SELECT_NEW, app.path("no/such/folder/chart.png")});
    menu("CBF_MenuChartPicture");
    // Three popups in all: the first file selection, the second file selection, and the error that
    // follows it.
    ASSERT_EQ(3u, app.popups.size());
    EXPECT_EQ("ATTENTION!", app.popups[2].title);
}

} // namespace
