// Triggered recordings in the window against the adversarial peer (tests/support/adversary.h),
// over TCP and a pseudo-terminal: every row is matched to the frame it came from by its sequence
// number and run tag. Every frame that arrived before STOP is a row once, in order; nothing else
// is (no frame twice, no frame of another run, no reply taken for a frame); rows never go back.
#include "app/callbacks.h"
#include "link/run_flag.h"
#include "platform/clock.h"
#include "platform/link_capture.h"
#include "platform/serial.h"
#include "tests/recorder/recorder_fixture.h"
#include "tests/support/adversary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace adv = adversary;

constexpr int PtyComPort = 11;
const std::string Saved = "INFO!|File has been saved!";

struct Row {
    int64_t ms; // the row's time of day, in ms
    unsigned raw;
    unsigned temp;
};

struct Link {
    const char *name;
    bool pty;
};

class Adversary : public RecorderTest, public testing::WithParamInterface<Link> {
protected:
    void open(adv::Options options)
    {
        peer = std::make_unique<adv::Peer>(options);
        if (GetParam().pty) {
            SetComDevice(PtyComPort, peer->startPty());
            LinkSettings.CommunicationProtocol = 0;
            LinkSettings.ComPort = PtyComPort;
            LinkSettings.BaudIndex = 4;
            OpenSerialLink();
            ASSERT_GE(LinkOpenResult, 0) << LinkErrorText;
        } else {
            LinkSettings.CommunicationProtocol = 1;
            LinkSettings.Server = "127.0.0.1";
            LinkSettings.PortNumber = peer->startTcp();
            ConnectTcpLink();
            ASSERT_EQ(1, TcpConnected) << LinkErrorText;
        }
        chooseMode(TRIGGERED);
    }
    void TearDown() override
    {
        HoldLinkReaderForTest(false);
        DisconnectTcpLink();
        CloseCom(PtyComPort);
        SetComDevice(PtyComPort, {});
        SetWallClockSource(nullptr);
        RecorderTest::TearDown();
        peer.reset();
    }

    // A triggered run: `during` runs once the stream has started, STOP when it returns true
    // (asked every 10 ms). Returns the time of the STOP.
    adv::Clock::time_point runTriggered(const std::function<bool()> &during)
    {
        stopAt = {};
        poll = [this, during] {
            if (peer->streaming() && during()) {
                stopAt = adv::Clock::now();
                SimulateCtrlEvent(RECP, "CBF_ButtonStopTrigRec", EVENT_COMMIT);
            } else {
                Later(0.01, poll);
            }
        };
        Later(0.01, poll);
        EXPECT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartTrigRec", EVENT_COMMIT));
        return stopAt;
    }

    std::vector<Row> rowsNow() const
    {
        std::vector<Row> out;
        for (const std::string &line : rows(RecordFilePath)) {
            int h = 0, m = 0, s = 0, ms = 0;
            unsigned raw = 0, temp = 0;
            if (std::sscanf(line.c_str() + 11, "%d:%d:%d.%d\t%u\t%u", &h, &m, &s, &ms, &raw,
                            &temp) == 6)
                out.push_back({((h * 60 + m) * 60 + s) * 1000LL + ms, raw, temp});
        }
        return out;
    }

    // The rows of run `tag` from `first` on: frames 0, 1, 2... of that run, each once.
    void expectFramesInOrder(const std::vector<Row> &rows, size_t first, uint16_t tag, size_t count)
    {
        ASSERT_EQ(first + count, rows.size()) << "rows of run " << tag;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(tag, rows[first + i].temp) << "row " << first + i;
            EXPECT_EQ(i, rows[first + i].raw) << "row " << first + i;
        }
    }

    std::string lastPopup() const
    {
        return app->popups.empty() ? "" : app->popups.back().title + "|" + app->popups.back().text;
    }

    std::unique_ptr<adv::Peer> peer;
    std::function<void()> poll;
    adv::Clock::time_point stopAt;
};

// Frames with 00 AA inside: the last one before STOP waits for the bytes after it, which never
// come. It is written once, and the one before it is not written again (issue 24, point 1).
TEST_P(Adversary, AFrameHeldBackAtStopIsOneRowAndTheOneBeforeItIsNotRepeated)
{
    adv::Options o;
    o.rateHz = 0; // bursts only
    open(o);
    int step = 0;
    runTriggered([&] {
        if (step++ == 0)
            peer->burst(5);
        return peer->sent().size() >= 5 && step > 30;
    });
    expectFramesInOrder(rowsNow(), 0, 1, 5);
    EXPECT_EQ(Saved, lastPopup());
}

