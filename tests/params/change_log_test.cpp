// The change log: its line format read back, and the file shared by the window and `kestra`
// while both write, and after a command is killed outright.
#include "app/panels.h"
#include "connection/connection.h"
#include "link/codec.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/params.h"
#include "platform/files.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace sim = kestra::sim;
using namespace std::chrono_literals;

// Every field is set. Before word i is i*1000 and after word i is 65535-i, so after[0] is 65535,
// the largest word; the damaged cases below find "65535" and replace it.
ChangeLogEntry sampleEntry()
{
    ChangeLogEntry e;
    e.time = "2026-12-17T14:03:05.123+01:00";
    e.face = "window";
    e.link = "127.0.0.1:5000";
    e.ident = "KESTRA SIM V1.0 SN 000001";
    e.target = "EEPROM";
    e.beforeKnown = true;
    for (int i = 0; i < ChangeLogWords; ++i) {
        e.before[i] = static_cast<uint16_t>(i * 1000);
        e.after[i] = static_cast<uint16_t>(65535 - i);
    }
    e.echo = "confirmed";
    return e;
}

// The before words are compared only when beforeKnown is set, since a line without them reads back
// with no before words.
bool sameEntry(const ChangeLogEntry &a, const ChangeLogEntry &b)
{
    return a.time == b.time && a.face == b.face && a.link == b.link && a.ident == b.ident &&
           a.target == b.target && a.beforeKnown == b.beforeKnown && a.echo == b.echo &&
           std::equal(a.after, a.after + ChangeLogWords, b.after) &&
           (!a.beforeKnown || std::equal(a.before, a.before + ChangeLogWords, b.before));
}

// Every line of the file, each with its line end; a piece after the last line end is returned
// on its own as `tail`.
std::vector<std::string> linesOf(const std::string &bytes, std::string &tail)
{
    // Splits at each '\n' and leaves the '\n' out of every line. For example, "a\nb" gives lines
    // {"a"} and tail "b"; bytes that end in '\n' give an empty tail, and bytes without any '\n'
    // are all tail.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = bytes.find('\n'); end != std::string::npos;
         start = end + 1, end = bytes.find('\n', start))
        lines.push_back(bytes.substr(start, end - start));
    tail = bytes.substr(start);
    return lines;
}

// Round trips for entries with and without before words. The ident with a tab and a line end still
// gives one line with 37 tabs, and reads back with those characters as spaces.
TEST(ChangeLogLine, WrittenEntriesReadBackAndDamagedLinesAreSkipped)
{
    ChangeLogEntry unread = sampleEntry();
    unread.beforeKnown = false;
    unread.echo = "RAM only";
    ChangeLogEntry awkward = sampleEntry();
    awkward.ident = "KESTRA\tSN\n7";
    awkward.link = "COM3 (/dev/ttyS2)";

    for (const ChangeLogEntry &e : {sampleEntry(), unread}) {
        const std::string line = FormatChangeLogLine(e);
        ASSERT_EQ('\n', line.back());
        ChangeLogEntry back;
        // ParseChangeLogLine takes a line without its '\n', so the '\n' is stripped first.
        ASSERT_TRUE(ParseChangeLogLine(line.substr(0, line.size() - 1), back)) << line;
        EXPECT_TRUE(sameEntry(e, back)) << line;
    }
    // Tabs and line ends inside a text would shift fields or split the entry.
    const std::string line = FormatChangeLogLine(awkward);
    EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n'));
    EXPECT_EQ(37, std::count(line.begin(), line.end(), '\t'));
    ChangeLogEntry back;
    ASSERT_TRUE(ParseChangeLogLine(line.substr(0, line.size() - 1), back));
    EXPECT_EQ("KESTRA SN 7", back.ident);

    // Every damaged line is derived from one good line, so each case differs from a valid entry in
    // a single way.
    const std::string good = FormatChangeLogLine(sampleEntry());
    const std::string body = good.substr(0, good.size() - 1);
    const struct {
        const char *name;
        std::string line;
    } damaged[] = {
        {"cut short", body.substr(0, body.size() / 2)},
        {"a field missing", body.substr(0, body.rfind('\t'))},
        {"a field too many", body + "\tx"},
        {"a word above 65535", std::string(body).replace(body.find("65535"), 5, "65536")},
        {"a word not a number", std::string(body).replace(body.find("65535"), 5, "6x535")},
        {"an empty line", ""},
    };
    for (const auto &d : damaged)
        EXPECT_FALSE(ParseChangeLogLine(d.line, back)) << d.name;

    // The file holds a good line, a line missing a field, a second good line, and 40 bytes of a
    // third line with no end. Only the two good lines are read, and entries[1] is the second good
    // line.
    QTemporaryDir dir;
    const std::string path = JoinPath(dir.path().toStdString(), "log.tsv");
    // The torn piece of a crashed writer (no line end) is no entry.
    ASSERT_TRUE(WriteFileAtomic(path, good + damaged[1].line + "\n" + good + body.substr(0, 40)));
    const std::vector<ChangeLogEntry> entries = ReadChangeLog(path);
    ASSERT_EQ(2u, entries.size());
    EXPECT_TRUE(sameEntry(sampleEntry(), entries[1]));
}

