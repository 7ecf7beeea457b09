// The data path's figures from one run, each beside the bound it is held to, measured in the
// same run: the live loop against 1 / (pause + a bare client's round trip), triggered rows
// against the frames the simulator sent before STOP, the signal graph's memory and repaint,
// start-up and an idle reply wait. CPU figures are the program thread's own (the simulator runs
// on a thread of its own and is not counted). Run by bench.sh.
#include "app/shell.h"
#include "connection/connection.h"
#include "display/display.h"
#include "link/codec.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"
#include "recorder/record_reader.h"
#include "recorder/recorder.h"
#include "tools/sim/sensor_sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace sim = kestra::sim;
using Clock = std::chrono::steady_clock;

constexpr int BenchComPort = 7;

double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Row {
    std::string what, figure, bound, share;
};
std::vector<Row> table;

std::string fmt(const char *format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

void add(const std::string &what, const std::string &figure, const std::string &bound,
         const std::string &share = {})
{
    table.push_back({what, figure, bound, share});
    std::fprintf(stderr, "  %s: %s (%s) %s\n", what.c_str(), figure.c_str(), bound.c_str(),
                 share.c_str());
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    long paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QWidget *findWidget(const char *name)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

bool loadWindow()
{
    ResetUi();
    ResetProgramState();
    SetProgramDir(KESTRA_SOURCE_DIR);
    if (!LoadPanels())
        return false;
    SetPopupResponder([](const PopupRequest &) { return PopupAnswer{1, {}}; });
    SetPanelSize(MAINP, StandardHeight, StandardWidth);
    DisplayPanel(MAINP);
    DisplayPanel(DATAP);
    ShowSidePanel(2);
    for (int i = 0; i < 20; ++i)
        WaitForEvents(0.01); // the window is mapped and painted once
    return true;
}

// Median round trip of a plain blocking socket client: the bound the program is measured against.
// Its CPU per exchange (the kernel's loopback work included) is the floor of a live sample's.
double bareRoundTrip(uint16_t port, int exchanges, double *cpuPerExchange = nullptr,
                     double pauseSeconds = 0.0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return NAN;
    }
    const sim::Frame request = sim::makeFrame(sim::RequestHeader, sim::CmdReadData);
    std::vector<double> times;
    const double cpu0 = threadCpu();
    for (int i = 0; i < exchanges; ++i) {
        const auto t0 = Clock::now();
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            break;
        size_t got = 0;
        uint8_t reply[sim::FrameBytes];
        while (got < sim::FrameBytes) {
            const ssize_t n = ::read(fd, reply + got, sim::FrameBytes - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        times.push_back(seconds(Clock::now() - t0));
        if (pauseSeconds > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
    }
    if (cpuPerExchange)
        *cpuPerExchange = times.empty() ? NAN : (threadCpu() - cpu0) / times.size();
    ::close(fd);
    std::sort(times.begin(), times.end());
    return times.empty() ? NAN : times[times.size() / 2];
}

bool connectTcp(sim::SensorSim &sensor)
{
    LinkSettings = LinkSettingsBlock{};
    LinkSettings.CommunicationProtocol = 1;
    LinkSettings.Server = "127.0.0.1";
    LinkSettings.PortNumber = sensor.startTcp(0);
    ConnectTcpLink();
    return TcpConnected == 1;
}

void liveLoop(const char *name, int baudIndex, double runSeconds)
{
    sim::Options options;
    if (baudIndex >= 0) {
        options.latencyBaud = true;
        options.baudIndex = baudIndex;
    }
    sim::SensorSim sensor(options);
    const uint16_t port = sensor.startTcp(0);
    double bareCpu = NAN;
    const double bare = bareRoundTrip(port, 300);
    bareRoundTrip(port, 100, &bareCpu, LiveLoopPause);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    LinkSettings = LinkSettingsBlock{};
    LinkSettings.CommunicationProtocol = 1;
    LinkSettings.Server = "127.0.0.1";
    LinkSettings.PortNumber = port;
    ConnectTcpLink();
    if (TcpConnected != 1) {
        add(std::string("live loop ") + name, "no connection", "");
        return;
    }
    PaintCounter counter;
    QWidget *chart = findWidget("CBF_GraphANA0");
    // The chart's own paints, or its viewport's where it has one.
    std::vector<QWidget *> painted;
    if (chart) {
        for (QWidget *w : chart->findChildren<QWidget *>())
            painted.push_back(w);
        painted.push_back(chart);
    }
    for (QWidget *w : painted)
        w->installEventFilter(&counter);
    const size_t before = sensor.requestCount();
    const long long repaints0 = WindowRepaintCount();
    const double repaintCpu0 = WindowRepaintCpuSeconds();
    QTimer::singleShot(static_cast<int>(runSeconds * 1000), Qt::PreciseTimer, [] { RunFlag = 0; });
    const double cpu0 = threadCpu();
    const auto t0 = Clock::now();
    LiveDataLoop();
    const double wall = seconds(Clock::now() - t0);
    const double cpu = threadCpu() - cpu0;
    const double samples = static_cast<double>(sensor.requestCount() - before);
    const double repaints = static_cast<double>(WindowRepaintCount() - repaints0);
    const double repaintCpu = WindowRepaintCpuSeconds() - repaintCpu0;
    for (QWidget *w : painted)
        w->removeEventFilter(&counter);
    DisconnectTcpLink();
    const double rate = samples / wall;
    const double bound = 1.0 / (LiveLoopPause + bare);
    add(std::string("live loop ") + name + ", samples/s", fmt("%.1f", rate),
        "1/(10 ms + " + fmt("%.3f", bare * 1000) + " ms) = " + fmt("%.1f", bound),
        fmt("%.3f", rate / bound));
    add(std::string("CPU per live sample ") + name, fmt("%.3f ms", cpu / samples * 1000.0),
        "goal 0.3 ms; a bare client pausing as long: " + fmt("%.3f ms", bareCpu * 1000.0));
    add(std::string("strip chart paints/s ") + name, fmt("%.1f", counter.paints / wall),
        "screen rate (60)");
    add(std::string("CPU per window repaint ") + name,
        repaints > 0 ? fmt("%.3f ms", repaintCpu / repaints * 1000.0) : "none",
        fmt("%.0f repaints, ", repaints) +
            fmt("%.3f ms a sample outside them", (cpu - repaintCpu) / samples * 1000.0));
}

// One window repaint of what a live sample changes (a display and the chart), without the
// link: the median over many, each a frame after the last so none is held back.
void repaintCost()
{
    std::vector<double> cpus;
    for (int k = 0; k < 240; ++k) {
        SensorData[Raw] = static_cast<uint16_t>(1000 + (k * 37) % 2000);
        SensorData[Ref] = static_cast<uint16_t>(2000 + k % 50);
        UpdateLiveDisplay();
        UpdateStripChart();
        ProcessSystemEvents();
        SleepMs(17);
        const double before = WindowRepaintCpuSeconds();
        const long long count = WindowRepaintCount();
        RepaintIfDue();
        if (WindowRepaintCount() == count + 1)
            cpus.push_back((WindowRepaintCpuSeconds() - before) * 1000.0);
    }
    std::sort(cpus.begin(), cpus.end());
    add("CPU of one live repaint (median)",
        cpus.empty() ? "none" : fmt("%.3f ms", cpus[cpus.size() / 2]),
        cpus.empty() ? ""
                     : fmt("%.0f repaints, ", static_cast<double>(cpus.size())) +
                           fmt("quartiles %.3f", cpus[cpus.size() / 4]) +
                           fmt(" - %.3f ms", cpus[cpus.size() * 3 / 4]));
}

long countRows(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n')) - 1; // the header
}

// The program's link to `sensor`: its pseudo-terminal at 115200 baud, or TCP. A failure is the
// table's row `row`.
bool openLink(sim::SensorSim &sensor, bool pty, const std::string &row)
{
    if (!pty) {
        if (connectTcp(sensor))
            return true;
        add(row, "no connection", "");
        return false;
    }
    LinkSettings = LinkSettingsBlock{};
    SetComDevice(BenchComPort, sensor.startPty());
    LinkSettings.ComPort = BenchComPort;
    LinkSettings.BaudIndex = 4;
    OpenSerialLink();
    if (LinkOpenResult >= 0)
        return true;
    add(row, "no port", LinkErrorText);
    return false;
}

void triggered(double rate, bool pty, double runSeconds, const std::string &dir)
{
    sim::Options options;
    options.triggerRateHz = rate;
    sim::SensorSim sensor(options);
    const std::string name =
        std::string(pty ? "pty" : "TCP") + " at " + fmt("%.0f", rate) + " frames/s";
    if (!openLink(sensor, pty, "triggered " + name))
        return;
    RecordFilePath = JoinPath(dir, "bench-" + fmt("%.0f", rate) + (pty ? "-pty" : "-tcp") + ".dat");
    WriteRecordHeader();
    Clock::time_point stopAt;
    QTimer::singleShot(static_cast<int>(runSeconds * 1000), Qt::PreciseTimer, [&] {
        stopAt = Clock::now();
        RunFlag = 0;
    });
    const long long repaints0 = WindowRepaintCount();
    const double repaintCpu0 = WindowRepaintCpuSeconds();
    const double cpu0 = threadCpu();
    StartTriggeredRecording();
    const double cpu = threadCpu() - cpu0;
    const double repaints = static_cast<double>(WindowRepaintCount() - repaints0);
    const double repaintCpu = WindowRepaintCpuSeconds() - repaintCpu0;
    Clock::time_point startAt{};
    for (const sim::LoggedRequest &r : sensor.requests())
        if (r.command() == sim::CmdStartTrigger)
            startAt = r.time;
    if (pty)
        ResetSerial();
    else
        DisconnectTcpLink();
    ProcessSystemEvents();
    // The simulator sends the first frame as the stream starts, then one per period.
    const double sent = std::floor(seconds(stopAt - startAt) * rate) + 1.0;
    const long rows = countRows(RecordFilePath);
    add("triggered " + name + ", rows", fmt("%.0f", static_cast<double>(rows)),
        fmt("%.0f frames sent before STOP", sent), fmt("%.3f", rows / sent));
    add("CPU per frame " + name, fmt("%.3f ms", rows > 0 ? cpu / rows * 1000.0 : NAN),
        "goal 0.1 ms; " + fmt("%.0f repaints", repaints) +
            (repaints > 0 ? fmt(" of %.3f ms", repaintCpu / repaints * 1000.0) : "") +
            fmt(", %.3f ms a frame outside them",
                rows > 0 ? (cpu - repaintCpu) / rows * 1000.0 : NAN));
}

// A record file of `megabytes`, rows of the new form a second apart; made once.
std::string bigRecordFile(const std::string &dir, int megabytes)
{
    const std::string path = JoinPath(dir, "big-" + fmt("%.0f", megabytes) + ".dat");
    if (FileSize(path) > 0)
        return path;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    const long long target = static_cast<long long>(megabytes) << 20;
    std::string block;
    long long written = 0;
    for (long i = 0; written < target; ++i) {
        const long t = i % 86400;
        char row[64];
        const int n = std::snprintf(
            row, sizeof row, "2026-12-%02ld\t%02ld:%02ld:%02ld.000\t%ld\t%ld\r\n",
            1 + i / 86400 % 28, t / 3600, t / 60 % 60, t % 60, 2000 + i % 997, 1200 + i % 13);
        block.append(row, static_cast<size_t>(n));
        written += n;
        if (block.size() > (1 << 20)) {
            std::fwrite(block.data(), 1, block.size(), f);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    // Written back now: a writer throttled behind 200 MB of dirty pages is not what is measured.
    ::sync();
    return path;
}

// A triggered run at 320 frames/s while the user opens a 200 MB record file in the viewer: each
// row's stamp against the time its frame was sent, and the rows against the frames sent.
// What the look rows run beside (BENCH_LOAD=N): N processes spinning at the lowest priority, as
// a background build that keeps every core busy. The kernel groups processes by session and
// shares the processor fairly between groups first: a load in the program's own session delays a
// pseudo-terminal's bytes (they pass a kernel worker before the reader wakes), one elsewhere not.
std::string lookLoad;

std::vector<pid_t> startLoad(int processes, bool ownSession)
{
    std::vector<pid_t> busy;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (ownSession)
                setsid();
            setpriority(PRIO_PROCESS, 0, 19);
            const volatile int spin = 0;
            for (;;)
                (void)spin; // each read is a side effect: the loop stays
        }
        if (pid > 0)
            busy.push_back(pid);
    }
    lookLoad = processes > 0
                   ? fmt(", beside %.0f busy processes at nice 19", processes) +
                         (ownSession ? " in another session" : " in the program's session")
                   : "";
    return busy;
}

void stopLoad(const std::vector<pid_t> &busy)
{
    for (pid_t pid : busy)
        kill(pid, SIGKILL);
    for (pid_t pid : busy)
        waitpid(pid, nullptr, 0);
}

// What the system alone adds to a stamp's delay: 36-byte frames at 320 a second from one thread to
// another through a bare pseudo-terminal (or a socket pair), no program in between; the worst
// time from a write's return to the reader's wake. A pseudo-terminal's bytes reach the reader
// through a kernel worker, which a loaded machine runs late; a socket's go at once.
void bareLinkFloor(bool pty)
{
    int writer = -1, reader = -1;
    if (pty) {
        writer = posix_openpt(O_RDWR | O_NOCTTY);
        if (writer < 0 || grantpt(writer) != 0 || unlockpt(writer) != 0)
            return;
        reader = ::open(ptsname(writer), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(reader, &t);
        cfmakeraw(&t);
        tcsetattr(reader, TCSANOW, &t);
    } else {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return;
        writer = pair[0];
        reader = pair[1];
    }
    constexpr int Frames = 2560; // 8 s
    std::vector<Clock::time_point> sent(Frames), came(Frames);
    std::thread send([&] {
        const char frame[36] = {};
        auto next = Clock::now();
        for (int i = 0; i < Frames; ++i) {
            std::this_thread::sleep_until(next);
            if (::write(writer, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame))
                return;
            sent[static_cast<size_t>(i)] = Clock::now();
            next += std::chrono::microseconds(3125);
        }
    });
    size_t bytes = 0;
    std::vector<char> buffer(65536);
    pollfd p{reader, POLLIN, 0};
    while (bytes<36u * Frames && ::poll(&p, 1, 2000)> 0) {
        const auto now = Clock::now();
        const ssize_t n = ::read(reader, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (size_t f = bytes / 36; f < (bytes + static_cast<size_t>(n)) / 36; ++f)
            came[f] = now;
        bytes += static_cast<size_t>(n);
    }
    send.join();
    ::close(writer);
    ::close(reader);
    double worst = 0.0;
    for (size_t f = 0; f < bytes / 36; ++f)
        worst = std::max(worst, seconds(came[f] - sent[f]));
    add(std::string("worst delivery delay, bare ") + (pty ? "pty" : "socket pair") +
            " at 320 frames/s" + lookLoad,
        fmt("%.0f ms", worst * 1000.0),
        "the system's floor under the look rows above, no program in between");
}

void triggeredWhileReading(bool pty, const std::string &dir, const std::string &bigFile)
{
    const double rate = 320.0, runSeconds = 8.0;
    sim::Options options;
    options.triggerRateHz = rate;
    sim::SensorSim sensor(options);
    const std::string name = std::string(pty ? "pty" : "TCP") + " at 320 frames/s" + lookLoad;
    if (!openLink(sensor, pty, "stamp delay reading a file, " + name))
        return;
    RecordFilePath = JoinPath(dir, std::string("look-") + (pty ? "pty" : "tcp") + ".dat");
    std::remove(RecordFilePath.c_str());
    size_t sent = 0;
    Clock::time_point openedAt, readAt;
    QTimer::singleShot(500, Qt::PreciseTimer, [&] {
        openedAt = Clock::now();
        ShowRecordFile(bigFile);
    });
    QTimer readWatch;
    Clock::time_point lastTick = Clock::now();
    double worstTick = 0.0; // the longest gap between turns of the program's event loop
    QObject::connect(&readWatch, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        worstTick = std::max(worstTick, seconds(now - lastTick));
        lastTick = now;
        if (openedAt != Clock::time_point{} && readAt == Clock::time_point{} &&
            !RecordFileReading())
            readAt = Clock::now();
    });
    readWatch.start(5);
    QTimer::singleShot(static_cast<int>(runSeconds * 1000), Qt::PreciseTimer, [&] {
        sent = sensor.streamGoodFramesSent();
        RunFlag = 0;
    });
    StartTriggeredRecording();
    readWatch.stop();
    if (pty)
        ResetSerial();
    else
        DisconnectTcpLink();
    ProcessSystemEvents();
    std::string bytes;
    ReadFileBytes(RecordFilePath, bytes);
    // Row i is good frame i: its delay is its stamp less the time the simulator handed the frame
    // over, up to one constant (wall against steady clock), taken from the least delayed row.
    const std::vector<Clock::time_point> handed = sensor.streamGoodFrameTimes();
    std::vector<double> offsets, senderLate;
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        int h = 0, m = 0;
        double sec = 0.0;
        const size_t tab = bytes.find('\t', start), row = offsets.size();
        if (tab < end && row < handed.size() &&
            std::sscanf(bytes.c_str() + tab + 1, "%d:%d:%lf", &h, &m, &sec) == 3) {
            const double since = seconds(handed[row] - handed[0]);
            offsets.push_back(h * 3600.0 + m * 60.0 + sec - since);
            senderLate.push_back(since - static_cast<double>(row) / rate);
        }
    }
    double worst = NAN, late = NAN;
    size_t over = 0;
    if (!offsets.empty()) {
        const double least = *std::min_element(offsets.begin(), offsets.end());
        worst = *std::max_element(offsets.begin(), offsets.end()) - least;
        over = static_cast<size_t>(std::count_if(offsets.begin(), offsets.end(),
                                                 [&](double o) { return o - least > 0.050; }));
        late = *std::max_element(senderLate.begin(), senderLate.end()) -
               *std::min_element(senderLate.begin(), senderLate.end());
    }
    const double readSeconds = readAt == Clock::time_point{} ? NAN : seconds(readAt - openedAt);
    add("worst stamp delay reading 200 MB, " + name, fmt("%.0f ms", worst * 1000.0),
        fmt("goal 50 ms; %.0f rows over it; ", static_cast<double>(over)) + "the file read in " +
            (std::isnan(readSeconds) ? std::string("more than the run")
                                     : fmt("%.1f s", readSeconds)) +
            fmt(", longest event-loop gap %.0f ms", worstTick * 1000.0) +
            fmt(", the simulator's own lateness %.0f ms", late * 1000.0));
    add("rows reading 200 MB, " + name, fmt("%.0f", static_cast<double>(offsets.size())),
        fmt("%.0f frames sent before STOP", static_cast<double>(sent)),
        fmt("%.3f", sent ? static_cast<double>(offsets.size()) / static_cast<double>(sent) : NAN));
}

long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Opening a 1 GB record file in the viewer: the time until it is drawn, and the program's peak
// resident memory meanwhile (the peak is reset just before).
void openBigFile(const std::string &dir)
{
    const std::string big = bigRecordFile(dir, 1024);
    const long before = statusKb("VmRSS:");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const auto t0 = Clock::now();
    ShowRecordFile(big);
    while (RecordFileReading())
        WaitForEvents(0.05);
    const double took = seconds(Clock::now() - t0);
    const long peak = statusKb("VmHWM:");
    const std::string info = GetToolText(TOOL_RECORD, "CBF_DispRecordInfo");
    const size_t line = info.find('\n') + 1, rows = info.find(" rows", line);
    add("open a 1 GB record file, until drawn", fmt("%.1f s", took),
        "goal 10 s; " + (rows == std::string::npos ? info : info.substr(line, rows - line)) +
            " rows, statistics over all");
    add("peak resident memory opening 1 GB", fmt("%.0f MB", peak / 1024.0),
        fmt("goal 100 MB; %.0f MB before the open (the window, Qt)", before / 1024.0));
}

size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void signalGraph(int samples, const std::string &n)
{
    ResetSignalGraph();
    malloc_trim(0);
    const size_t before = heapInUse();
    for (int i = 0; i < samples; ++i) {
        SensorData[Raw] =
            static_cast<uint16_t>(2000 + 1500 * std::sin(i * 0.001) + (i * 7919) % 97);
        SensorData[Temp] = static_cast<uint16_t>(300 + (i / 1000) % 40);
        AddSignalGraphSample();
    }
    const double bytes = static_cast<double>(heapInUse() - before) / samples;
    QWidget *graph = findWidget("GraphRaw");
    std::vector<double> times, cpus;
    for (int k = 0; graph && k < 7; ++k) {
        // A size change throws the cached picture away: the next paint draws everything.
        graph->resize(graph->width() + (k % 2 ? -1 : 1), graph->height());
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpu();
        const QImage image = graph->grab().toImage();
        cpus.push_back((threadCpu() - cpu0) * 1000.0);
        times.push_back(t.nsecsElapsed() * 1e-6);
    }
    // On a loaded machine the wall time mostly measures other processes: the CPU time is the
    // cost, the fastest wall time the nearest to an idle machine.
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    add("signal graph bytes/sample at " + n, fmt("%.1f", bytes), "goal 32 (both graphs)");
    add("signal graph full repaint at " + n,
        times.empty() ? "no graph"
                      : fmt("%.1f ms CPU", cpus[cpus.size() / 2]) + fmt(", %.1f ms wall", times[0]),
        "goal 16 ms");
    ResetSignalGraph();
}

// Resident memory after a very long recording, both graphs fed as a run feeds them.
void signalGraphLong(long samples, const std::string &n)
{
    ResetSignalGraph();
    malloc_trim(0);
    const long before = statusKb("VmRSS:");
    const size_t heapBefore = heapInUse();
    const auto t0 = Clock::now();
    for (long i = 0; i < samples; ++i) {
        SensorData[Raw] = static_cast<uint16_t>(
            2000 + 1500 * std::sin(static_cast<double>(i) * 0.001) + (i * 7919) % 97);
        SensorData[Temp] = static_cast<uint16_t>(300 + (i / 1000) % 40);
        AddSignalGraphSample();
    }
    const double took = seconds(Clock::now() - t0);
    const long after = statusKb("VmRSS:");
    const double held = static_cast<double>(heapInUse() - heapBefore) / 1048576.0;
    add("signal graph memory after " + n + " samples",
        fmt("%.1f MB resident, ", (after - before) / 1024.0) + fmt("%.1f MB held", held),
        "goal 64 MB; held at most 36 MB (2 x 3 Mi points of 6 B)" + fmt("; fed in %.0f s", took));
    ResetSignalGraph();
}

// The program as a user starts it: from exec to its parameter request reaching the sensor.
void startUp(const std::string &dir)
{
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        sim::SensorSim sensor;
        const uint16_t port = sensor.startTcp(0);
        const std::string prog = JoinPath(dir, "start" + std::to_string(run));
        std::string cmd = "mkdir -p '" + prog + "' && cp '" KESTRA_BIN_DIR "/KestraDuzuv' '" +
                          KESTRA_SOURCE_DIR "/KestraV10.ui' '" KESTRA_SOURCE_DIR "/logoNV.bmp' '" +
                          prog + "/'";
        if (std::system(cmd.c_str()) != 0)
            break;
        WriteFileAtomic(JoinPath(prog, "ComSettings.cfg"),
                        "1\r\n1\r\n1\r\n127.0.0.1\r\n" + std::to_string(port) + "\r\n");
        const std::string exe = JoinPath(prog, "KestraDuzuv");
        const auto t0 = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        double found = NAN;
        const auto deadline = t0 + std::chrono::seconds(10);
        while (std::isnan(found) && Clock::now() < deadline) {
            for (const sim::LoggedRequest &r : sensor.requests())
                if (r.command() == sim::CmdReadParams)
                    found = seconds(r.time - t0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!std::isnan(found))
            times.push_back(found * 1000.0);
    }
    std::sort(times.begin(), times.end());
    add("start-up to parameters read",
        times.empty() ? "failed"
                      : fmt("%.0f ms", times[times.size() / 2]) + " (min " +
                            fmt("%.0f", times.front()) + ", max " + fmt("%.0f", times.back()) + ")",
        "before: 216-298 ms");
}

void idleReplyWait()
{
    sim::SensorSim sensor;
    if (!connectTcp(sensor)) {
        add("CPU of a 3 s reply wait", "no connection", "");
        return;
    }
    sensor.addFault(sim::Fault::silent().always());
    BuildRequest(CmdReadData, 0);
    const double cpu0 = threadCpu();
    const auto t0 = Clock::now();
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    const double wall = seconds(Clock::now() - t0);
    const double cpu = threadCpu() - cpu0;
    DisconnectTcpLink();
    add("CPU of a 3 s reply wait", fmt("%.1f ms", cpu * 1000.0),
        fmt("over %.2f s; before: 12 ms", wall));
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string platform = std::getenv("QT_QPA_PLATFORM");
    if (!InitRunTime(argc, argv))
        return 1;
    QTemporaryDir dir;
    if (!loadWindow()) {
        std::fprintf(stderr, "panels not loaded\n");
        return 1;
    }
    // BENCH_ONLY=live|repaint|triggered|look|open|graph|wait|startup measures one group, for a
    // profiler's run.
    const char *only = std::getenv("BENCH_ONLY");
    const auto wanted = [only](const char *group) {
        return !only || !*only || std::strcmp(only, group) == 0;
    };
    const double live = 3.0, trig = 2.0;
    std::fprintf(stderr, "measuring (Qt platform %s)...\n", platform.c_str());
    if (wanted("live") || wanted("repaint"))
        repaintCost();
    if (wanted("live")) {
        liveLoop("TCP", -1, live);
        liveLoop("115200 wire", 4, live);
        liveLoop("19200 wire", 1, live);
    }
    if (wanted("triggered")) {
        for (double rate : {320.0, 1000.0, 3000.0, 10000.0})
            triggered(rate, false, trig, dir.path().toStdString());
        triggered(320.0, true, trig, dir.path().toStdString());
    }
    if (wanted("look")) {
        const std::string big = bigRecordFile(dir.path().toStdString(), 200);
        const char *load = std::getenv("BENCH_LOAD");
        const char *session = std::getenv("BENCH_LOAD_SESSION");
        const std::vector<pid_t> busy =
            startLoad(load ? std::atoi(load) : 0, !session || std::strcmp(session, "same") != 0);
        triggeredWhileReading(false, dir.path().toStdString(), big);
        triggeredWhileReading(true, dir.path().toStdString(), big);
        bareLinkFloor(false);
        bareLinkFloor(true);
        stopLoad(busy);
    }
    if (wanted("open"))
        openBigFile(dir.path().toStdString());
    if (wanted("graph")) {
        signalGraph(100000, "100,000");
        signalGraph(1000000, "1,000,000");
        signalGraphLong(10000000, "10,000,000");
        signalGraphLong(100000000, "100,000,000");
    }
    if (wanted("wait"))
        idleReplyWait();
    Shutdown();
    if (wanted("startup"))
        startUp(dir.path().toStdString());
    CloseRunTime();

    size_t w0 = 0, w1 = 0;
    for (const Row &r : table) {
        w0 = std::max(w0, r.what.size());
        w1 = std::max(w1, r.figure.size());
    }
    std::printf("| %-*s | %-*s | bound or goal | share |\n", static_cast<int>(w0), "what",
                static_cast<int>(w1), "figure");
    std::printf("|%s|%s|---|---|\n", std::string(w0 + 2, '-').c_str(),
                std::string(w1 + 2, '-').c_str());
    for (const Row &r : table)
        std::printf("| %-*s | %-*s | %s | %s |\n", static_cast<int>(w0), r.what.c_str(),
                    static_cast<int>(w1), r.figure.c_str(), r.bound.c_str(), r.share.c_str());
    return 0;
}
