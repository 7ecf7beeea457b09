// Faults of the sensor, the link and the disk against the whole program: the simulated sensor
// over loopback TCP and over a pseudo-terminal, the program started from its settings file as a
// user starts it, then GO, an interval recording or a triggered recording while the fault
// strikes. Each case says what the user sees and what is kept afterwards.
#include "app/shell.h"
#include "link/codec.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"
#include "recorder/recorder.h"
#include "tests/support/harness.h"
#include "tools/sim/sensor_sim.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <vector>

namespace sim = kestra::sim;
namespace fs = std::filesystem;

namespace {

// A sanitized build runs the window's own work (building a file chooser) several times slower
// on the program's thread; its bounds stay well below the seconds a run waited before.
#ifdef KESTRA_SANITIZED
constexpr double TimingSlack = 6.0;
#else
constexpr double TimingSlack = 1.0;
#endif

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int SimComPort = 42;
const std::string Ident = "KESTRA SIM V1.0 SN 000001";
const std::string Saved = "File has been saved!";
const std::string ServerClosed = "Server has closed connection!";
constexpr int BigFileRowCount = 1700000; // 61 MB
const std::string BigFileRows = "1700000";
// Raw, OutputState, Ref, twelve unused words, Temp.
const sim::Words Sample = {3000, 1, 2100, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1200};

enum class Wire { Tcp, Pty };
enum class Action { Go, IntervalRun, TriggeredRun };
enum class Ends { BySelf, ByStop };
enum class Outcome { Unchecked, Saved, NotSaved };

class FaultTest;

struct FaultCase {
    const char *name;
    Wire wire;
    Action action;
    double stopAt;                // seconds after the start at which the user presses STOP
    void (*arrange)(FaultTest &); // the fault: simulator switches and scheduled events
    double triggerHz = 100.0;     // the sensor's own frame rate in a triggered run
    // What the user sees and what is kept.
    bool timeout = false;           // "TIMEOUT" in both status fields, connection panel shown
    bool lost = false;              // "LINK LOST" in the status fields already before STOP
    Ends ends = Ends::ByStop;       // the run ended by itself, or only when STOP was pressed
    int minRows = -1, maxRows = -1; // rows in the record file (-1: not checked)
    const char *popup = "";         // a message shown during or after the run
    Outcome outcome = Outcome::Unchecked;
    const char *firstRowEnds = ""; // the first row's tail (its values)
    unsigned shownRaw = 0;         // RAW shown at the end (0: not checked)
    bool wholeRows = false;        // the file ends with a whole row
    const char *runCount = "";     // the run count display at the end: rows written
    // Every frame sent before STOP is a row, each stamped within this many seconds of its
    // frame's place in the sensor's steady stream (0: not checked).
    double stampsWithin = 0.0;
    // GO asks for data again within this many seconds throughout (0: not checked).
    double requestsWithin = 0.0;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class FaultTest : public testing::TestWithParam<FaultCase> {
public:
    void SetUp() override
    {
        const FaultCase &c = GetParam();
        sim::Options options;
        options.triggerRateHz = c.triggerHz;
        sensor = std::make_unique<sim::SensorSim>(options);
        sensor->setFixedData(Sample);
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        if (c.wire == Wire::Tcp) {
            const uint16_t port = sensor->startTcp(0);
            app->writeFile("ComSettings.cfg",
                           "1\r\n1\r\n1\r\n127.0.0.1\r\n" + std::to_string(port) + "\r\n");
        } else {
            SetComDevice(SimComPort, sensor->startPty());
            app->writeFile("ComSettings.cfg",
                           "0\r\n" + std::to_string(SimComPort) + "\r\n4\r\n\r\n\r\n");
        }
        StartUp();
        ASSERT_EQ(Ident, GetCtrlText(DATAP, "CBF_DispStatus"));
        recordDir = app->path("records");
        fs::create_directory(recordDir);
        RecordFilePath = JoinPath(recordDir, "rec.dat");
        sensor->clearRequests();
    }

    void TearDown() override
    {
        if (mounted)
            umount2(recordDir.c_str(), MNT_DETACH);
        app.reset();
        sensor.reset();
        SetComDevice(SimComPort, "");
    }

    // Bytes the sensor sends by itself, `seconds` from now.
    void sendLater(double seconds, sim::Bytes bytes)
    {
        Later(seconds, [this, bytes] { sensor->sendRaw(bytes); });
    }
    static sim::Bytes frame(uint16_t header, uint16_t raw, uint16_t temp)
    {
        sim::Words w = Sample;
        w[0] = raw;
        w[15] = temp;
        const sim::Frame f = sim::makeFrame(header, sim::CmdReadData, w);
        return sim::Bytes(f.begin(), f.end());
    }

    std::string recordBytes() const
    {
        std::string bytes;
        ReadFileBytes(RecordFilePath, bytes);
        return bytes;
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        const std::string bytes = recordBytes();
        size_t start = 0;
        for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
            out.push_back(bytes.substr(start, end - start));
        return out;
    }

    std::unique_ptr<sim::SensorSim> sensor;
    std::unique_ptr<AppHarness> app;
    std::string recordDir;
    bool mounted = false;
    std::string skipReason;
    std::vector<std::thread> feeders; // joined before the program goes
    size_t sentAtStop = 0;            // frames of the stream sent when STOP was pressed
    std::string bigFile;              // a record file the user opens during the run
    // Rows in the file and frames sent, taken while the user's dialogs are open.
    long rowsMid = -1, sentMid = -1;
};

const char *StartButton(Action a)
{
    return a == Action::Go            ? "CBF_ButtonGo"
           : a == Action::IntervalRun ? "CBF_ButtonStartRecord"
                                      : "CBF_ButtonStartTrigRec";
}
const char *StopButton(Action a)
{
    return a == Action::Go            ? "CBF_ButtonStop"
           : a == Action::IntervalRun ? "CBF_ButtonStopRecord"
                                      : "CBF_ButtonStopTrigRec";
}
int ButtonPanel(Action a)
{
    return a == Action::Go ? MAINP : RECP;
}

TEST_P(FaultTest, UserSeesWhatHappenedAndKeepsWhatWasRecorded)
{
    const FaultCase &c = GetParam();
    if (c.action != Action::Go) {
        ShowSidePanel(3);
        SetCtrlVal(RECP, "CBF_EditSelectDataRec",
                   c.action == Action::IntervalRun ? CONTINUOUS : TRIGGERED);
        ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_EditSelectDataRec", EVENT_COMMIT));
        SetCtrlVal(RECP, "CBF_EditInterval", 1);
        ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_EditInterval", EVENT_COMMIT));
    }
    c.arrange(*this);
    if (!skipReason.empty())
        GTEST_SKIP() << skipReason;
    const size_t popupsBefore = app->popups.size();

    std::string statusAtStop;
    Later(c.stopAt, [&] {
        sentAtStop = sensor->streamGoodFramesSent();
        statusAtStop = GetCtrlText(INTERFACEP, "StatusText");
        SimulateCtrlEvent(ButtonPanel(c.action), StopButton(c.action), EVENT_COMMIT);
    });
    // A net under the test: a run that ignores STOP fails it instead of hanging the suite.
    bool netFired = false;
    Later(c.stopAt + 10.0, [&] {
        netFired = RunFlag == 1;
        RunFlag = 0;
    });
    const auto begin = Clock::now();
    ASSERT_TRUE(SimulateCtrlEvent(ButtonPanel(c.action), StartButton(c.action), EVENT_COMMIT));
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (std::thread &t : feeders)
        t.join();

    EXPECT_FALSE(netFired) << "the run went on after STOP";
    EXPECT_LT(seconds, c.stopAt + 3.0) << "the run did not end soon after STOP";
    EXPECT_EQ(0, RunFlag);
    // Qt's timers of a second and more may fire up to 5 % early.
    if (c.ends == Ends::BySelf) {
        EXPECT_LT(seconds, 0.95 * c.stopAt - 0.1) << "the fault should have ended the run";
    } else {
        EXPECT_GE(seconds, 0.95 * c.stopAt - 0.05) << "the run ended before STOP";
    }
    EXPECT_FALSE(IsCtrlDimmed(ButtonPanel(c.action), StartButton(c.action)))
        << "the program is ready for the next press";

    if (c.lost) {
        EXPECT_TRUE(statusAtStop.starts_with("LINK LOST")) << "during the run: " << statusAtStop;
        EXPECT_TRUE(GetCtrlText(DATAP, "CBF_DispStatus").starts_with("LINK LOST"));
    } else {
        const std::string status = c.timeout ? "TIMEOUT" : Ident;
        EXPECT_EQ(status, GetCtrlText(DATAP, "CBF_DispStatus"));
        EXPECT_EQ(status, GetCtrlText(INTERFACEP, "StatusText"));
    }
    EXPECT_EQ(c.timeout, IsPanelVisible(INTERFACEP));
    if (c.shownRaw) {
        EXPECT_EQ(std::to_string(c.shownRaw), GetCtrlText(DATAP, "CBF_DispRaw"));
    }

    const std::vector<std::string> lines = rows();
    if (c.minRows >= 0) {
        EXPECT_GE(static_cast<int>(lines.size()), c.minRows);
    }
    if (c.maxRows >= 0) {
        EXPECT_LE(static_cast<int>(lines.size()), c.maxRows);
    }
    if (*c.firstRowEnds) {
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].ends_with(c.firstRowEnds)) << lines[0];
    }
    if (c.wholeRows) {
        const std::string bytes = recordBytes();
        EXPECT_TRUE(bytes.ends_with("\r\n")) << "a torn last row";
    }
    if (*c.runCount) {
        EXPECT_EQ(c.runCount, GetCtrlText(RECP, "DispRunCount"));
    }
    if (c.action == Action::TriggeredRun && c.outcome == Outcome::Saved) {
        EXPECT_EQ(std::to_string(lines.size()), GetCtrlText(RECP, "DispRunCount"));
    }