// The reader is held while the sensor sends 60 frames: at STOP they lie in the kernel, and are
// all read and recorded (issue 24, point 2).
TEST_P(Adversary, FramesStillInTheKernelAtStopAreRecorded)
{
    adv::Options o;
    o.rateHz = 0;
    open(o);
    int step = 0;
    runTriggered([&] {
        if (step == 0) {
            HoldLinkReaderForTest(true);
            peer->burst(60);
        }
        return ++step > 30 && peer->sent().size() >= 60;
    });
    HoldLinkReaderForTest(false);
    expectFramesInOrder(rowsNow(), 0, 1, 60);
}

// The sensor keeps streaming after STOP and acts on requests 20 ms late: the next triggered run
// records only its own frames, a counted recording only data replies (issue 24, point 3). STOP
// ends the stream with one data request.
TEST_P(Adversary, TheNextRunRecordsOnlyItsOwnFrames)
{
    adv::Options o;
    o.latencyMs = 20;
    o.streamOnFrames = 5;
    open(o);
    runTriggered([&] { return peer->sent().size() >= 60; });
    const size_t firstRun = rowsNow().size();
    expectFramesInOrder(rowsNow(), 0, 1, firstRun);
    EXPECT_FALSE(peer->streaming()) << "the stream was not ended at STOP";
    const std::vector<uint16_t> commands = peer->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(sim::CmdReadData, commands.back()) << "STOP ends the stream with a data request";

    Pump(0.2);
    const size_t sentBefore = peer->sent().size();
    runTriggered([&] { return peer->sent().size() >= sentBefore + 60; });
    const std::vector<Row> rows = rowsNow();
    ASSERT_GT(rows.size(), firstRun);
    expectFramesInOrder(rows, firstRun, 2, rows.size() - firstRun);

    Pump(0.2);
    UseTimeLapse(10.0);
    chooseMode(COUNTED);
    setInterval(1);
    setCount(3);
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartRecord", EVENT_COMMIT));
    SetTimerSource(nullptr);
    const std::vector<Row> all = rowsNow();
    ASSERT_EQ(rows.size() + 3, all.size());
    for (size_t i = rows.size(); i < all.size(); ++i)
        EXPECT_EQ(adv::DataReplyTag, all[i].temp) << "row " << i << " is a stream frame";
}

// GO after a triggered STOP, with a sensor that streams on after the request that ends a stream
// and acts 20 ms late: every value GO shows is a data reply, none a frame of the run before.
TEST_P(Adversary, GoAfterAStopShowsOnlyDataReplies)
{
    adv::Options o;
    o.latencyMs = 20;
    o.streamOnFrames = 5;
    open(o);
    runTriggered([&] { return peer->sent().size() >= 60; });
    SetCtrlVal(DATAP, "CBF_DispTemp", 0);
    const size_t asked = peer->commands().size();
    std::vector<std::string> shown;
    std::function<void()> look = [&] {
        const std::string temp = GetCtrlText(DATAP, "CBF_DispTemp");
        if (temp != "0" && (shown.empty() || shown.back() != temp))
            shown.push_back(temp);
        if (peer->commands().size() >= asked + 10)
            SimulateCtrlEvent(MAINP, "CBF_ButtonStop", EVENT_COMMIT);
        else
            Later(0.002, look);
    };
    Later(0.002, look);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGo", EVENT_COMMIT));
    Pump(0.2);
    ASSERT_FALSE(shown.empty()) << "GO showed nothing";
    for (const std::string &temp : shown)
        EXPECT_EQ(std::to_string(adv::DataReplyTag), temp) << "GO showed a stream frame";
}

// Stray bytes before every third frame, every fourth frame held back for 30 ms, frames with
// 00 AA inside, STOP at a moment of its own: the rows are the frames sent, from the first, with
// none left out, none twice, and every frame sent well before STOP among them; the closing
// message counts the stray runs exactly.
TEST_P(Adversary, EveryFrameOnceInOrderThroughStrayBytesAndHeldFrames)
{
    adv::Options o;
    o.strayEvery = 3;
    o.holdEvery = 4;
    o.holdAt = 20;
    open(o);
    const auto stop = runTriggered([&] { return peer->sent().size() >= 150; });
    const std::vector<Row> rows = rowsNow();
    const std::vector<adv::Sent> sent = peer->sent();
    size_t before = 0; // frames whose write returned 50 ms before STOP
    for (const adv::Sent &s : sent)
        before += s.at + 50ms < stop;
    ASSERT_GE(rows.size(), before) << "frames sent before STOP are missing";
    expectFramesInOrder(rows, 0, 1, rows.size());
    // Stray bytes come before frames 2, 5, 8...: one malformed run each.
    const size_t strays = (rows.size() + 1) / 3;
    const std::string text = lastPopup();
    EXPECT_TRUE(text.find(" " + std::to_string(strays) + " malformed") != std::string::npos ||
                text.find(" " + std::to_string(strays + 1) + " malformed") != std::string::npos)
        << text << " (" << strays << " stray runs before the last row)";
}

