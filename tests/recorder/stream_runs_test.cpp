// Triggered runs at line rate through the program's own paths: every frame the sensor sent
// before STOP becomes a row, over TCP and a pseudo-terminal, whole or in pieces, with damaged
// frames among them. Then the row text, a full disk, manual rows that fail, and garbage replies
// in an interval run.
#include "app/callbacks.h"
#include "link/codec.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "tests/recorder/recorder_fixture.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <sys/resource.h>

namespace {

constexpr int PtyComPort = 9;
const std::string Saved = "INFO!|File has been saved!";
const std::regex RowPattern(R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.\d{3}\t4095\t65535)");

// Damaged frames are never next to each other (even periods), and the burst ends on a good
// frame: a frame cut short right before one with a wrong header cannot be told from a good
// frame followed by noise.
struct Burst {
    const char *name;
    bool pty;
    double rateHz;
    size_t frames;
    std::vector<size_t> pieces;
    size_t randomPieces;
    int shortEvery;
    int wrongEvery;
};

class TriggeredBurst : public RecorderTest, public testing::WithParamInterface<Burst> {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        const Burst &b = GetParam();
        sim::Options o;
        o.triggerRateHz = b.rateHz;
        o.triggerBurst = b.frames;
        o.streamPieces = b.pieces;
        o.streamRandomPieces = b.randomPieces;
        o.streamShortEvery = b.shortEvery;
        o.streamWrongHeaderEvery = b.wrongEvery;
        sensor = std::make_unique<sim::SensorSim>(o);
        sensor->setFixedData({4095, 1, 1500, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 65535});
        if (b.pty) {
            SetComDevice(PtyComPort, sensor->startPty());
            LinkSettings.CommunicationProtocol = 0;
            LinkSettings.ComPort = PtyComPort;
            LinkSettings.BaudIndex = 4;
            OpenSerialLink();
            ASSERT_GE(LinkOpenResult, 0) << LinkErrorText;
        } else {
            ASSERT_TRUE(ConnectToSimOverTcp(*sensor)) << LinkErrorText;
        }
        chooseMode(TRIGGERED);
    }
    void TearDown() override
    {
        DisconnectTcpLink();
        CloseCom(PtyComPort);
        SetComDevice(PtyComPort, {});
        RecorderTest::TearDown();
        sensor.reset();
    }

    // Presses the triggered stop button once the sensor has sent its whole burst and a moment
    // has passed for the bytes to arrive.
    void stopAfterTheBurst()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        poll = [this, deadline] {
            const bool sent =
                sensor->streamFramesSent() >= GetParam().frames && sensor->outputDrained();
            if (sent || std::chrono::steady_clock::now() > deadline)
                Later(0.3, [] { SimulateCtrlEvent(RECP, "CBF_ButtonStopTrigRec", EVENT_COMMIT); });
            else
                Later(0.05, poll);
        };
        Later(0.05, poll);
    }

    std::unique_ptr<sim::SensorSim> sensor;
    std::function<void()> poll;
};

TEST_P(TriggeredBurst, EveryFrameSentBeforeStopIsARow)
{
    stopAfterTheBurst();
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartTrigRec", EVENT_COMMIT));

    const size_t good = sensor->streamGoodFramesSent();
    const size_t damaged = sensor->streamFramesSent() - good;
    ASSERT_EQ(GetParam().frames, sensor->streamFramesSent());
    const auto lines = rows(RecordFilePath);
    EXPECT_EQ(good, lines.size());
    size_t wrong = 0;
    for (const std::string &line : lines)
        wrong += !std::regex_match(line, RowPattern);
    EXPECT_EQ(0u, wrong) << "rows that are not whole frames";
    EXPECT_EQ(std::to_string(lines.size()), text("DispRunCount"));
    ASSERT_FALSE(app->popups.empty());
    const std::string last = app->popups.back().title + "|" + app->popups.back().text;
    if (damaged == 0)
        EXPECT_EQ(Saved, last);
    else
        EXPECT_EQ(Saved + "\n " + std::to_string(damaged) +
                      " malformed frames were dropped (wrong header or cut short). ",
                  last);
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, TriggeredBurst,
    testing::Values(Burst{"Tcp10kWhole", false, 10000, 3000, {}, 0, 0, 0},
                    Burst{"Tcp10kTwentyThenSixteen", false, 10000, 3000, {20, 16}, 0, 0, 0},
                    Burst{"Tcp3kRandomPiecesDamaged", false, 3000, 2001, {}, 50, 40, 50},
                    Burst{"TcpShortFramesInPieces", false, 1000, 601, {20, 16}, 0, 10, 0},
                    Burst{"Pty320", true, 320, 640, {}, 0, 0, 0},
                    Burst{"Pty320PiecesDamaged", true, 320, 641, {20, 16}, 0, 30, 44}),
    [](const auto &info) { return std::string(info.param.name); });