    if (c.stampsWithin > 0.0) {
        EXPECT_NEAR(static_cast<double>(sentAtStop), static_cast<double>(lines.size()), 1.0)
            << "frames lost";
        // Frame i left the sensor at about t0 + i / rate; t0 is taken as the best-aligned row.
        std::vector<double> offsets;
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t tab = lines[i].find('\t');
            int h = 0, m = 0;
            double sec = 0.0;
            ASSERT_EQ(3, std::sscanf(lines[i].c_str() + tab + 1, "%d:%d:%lf", &h, &m, &sec))
                << lines[i];
            offsets.push_back(h * 3600.0 + m * 60.0 + sec - static_cast<double>(i) / c.triggerHz);
        }
        if (!offsets.empty()) {
            const double t0 = *std::min_element(offsets.begin(), offsets.end());
            const auto worst = std::max_element(offsets.begin(), offsets.end());
            EXPECT_LT(*worst - t0, c.stampsWithin) << "row " << (worst - offsets.begin()) << " of "
                                                   << offsets.size() << " stamped late";
        }
    }
    if (c.requestsWithin > 0.0) {
        double worstGap = 0.0;
        std::optional<Clock::time_point> last;
        for (const sim::LoggedRequest &r : sensor->requests()) {
            if (r.command() != sim::CmdReadData)
                continue;
            if (last)
                worstGap =
                    std::max(worstGap, std::chrono::duration<double>(r.time - *last).count());
            last = r.time;
        }
        EXPECT_LT(worstGap, c.requestsWithin) << "GO stopped asking for data";
    }
    if (rowsMid >= 0) {
        // A frame is written as it comes, also while the user looks at something else.
        EXPECT_LE(sentMid - rowsMid, 32 * TimingSlack)
            << rowsMid << " rows of " << sentMid << " frames";
    }
    if (!bigFile.empty()) {
        // The file that was looked at during the run is shown whole once read.
        for (int i = 0; i < 1500 && GetToolText(TOOL_RECORD, "CBF_DispRecordInfo").find("rows") ==
                                        std::string::npos;
             ++i)
            Pump(0.01);
        const std::string info = GetToolText(TOOL_RECORD, "CBF_DispRecordInfo");
        EXPECT_NE(std::string::npos, info.find(BigFileRows + " rows")) << info;
    }

    std::string shown;
    for (size_t i = popupsBefore; i < app->popups.size(); ++i)
        shown += app->popups[i].title + "|" + app->popups[i].text + "\n";
    if (*c.popup) {
        EXPECT_NE(std::string::npos, shown.find(c.popup)) << shown;
    }
    if (c.outcome != Outcome::Unchecked) {
        ASSERT_GT(app->popups.size(), popupsBefore);
        const std::string last = app->popups.back().text;
        EXPECT_EQ(c.outcome == Outcome::Saved, last.starts_with(Saved)) << last;
    }
}