// Entry 3 is for another link and entry 2 was unconfirmed, so both are passed over. The last
// remaining write for the link is entry 1, even though it went to RAM only. A link with no entries
// gives false.
TEST(ChangeLogLine, LastWriteForALinkSkipsOtherLinksAndUnconfirmedWrites)
{
    std::vector<ChangeLogEntry> entries(4, sampleEntry());
    entries[0].after[0] = 1;
    entries[1].after[0] = 2;
    entries[1].echo = "RAM only"; // in RAM it is
    entries[2].after[0] = 3;
    entries[2].echo = "unconfirmed";
    entries[3].after[0] = 4;
    entries[3].link = "127.0.0.1:5001";
    ChangeLogEntry found;
    ASSERT_TRUE(LastWriteForLink(entries, "127.0.0.1:5000", found));
    EXPECT_EQ(2, found.after[0]);
    EXPECT_FALSE(LastWriteForLink(entries, "127.0.0.1:5002", found));
}

// `kestra` started with `args`, standard output and error to /dev/null.
pid_t startKestra(const std::vector<std::string> &args)
{
    // In the child, stdout and stderr go to /dev/null and descriptors 3..1023 are closed, so the
    // child holds none of the test's sockets or files. The arguments are copied because execv
    // needs non-const char pointers. If exec fails, _exit(127) ends the child without running the
    // parent's destructors.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        std::vector<std::string> copy = args;
        std::vector<char *> argv{const_cast<char *>(KESTRA_CLI_EXE)};
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(KESTRA_CLI_EXE, argv.data());
        ::_exit(127);
    }
    return pid;
}

