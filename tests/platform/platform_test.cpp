/*
 * Exercises the platform layer under the application: waiting for events against a real or
 * replaced clock, stop signals told on the program's thread, and TCP client writes against a local
 * QTcpServer. It also covers control lookup, values and plain text, popups routed to a responder,
 * and the XY graph, strip chart and column reducer read back through grabbed pixels. Further tests
 * cover held repaints, serial device naming, and file writes that refuse anything but regular
 * files. Tests that use the panels build their own AppHarness. Tests that replace shared state
 * (the timer source, the popup responder, stop catching or a serial override) set it back before
 * they end.
 */
#include "app/shell.h"
#include "display/display.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/stop_signals.h"
#include "platform/strip_chart.h"
#include "platform/tcp.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"
#include "platform/xy_graph.h"
#include "tests/support/harness.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Wait, WakesForAnEventLongBeforeItsLimit)
{
    bool fired = false;
    Later(0.05, [&] { fired = true; });
    const double start = Timer();
    // The 5 s bound keeps a wait that never wakes from hanging the test. The 2 s check then tells
    // a wait woken by the 0.05 s callback from one that slept through to its limit.
    while (!fired && Timer() - start < 5.0)
        WaitForEvents(5.0);
    EXPECT_TRUE(fired);
    EXPECT_LT(Timer() - start, 2.0) << "the wait slept through the event";
}

// A stop from outside changes nothing on the thread it lands on: it is told on the program's
// thread, in its event processing, in order, also when it came before anyone listened.
std::vector<StopRequest> stopsTold;
// Thread the handler last ran on, compared with the test's own thread once the requests have been
// told.
std::thread::id stopsToldOn;

TEST(StopRequests, AreToldOnTheProgramsThreadOnlyWhenItProcessesEvents)
{
    stopsTold.clear();
    // Catching starts before the raise, so SIGTERM is held even though no handler is set yet. The
    // handler set afterwards must still receive it, first of the four.
    CatchStopRequests();
    ::raise(SIGTERM);
    SetStopRequestHandler([](StopRequest request) {
        stopsTold.push_back(request);
        stopsToldOn = std::this_thread::get_id();
    });
    // Delivered to the other thread itself, as to a link's reader thread.
    std::thread other([] {
        ::pthread_kill(::pthread_self(), SIGHUP);
        ::pthread_kill(::pthread_self(), SIGINT);
    });
    // By now both signals have been delivered on the other thread, but no events have been
    // processed here, so the handler must not have run.
    other.join();
    EXPECT_TRUE(stopsTold.empty()) << "a stop acted outside the program's event processing";
    // The armed time-out adds TimeOut as the fourth request, after the three signals in the order
    // they were raised.
    ArmStopTimeOut(0.05);
    const double start = Timer();
    // Events are processed until all four requests arrive or 10 s pass, so a lost request fails
    // the comparison instead of hanging.
    while (stopsTold.size() < 4 && Timer() - start < 10.0)
        WaitForEvents(0.1);
    ReleaseStopRequests();
    EXPECT_EQ(stopsTold, (std::vector<StopRequest>{StopRequest::Terminate, StopRequest::HangUp,
                                                   StopRequest::Interrupt, StopRequest::TimeOut}));
    EXPECT_EQ(stopsToldOn, std::this_thread::get_id());
}

TEST(Wait, EndsAtItsLimitWhenNothingHappens)
{
    const double start = Timer();
    WaitForEvents(0.05);
    // 0.0499 rather than 0.05 lets a timer reading fall a hair short of the limit without failing.
    EXPECT_GE(Timer() - start, 0.0499) << "a wait ended before its limit with nothing to do";
}

TEST(Wait, AReplacedClockNeverHoldsAWaitForLong)
{
    double fake = 100.0;
    // The replaced clock stands still at 100, so a wait timed by it alone would never reach its 3
    // s limit. Twenty waits in under 2 s of real time mean each one ends well within 100 ms.
    SetTimerSource([&] { return fake; });
    QElapsedTimer real;
    real.start();
    for (int i = 0; i < 20; ++i)
        WaitForEvents(3.0);
    SetTimerSource(nullptr);
    EXPECT_LT(real.elapsed(), 2000);
    // Passing nullptr restores the real clock, which TimerIsReal reports.
    EXPECT_TRUE(TimerIsReal());
}

// TCP callback that ignores every event and returns 0; the test reads only the server's side.
int noTcpEvents(unsigned, int, int, void *)
{
    return 0;
}