// The arrangements, one per fault.
void SilentSensor(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::silent().onCommand(sim::CmdReadData).always());
}
void SilentAfterTwo(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::silent().onCommand(sim::CmdReadData).after(2).always());
}
void ReplyAt2900ms(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::delay(milliseconds(2900)).onCommand(sim::CmdReadData));
}
void ReplyAt3100ms(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::delay(milliseconds(3100)).onCommand(sim::CmdReadData));
}
void ShortReply(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::shortReply(20).onCommand(sim::CmdReadData));
}
void LongReply(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::extraBytes(12).onCommand(sim::CmdReadData));
}
void WrongHeaderReply(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::wrongHeader().onCommand(sim::CmdReadData).after(1));
}
// The first reply comes one byte at a time, 20 ms apart, and carries its own values.
void ReplyInBytes(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::silent().onCommand(sim::CmdReadData));
    const sim::Bytes reply = FaultTest::frame(sim::ReplyHeader, 1234, 77);
    for (size_t i = 0; i < reply.size(); ++i)
        t.sendLater(0.05 + 0.02 * static_cast<double>(i), {reply[i]});
}
// Twenty bytes of the reply, then the server goes.
void ServerClosesMidReply(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::silent().onCommand(sim::CmdReadData));
    const sim::Bytes reply = FaultTest::frame(sim::ReplyHeader, 1234, 77);
    t.sendLater(0.1, sim::Bytes(reply.begin(), reply.begin() + 20));
    Later(0.4, [&t] { t.sensor->stop(); });
}
void VanishAfterThree(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::vanish().onCommand(sim::CmdReadData).after(3));
}
void VanishAfterTwo(FaultTest &t)
{
    t.sensor->addFault(sim::Fault::vanish().onCommand(sim::CmdReadData).after(2));
}
void SensorGoesAt400ms(FaultTest &t)
{
    Later(0.4, [&t] { t.sensor->stop(); });
}
// Triggered frames with a wrong header among good ones.
void WrongHeaderFrame(FaultTest &t)
{
    t.sendLater(0.2, FaultTest::frame(sim::ReplyHeader, 111, 11));
    t.sendLater(0.4, FaultTest::frame(0x00AB, 999, 99));
    t.sendLater(0.6, FaultTest::frame(sim::ReplyHeader, 222, 22));
}
// Ten megabytes of frames nobody asked for (RAW 666) while the program is idle, then GO.
void Flood(FaultTest &t)
{
    const sim::Bytes one = FaultTest::frame(sim::ReplyHeader, 666, 66);
    sim::Bytes flood;
    flood.reserve(10 * 1024 * 1024 + one.size());
    while (flood.size() < 10 * 1024 * 1024)
        flood.insert(flood.end(), one.begin(), one.end());
    t.sensor->sendRaw(flood);
    Pump(2.0);
}
void FolderGoesAt1500ms(FaultTest &t)
{
    Later(1.5, [&t] { fs::remove_all(t.recordDir); });
}
void FolderGoesAt300ms(FaultTest &t)
{
    Later(0.3, [&t] { fs::remove_all(t.recordDir); });
}
// The record file on a file system of one page.
void FullDisk(FaultTest &t)
{
    if (mount("tmpfs", t.recordDir.c_str(), "tmpfs", 0, "size=4k") != 0) {
        t.skipReason = "cannot mount a small tmpfs here (" + std::string(std::strerror(errno)) +
                       "): the full-disk case needs root and mount rights";
        return;
    }
    t.mounted = true;
}
// The same disk filled but for the header and one row: the second row of a run does not fit.
void FullDiskButOneRow(FaultTest &t)
{
    FullDisk(t);
    if (!t.mounted)
        return;
    // The page holds 4096 bytes; a row of this sample is 35, so one fits and the next does not.
    const std::string filler = std::string(RecordHeaderBytes, RecordHeaderSize) +
                               std::string(4096 - 40 - RecordHeaderSize - 2, 'x') + "\r\n";
    ASSERT_TRUE(AppendFileBytes(RecordFilePath, filler));
}
// 300 triggered frames at about 1,000 a second as a serial-to-Ethernet converter hands them
// over: each in a 20- and a 16-byte piece, every tenth pair sent at once, with one torn
// 20-byte frame and one wrong-header frame among them. Every whole good frame is a row.
void FramesInPieces(FaultTest &t)
{
    t.feeders.emplace_back([&t] {
        std::this_thread::sleep_for(milliseconds(200));
        for (int i = 0; i < 300; ++i) {
            sim::Bytes f = FaultTest::frame(sim::ReplyHeader, static_cast<uint16_t>(i), 1);
            if (i == 100)
                t.sensor->sendRaw(sim::Bytes(f.begin(), f.begin() + 20));
            if (i == 200)
                t.sensor->sendRaw(FaultTest::frame(0x00AB, 9, 9));
            if (i % 10 == 0) {
                const sim::Bytes g =
                    FaultTest::frame(sim::ReplyHeader, static_cast<uint16_t>(++i), 1);
                f.insert(f.end(), g.begin(), g.end());
                t.sensor->sendRaw(f);
            } else {
                t.sensor->sendRaw(sim::Bytes(f.begin(), f.begin() + 20));
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                t.sensor->sendRaw(sim::Bytes(f.begin() + 20, f.end()));
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
}

// While the run goes on the user right-clicks a control and leaves its help box open, opens the
// record-file chooser and takes a minute to choose, then opens a 60 MB record file: real
// dialogs, not answered by the test's responder until the user's choices are made.
void LooksAtABigFileMidRun(FaultTest &t)
{
    t.bigFile = t.app->path("big.dat");
    {
        // A row a second, three weeks: the viewer draws it as an envelope of every column.
        std::string text;
        char row[64];
        for (int i = 0; i < BigFileRowCount; ++i) {
            const int t = i % 86400;
            text.append(row, static_cast<size_t>(std::snprintf(
                                 row, sizeof row, "2025-03-%02d\t%02d:%02d:%02d.000\t%d\t1200\r\n",
                                 1 + i / 86400, t / 3600, t / 60 % 60, t % 60, 2000 + i % 997)));
        }
        std::FILE *f = std::fopen(t.bigFile.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    Later(0.3, [] {
        SetPopupResponder(nullptr);
        SimulateCtrlEvent(RECP, "CBF_ButtonStopTrigRec", EVENT_RIGHT_CLICK);
    });
    Later(0.4, [] { SimulateToolEvent(TOOL_MAIN, "CBF_MenuRecordFile", EVENT_COMMIT); });
    if (t.GetParam().action == Action::TriggeredRun) {
        Later(1.1, [&t] {
            t.rowsMid = static_cast<long>(t.rows().size());
            t.sentMid = static_cast<long>(t.sensor->streamGoodFramesSent());
        });
    }
    Later(1.2, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                box->accept();
    });
    Later(1.4, [&t] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) {
                // Typed into the name field, as a user pastes a path.
                auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(nullptr, name);
                name->setText(QString::fromStdString(t.bigFile));
                static_cast<QDialog *>(d)->accept(); // accept() is protected in QFileDialog
            }
        }
    });
    // Back to the test's answers for the box at the end of the run.
    Later(1.5, [&t] {
        SetPopupResponder([&t](const PopupRequest &r) {
            t.app->popups.push_back(r);
            return PopupAnswer{r.kind == POPUP_CONFIRM ? 1 : 0, {}};
        });
    });
}

std::string CaseName(const testing::TestParamInfo<FaultCase> &info)
{
    return std::string(info.param.name) + (info.param.wire == Wire::Tcp ? "_Tcp" : "_Pty");
}

FaultCase Case(const char *name, Wire wire, Action action, double stopAt,
               void (*arrange)(FaultTest &))
{
    FaultCase c;
    c.name = name;
    c.wire = wire;
    c.action = action;
    c.stopAt = stopAt;
    c.arrange = arrange;
    return c;
}

// Builders for the table's expectations.
FaultCase TimesOut(FaultCase c)
{
    c.timeout = true;
    c.ends = Ends::BySelf;
    return c;
}
FaultCase Rows(FaultCase c, int min, int max)
{
    c.minRows = min;
    c.maxRows = max;
    return c;
}
FaultCase LinkLost(FaultCase c)
{
    c.lost = true;
    return c;
}
FaultCase Shows(FaultCase c, const char *popup)
{
    c.popup = popup;
    return c;
}
FaultCase ShowsRaw(FaultCase c, unsigned raw)
{
    c.shownRaw = raw;
    return c;
}
FaultCase Ending(FaultCase c, Outcome o)
{
    c.outcome = o;
    return c;
}
FaultCase StampsWithin(FaultCase c, double seconds)
{
    c.stampsWithin = seconds * TimingSlack;
    return c;
}
FaultCase RequestsWithin(FaultCase c, double seconds)
{
    c.requestsWithin = seconds * TimingSlack;
    return c;
}
FaultCase EndsBySelf(FaultCase c)
{
    c.ends = Ends::BySelf;
    return c;
}
FaultCase Trigger(FaultCase c, double hz)
{
    c.triggerHz = hz;
    return c;
}

const Wire Tcp = Wire::Tcp, Pty = Wire::Pty;
const Action Go = Action::Go, Interval = Action::IntervalRun, Triggered = Action::TriggeredRun;

std::vector<FaultCase> HoldingCases()
{
    std::vector<FaultCase> cases;
    for (Wire w : {Tcp, Pty}) {
        cases.push_back(TimesOut(Case("SensorSilent", w, Go, 5.0, SilentSensor)));
        cases.push_back(ShowsRaw(Case("ReplyAt2900ms", w, Go, 4.0, ReplyAt2900ms), Sample[0]));
        cases.push_back(TimesOut(Case("ReplyAt3100ms", w, Go, 5.0, ReplyAt3100ms)));
        cases.push_back(TimesOut(Case("ShortReply", w, Go, 5.0, ShortReply)));
        FaultCase bytes = Rows(Case("ReplyInBytes", w, Interval, 1.5, ReplyInBytes), 2, 2);
        bytes.firstRowEnds = "\t1234\t77";
        cases.push_back(Ending(bytes, Outcome::Saved));
        cases.push_back(Shows(
            Ending(Rows(Trigger(Case("WrongHeaderFrame", w, Triggered, 0.9, WrongHeaderFrame), 0),
                        2, 2),
                   Outcome::Saved),
            "1 malformed frame was dropped"));
        cases.push_back(ShowsRaw(Case("TenMegabytesUnasked", w, Go, 1.5, Flood), Sample[0]));
        // A garbage reply is no measurement: no row, and the end of the run says so.
        cases.push_back(
            Shows(Ending(Rows(Case("WrongHeaderReply", w, Interval, 2.5, WrongHeaderReply), 2, 2),
                         Outcome::Saved),
                  "1 malformed frame was dropped"));
        // Reading the file on the program's thread held a run for seconds; the bounds leave a
        // loaded machine's scheduling delays (a pty read can wait half a second) well inside.
        cases.push_back(StampsWithin(Ending(Trigger(Case("BigFileOpenedMidTriggeredRun", w,
                                                         Triggered, 5.0, LooksAtABigFileMidRun),
                                                    320),
                                            Outcome::Saved),
                                     1.0));
        cases.push_back(
            RequestsWithin(Case("BigFileOpenedDuringGo", w, Go, 4.0, LooksAtABigFileMidRun), 1.0));
        cases.push_back(Shows(
            Ending(
                Rows(Trigger(Case("TriggeredFramesInPieces", w, Triggered, 2.0, FramesInPieces), 0),
                     300, 300),
                Outcome::Saved),
            "2 malformed frames were dropped"));
    }
    cases.push_back(ShowsRaw(Case("LongReply", Tcp, Go, 1.5, LongReply), Sample[0]));
    cases.push_back(TimesOut(Case("LongReply", Pty, Go, 5.0, LongReply)));
    cases.push_back(
        Shows(TimesOut(Case("ServerClosesMidReply", Tcp, Go, 5.0, ServerClosesMidReply)),
              ServerClosed.c_str()));
    cases.push_back(TimesOut(Case("PtyVanishesDuringGo", Pty, Go, 5.0, VanishAfterThree)));
    cases.push_back(
        Rows(TimesOut(Case("SensorSilentAfterTwoRows", Pty, Interval, 7.0, SilentAfterTwo)), 2, 2));
    cases.push_back(Rows(
        TimesOut(Case("PtyVanishesDuringIntervalRun", Pty, Interval, 7.0, VanishAfterTwo)), 2, 2));
    // A stream has no time-out: the loss is said during the run, not after STOP.
    cases.push_back(LinkLost(Ending(
        Rows(Case("PtyVanishesDuringTriggeredRun", Pty, Triggered, 1.0, SensorGoesAt400ms), 1, -1),
        Outcome::Saved)));
    cases.push_back(LinkLost(Shows(
        Rows(Case("ServerGoesDuringTriggeredRun", Tcp, Triggered, 1.0, SensorGoesAt400ms), 1, -1),
        ServerClosed.c_str())));
    // The first row that cannot be written ends the run, and the closing message names the
    // system's reason instead of guessing at one.
    const char *const Removed = "the file was removed or replaced while it was written";
    cases.push_back(Shows(Ending(Rows(EndsBySelf(Case("FolderDeletedMidIntervalRun", Tcp, Interval,
                                                      3.5, FolderGoesAt1500ms)),
                                      0, 0),
                                 Outcome::NotSaved),
                          Removed));
    cases.push_back(Shows(Ending(Rows(EndsBySelf(Case("FolderDeletedMidTriggeredRun", Tcp,
                                                      Triggered, 2.0, FolderGoesAt300ms)),
                                      0, 0),
                                 Outcome::NotSaved),
                          Removed));
    FaultCase full =
        Rows(Trigger(EndsBySelf(Case("RecordFileOnFullDisk", Tcp, Triggered, 1.5, FullDisk)), 1000),
             50, 140);
    full.wholeRows = true;
    cases.push_back(Shows(Ending(full, Outcome::NotSaved), "No space left on device"));
    FaultCase fullInterval = Rows(
        EndsBySelf(Case("RecordFileOnFullDiskInterval", Tcp, Interval, 3.0, FullDiskButOneRow)), 3,
        3); // header, filler, one row
    fullInterval.runCount = "1";
    fullInterval.wholeRows = true;
    cases.push_back(Shows(Ending(fullInterval, Outcome::NotSaved), "No space left on device"));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(HoldingCases()), CaseName);

} // namespace