// `kestra` run to its end: exit code and standard output.
int runKestra(const std::vector<std::string> &args, std::string &out)
{
    // The child's stdout is the pipe's write end. The parent closes its own copy so that read
    // returns 0 once the child exits, gathers all output, then reaps the child. The result is -1
    // if the pipe fails or the child did not exit normally.
    int pipeFds[2];
    if (::pipe(pipeFds) < 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        std::vector<std::string> copy = args;
        std::vector<char *> argv{const_cast<char *>(KESTRA_CLI_EXE)};
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(KESTRA_CLI_EXE, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    out.clear();
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A normal exit gives its exit code and a signal gives minus its number, so a SIGKILL gives -9.
int waitExit(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The harness loads the app. The change log directory is pointed at the harness's folder, and
// entries this process writes carry the face "window". A settings file is written that commands
// are pointed at with --settings.
class ChangeLogFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        ChangeLogDir = app->dir();
        ChangeLogFace = "window";
        ASSERT_TRUE(WriteFileAtomic(settings(), "0\r\n1\r\n1\r\n\r\n\r\n"));
    }
    std::string settings() const { return app->path("ComSettings.cfg"); }
    // Arguments that point a `kestra` command at the simulator's TCP port and at the fixture's
    // settings file.
    std::vector<std::string> commandLink(uint16_t port) const
    {
        return {"--tcp", "127.0.0.1:" + std::to_string(port), "--settings", settings()};
    }

    std::unique_ptr<AppHarness> app;
};

TEST_F(ChangeLogFaces, WindowAndCommandWritingAtOnceLeaveEveryLineWhole)
{
    // The window and the command each talk to their own simulator. startTcp(0) returns the port
    // the command is given.
    sim::SensorSim windowSensor, commandSensor;
    windowSensor.setIdentText("KESTRA SIM V1.0 SN 000101");
    const uint16_t commandPort = commandSensor.startTcp(0);
    ASSERT_TRUE(ConnectToSimOverTcp(windowSensor));
    IdentifySensor();
    ASSERT_EQ(1, LinkOk);

    // The command sends TOLERANCE 1..n one after the other while the window sends on.
    constexpr int commandSends = 25;
    // A shell loop runs `send` 25 times with TOLERANCE set to the loop counter. `|| exit 1` ends
    // the loop at the first failed send, so the loop's exit status shows any failure.
    std::string script = "for i in $(seq 1 " + std::to_string(commandSends) + "); do '" +
                         std::string(KESTRA_CLI_EXE) + "' send --set TOLERANCE=$i";
    for (const std::string &a : commandLink(commandPort))
        script += " '" + a + "'";
    script += " || exit 1; done";
    const pid_t loop = ::fork();
    if (loop == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int windowSends = 0;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The window keeps sending until the loop exits, for at most 120 s. waitpid with WNOHANG
    // returns 0 while the loop runs and fills `status` once it has exited. If the deadline passes
    // first, `status` stays 0 and the check after the loop fails.
    while (::waitpid(loop, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        // As the user does: a value in the editor, then SEND.
        SensorParams[TtUp] = static_cast<uint16_t>(1000 + windowSends);
        ParamsToControls();
        SendParams();
        ASSERT_EQ(1, LinkOk);
        ++windowSends;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the command loop failed";

    // An empty tail means the file ends in a line end. Every line must parse; a line mixing both
    // writers would not.
    std::string bytes, tail;
    ASSERT_TRUE(ReadFileBytes(ChangeLogPath(), bytes));
    const std::vector<std::string> lines = linesOf(bytes, tail);
    EXPECT_EQ("", tail);
    std::vector<int> windowValues, commandValues;
    for (const std::string &line : lines) {
        ChangeLogEntry e;
        ASSERT_TRUE(ParseChangeLogLine(line, e)) << "torn or mixed line: " << line;
        EXPECT_EQ("confirmed", e.echo);
        if (e.face == "window") {
            EXPECT_EQ("KESTRA SIM V1.0 SN 000101", e.ident);
            windowValues.push_back(e.after[TtUp] - 1000);
        } else {
            EXPECT_EQ("command", e.face);
            EXPECT_EQ("127.0.0.1:" + std::to_string(commandPort), e.link);
            commandValues.push_back(e.after[Tolerance]);
        }
    }
    // Each face's writes, all of them, in the order made.
    std::vector<int> expectedWindow(windowSends), expectedCommand(commandSends);
    std::iota(expectedWindow.begin(), expectedWindow.end(), 0);
    std::iota(expectedCommand.begin(), expectedCommand.end(), 1);
    EXPECT_EQ(expectedWindow, windowValues);
    EXPECT_EQ(expectedCommand, commandValues);
    // The writes overlapped: window lines sit between command lines.
    const auto firstCommand = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("\tcommand\t") != std::string::npos;
    });
    EXPECT_NE(lines.end(), std::find_if(firstCommand, lines.end(), [](const std::string &l) {
                  return l.find("\twindow\t") != std::string::npos;
              }));
}

TEST_F(ChangeLogFaces, CommandSendsTheLastSetForTheLinkToASwappedSensorAndPrintsTheLog)
{
    sim::SensorSim sensor;
    const uint16_t port = sensor.startTcp(0);
    const std::vector<std::string> link = commandLink(port);
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), link.begin(), link.end());
        return args;
    };
    std::string out;
    // Exit code 4 when the log holds no write for this link.
    EXPECT_EQ(4, runKestra(with({"send", "--last-for-link"}), out)); // nothing logged yet
    ASSERT_EQ(0, runKestra(with({"send", "--set", "TOLERANCE=250", "--set", "TT_UP=60000"}), out));
    const sim::Words written = sensor.ram();

    // The sensor is swapped: it gets a new ident, and the two words just sent are changed in its
    // RAM. Replaying the last write for the link with --eeprom must restore both RAM and EEPROM.
    sensor.setIdentText("KESTRA SIM V1.0 SN 000002");
    sim::Words factory = written;
    factory[Tolerance] = 300;
    factory[TtUp] = 1000;
    sensor.setRam(factory);
    ASSERT_EQ(0, runKestra(with({"send", "--last-for-link", "--eeprom"}), out));
    EXPECT_EQ(written, sensor.ram());
    EXPECT_EQ(written, sensor.eeprom());

    // The log opens no link: only the settings file says where it is.
    ASSERT_EQ(0, runKestra({"log", "--json", "--settings", settings()}, out));
    std::string tail;
    const std::vector<std::string> lines = linesOf(out, tail);
    ASSERT_EQ(2u, lines.size()) << out;
    EXPECT_NE(std::string::npos, lines[0].find("\"ident\": \"KESTRA SIM V1.0 SN 000001\""));
    EXPECT_NE(std::string::npos, lines[1].find("\"ident\": \"KESTRA SIM V1.0 SN 000002\""));
    EXPECT_NE(std::string::npos, lines[1].find("\"target\": \"EEPROM\""));
    // The command read the RAM only: what the EEPROM held before is not known.
    EXPECT_NE(
        std::string::npos,
        lines[1].find("\"before\": null, \"after\": [500, 0, 1800, 2200, 1, 0, 10, 0, 0, 60000, "
                      "1000, 2000, 250, 50, 0, 0]"))
        << lines[1];
    // Without --json, the log prints the file's bytes unchanged.
    ASSERT_EQ(0, runKestra({"log", "--settings", settings()}, out));
    std::string file;
    ASSERT_TRUE(ReadFileBytes(ChangeLogPath(), file));
    EXPECT_EQ(file, out);
}