// The window's thread held up for most of a second (a slow paint, a large file, a box) changes
// neither the rows nor their times: each frame keeps the time it arrived, about 10 ms apart.
class BusyWindow : public TriggeredBurst {};

TEST_P(BusyWindow, RowsKeepTheirArrivalTimes)
{
    constexpr int BlockedMs = 800;
    Later(0.3, [] { SleepMs(BlockedMs); });
    stopAfterTheBurst();
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartTrigRec", EVENT_COMMIT));

    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(GetParam().frames, lines.size());
    double worstGap = 0.0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto msOf = [](const std::string &line) {
            int h = 0, m = 0;
            double s = 0.0;
            std::sscanf(line.c_str() + line.find('\t') + 1, "%d:%d:%lf", &h, &m, &s);
            return (h * 3600 + m * 60 + s) * 1000.0;
        };
        worstGap = std::max(worstGap, msOf(lines[i]) - msOf(lines[i - 1]));
    }
    EXPECT_LT(worstGap, BlockedMs / 2) << "rows stamped when the window was free again";
}

INSTANTIATE_TEST_SUITE_P(Recorder, BusyWindow,
                         testing::Values(Burst{"Tcp100", false, 100, 150, {}, 0, 0, 0},
                                         Burst{"Pty100", true, 100, 150, {}, 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The sensor streams on after STOP, and nobody reads a serial port between runs: what it sent
// meanwhile is no row of the next run, which would stamp it seconds late.
class IdleStream : public TriggeredBurst {};

TEST_P(IdleStream, FramesSentBetweenRunsAreNoRowsOfTheNext)
{
    const auto runFor = [](double seconds) {
        Later(seconds, [] { SimulateCtrlEvent(RECP, "CBF_ButtonStopTrigRec", EVENT_COMMIT); });
        return SimulateCtrlEvent(RECP, "CBF_ButtonStartTrigRec", EVENT_COMMIT);
    };
    ASSERT_TRUE(runFor(0.3));
    Pump(0.6); // the sensor goes on sending
    const size_t rowsBefore = rows(RecordFilePath).size();
    const size_t sentBefore = sensor->streamFramesSent();
    ASSERT_TRUE(runFor(0.3));
    const size_t recorded = rows(RecordFilePath).size() - rowsBefore;
    const size_t sent = sensor->streamFramesSent() - sentBefore;
    EXPECT_GT(recorded, 0u);
    EXPECT_LE(recorded, sent) << "frames from between the runs recorded as the second run's";
}

INSTANTIATE_TEST_SUITE_P(Recorder, IdleStream,
                         testing::Values(Burst{"Pty100", true, 100, 0, {}, 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Frames that arrive together carry the time they arrived, not the time each row was written:
// every reading of this clock is a second later than the last.
class ArrivalTime : public RecorderRunTest {
protected:
    ArrivalTime() : RecorderRunTest(options()) {}
    static sim::Options options()
    {
        sim::Options o;
        o.triggerRateHz = 1e6; // the whole burst leaves in one write
        o.triggerBurst = 50;
        return o;
    }
};

TEST_F(ArrivalTime, RowsCarryTheTimeTheirFrameArrived)
{
    // Read on the link's reader thread too.
    static std::atomic<int64_t> reading{1'700'000'000'000};
    SetMonotonicSource([] { return reading += 1000; });
    chooseMode(TRIGGERED);
    Later(1.0, [] { SimulateCtrlEvent(RECP, "CBF_ButtonStopTrigRec", EVENT_COMMIT); });
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartTrigRec", EVENT_COMMIT));
    SetMonotonicSource(nullptr);

    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(50u, lines.size());
    std::set<std::string> times;
    for (const std::string &line : lines)
        times.insert(line.substr(0, 23));
    EXPECT_LE(times.size(), 5u) << "one time per piece read, not one per row written";
}

// Date and time come from one reading: a row written as midnight passes carries one instant.
TEST_F(RecorderTest, DateAndTimeOfARowAreOneReading)
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 17;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    local.tm_isdst = -1;
    int64_t reading = static_cast<int64_t>(std::mktime(&local)) * 1000 + 999;
    SetWallClockSource([&reading] { return reading++; });
    chooseMode(MANUAL);
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    SetWallClockSource(nullptr);
    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("2024-05-17\t23:59:59.999\t0\t0", lines[0]);
}

// A file-size limit stands in for a full disk: writes beyond it come up short.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// A manual row that does not fit leaves no part of itself, is not counted as recorded, and is
// reported as the runs report theirs.
TEST_F(RecorderTest, AManualRowIsWrittenWholeOrNotAtAllAndAFailureIsSaid)
{
    chooseMode(MANUAL);
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    const std::string first = fileBytes(RecordFilePath);
    ASSERT_TRUE(first.ends_with("\t0\t0\r\n")) << first;
    {
        FileSizeLimit limit(first.size() + 10);
        ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    }
    EXPECT_EQ(first, fileBytes(RecordFilePath)) << "a torn row was left behind";
    EXPECT_EQ("1", text("CBF_DispRecordedValues"));
    ASSERT_EQ(1u, app->popups.size());
    EXPECT_EQ("ATTENTION!", app->popups[0].title);
    EXPECT_NE(std::string::npos, app->popups[0].text.find("1 of 1 row")) << app->popups[0].text;

    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    EXPECT_EQ(2u, rows(RecordFilePath).size()) << "rows go on once there is room again";
    EXPECT_EQ("2", text("CBF_DispRecordedValues"));
    EXPECT_EQ(1u, app->popups.size());
}

TEST_F(RecorderTest, AManualRowWithoutAFileIsSaid)
{
    RecordFilePath = app->path("gone/rec.dat");
    chooseMode(MANUAL);
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    EXPECT_EQ("0", text("CBF_DispRecordedValues"));
    ASSERT_EQ(1u, app->popups.size());
    EXPECT_EQ("ATTENTION!", app->popups[0].title);
    EXPECT_NE(std::string::npos, app->popups[0].text.find("gone/rec.dat")) << app->popups[0].text;
}

class RecorderFaults : public RecorderRunTest {};

// A run that fills the disk keeps only whole rows, ends at the first row that does not fit and
// says why; RECORDED counts the rows in the file.
TEST_F(RecorderFaults, AFullDiskLeavesOnlyWholeRows)
{
    UseTimeLapse(20.0);
    chooseMode(COUNTED);
    setInterval(1);
    setCount(4);
    {
        FileSizeLimit limit(2 * 36 + 20); // two rows of 36 bytes and part of a third
        ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartRecord", EVENT_COMMIT));
    }
    const std::string bytes = fileBytes(RecordFilePath);
    EXPECT_EQ(2u, rows(RecordFilePath).size());
    EXPECT_TRUE(bytes.ends_with("\r\n")) << bytes;
    EXPECT_EQ(2 * 36u, bytes.size());
    EXPECT_EQ(3u, requestsOf(sim::CmdReadData)) << "the run went on after the failed row";
    EXPECT_EQ("2", text("CBF_DispRecordedValues"));
    ASSERT_FALSE(app->popups.empty());
    const PopupRequest &last = app->popups.back();
    EXPECT_EQ("ATTENTION!", last.title);
    EXPECT_NE(std::string::npos, last.text.find("1 of 3 rows")) << last.text;
    EXPECT_NE(std::string::npos, last.text.find("File too large")) << last.text;
}

// A data reply with a wrong header is no measurement: no row, no display, counted and said.
TEST_F(RecorderFaults, AnIntervalRunDropsGarbageRepliesAndSaysSo)
{
    UseTimeLapse(20.0);
    chooseMode(COUNTED);
    setInterval(1);
    setCount(2);
    sensor.addFault(sim::Fault::wrongHeader().onCommand(sim::CmdReadData).times(3));
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartRecord", EVENT_COMMIT));

    EXPECT_EQ(2u, rows(RecordFilePath).size());
    EXPECT_EQ(5u, requestsOf(sim::CmdReadData));
    EXPECT_EQ("2", text("CBF_DispRecordedValues"));
    ASSERT_FALSE(app->popups.empty());
    EXPECT_EQ(Saved + "\n 3 malformed frames were dropped (wrong header or cut short). ",
              app->popups.back().title + "|" + app->popups.back().text);
}

} // namespace