// More than the kernel takes at once: the rest is queued and leaves while the peer reads, in
// order, and a write after it follows it. A peer that reads nothing makes the write time out.
TEST(Tcp, WritesArriveWholeAndInOrderOrTimeOut)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket *peer = nullptr;
    // The server side's socket is captured when the connection arrives; the loop below processes
    // events, up to 100 × 0.01 s, until it has.
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&] { peer = server.nextPendingConnection(); });
    unsigned handle = 0;
    ASSERT_EQ(0, ConnectToTCPServer(&handle, server.serverPort(), "127.0.0.1", noTcpEvents, nullptr,
                                    2000));
    for (int i = 0; i < 100 && !peer; ++i)
        WaitForEvents(0.01);
    ASSERT_NE(nullptr, peer);
    QByteArray received;
    QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll(); });

    // 8 MiB of a varied byte pattern, so a dropped or reordered chunk would change what the server
    // receives.
    std::string big(8 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    // Must report all 8 MiB written within 20 s, although the server side only reads while events
    // are processed.
    ASSERT_EQ(static_cast<int>(big.size()),
              ClientTCPWrite(handle, big.data(), static_cast<int>(big.size()), 20000));
    // The 4-byte tail is written after the big block, and the startsWith and endsWith checks
    // require it to arrive after all of it.
    ASSERT_EQ(4, ClientTCPWrite(handle, "tail", 4, 2000));
    // Up to 5 s of event processing for the 8 MiB plus 4 bytes to reach the server socket.
    for (int i = 0; i < 500 && received.size() < static_cast<qsizetype>(big.size() + 4); ++i)
        WaitForEvents(0.01);
    ASSERT_EQ(static_cast<qsizetype>(big.size() + 4), received.size());
    EXPECT_TRUE(received.startsWith(QByteArray::fromStdString(big)));
    EXPECT_TRUE(received.endsWith("tail"));

    // A second peer that reads nothing, with a small kernel buffer from the start: far more than
    // the kernels of both ends can hold stays queued until the write gives up.
    QObject::disconnect(peer, nullptr, nullptr, nullptr);
    // The first socket is kept so the next connection can be shown to be a different one.
    QTcpSocket *first = peer;
    peer = nullptr;
    unsigned silent = 0;
    ASSERT_EQ(0, ConnectToTCPServer(&silent, server.serverPort(), "127.0.0.1", noTcpEvents, nullptr,
                                    2000));
    for (int i = 0; i < 100 && !peer; ++i)
        WaitForEvents(0.01);
    ASSERT_NE(nullptr, peer);
    ASSERT_NE(first, peer);
    // A 16-byte read buffer, a 4 KiB receive buffer and no readyRead handler keep this peer from
    // draining. Most of the 32 MiB therefore stays on the writer's side.
    peer->setReadBufferSize(16);
    peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    const std::string huge(32 << 20, 'x');
    const double start = Timer();
    // With a 300 ms limit the write must fail with TCP_WRITE_FAILED. The 5 s bound checks that it
    // gave up rather than waiting for 32 MiB that would never drain.
    EXPECT_EQ(TCP_WRITE_FAILED,
              ClientTCPWrite(silent, huge.data(), static_cast<int>(huge.size()), 300));
    EXPECT_LT(Timer() - start, 5.0);
    // Both client handles are closed; the server and its sockets end with the test's scope.
    DisconnectFromTCPServer(silent);
    DisconnectFromTCPServer(handle);
}

// Lookups are remembered by the name's address: a buffer reused for another name, or a panel
// discarded and loaded again, must still find the control the name says.
TEST(Controls, LookupsFollowTheNameNotItsAddress)
{
    AppHarness app;
    // One buffer holds first one name and then another. A lookup remembered by address alone would
    // set CBF_DispRaw to 7 and leave CBF_DispRef untouched.
    char name[40] = "CBF_DispRaw";
    SetCtrlVal(DATAP, name, 5);
    std::strcpy(name, "CBF_DispRef");
    SetCtrlVal(DATAP, name, 7);
    EXPECT_EQ(5u, GetCtrlVal(DATAP, "CBF_DispRaw"));
    EXPECT_EQ(7u, GetCtrlVal(DATAP, name));
    // Once the panel is discarded, the remembered name must find nothing, which reads as 0.
    DiscardPanel(DATAP);
    EXPECT_EQ(0u, GetCtrlVal(DATAP, name)) << "a discarded panel's control was still found";
    // Reloading from the .ui file must give back the DATAP handle, and the same name must then
    // reach the new control.
    ASSERT_EQ(DATAP, LoadPanel(MAINP, JoinPath(KESTRA_SOURCE_DIR, "KestraV10.ui"), PANEL_DATAP));
    SetCtrlVal(DATAP, name, 9);
    EXPECT_EQ(9u, GetCtrlVal(DATAP, "CBF_DispRef"));
}

TEST(Controls, ValuesFromOutsideAreShownAsTheyCome)
{
    AppHarness app;
    // Values set by code are stored unchanged: 65535 in a threshold edit and 5000 in a slide both
    // read back exactly.
    SetCtrlVal(PARAP, "CBF_EditThresholdTracingUP", 65535);
    EXPECT_EQ(65535u, GetCtrlVal(PARAP, "CBF_EditThresholdTracingUP"));
    SetCtrlVal(PARAP, "CBF_SlidePower", 5000);
    EXPECT_EQ(5000u, GetCtrlVal(PARAP, "CBF_SlidePower"));
    SetCtrlVal(PARAP, "CBF_EditPmode", 7); // not one of the listed modes
    EXPECT_EQ(7u, GetCtrlVal(PARAP, "CBF_EditPmode"));
    SetCtrlVal(PARAP, "CBF_EditPmode", 1);
    EXPECT_EQ(1u, GetCtrlVal(PARAP, "CBF_EditPmode"));
}

