// Drives the program for a long time against the simulated sensor over loopback TCP, as a user
// would: GO, then a CONTINUOUS recording at 1 s, then a triggered recording at a high frame
// rate. Prints resident memory at start and end and rows written against frames sent; exits 1
// when memory grew by more than the signal graph's own cost of its samples (plus a fixed
// allowance for caches that fill once) or when a frame sent was not recorded.
// Durations in seconds from SOAK_GO_SECONDS, SOAK_INTERVAL_SECONDS, SOAK_TRIGGER_SECONDS;
// SOAK_TRIGGER_RATE frames a second; SOAK_ALLOWANCE_MB.
#include "app/shell.h"
#include "link/link.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "recorder/recorder.h"
#include "tools/sim/sensor_sim.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace sim = kestra::sim;
using Clock = std::chrono::steady_clock;

namespace {

// What one recorded sample costs the signal graph: its points kept for repainting.
constexpr double GraphBytesPerSample = 32.0;

double Setting(const char *name, double fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// Presses `button` of `panel` after `seconds`, while the run started before it goes on.
void PressLater(double seconds, int panel, const char *button)
{
    QTimer::singleShot(static_cast<int>(seconds * 1000.0),
                       [panel, button] { SimulateCtrlEvent(panel, button, EVENT_COMMIT); });
}

size_t RowsIn(const std::string &path)
{
    std::string bytes;
    ReadFileBytes(path, bytes);
    size_t rows = 0;
    for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
        ++rows;
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    if (!InitRunTime(argc, argv))
        return 2;
    const double goSeconds = Setting("SOAK_GO_SECONDS", 600);
    const double intervalSeconds = Setting("SOAK_INTERVAL_SECONDS", 300);
    const double triggerSeconds = Setting("SOAK_TRIGGER_SECONDS", 300);
    const double triggerRate = Setting("SOAK_TRIGGER_RATE", 1000);
    const double allowanceMiB = Setting("SOAK_ALLOWANCE_MB", 8);

    QTemporaryDir dir;
    SetProgramDir(dir.path().toStdString());
    for (const char *name : {"KestraV10.ui", "logoNV.bmp"})
        QFile::copy(QStringLiteral(KESTRA_SOURCE_DIR "/") + name,
                    QString::fromStdString(JoinPath(ProgramDir(), name)));
    std::string lastMessage;
    SetPopupResponder([&lastMessage](const PopupRequest &r) {
        if (r.kind == POPUP_MESSAGE)
            lastMessage = r.text;
        return PopupAnswer{r.kind == POPUP_CONFIRM ? 1 : 0, {}};
    });
    if (!LoadPanels())
        return 2;

    // No frame of its own in a triggered run: the driver sends them, so it knows how many.
    sim::SensorSim sensor;
    sensor.setFixedData({2000, 1, 1700, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1200});
    const uint16_t port = sensor.startTcp(0);
    WriteFileAtomic(JoinPath(ProgramDir(), "ComSettings.cfg"),
                    "1\r\n1\r\n1\r\n127.0.0.1\r\n" + std::to_string(port) + "\r\n");
    StartUp();
    if (TcpConnected != 1) {
        std::fprintf(stderr, "soak: no connection to the simulated sensor\n");
        return 2;
    }
    RecordFilePath = JoinPath(ProgramDir(), "soak.dat");

    // The simulator keeps a log of every request; emptied now and then so that it does not
    // count against the program.
    QTimer logTrim;
    QObject::connect(&logTrim, &QTimer::timeout, [&sensor] { sensor.clearRequests(); });

    // GO: a short warm-up fills the caches that fill once, then the measured stretch.
    std::printf("GO for %.0f s\n", goSeconds);
    std::fflush(stdout);
    long startKiB = 0;
    QTimer::singleShot(2000, [&startKiB] { startKiB = ResidentKiB(); });
    logTrim.start(5000);
    PressLater(2.0 + goSeconds, MAINP, "CBF_ButtonStop");
    SimulateCtrlEvent(MAINP, "CBF_ButtonGo", EVENT_COMMIT);
    logTrim.stop();
    sensor.clearRequests();
    const std::string goStatus = GetCtrlText(DATAP, "CBF_DispStatus");
    std::printf("  resident at start %ld KiB, after GO %ld KiB, status \"%s\"\n", startKiB,
                ResidentKiB(), goStatus.c_str());

    ShowSidePanel(3);
    SetCtrlVal(RECP, "CBF_EditSelectDataRec", CONTINUOUS);
    SimulateCtrlEvent(RECP, "CBF_EditSelectDataRec", EVENT_COMMIT);
    SetCtrlVal(RECP, "CBF_EditInterval", 1);
    SimulateCtrlEvent(RECP, "CBF_EditInterval", EVENT_COMMIT);
    std::printf("CONTINUOUS at 1 s for %.0f s\n", intervalSeconds);
    std::fflush(stdout);
    PressLater(intervalSeconds, RECP, "CBF_ButtonStopRecord");
    SimulateCtrlEvent(RECP, "CBF_ButtonStartRecord", EVENT_COMMIT);
    size_t requested = 0;
    for (const sim::LoggedRequest &r : sensor.requests())
        requested += r.command() == sim::CmdReadData;
    const size_t intervalRows = RowsIn(RecordFilePath);
    std::printf("  rows %zu of %zu frames, \"%s\"\n", intervalRows, requested, lastMessage.c_str());

    SetCtrlVal(RECP, "CBF_EditSelectDataRec", TRIGGERED);
    SimulateCtrlEvent(RECP, "CBF_EditSelectDataRec", EVENT_COMMIT);
    std::printf("TRIGGERED at %.0f frames/s for %.0f s\n", triggerRate, triggerSeconds);
    std::fflush(stdout);
    std::atomic<bool> feeding{true};
    std::atomic<size_t> sent{0};
    const sim::Frame f = sim::makeFrame(sim::ReplyHeader, sim::CmdReadData,
                                        {2100, 1, 1700, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1201});
    std::thread feeder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the run has started
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / triggerRate));
        auto next = Clock::now();
        while (feeding) {
            sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
            ++sent;
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    QTimer::singleShot(static_cast<int>((0.5 + triggerSeconds) * 1000.0),
                       [&feeding] { feeding = false; });
    // The last frames arrive before the stop.
    PressLater(1.5 + triggerSeconds, RECP, "CBF_ButtonStopTrigRec");
    SimulateCtrlEvent(RECP, "CBF_ButtonStartTrigRec", EVENT_COMMIT);
    feeder.join();
    const size_t triggeredRows = RowsIn(RecordFilePath) - intervalRows;
    std::printf("  rows %zu of %zu frames sent, \"%s\"\n", triggeredRows, sent.load(),
                lastMessage.c_str());

    const long endKiB = ResidentKiB();
    const double samples = static_cast<double>(intervalRows + triggeredRows);
    const double allowedKiB = (samples * GraphBytesPerSample) / 1024.0 + allowanceMiB * 1024.0;
    const long grown = endKiB - startKiB;
    std::printf("resident memory: start %ld KiB, end %ld KiB, grown %ld KiB; allowed %.0f KiB "
                "(%.0f graph samples x %.0f B + %.0f MiB)\n",
                startKiB, endKiB, grown, allowedKiB, samples, GraphBytesPerSample, allowanceMiB);

    int result = 0;
    if (goStatus == "TIMEOUT" || intervalRows == 0 || triggeredRows == 0) {
        std::printf("FAIL: a run did not work (status \"%s\")\n", goStatus.c_str());
        result = 1;
    }
    if (intervalRows != requested) {
        std::printf("FAIL: %zu interval frames were not recorded\n", requested - intervalRows);
        result = 1;
    }
    if (triggeredRows != sent) {
        std::printf("FAIL: %zu triggered frames were not recorded\n", sent - triggeredRows);
        result = 1;
    }
    if (static_cast<double>(grown) > allowedKiB) {
        std::printf("FAIL: resident memory grew beyond the signal graph's cost\n");
        result = 1;
    }
    Shutdown();
    CloseRunTime();
    std::printf(result == 0 ? "soak passed\n" : "soak failed\n");
    return result;
}