// Every row against the time its frame's write returned: never before it, not long after.
void expectStampedWhenSent(const std::vector<Row> &rows, const std::vector<adv::Sent> &sent)
{
    // The steady clock against the time of day, now.
    const auto wall = std::chrono::system_clock::now();
    const auto steady = adv::Clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(wall);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    const int64_t dayMs =
        ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000LL +
        std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() %
            1000;
    for (size_t i = 0; i < rows.size() && i < sent.size(); ++i) {
        const int64_t sentMs =
            dayMs -
            std::chrono::duration_cast<std::chrono::milliseconds>(steady - sent[i].at).count();
        // The run's anchor and this look each read two clocks a moment apart: on a loaded
        // machine a preemption between the reads shifts either by some milliseconds.
        EXPECT_GE(rows[i].ms, sentMs - 50) << "row " << i << " stamped before its frame was sent";
        EXPECT_LE(rows[i].ms, sentMs + 1000) << "row " << i << " stamped late";
        if (i > 0) {
            EXPECT_GE(rows[i].ms, rows[i - 1].ms) << "row " << i << " goes back";
        }
    }
}

// Each row carries the time its frame arrived: within the bound of the frame's write, however
// much arrives at once.
TEST_P(Adversary, RowsAreStampedWhenTheirFrameCame)
{
    open({});
    runTriggered([&] { return peer->sent().size() >= 100; });
    const std::vector<Row> rows = rowsNow();
    ASSERT_GE(rows.size(), 90u);
    expectStampedWhenSent(rows, peer->sent());
}

// The reader is put off for 300 ms right after reading the clock, as a loaded machine may do:
// the frames sent meanwhile are still not stamped before they were sent.
TEST_P(Adversary, AReaderPutOffNeverStampsAFrameBeforeItWasSent)
{
    static std::atomic<bool> putOff{false};
    static std::thread::id runThread;
    runThread = std::this_thread::get_id();
    putOff = false;
    SetMonotonicSource([] {
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                adv::Clock::now().time_since_epoch())
                                .count();
        if (std::this_thread::get_id() != runThread && putOff.exchange(false))
            std::this_thread::sleep_for(300ms);
        return now;
    });
    open({});
    bool armed = false;
    runTriggered([&] {
        if (!armed && peer->sent().size() >= 40)
            putOff = armed = true;
        return peer->sent().size() >= 250;
    });
    SetMonotonicSource(nullptr);
    EXPECT_FALSE(putOff) << "the reader never read the clock after it was armed";
    const std::vector<Row> rows = rowsNow();
    ASSERT_GE(rows.size(), 240u);
    expectStampedWhenSent(rows, peer->sent());
}

// The wall clock is set back 5 s during a run: rows keep going forward on the run's clock, the
// closing message says so once, and the next run anchors to the wall clock again (point 7).
TEST_P(Adversary, AWallClockStepNeverSendsRowsBack)
{
    static std::atomic<int64_t> offset{0};
    offset = 0;
    SetWallClockSource([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               offset.load();
    });
    open({});
    runTriggered([&] {
        if (peer->sent().size() >= 40)
            offset = -5000;
        return peer->sent().size() >= 100;
    });
    std::vector<Row> rows = rowsNow();
    ASSERT_GE(rows.size(), 90u);
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_GE(rows[i].ms, rows[i - 1].ms) << "row " << i << " goes back";
    const std::string text = lastPopup();
    // The step is seen as the drift between two clock reads, which a preemption can shift.
    const size_t by = text.find("clock was set back by ");
    ASSERT_NE(std::string::npos, by) << text;
    EXPECT_NEAR(5.0, std::atof(text.c_str() + by + 22), 0.5) << text;
    EXPECT_EQ(1u, static_cast<size_t>(std::count_if(
                      app->popups.begin(), app->popups.end(), [](const PopupRequest &p) {
                          return p.text.find("clock was set") != std::string::npos;
                      })));

    const size_t firstRun = rows.size();
    runTriggered([&] { return peer->sent().size() >= 200; });
    rows = rowsNow();
    ASSERT_GT(rows.size(), firstRun);
    // Anchored again: the second run's rows follow the stepped wall clock, 5 s behind the first.
    EXPECT_LT(rows[firstRun].ms, rows[firstRun - 1].ms - 4000);
    EXPECT_EQ(std::string::npos, lastPopup().find("clock was set"));
}

INSTANTIATE_TEST_SUITE_P(Recorder, Adversary,
                         testing::Values(Link{"Tcp", false}, Link{"Pty", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