TEST(Controls, OutsideTextIsNeverReadAsMarkup)
{
    AppHarness app;
    SetCtrlText(DATAP, "CBF_DispStatus", "<b>SENSOR</b>");
    EXPECT_EQ("<b>SENSOR</b>", GetCtrlText(DATAP, "CBF_DispStatus"));
    // Counts the labels named CBF_DispStatus or StatusText; each must use Qt::PlainText, so markup
    // in a status string shows literally.
    int checked = 0;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String("CBF_DispStatus") ||
            w->objectName() == QLatin1String("StatusText")) {
            EXPECT_EQ(Qt::PlainText, static_cast<QLabel *>(w)->textFormat());
            ++checked;
        }
    }
    // Exactly two must be found, so a renamed label cannot let the loop pass with nothing checked.
    EXPECT_EQ(2, checked);
}

TEST(Controls, ProgrammaticChangesRaiseNoEvents)
{
    AppHarness app;
    // RunFlag is set first, so a cleared value could only come from a control event.
    RunFlag = 1;
    SetCtrlVal(DATAP, "CBF_GridCtt", 0); // its value change by a user would clear RunFlag
    EXPECT_EQ(1, RunFlag);
    // A simulated user change of the same control does clear it, so the handler is wired up and
    // only the programmatic change stays silent.
    ASSERT_TRUE(SimulateCtrlEvent(DATAP, "CBF_GridCtt", EVENT_VAL_CHANGED));
    EXPECT_EQ(0, RunFlag);
}

TEST(Controls, HiddenFieldTakesItsCaptionAlong)
{
    AppHarness app;
    SetCtrlVisible(RECP, "CBF_EditInterval", false);
    // Counts labels whose buddy is the hidden field; exactly one must exist, and it must be hidden
    // too.
    int captions = 0;
    for (QWidget *w : QApplication::allWidgets()) {
        auto *label = qobject_cast<QLabel *>(w);
        if (label && label->buddy() && label->buddy()->objectName() == "CBF_EditInterval") {
            EXPECT_TRUE(label->isHidden());
            ++captions;
        }
    }
    EXPECT_EQ(1, captions);
}

TEST(Popups, ResponderGetsTheExactTexts)
{
    std::vector<PopupRequest> seen;
    // The responder records each request and answers 0, so no dialog opens.
    SetPopupResponder([&](const PopupRequest &r) {
        seen.push_back(r);
        return PopupAnswer{0, {}};
    });
    MessagePopup("INFO!", " a \n b ");
    // ConfirmPopup returns the responder's answer as its own result.
    EXPECT_EQ(0, ConfirmPopup("ATTENTION!", "sure?"));
    // nullptr removes the responder again.
    SetPopupResponder(nullptr);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(" a \n b ", seen[0].text);
    EXPECT_EQ(POPUP_CONFIRM, seen[1].kind);
}