// A line a crash left without its end swallows no later write; a log that cannot be appended to
// stops the send in both faces before the sensor changes, and is not read as an empty log.
TEST_F(ChangeLogFaces, ATornLineSwallowsNothingAndAnUnwritableLogFailsTheSend)
{
    sim::SensorSim sensor;
    const uint16_t port = sensor.startTcp(0);
    std::vector<std::string> send = {"send", "--set", "TOLERANCE=251"};
    for (const std::string &a : commandLink(port))
        send.push_back(a);
    std::string out;
    // A line without its end, as a crash would leave it. The next send must start on a new line,
    // so the file still reads as one entry, this send's.
    ASSERT_TRUE(AppendFileBytes(ChangeLogPath(), "2026-12-17T10:00:00.000\tcommand\tTORN"));
    ASSERT_EQ(0, runKestra(send, out)) << out;
    const std::vector<ChangeLogEntry> entries = ReadChangeLog(ChangeLogPath());
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(251, entries[0].after[Tolerance]);

    // A folder put at the log's path makes appending impossible. The command exits 4 without
    // reaching the sensor, and `log` also exits 4 rather than printing an empty log.
    ASSERT_EQ(0, std::remove(ChangeLogPath().c_str()));
    ASSERT_EQ(0, ::mkdir(ChangeLogPath().c_str(), 0755));
    const size_t requestsBefore = sensor.requestCount();
    EXPECT_EQ(4, runKestra(send, out));
    EXPECT_EQ(requestsBefore, sensor.requestCount()) << "the sensor was reached";
    EXPECT_EQ(4, runKestra({"log", "--settings", settings()}, out)) << out;

    sim::SensorSim windowSensor;
    ASSERT_TRUE(ConnectToSimOverTcp(windowSensor));
    IdentifySensor();
    // The popups and the request log are cleared after identifying, so only what SEND causes is
    // checked.
    app->popups.clear();
    windowSensor.clearRequests();
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    ASSERT_FALSE(app->popups.empty());
    EXPECT_NE(std::string::npos,
              app->popups.back().text.find("Nothing was sent: the change log " + ChangeLogPath() +
                                           " cannot be appended to: it is a folder"))
        << app->popups.back().text;
    EXPECT_EQ(0u, windowSensor.requestCount()) << "the window's SEND reached the sensor";
}

TEST_F(ChangeLogFaces, ACommandKilledRightAfterItsSendLeavesTheLastLineWholeOrAbsent)
{
    sim::SensorSim sensor;
    const uint16_t port = sensor.startTcp(0);
    // From the moment the sensor has the write: before, during and after the log's write.
    const int delaysUs[] = {0, 100, 300, 1000, 2000, 5000, 20000};
    int value = 0;
    for (const int delay : delaysUs) {
        ++value;
        // Earlier runs' writes are counted first, so the poll below waits for this run's own
        // write.
        const size_t writesBefore = [&] {
            size_t n = 0;
            for (const sim::LoggedRequest &r : sensor.requests())
                n += r.command() == CmdWriteParams;
            return n;
        }();
        std::vector<std::string> args = {"send", "--set", "TOLERANCE=" + std::to_string(value)};
        for (const std::string &a : commandLink(port))
            args.push_back(a);
        const pid_t pid = startKestra(args);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        bool sent = false;
        // Polls every 50 us for up to 10 s until the simulator has logged the new command 1, then
        // waits the delay and kills the command.
        while (!sent && std::chrono::steady_clock::now() < deadline) {
            size_t n = 0;
            for (const sim::LoggedRequest &r : sensor.requests())
                n += r.command() == CmdWriteParams;
            sent = n > writesBefore;
            if (!sent)
                std::this_thread::sleep_for(50us);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        waitExit(pid);
        ASSERT_TRUE(sent) << "the command never sent";

        std::string bytes, tail;
        // A kill before the log is first created leaves no file, and that run checks nothing.
        if (!FileExists(ChangeLogPath()))
            continue;
        ASSERT_TRUE(ReadFileBytes(ChangeLogPath(), bytes));
        const std::vector<std::string> lines = linesOf(bytes, tail);
        EXPECT_EQ("", tail) << "torn last line after a kill " << delay << " us after the send";
        for (const std::string &line : lines) {
            ChangeLogEntry e;
            EXPECT_TRUE(ParseChangeLogLine(line, e)) << line;
        }
        // The last whole line is this run's entry or an earlier run's, so its TOLERANCE is at most
        // `value`.
        if (!lines.empty()) {
            ChangeLogEntry last;
            ASSERT_TRUE(ParseChangeLogLine(lines.back(), last));
            EXPECT_LE(last.after[Tolerance], value);
        }
    }
}

} // namespace