// Whether a picture holds a pixel of exactly this colour.
bool HasColour(const QImage &image, QRgb colour)
{
    // Both sides are masked to 0xFFFFFF, so alpha is ignored; the scan stops at the first match
    // and gives false for an empty image.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

TEST(XYGraphWidget, AxesGrowInStepsAndEveryPaintShowsEverySegment)
{
    XYGraph graph;
    graph.resize(300, 200);
    double xEnd = 0, yLow = 0, yHigh = 0;
    // A single point at x 0, y 2000 leaves the x axis at its initial 100 and a y range that
    // contains 2000.
    graph.addSegment({0, 2000, 0, 2000, qRgb(0, 255, 0)});
    graph.axes(xEnd, yLow, yHigh);
    EXPECT_EQ(100.0, xEnd);
    EXPECT_LE(yLow, 2000.0);
    EXPECT_GE(yHigh, 2000.0);
    const double firstLow = yLow, firstHigh = yHigh;
    // Segments up to x 150 at y 2100 pass the x end of 100, which doubles once to 200. The y range
    // grows upward only.
    for (uint16_t x = 1; x <= 150; ++x)
        graph.addSegment({static_cast<uint16_t>(x - 1), 2000, x, 2100, qRgb(0, 255, 0)});
    graph.axes(xEnd, yLow, yHigh);
    EXPECT_EQ(200.0, xEnd) << "x doubles past its end";
    EXPECT_EQ(firstLow, yLow) << "the range only widens where values left it";
    EXPECT_LT(firstHigh, yHigh) << "a value above the range widens it";

    // Painted in two steps (cached, then one more line), the picture holds both colours.
    EXPECT_TRUE(HasColour(graph.grab().toImage(), qRgb(0, 255, 0)));
    // A teal line added after a grab must show in the next picture, painted over what was drawn
    // before.
    graph.addSegment({150, 2010, 151, 2010, qRgb(0, 128, 128)});
    EXPECT_TRUE(HasColour(graph.grab().toImage(), qRgb(0, 128, 128)));
    // One start point, 150 loop segments and this one: 152.
    EXPECT_EQ(152, graph.segmentCount());

    // clear drops every segment and returns the x axis to 100, and the teal line must be gone from
    // the picture.
    graph.clear();
    graph.axes(xEnd, yLow, yHigh);
    EXPECT_EQ(0, graph.segmentCount());
    EXPECT_EQ(100.0, xEnd);
    EXPECT_FALSE(HasColour(graph.grab().toImage(), qRgb(0, 128, 128)));
}

// Pixels of exactly this colour in column x between rows y0 and y1.
int ColourInColumn(const QImage &image, int x, int y0, int y1, QRgb colour)
{
    int n = 0;
    // Rows are clamped to the image, so callers may pass bounds past its edges; an inverted range
    // counts 0.
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
        n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// Pixels of exactly this colour in row y between columns x0 and x1, clamped and masked as in
// ColourInColumn.
int ColourInRow(const QImage &image, int y, int x0, int x1, QRgb colour)
{
    int n = 0;
    for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
        n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// 100 samples: REF 3000, RAW rising from 100 to 1990, thresholds 2500, hysteresis 2600.
std::vector<double> ChartFixture()
{
    // Six values per sample, interleaved sample by sample: REF, RAW, two thresholds and two
    // hysteresis values, 600 in all.
    std::vector<double> v;
    for (int i = 0; i < 100; ++i)
        for (double value : {3000.0, 100.0 + i * 19.1, 2500.0, 2500.0, 2600.0, 2600.0})
            v.push_back(value);
    return v;
}

TEST(StripChartWidget, PictureShowsEachTraceInItsStyleNewestAtTheRight)
{
    StripChart chart;
    chart.resize(478, 292);
    const std::vector<double> values = ChartFixture();
    // plot takes the interleaved values. traceValue(1, 0) reading 100 and traceValue(5, 99)
    // reading 2600 confirm 100 points for each trace.
    chart.plot(values.data(), static_cast<int>(values.size()));
    chart.setPointsPerScreen(101);
    // Checks both the full 0 to 4096 range and a narrower 1000 to 3500, which cuts off RAW's early
    // values below the range.
    for (const auto &[low, high] : {std::pair{0.0, 4096.0}, std::pair{1000.0, 3500.0}}) {
        chart.setYRange(low, high);
        const QImage image = chart.grab().toImage();
        const QRectF plot = chart.plotArea();
        // Maps a value to a pixel row, with low at the plot's bottom and high at its top. For
        // example, 2048 in 0 to 4096 lands half the plot height above the bottom.
        auto yOf = [&](double v) {
            return static_cast<int>(plot.bottom() - (v - low) * plot.height() / (high - low));
        };
        const int left = static_cast<int>(plot.left()) + 2, right = static_cast<int>(plot.right());
        // RAW ends at the right edge at the newest value.
        EXPECT_GT(ColourInColumn(image, right - 1, yOf(1990.9) - 2, yOf(1990.9) + 2,
                                 StripChart::traceColor(1).rgb()),
                  0)
            << low;
        // No RAW above its last value in the last column: the newest sample, 100 + 99 × 19.1 =
        // 1990.9, ends the line at the right edge.
        EXPECT_EQ(0, ColourInColumn(image, right - 1, 0, yOf(1990.9) - 4,
                                    StripChart::traceColor(1).rgb()));
        // Solid threshold across the whole width; REF and hysteresis dashed: broken, not absent.
        const int width = right - left;
        // The solid red threshold must fill over 90% of its row; the dashed REF and hysteresis
        // must fill between a quarter and 90% of theirs.
        EXPECT_GT(ColourInRow(image, yOf(2500), left, right, 0xFF0000), width * 9 / 10);
        for (const auto &[value, trace] : {std::pair{3000.0, 0}, std::pair{2600.0, 4}}) {
            const int n =
                ColourInRow(image, yOf(value), left, right, StripChart::traceColor(trace).rgb());
            EXPECT_TRUE(StripChart::traceDashed(trace));
            EXPECT_GT(n, width / 4) << "trace " << trace;
            EXPECT_LT(n, width * 9 / 10) << "trace " << trace;
        }
    }
    // Values below the range are clipped to the plot, not drawn over the labels.
    double low = 0, high = 0;
    // The range set last, 1000 to 3500, stays in force.
    chart.yRange(low, high);
    EXPECT_EQ(std::make_pair(1000.0, 3500.0), std::make_pair(low, high));
    const QImage image = chart.grab().toImage();
    // RAW starts at 100, below 1000, yet the image's bottom row holds none of its colour.
    EXPECT_EQ(0, ColourInRow(image, image.height() - 1, 0, image.width() - 1,
                             StripChart::traceColor(1).rgb()));
    ASSERT_EQ(100, chart.tracePointCount());
    EXPECT_DOUBLE_EQ(100.0, chart.traceValue(1, 0));
    EXPECT_DOUBLE_EQ(2600.0, chart.traceValue(5, 99));
}

TEST(StripChartWidget, LineWidthWidensOnlyItsTrace)
{
    StripChart chart;
    chart.resize(478, 292);
    std::vector<double> values(600, 0.0);
    // Only the RAW slot, index 1 of every six, is 2048; every other value stays 0.
    for (int i = 0; i < 100; ++i)
        values[i * 6 + 1] = 2048.0; // RAW across the middle
    chart.plot(values.data(), 600);
    const QRectF plot = chart.plotArea();
    const int x = static_cast<int>(plot.center().x());
    const QRgb green = StripChart::traceColor(1).rgb();
    const int thin = ColourInColumn(chart.grab().toImage(), x, 0, 291, green);
    chart.setTraceLineWidth(2, 3);
    EXPECT_EQ(3, chart.traceLineWidth(2));
    EXPECT_EQ(1, chart.traceLineWidth(1));
    const int wide = ColourInColumn(chart.grab().toImage(), x, 0, 291, green);
    // One pixel of RAW's green crosses the centre column before the width change and three after
    // it.
    EXPECT_EQ(1, thin);
    EXPECT_EQ(3, wide);
}

struct ReduceCase {
    const char *name;
    std::vector<std::pair<int, int>> points; // column, value
    // Expected spans in order, each as column, first value, last value, low, high.
    std::vector<ColumnSpan> spans;
};

class Reduce : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(Reduce, OneSpanPerColumnRunWithEntryExitAndExtremes)
{
    // add returns true and fills span when a point opens a new column run, handing out the run
    // just closed; finish hands out the last run.
    ColumnReducer reducer;
    std::vector<ColumnSpan> got;
    ColumnSpan span{};
    for (const auto &[column, value] : GetParam().points)
        if (reducer.add(column, value, span))
            got.push_back(span);
    if (reducer.finish(span))
        got.push_back(span);
    // A second finish returns false, since the first one emptied the reducer.
    EXPECT_FALSE(reducer.finish(span)) << "finish leaves the reducer empty";
    ASSERT_EQ(GetParam().spans.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const ColumnSpan &e = GetParam().spans[i], &g = got[i];
        EXPECT_EQ(std::make_tuple(e.column, e.first, e.last, e.low, e.high),
                  std::make_tuple(g.column, g.first, g.last, g.low, g.high))
            << "span " << i;
    }
}

// Example: column 0 receives 50, 10, 90 and 60, giving first 50, last 60, low 10, high 90. The
// point in column 1 closes that run.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Reduce,
    ::testing::Values(ReduceCase{"Empty", {}, {}},
                      ReduceCase{"OnePoint", {{3, 7}}, {{3, 7, 7, 7, 7}}},
                      ReduceCase{"ColumnWithEntryBelowExitAboveAndExtremesBetween",
                                 {{0, 50}, {0, 10}, {0, 90}, {0, 60}, {1, 5}, {2, 5}, {2, 6}},
                                 {{0, 50, 60, 10, 90}, {1, 5, 5, 5, 5}, {2, 5, 6, 5, 6}}},
                      // A line that comes back to a column it left starts a new span there.
                      ReduceCase{"ReturnToAColumn",
                                 {{4, 1}, {5, 2}, {4, 3}},
                                 {{4, 1, 1, 1, 1}, {5, 2, 2, 2, 2}, {4, 3, 3, 3, 3}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A full repaint of many samples per pixel column shows every column's whole swing, and nothing
// outside it.
TEST(XYGraphWidget, ReducedRepaintShowsEachColumnsExtremes)
{
    XYGraph graph;
    graph.resize(300, 200);
    const QRgb green = qRgb(0, 255, 0);
    graph.addSegment({0, 1000, 0, 1000, green});
    // 200,000 samples alternate between 1000 and 3000, so each pixel column covers hundreds of
    // samples swinging between both values.
    for (uint32_t x = 1; x < 200000; ++x)
        graph.addSegment({x - 1, static_cast<uint16_t>((x - 1) % 2 ? 3000 : 1000), x,
                          static_cast<uint16_t>(x % 2 ? 3000 : 1000), green});
    EXPECT_EQ(200000, graph.segmentCount());
    // Under 8 bytes a sample for this graph, half of the 16 B that two graphs may use together.
    EXPECT_LT(graph.storageBytes(), 200000u * 8u) << "two graphs must stay within 16 B a sample";
    double xEnd = 0, yLow = 0, yHigh = 0;
    graph.axes(xEnd, yLow, yHigh);
    ASSERT_GE(xEnd, 199999.0);
    const QImage image = graph.grab().toImage();
    // The plot spans 44..292 across and 8..178 down.
    auto yOf = [&](double v) { return static_cast<int>(178 - (v - yLow) * 170 / (yHigh - yLow)); };
    // Pixel column of the last sample: x 199999 scaled over xEnd to the 248 px plot width, counted
    // from 44, minus one.
    const int lastColumn = 44 + static_cast<int>(199999 / xEnd * 248) - 1;
    // Every seventh column from 46 must show both 1000 and 3000 within a pixel, and no green more
    // than 2 px beyond them.
    for (int x = 46; x < lastColumn; x += 7) {
        EXPECT_GT(ColourInColumn(image, x, yOf(3000) - 1, yOf(3000) + 1, green), 0) << x;
        EXPECT_GT(ColourInColumn(image, x, yOf(1000) - 1, yOf(1000) + 1, green), 0) << x;
        EXPECT_EQ(0, ColourInColumn(image, x, 0, yOf(3000) - 3, green)) << x;
        EXPECT_EQ(0, ColourInColumn(image, x, yOf(1000) + 3, 199, green)) << x;
    }
    EXPECT_EQ(0, ColourInColumn(image, lastColumn + 4, 0, 199, green)) << "beyond the last sample";
    XYGraph::Segment s{};
    // The last segment reads back exactly, from 1000 at 199998 to 3000 at 199999; index 200000 is
    // past the end.
    ASSERT_TRUE(graph.segment(199999, s));
    EXPECT_EQ(std::make_tuple(199998u, 1000, 199999u, 3000),
              std::make_tuple(s.x0, int(s.y0), s.x1, int(s.y1)));
    EXPECT_FALSE(graph.segment(200000, s));
}

// A week-long run: the store stays bounded while every extreme stays in the picture and the line
// still ends at the last sample.
TEST(XYGraphWidget, AnEndlessRunKeepsBoundedMemoryAndEveryExtreme)
{
    XYGraph graph;
    graph.resize(300, 200);
    const QRgb green = qRgb(0, 255, 0);
    // Two and a half times MaxPoints samples, more than the store keeps, as the segment count
    // below MaxPoints confirms.
    const uint32_t samples = static_cast<uint32_t>(XYGraph::MaxPoints * 5 / 2);
    const uint32_t spikeAt = samples / 3, dipAt = samples / 3 * 2;
    // Values cycle from 2000 to 2049, except one spike of 4000 at a third of the run and one dip
    // of 100 at two thirds.
    auto value = [&](uint32_t x) -> uint16_t {
        return x == spikeAt ? 4000 : x == dipAt ? 100 : static_cast<uint16_t>(2000 + x % 50);
    };
    graph.addSegment({0, value(0), 0, value(0), green});
    for (uint32_t x = 1; x < samples; ++x)
        graph.addSegment({x - 1, value(x - 1), x, value(x), green});
    // Storage stays within 6 bytes per MaxPoints plus 1 MiB, however many samples came in.
    EXPECT_LE(graph.storageBytes(), XYGraph::MaxPoints * 6 + (1u << 20));
    EXPECT_LT(graph.segmentCount(), static_cast<int>(XYGraph::MaxPoints));
    int high = 0, low = 65535;
    XYGraph::Segment s{};
    // Scans every kept segment's end value: the single spike and the single dip must both survive
    // the reduction.
    for (int i = 0; graph.segment(i, s); ++i) {
        high = std::max<int>(high, s.y1);
        low = std::min<int>(low, s.y1);
    }
    EXPECT_EQ(4000, high);
    EXPECT_EQ(100, low);
    // The last kept segment still ends at the final sample, with its exact value.
    ASSERT_TRUE(graph.segment(graph.segmentCount() - 1, s));
    EXPECT_EQ(samples - 1, s.x1);
    EXPECT_EQ(value(samples - 1), s.y1);

    double xEnd = 0, yLow = 0, yHigh = 0;
    graph.axes(xEnd, yLow, yHigh);
    const QImage image = graph.grab().toImage();
    auto yOf = [&](double v) { return static_cast<int>(178 - (v - yLow) * 170 / (yHigh - yLow)); };
    // Maps a sample's x to its pixel column, from the plot's left edge at 44 across 248 px.
    auto columnOf = [&](uint32_t x) { return 44 + static_cast<int>(x / xEnd * 248); };
    EXPECT_GT(ColourInColumn(image, columnOf(spikeAt), yOf(4000) - 1, yOf(4000) + 1, green), 0);
    EXPECT_GT(ColourInColumn(image, columnOf(dipAt), yOf(100) - 1, yOf(100) + 1, green), 0);
}

// Segments that do not continue the line (a jump, another colour) are kept apart and read back.
TEST(XYGraphWidget, SegmentsReadBackInPlottingOrderAcrossBreaks)
{
    XYGraph graph;
    // The teal segment at x 1 to 2 changes colour, the one at 9 to 10 jumps from x 2, and the one
    // at 11 to 12 changes back, so each breaks the line.
    const std::vector<XYGraph::Segment> plotted = {
        {0, 5, 0, 5, 0x00FF00},  {0, 5, 1, 6, 0x00FF00},   {1, 6, 2, 7, 0x008080},
        {9, 1, 10, 2, 0x008080}, {10, 2, 11, 3, 0x008080}, {11, 3, 12, 3, 0x00FF00},
    };
    for (const XYGraph::Segment &s : plotted)
        graph.addSegment(s);
    ASSERT_EQ(6, graph.segmentCount());
    // Every segment must read back exactly, in plotting order.
    for (int i = 0; i < 6; ++i) {
        XYGraph::Segment s{};
        ASSERT_TRUE(graph.segment(i, s));
        const XYGraph::Segment &e = plotted[i];
        EXPECT_EQ(std::make_tuple(e.x0, e.y0, e.x1, e.y1, e.color),
                  std::make_tuple(s.x0, s.y0, s.x1, s.y1, s.color))
            << i;
    }
}

TEST(Paint, PlainEventProcessingNeverRepaintsAWaitDoes)
{
    AppHarness app;
    DisplayPanel(MAINP);
    DisplayPanel(DATAP);
    // The first wait paints the freshly shown panels, so the count taken next starts from a
    // settled window.
    WaitForEvents(0.05);
    const long long before = WindowRepaintCount();
    QElapsedTimer t;
    t.start();
    // For 100 ms, values change and plain events are processed; the repaint count must not move.
    for (unsigned k = 0; t.elapsed() < 100; ++k) {
        SetCtrlVal(DATAP, "CBF_DispRaw", k);
        ProcessSystemEvents();
    }
    EXPECT_EQ(before, WindowRepaintCount());
    WaitForEvents(0.05);
    // One wait then paints once, covering every change made in the loop.
    EXPECT_EQ(before + 1, WindowRepaintCount()) << "all changes in one repaint";
}

// A loop about to pause lets a held repaint out at once, but never sooner than a frame after
// the last; a held repaint that no loop lets out still goes out in a wait.
TEST(Paint, RepaintIfDuePaintsAtOnceButAtScreenRate)
{
    AppHarness app;
    DisplayPanel(MAINP);
    DisplayPanel(DATAP);
    WaitForEvents(0.05);
    // A 20 ms sleep lets a frame pass since the last paint, so the next RepaintIfDue is due.
    SleepMs(20);
    const long long before = WindowRepaintCount();
    SetCtrlVal(DATAP, "CBF_DispRaw", 1);
    RepaintIfDue();
    EXPECT_EQ(before + 1, WindowRepaintCount()) << "due: painted without a wait";
    SetCtrlVal(DATAP, "CBF_DispRaw", 2);
    // Called again within one frame, RepaintIfDue holds the change back.
    RepaintIfDue();
    EXPECT_EQ(before + 1, WindowRepaintCount()) << "a second paint within one frame";
    SleepMs(20);
    RepaintIfDue();
    EXPECT_EQ(before + 2, WindowRepaintCount());
    RepaintIfDue();
    // With nothing held, RepaintIfDue paints nothing.
    EXPECT_EQ(before + 2, WindowRepaintCount()) << "nothing held: nothing painted";
    SetCtrlVal(DATAP, "CBF_DispRaw", 3);
    const double start = Timer();
    // With no RepaintIfDue, short waits of up to 1 s in all must still let the held change out.
    while (WindowRepaintCount() == before + 2 && Timer() - start < 1.0)
        WaitForEvents(0.01);
    EXPECT_EQ(before + 3, WindowRepaintCount()) << "a held repaint was never let out";
}

TEST(Paint, LedIsPaintedInItsStateWithoutAStyleSheet)
{
    AppHarness app;
    // Events are processed first, so the LED widget exists before the search.
    ProcessSystemEvents();
    QWidget *led = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("CBF_LedOut"))
            led = w;
    ASSERT_NE(nullptr, led);
    // On, off, then on again: the centre pixel must be 0xFF8000 when on and black when off, with
    // no style sheet set.
    for (unsigned value : {1u, 0u, 1u}) {
        SetCtrlVal(DATAP, "CBF_LedOut", value);
        EXPECT_EQ(value, GetCtrlVal(DATAP, "CBF_LedOut"));
        const QImage image = led->grab().toImage();
        EXPECT_EQ(value ? 0xFF8000u : 0x000000u,
                  image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF);
        EXPECT_TRUE(led->styleSheet().isEmpty());
    }
}

struct DeviceCase {
    int port;
    const char *device;
};

class ComDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(ComDevice, NumbersMapToTheUsualLinuxDevices)
{
    EXPECT_EQ(GetParam().device, ComDeviceName(GetParam().port));
}

// Ports 1 to 99 map to ttyS (port − 1), 101 to 199 to ttyUSB (port − 101), and 201 to ttyACM0.
// Ports 0, 100 and 300 give an empty name.
INSTANTIATE_TEST_SUITE_P(Table, ComDevice,
                         ::testing::Values(DeviceCase{1, "/dev/ttyS0"},
                                           DeviceCase{99, "/dev/ttyS98"},
                                           DeviceCase{101, "/dev/ttyUSB0"},
                                           DeviceCase{199, "/dev/ttyUSB98"},
                                           DeviceCase{201, "/dev/ttyACM0"}, DeviceCase{0, ""},
                                           DeviceCase{100, ""}, DeviceCase{300, ""}));

TEST(Serial, OverrideWinsAndOpeningNothingFails)
{
    // The override replaces port 5's device name. Opening a path that does not exist gives a
    // negative result, and so does GetInQLen on it.
    SetComDevice(5, "/nonexistent/tty");
    EXPECT_EQ("/nonexistent/tty", ComDeviceName(5));
    EXPECT_LT(OpenComConfig(5, 19200), 0);
    EXPECT_LT(GetInQLen(5), 0);
    // ResetSerial drops the override, so port 5 maps to /dev/ttyS4 again.
    ResetSerial();
    EXPECT_EQ("/dev/ttyS4", ComDeviceName(5));
}

TEST(Files, AtomicWriteReplacesWholeAndFailsCleanly)
{
    QTemporaryDir dir;
    const std::string path = JoinPath(dir.path().toStdString(), "x.cfg");
    // 100 bytes, then 2: the second write replaces the file whole, leaving "bc" with no tail left
    // from the first.
    ASSERT_TRUE(WriteFileAtomic(path, std::string(100, 'a')));
    ASSERT_TRUE(WriteFileAtomic(path, "bc"));
    std::string back;
    ASSERT_TRUE(ReadFileBytes(path, back));
    EXPECT_EQ("bc", back);
    EXPECT_FALSE(WriteFileAtomic(JoinPath(dir.path().toStdString(), "no/such/dir/x"), "x"));
    // NUL, CR and LF are appended verbatim, bringing the size to 5.
    ASSERT_TRUE(AppendFileBytes(path, std::string("\0\r\n", 3)));
    ASSERT_TRUE(ReadFileBytes(path, back));
    EXPECT_EQ(std::string("bc\0\r\n", 5), back);
    EXPECT_EQ(5, FileSize(path));
    EXPECT_TRUE(DeleteFile(path));
    // FileSize of a missing file is -1.
    EXPECT_EQ(-1, FileSize(path));

    // A write the disk refuses half-way (here a file size limit, in a child so the limit stays
    // there) fails, and the file it was to replace keeps its bytes.
    ASSERT_TRUE(WriteFileAtomic(path, "good"));
    const pid_t child = fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of the signal
        // killing the child; exit code 1 then reports the refusal.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 192 bytes against a 10-byte file size limit; exit 0 would mean the write claimed
        // success.
        _exit(WriteFileAtomic(path, std::string(192, 'x')) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the short write was not told";
    ASSERT_TRUE(ReadFileBytes(path, back));
    EXPECT_EQ("good", back);
}

TEST(Files, NothingButARegularFileIsReplacedAppendedToOrRemoved)
{
    QTemporaryDir dir;
    const std::string fifo = JoinPath(dir.path().toStdString(), "fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = JoinPath(dir.path().toStdString(), "link");
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    // A FIFO, a link to it and a folder are each refused for both write and append, and
    // WriteRefusal gives a reason for each.
    for (const std::string &path : {fifo, link, dir.path().toStdString()}) {
        EXPECT_FALSE(WriteFileAtomic(path, "x")) << path;
        EXPECT_FALSE(AppendFileBytes(path, "x")) << path;
        EXPECT_NE(WriteRefusal(path), "") << path;
    }
    EXPECT_EQ(WriteRefusal(fifo), "it is a FIFO, not a regular file");
    EXPECT_EQ(WriteRefusal(dir.path().toStdString()), "it is a folder, not a regular file");
    // DeleteFile refuses the FIFO, and lstat confirms it is still a FIFO.
    EXPECT_FALSE(DeleteFile(fifo));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A link to a regular file and a name not yet taken are written as before.
    const std::string file = JoinPath(dir.path().toStdString(), "file");
    EXPECT_EQ(WriteRefusal(file), "");
    ASSERT_TRUE(WriteFileAtomic(file, "a"));
    const std::string fileLink = JoinPath(dir.path().toStdString(), "file-link");
    ASSERT_EQ(::symlink(file.c_str(), fileLink.c_str()), 0);
    // Appending through a link to a regular file reaches the file, so "a" then "b" reads back as
    // "ab".
    EXPECT_TRUE(AppendFileBytes(fileLink, "b"));
    std::string back;
    ReadFileBytes(file, back);
    EXPECT_EQ(back, "ab");
}

QWidget *widgetNamed(const char *name)
{
    // Returns the first widget with this object name among all the application's widgets, or
    // nullptr.
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

// What a screen reader or a UI test reads from a display: its role as name, what it shows as
// description.
TEST(Accessibility, DisplaysExposeWhatTheyShowAndKeepTheirNames)
{
    AppHarness app;
    SensorData[Raw] = 4095;
    SensorData[Ref] = 17;
    SensorData[Temp] = 301;
    UpdateLiveDisplay();
    ShowLinkStatus("TIMEOUT");
    SetCtrlText(INTERFACEP, "CBF_EditID", "Line 3 / left");
    // The commit passes the typed ID on, and SensorIdDisplay must then show it.
    SimulateCtrlEvent(INTERFACEP, "CBF_EditID", EVENT_COMMIT);
    SetCtrlVal(RECP, "CBF_DispRecordedValues", 123);
    SetCtrlInt(RECP, "CBF_DispRemaining", -2);
    // 1e6 must show as 1000000, not in exponent form.
    SetCtrlDouble(RECP, "DispRunCount", 1e6);
    SetCtrlVal(RECP, "DispHours", 23);
    SetCtrlText(DATAP, "ServerDisplay", "sensor.local");

    // For each display, the accessible description must equal the shown text, and the name must be
    // non-empty and differ from it. DispDays, never set, shows 0.
    const std::pair<const char *, const char *> shown[] = {
        {"CBF_DispRaw", "4095"},           {"CBF_DispRef", "17"},
        {"CBF_DispTemp", "301"},           {"CBF_DispStatus", "TIMEOUT"},
        {"StatusText", "TIMEOUT"},         {"SensorIdDisplay", "Line 3 / left"},
        {"CBF_DispRecordedValues", "123"}, {"CBF_DispRemaining", "-2"},
        {"DispRunCount", "1000000"},       {"DispHours", "23"},
        {"ServerDisplay", "sensor.local"}, {"DispDays", "0"},
    };
    for (const auto &[name, text] : shown) {
        QWidget *w = widgetNamed(name);
        ASSERT_NE(nullptr, w) << name;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(nullptr, a) << name;
        EXPECT_EQ(text, a->text(QAccessible::Description).toStdString()) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
        EXPECT_NE(text, a->text(QAccessible::Name).toStdString()) << name;
    }
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(widgetNamed("StatusText"));
    EXPECT_EQ("Status", status->text(QAccessible::Name).toStdString());

    // The tool windows' displays alike.
    const std::pair<int, const char *> toolDisplays[] = {
        {TOOL_RECORD, "CBF_DispRecordInfo"}, {TOOL_LINK, "CBF_DispLinkStats"},
        {TOOL_TEACH, "CBF_DispTeachGrade"},  {TOOL_COMPARE, "CBF_DispCompareSummary"},
        {TOOL_LINK, "CBF_TextLinkFrames"},
    };
    for (const auto &[tool, name] : toolDisplays) {
        // The text includes a line break, which the description must carry unchanged.
        const std::string text = std::string(name) + " shows\nthis";
        SetToolText(tool, name, text);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(widgetNamed(name));
        ASSERT_NE(nullptr, a) << name;
        EXPECT_EQ(text, a->text(QAccessible::Description).toStdString()) << name;
        EXPECT_EQ(ToolAccessibleName(tool, name), a->text(QAccessible::Name).toStdString()) << name;
    }
}

} // namespace
