// `kestra` as a script runs it: a subprocess against the simulated sensor over loopback TCP and
// a pseudo-terminal, its output, exit code and files checked against the window's own readers
// and writers.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/text_front_end.h"
#include "display/display.h"
#include "params/change_log.h"
#include "params/param_file.h"
#include "params/param_names.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "recorder/recorder.h"
#include "tests/support/adversary.h"
#include "tests/support/harness.h"
#include "tools/sim/sensor_sim.h"

#include <QDir>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace sim = kestra::sim;

namespace {

// The outcome of one run: `code` is the exit status, or the negated signal number when a signal
// ended the process, so a child killed at the limit reads -9. `out` and `err` hold the captured
// streams byte for byte, and `seconds` runs from just before the fork to the reap.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
    double seconds = 0.0;
};

// Where a started `kestra`'s standard output goes.
enum class Out { Pipe, DevFull, Closed };

// A started `kestra`; its output is collected until it ends.
class Child {
public:
    // Forks and execs KESTRA_CLI_EXE with `args`, with its standard output and error going to two
    // pipes whose read ends this object keeps. `stdoutTo` can then put /dev/full in place of
    // standard output, or close it, for the write-failure cases. The child runs at once. finish()
    // collects its output and status; if finish() is never called, the destructor kills it.
    explicit Child(const std::vector<std::string> &args, Out stdoutTo = Out::Pipe)
    {
        // Each array holds a read end at [0] and a write end at [1].
        int out[2], err[2];
        // If either pipe cannot be made, no child is started and pid_ stays -1.
        if (::pipe(out) < 0 || ::pipe(err) < 0)
            return;
        // Taken before the fork, so `seconds` also covers exec and the command's own start-up,
        // which the timing bounds below (such as the 0.1 s settle) count in.
        start_ = std::chrono::steady_clock::now();
        // fork returns 0 in the child and the child's pid in the parent; the two branches below
        // split on that.
        pid_ = ::fork();
        // The child's side wires the pipes to descriptors 1 and 2, drops everything else it
        // inherited, then execs. Nothing after execv runs unless the exec fails.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            // After dup2 the original descriptors are extra copies. Closing the write ends here
            // leaves descriptors 1 and 2 as the child's only writers, so the parent reads end of
            // file once kestra exits.
            for (int fd : {out[0], out[1], err[0], err[1]})
                ::close(fd);
            // Descriptors of the test's own sensors stay here: a pty master held open by the
            // command itself would never hang up.
            for (int fd = 3; fd < 1024; ++fd)
                ::close(fd);
            // This runs after the pipe is wired, so it replaces standard output only. Standard
            // error still reaches the test's pipe and can carry the "cannot write to standard
            // output" line the cases expect.
            if (stdoutTo == Out::DevFull) {
                // Every write to /dev/full fails with "No space left on device", the reason the
                // full-disk cases quote.
                const int full = ::open("/dev/full", O_WRONLY);
                ::dup2(full, STDOUT_FILENO);
                ::close(full);
            } else if (stdoutTo == Out::Closed) {
                ::close(STDOUT_FILENO);
            }
            // argv[0] is the executable's path. The cast is needed because execv takes char
            // *const[], although it does not change the strings.
            std::vector<char *> argv{const_cast<char *>(KESTRA_CLI_EXE)};
            // A mutable copy, so that data() gives char * pointers that stay valid until execv
            // replaces the process image.
            std::vector<std::string> copy = args;
            for (std::string &a : copy)
                argv.push_back(a.data());
            // execv needs the array to end with a null pointer. If execv returns, the exec failed,
            // and _exit(127) ends the child without running the forked test process's destructors
            // or atexit handlers.
            argv.push_back(nullptr);
            ::execv(KESTRA_CLI_EXE, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed its copies of the write ends just above; without that, read()
        // would never return 0 after the child ends. From here on it keeps only the read ends.
        outFd_ = out[0];
        errFd_ = err[0];
    }
    // A child that was never finished, for example because an ASSERT left the test early, is
    // killed and reaped so it cannot outlive the test. One already reaped by finish() is left
    // alone, since its pid may already belong to another process.
    ~Child()
    {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // Closes the read ends; -1 marks ends that were never opened.
        for (int fd : {outFd_, errFd_})
            if (fd >= 0)
                ::close(fd);
    }

    // Sends SIGINT, as Ctrl-C at a terminal would; the record and send cases expect exit code 130
    // for it.
    void interrupt() { ::kill(pid_, SIGINT); }
    // Sends any signal: the tests use SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSTOP, SIGCONT and
    // SIGKILL.
    void signal(int number) { ::kill(pid_, number); }
    // The busy-port case expects kestra's message to name this pid as the holder of the device.
    pid_t pid() const { return pid_; }

    // Reads its output until it ends (killed after `limit`).
    CliRun finish(std::chrono::seconds limit = 30s)
    {
        // Reads both streams with one poll loop, so a child filling one pipe while the test waits
        // on the other cannot stall either side. When both pipes reach end of file, or the limit
        // passes and the child is killed, it reaps the child and fills in `code` and `seconds`.
        CliRun run;
        // The deadline is fixed once; each poll then waits at most the time still left.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool outOpen = true, errOpen = true;
        // The loop ends only when both streams are closed, so a child that keeps running keeps the
        // loop going until the deadline.
        while (outOpen || errOpen) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // At the deadline the child gets SIGKILL and the loop ends. waitpid below still reaps
            // it, and `code` then reads -9.
            if (left.count() <= 0) {
                ::kill(pid_, SIGKILL);
                break;
            }
            // poll fills in revents. A stream already closed is still in the array but is skipped
            // below.
            pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left.count()));
            // Up to 4096 bytes per read; longer output simply takes more rounds of the loop.
            char buf[4096];
            for (int i = 0; i < 2; ++i) {
                bool &open = i == 0 ? outOpen : errOpen;
                // POLLHUP is accepted along with POLLIN because a pipe whose writer has closed may
                // report only POLLHUP. The read then returns 0 and marks that stream closed.
                if (!open || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                // 0 is end of file. A negative result is treated the same way, so an error cannot
                // make the loop spin.
                if (n <= 0)
                    open = false;
                else
                    (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
            }
        }
        // Blocks until the child has ended. After both pipes close it normally has, and after a
        // SIGKILL it soon will.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Marks the child as reaped, so the destructor neither signals it nor waits for it again.
        done_ = true;
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // A normal exit gives its status, 0 to 255; death by a signal gives the signal's negative
        // number. The 129, 130 and 143 that the signal cases expect are therefore exit statuses
        // kestra itself returns, not deaths by signal.
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return run;
    }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool done_ = false;
    std::chrono::steady_clock::time_point start_;
};

// Starts kestra with its standard output on a pipe and waits for it with finish()'s default 30 s
// limit. The temporary Child then closes its descriptors.
CliRun kestra(const std::vector<std::string> &args)
{
    return Child(args).finish();
}

// Returns line `index`, counted from 0, without its newline, by skipping `index` newlines. For
// example, lineOf("a\nb\nc", 1) starts at offset 2 and stops at the newline at 3, giving "b". The
// last line needs no newline, because substr clamps the length to the rest of the text.
std::string lineOf(const std::string &text, size_t index)
{
    size_t pos = 0;
    for (size_t i = 0; i < index; ++i)
        pos = text.find('\n', pos) + 1;
    return text.substr(pos, text.find('\n', pos) - pos);
}

// Counts matches, overlapping ones included, because each search starts one byte after the
// previous match: countOf("aaa", "aa") is 2. The tests mostly count "\r\n" or "\n" to count rows
// or lines.
size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++n;
    return n;
}

// The command word of each request the simulated sensor logged, in arrival order, so a test can
// compare the exact request sequence a command sent.
std::vector<uint16_t> commandsOf(const sim::SensorSim &sensor)
{
    std::vector<uint16_t> commands;
    for (const sim::LoggedRequest &r : sensor.requests())
        commands.push_back(r.command());
    return commands;
}

// Words with values that a signed 16-bit path would break, and a spare word the panel never
// shows.
sim::Words awkwardWords()
{
    // Words 9, 10 and 15 hold 60000 and 65535, above 32767, so any signed path would turn them
    // negative. The tests also rely on named values here: word 1 = 1 (DYN), word 7 = 2 (WIN) and
    // word 8 = 1 (ON TOL).
    return {500, 1, 100, 3000, 8, 1, 20, 2, 1, 60000, 65535, 1234, 200, 30, 1, 65535};
}

// A settings file of the window's defaults (RS-232, COM1, 19200 baud): the options given
// override it. An empty one named with --settings is refused.
const std::string DefaultSettings = "0\r\n1\r\n1\r\n\r\n\r\n";

// One sensor reached either way; `link` are the kestra options that reach it.
struct Target {
    // The test-name suffix, "Tcp" or "Pty".
    const char *name;
    // true: the sensor is reached through a pseudo-terminal device; false: over loopback TCP.
    bool pty;
};

// Each test of this fixture runs once for each Target. Every run gets its own temporary folder and
// a sensor whose RAM starts as awkwardWords().
class CliLink : public ::testing::TestWithParam<Target> {
protected:
    // Builds `link`, the options that reach the sensor, and `linkName`, the device path or
    // HOST:PORT that kestra's messages quote. The explicit --settings at the end keeps a
    // ComSettings.cfg anywhere else from choosing the link.
    void SetUp() override
    {
        // Every path() below lies in this folder, so nothing else can run without it.
        ASSERT_TRUE(dir.isValid());
        sensor.setRam(awkwardWords());
        if (GetParam().pty) {
            // startPty gets a path inside the folder and returns the name passed as --device.
            link = {"--device", sensor.startPty(path("ttyKESTRA"))};
            linkName = link[1];
        } else {
            // startTcp(0) returns the port the sensor listens on, and that number goes into the
            // HOST:PORT option.
            const uint16_t port = sensor.startTcp(0);
            link = {"--tcp", "127.0.0.1:" + std::to_string(port)};
            linkName = link[1];
        }
        // No settings file of the build folder may be read.
        ASSERT_TRUE(WriteFileAtomic(path("ComSettings.cfg"), DefaultSettings));
        // Added after the link options, so with() appends all four arguments after the command's
        // own.
        link.push_back("--settings");
        link.push_back(path("ComSettings.cfg"));
    }

    std::vector<std::string> with(std::vector<std::string> args) const
    {
        args.insert(args.end(), link.begin(), link.end());
        return args;
    }
    // A file name inside this test's temporary folder.
    std::string path(const std::string &name) const
    {
        return JoinPath(dir.path().toStdString(), name);
    }

    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir dir;
    sim::SensorSim sensor;
    std::vector<std::string> link;
    // Equal to link[1] and kept on its own, because `link` gains the --settings pair afterwards.
    std::string linkName;
};

TEST_P(CliLink, IdentifyPrintsTheIdentificationText)
{
    // Besides the printed text and an empty standard error, the request log shows that identify
    // connects as the window does: an identification, then a parameter read, and nothing more.
    const CliRun run = kestra(with({"identify"}));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "KESTRA SIM V1.0 SN 000001\n");
    EXPECT_EQ(run.err, "");
    // Connected as the window connects: identification, then the parameters.
    EXPECT_EQ(commandsOf(sensor), (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams}));
}

TEST_P(CliLink, GetNamesEveryWordAndKeepsValuesAboveThe16BitSign)
{
    // Every expected line is rebuilt from the ParamName and ParamValueText the window uses: the
    // name, a tab, the decimal value, and a tab with text only where the value has a name.
    const CliRun run = kestra(with({"get"}));
    ASSERT_EQ(run.code, 0) << run.err;
    const sim::Words words = awkwardWords();
    for (int word = 0; word < 16; ++word) {
        std::string expected = std::string(ParamName(word)) + '\t' + std::to_string(words[word]);
        // An empty text means the value has no name, and the line then has only two fields.
        if (const std::string text = ParamValueText(word, words[word]); !text.empty())
            expected += '\t' + text;
        EXPECT_EQ(lineOf(run.out, static_cast<size_t>(word)), expected);
    }
    // These fixed lines check the helpers too: 60000 must print unsigned, and a word whose value
    // has a name must carry that name.
    EXPECT_EQ(lineOf(run.out, 9), "TT UP\t60000");
    EXPECT_EQ(lineOf(run.out, 1), "POWER MODE\t1\tDYN");
    EXPECT_EQ(lineOf(run.out, 8), "THRESHOLD TRACING\t1\tON TOL");
    EXPECT_EQ(lineOf(run.out, 15), "SPARE\t65535");
    // Exactly 16 newline characters: one line per word and no extra lines.
    EXPECT_EQ(countOf(run.out, "\n"), 16u);

    // The JSON form keys each word by name, with its word number and value, and adds text only for
    // named values. 65535 must stay 65535 here too.
    const CliRun json = kestra(with({"get", "--json"}));
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find("\"TT DOWN\": {\"word\": 10, \"value\": 65535}"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"THRESHOLD MODE\": {\"word\": 7, \"value\": 2, \"text\": \"WIN\"}"),
              std::string::npos);
    // The output is a single object from its first byte, with nothing printed before it.
    EXPECT_EQ(json.out.front(), '{');
}

TEST_P(CliLink, SendSetChangesOnlyTheNamedWordsOfWhatTheSensorHolds)
{
    // --set names match in any case and with _ or - in place of the space, and values may be a
    // number or a value name (STAT, ext). Only the four named words may change; every other word
    // must keep what the parameter read returned.
    const CliRun run = kestra(with({"send", "--set", "TT_UP=65535", "--set", "spare=60000", "--set",
                                    "Power-Mode=STAT", "--set", "THRESHOLD_TRACING=ext"}));
    ASSERT_EQ(run.code, 0) << run.err;
    sim::Words expected = awkwardWords();
    // Worked: TT UP becomes 65535, SPARE 60000, POWER MODE 0 (STAT) and THRESHOLD TRACING 3 (ext),
    // as the value names map them.
    expected[9] = 65535;
    expected[15] = 60000;
    expected[1] = 0;
    expected[8] = 3;
    EXPECT_EQ(sensor.ram(), expected);
    // Without --eeprom nothing is saved, so the EEPROM must not hold the new set.
    EXPECT_NE(sensor.eeprom(), expected);
    // One write and no save, after the usual identification and read.
    EXPECT_EQ(commandsOf(sensor),
              (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams, sim::CmdWriteParams}));
    // And back: what get reads is what send wrote.
    const CliRun back = kestra(with({"get"}));
    // A second run reads back what the first wrote, through the same formatting as get.
    EXPECT_EQ(lineOf(back.out, 9), "TT UP\t65535");
    EXPECT_EQ(lineOf(back.out, 15), "SPARE\t60000");
}

TEST_P(CliLink, SendFileWithEepromSavesAfterTheEchoAndWaitsForTheSensor)
{
    // The file's words include 60000, 59999 and 65535, above the signed range, so both the file
    // reader and the write must keep them unsigned.
    const sim::Words words = {1000, 0, 1, 2, 3, 0, 4, 0, 2, 60000, 59999, 4095, 5, 6, 0, 65535};
    // FormatParamFile, the window's own writer, takes a plain array of 16 words, so the command
    // must read exactly what the window writes.
    uint16_t fileWords[16];
    std::copy(words.begin(), words.end(), fileWords);
    ASSERT_TRUE(WriteFileAtomic(path("p.ini"), FormatParamFile(fileWords)));

    const CliRun run = kestra(with({"send", path("p.ini"), "--eeprom"}));
    ASSERT_EQ(run.code, 0) << run.err;
    // With --eeprom both the RAM and the EEPROM end up holding the file's 16 words.
    EXPECT_EQ(sensor.ram(), words);
    EXPECT_EQ(sensor.eeprom(), words);
    const std::vector<sim::LoggedRequest> log = sensor.requests();
    // The save comes only after the write, and there are no other requests.
    ASSERT_EQ(commandsOf(sensor), (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams,
                                                         sim::CmdWriteParams, sim::CmdSaveEeprom}));
    // The 0.1 s settle before the identification and the 0.5 s EEPROM wait after the save.
    EXPECT_GE(run.seconds, 0.6);

    // get --eeprom loads the EEPROM into RAM first, then reads.
    sensor.setRam(awkwardWords());
    // Cleared so that the next comparison sees only the requests of get --eeprom.
    sensor.clearRequests();
    // The RAM was reset to awkwardWords() just above, so only a load from the EEPROM can make get
    // print the saved words.
    const CliRun get = kestra(with({"get", "--eeprom"}));
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(lineOf(get.out, 10), "TT DOWN\t59999");
    // The request order: identification and read, then the EEPROM load into RAM, then a second
    // read whose words are printed.
    EXPECT_EQ(commandsOf(sensor), (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams,
                                                         sim::CmdLoadEeprom, sim::CmdReadParams}));
    // The load replaced the awkward RAM with the words the first run saved.
    EXPECT_EQ(sensor.ram(), words);
}

TEST_P(CliLink, SaveWritesAFileTheWindowLoads)
{
    // The command's save must produce a file that the window's LoadParamFile accepts, and whose
    // bytes equal FormatParamFile of the same words, so both programs write one format.
    const CliRun run = kestra(with({"save", path("saved.ini")}));
    ASSERT_EQ(run.code, 0) << run.err;

    // AppHarness starts the window's code inside this process; `loaded` says whether it came up.
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    // The next "select an existing file" dialog returns this path instead of asking.
    app.answers.push_back({FILE_SELECT_EXISTING, path("saved.ini")});
    LoadParamFile();
    const sim::Words words = awkwardWords();
    for (int word = 0; word < 16; ++word)
        EXPECT_EQ(SensorParams[word], words[word]) << ParamName(word);
    uint16_t expected[16];
    std::copy(words.begin(), words.end(), expected);
    std::string bytes;
    ReadFileBytes(path("saved.ini"), bytes);
    EXPECT_EQ(bytes, FormatParamFile(expected));
}

TEST_P(CliLink, MonitorPrintsSamplesWithTheStripChartLines)
{
    // Every data read of the sensor returns these fixed words; words not set here are 0.
    sim::Words data{};
    data[0] = 1800; // Raw
    data[1] = 1;    // OutputState: within the tolerance
    data[2] = 2000; // Ref
    data[15] = 311; // Temp
    sensor.setFixedData(data);
    const CliRun run = kestra(with({"monitor", "--count", "3"}));
    ASSERT_EQ(run.code, 0) << run.err;
    // OUTPUT MODE INVERSE: the LED is dark while within. WIN lines from REF, TOL 200, HYST 30.
    const std::array<int32_t, 4> lines = ThresholdLineValues(2, 2000, 200, 30);
    // Each sample line holds RAW, REF, TEMP, the output LED (0 here), then the four threshold
    // lines, all separated by tabs.
    const std::string expected = "1800\t2000\t311\t0\t" + std::to_string(lines[0]) + '\t' +
                                 std::to_string(lines[1]) + '\t' + std::to_string(lines[2]) + '\t' +
                                 std::to_string(lines[3]) + '\n';
    // --count 3 gives exactly three identical lines and nothing else on standard output.
    EXPECT_EQ(run.out, expected + expected + expected);
    EXPECT_EQ(countOf(run.out, "2200\t1800\t2170\t1830"), 3u);
}

// The rows the window writes for `data`, through its own row writer.
std::string windowRows(const std::string &file, const sim::Words &data, int rows)
{
    // Drives the window's record writer through its globals: RecordFilePath names the file and
    // SensorData holds the words written in each row. Each call therefore overwrites whatever a
    // window recording had set there.
    RecordFilePath = file;
    // The header is written first, as when the window starts a new record file.
    WriteRecordHeader();
    std::copy(data.begin(), data.end(), SensorData);
    // Each row takes the current clock, which is why the comparison masks the clock digits.
    for (int i = 0; i < rows; ++i)
        AppendRecordRow();
    std::string bytes;
    ReadFileBytes(file, bytes);
    return bytes;
}

// Digits of the date and time differ from run to run; everything else must be byte for byte.
std::string clockDigitsMasked(const std::string &rows)
{
    // Replaces each digit in the first two tab-separated fields of every line (date and time) with
    // 'd' and leaves all other bytes as they are. For example, "12\t34\t56\n" becomes
    // "dd\tdd\t56\n". Two record files written at different moments can then be compared byte for
    // byte.
    std::string out;
    // Tabs seen so far on the current line; reset at each newline, so the masking starts afresh on
    // every row.
    size_t tabs = 0;
    for (char c : rows) {
        if (c == '\n')
            tabs = 0;
        else if (c == '\t')
            ++tabs;
        out += tabs < 2 && c >= '0' && c <= '9' ? 'd' : c;
    }
    return out;
}

TEST_P(CliLink, RecordWritesTheWindowsHeaderAndRows)
{
    sim::Words data{};
    data[0] = 0;
    data[15] = 65535;
    sensor.setFixedData(data);
    // --interval 0 takes rows as fast as the data replies come.
    const CliRun run =
        kestra(with({"record", "--count", "4", "--interval", "0", "--out", path("r.dat")}));
    ASSERT_EQ(run.code, 0) << run.err;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path("r.dat"), bytes));
    const std::string window = windowRows(path("window.dat"), data, 4);
    // Equal sizes first, so a different row count fails plainly before the byte comparison.
    ASSERT_EQ(bytes.size(), window.size());
    // The header has to match without masking.
    EXPECT_EQ(bytes.substr(0, RecordHeaderSize), window.substr(0, RecordHeaderSize));
    EXPECT_EQ(clockDigitsMasked(bytes), clockDigitsMasked(window));
    // Each of the four rows ends with RAW 0 and TEMP 65535, the latter printed unsigned.
    EXPECT_EQ(countOf(bytes, "\t0\t65535\r\n"), 4u);

    // An existing file gets rows only, no second header.
    const CliRun more =
        kestra(with({"record", "--count", "2", "--interval", "0.05", "--out", path("r.dat")}));
    // The second run appends to the file the first run wrote.
    ASSERT_EQ(more.code, 0) << more.err;
    std::string after;
    ReadFileBytes(path("r.dat"), after);
    // "TEMP" occurs once, in the single header at the top.
    EXPECT_EQ(countOf(after, "TEMP"), 1u);
    // 4 rows from the first run plus 2 from the second.
    EXPECT_EQ(countOf(after, "\t0\t65535\r\n"), 6u);
}

TEST_P(CliLink, ASilentSensorEndsWithCode2AfterTheReplyWait)
{
    // The sensor never answers any request, so the identification waits out its full reply wait.
    sensor.addFault(sim::Fault::silent().always());
    const CliRun run = kestra(with({"get"}));
    EXPECT_EQ(run.code, 2);
    // The identification waits 5.0 s on TCP (a converter may first open its serial side),
    // 3.0 s on serial, after the 0.1 s settle.
    const double wait = GetParam().pty ? 3.0 : 5.0;
    // Worked bounds: on TCP at least 5.1 s (5.0 s wait plus the 0.1 s settle) and under 7.0 s; on
    // the pty 3.1 s to under 5.0 s.
    EXPECT_GE(run.seconds, wait + 0.1);
    EXPECT_LT(run.seconds, wait + 2.0);
    char within[32];
    // Produces "within 5.0 s" or "within 3.0 s", one decimal, as the message prints it.
    std::snprintf(within, sizeof within, "within %.1f s", wait);
    EXPECT_EQ(run.err, "kestra get: no answer from " + linkName + " " + within +
                           " to the identification request\n");
}

TEST_P(CliLink, AWrongEchoEndsWithCode3AndNoEepromSave)
{
    // Only the header of the write's echo is changed, so the failure is found at the write: exit
    // code 3, and a message naming the byte that differs.
    sensor.addFault(sim::Fault::wrongHeader().onCommand(sim::CmdWriteParams));
    const CliRun run = kestra(with({"send", "--set", "POWER=1", "--eeprom"}));
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.err, "kestra send: " + linkName +
                           " answered the parameter write wrongly: byte 1 is 0xAB instead of "
                           "0xAA\n");
    // The request log ends at the write: after a bad echo no EEPROM save is asked for.
    EXPECT_EQ(commandsOf(sensor),
              (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams, sim::CmdWriteParams}));
}

TEST_P(CliLink, ABadParameterFileEndsWithCode4BeforeAnyRequest)
{
    // A file of 3 values where 16 are needed.
    ASSERT_TRUE(WriteFileAtomic(path("short.ini"), "1\r\n2\r\n3\r\n"));
    struct Case {
        std::string file;
        std::string reason;
    };
    // For a missing file the reason is the system's error text.
    for (const Case &c : {Case{path("short.ini"), "it holds 3 values instead of 16"},
                          Case{path("missing.ini"), "No such file or directory"}}) {
        const CliRun run = kestra(with({"send", c.file}));
        EXPECT_EQ(run.code, 4);
        EXPECT_EQ(run.err,
                  "kestra send: cannot read parameter file " + c.file + ": " + c.reason + "\n");
    }
    // Neither run sent any request: the parameter file is read before a link opens.
    EXPECT_EQ(sensor.requestCount(), 0u);
}

// One instantiation per Target; the generator turns the names into the suffixes /Tcp and /Pty.
INSTANTIATE_TEST_SUITE_P(Links, CliLink,
                         ::testing::Values(Target{"Tcp", false}, Target{"Pty", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CliPty, BaudChangeUpdatesOnlyTheBaudLineOnceTheSensorAnswersAtTheNewRate)
{
    // The settings file's five lines are protocol, COM port, baud index, host and TCP port,
    // numbered as the settings errors below count them. --device still picks the pty here.
    QTemporaryDir dir;
    sim::SensorSim sensor;
    const std::string device = sensor.startPty(JoinPath(dir.path().toStdString(), "tty"));
    const std::string settings = JoinPath(dir.path().toStdString(), "ComSettings.cfg");
    ASSERT_TRUE(WriteFileAtomic(settings, "0\r\n3\r\n1\r\nhost\r\n5000\r\n"));

    // The second identification, at the new rate, goes unanswered: the file stays.
    sensor.addFault(sim::Fault::silent().onCommand(sim::CmdIdentify).after(1));
    // The first identification is answered, but the one after the rate change is silenced, so the
    // new rate is never confirmed.
    CliRun run = kestra({"baud", "2", "--device", device, "--settings", settings});
    EXPECT_EQ(run.code, 2);
    // The sensor itself has moved to index 2; only the file stays as it was.
    EXPECT_EQ(sensor.baudIndex(), 2);
    std::string bytes;
    ReadFileBytes(settings, bytes);
    // The baud line stays "1", because the sensor did not answer at the new rate.
    EXPECT_EQ(bytes, "0\r\n3\r\n1\r\nhost\r\n5000\r\n");
    // The message names 38400, the rate of index 2.
    EXPECT_NE(run.err.find("at 38400 baud"), std::string::npos) << run.err;

    sensor.clearFaults();
    sensor.clearRequests();
    // At index 4 everything answers: the new rate is printed, and only the third line of the
    // settings file changes, from "1" to "4".
    run = kestra({"baud", "4", "--device", device, "--settings", settings});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "115200\n");
    ReadFileBytes(settings, bytes);
    EXPECT_EQ(bytes, "0\r\n3\r\n4\r\nhost\r\n5000\r\n");
    // Two full connections around the baud request: identification and read, the rate change, then
    // identification and read at the new rate.
    EXPECT_EQ(commandsOf(sensor),
              (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams, sim::CmdSetBaud,
                                     sim::CmdIdentify, sim::CmdReadParams}));
}

// Over TCP: on serial the stream reader of today drops frames that arrive together.
TEST(CliTcp, TriggeredRecordEndedByCtrlCKeepsEveryReceivedRow)
{
    QTemporaryDir dir;
    // Files in this test's own temporary folder.
    const auto path = [&dir](const std::string &name) {
        return JoinPath(dir.path().toStdString(), name);
    };
    sim::SensorSim sensor;
    // Fixed words never change OutputState: the only frames are the ones sent below.
    sensor.setFixedData(sim::Words{});
    // The sensor's port as text, for the HOST:PORT below.
    const std::string port = std::to_string(sensor.startTcp(0));
    ASSERT_TRUE(WriteFileAtomic(path("ComSettings.cfg"), DefaultSettings));
    // Appends the TCP link and the settings file, as CliLink::with does.
    const auto with = [&](std::vector<std::string> args) {
        for (const std::string &a : {std::string("--tcp"), "127.0.0.1:" + port,
                                     std::string("--settings"), path("ComSettings.cfg")})
            args.push_back(a);
        return args;
    };
    Child child(with({"record", "--triggered", "--out", path("t.dat")}));
    // The stream starts with the request; the frames then come from here, one by one.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && !sensor.triggerActive())
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(sensor.triggerActive());
    constexpr int frames = 120;
    for (int i = 0; i < frames; ++i) {
        sim::Words w{};
        // Each frame is unique: RAW is its number and TEMP is 60000 plus it, so a dropped or
        // doubled frame shows up in the per-frame count.
        w[0] = static_cast<uint16_t>(i);
        w[15] = static_cast<uint16_t>(60000 + i);
        const sim::Frame f = sim::makeFrame(sim::ReplyHeader, sim::CmdReadData, w);
        sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
        // A 2 ms pause after every tenth frame; the frames in between are sent back to back.
        if (i % 10 == 0)
            std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(300ms); // all of them are in before the stop
    // SIGINT is the normal way to end a triggered record: exit code 0 and nothing on standard
    // error.
    child.interrupt();
    const CliRun run = child.finish();
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string bytes;
    ReadFileBytes(path("t.dat"), bytes);
    // 120 rows plus the header's one line end.
    ASSERT_EQ(countOf(bytes, "\r\n"), static_cast<size_t>(frames) + 1) << bytes.size();
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(
            countOf(bytes, "\t" + std::to_string(i) + "\t" + std::to_string(60000 + i) + "\r\n"),
            1u)
            << "frame " << i;
}

// The computer's clock is set back 5 s during a recording: no row goes back, and standard error
// says so once.
TEST(CliTcp, AClockSetBackDuringARecordIsSaidOnceAndNoRowGoesBack)
{
    // Runs RunCommand inside this process, so SetWallClockSource can replace the clock the rows
    // are stamped with.
    sim::SensorSim sensor;
    const uint16_t port = sensor.startTcp(0);
    QTemporaryDir dir;
    const std::string out = JoinPath(dir.path().toStdString(), "r.dat");
    const std::string settings = JoinPath(dir.path().toStdString(), "ComSettings.cfg");
    ASSERT_TRUE(WriteFileAtomic(settings, DefaultSettings));
    CliOptions options;
    std::string error;
    // The same parser the executable uses turns the arguments into `options`.
    ASSERT_TRUE(
        ParseCommandLine({"record", "--count", "30", "--interval", "0.02", "--out", out, "--tcp",
                          "127.0.0.1:" + std::to_string(port), "--settings", settings},
                         options, error))
        << error;
    // Each time kestra reads the clock, this counts the data reads logged so far. From the 15th on
    // it returns the real time minus 5000 ms: one 5 s step back in the middle of 30 rows.
    SetWallClockSource([&sensor] {
        size_t asked = 0;
        for (const sim::LoggedRequest &r : sensor.requests())
            asked += r.command() == sim::CmdReadData;
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        return asked >= 15 ? now - 5000 : now;
    });
    InstallTextFrontEnd(false);
    // gtest's capture of this process's standard error, so that the "set back" line can be
    // counted.
    testing::internal::CaptureStderr();
    const CliOutcome outcome = RunCommand(options);
    const std::string err = testing::internal::GetCapturedStderr();
    // Restored before any ASSERT can return early, so the tests after this one get the real clock.
    SetWallClockSource(nullptr);
    ASSERT_EQ(outcome.code, 0) << outcome.text << err;
    // The step back is reported once, not once for each row stamped after it.
    EXPECT_EQ(countOf(err, "kestra: the computer's clock was set back by "), 1u) << err;

    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(out, bytes));
    std::vector<double> times;
    // Walks the rows after the header. The text after each row's first tab is its time, read as
    // h:m:s and turned into seconds of the day: 10:00:01.500 becomes 36001.5.
    for (size_t row = RecordHeaderSize; row < bytes.size();) {
        const size_t end = bytes.find("\r\n", row);
        const size_t tab = bytes.find('\t', row);
        int h = 0, m = 0;
        double sec = 0.0;
        // `tab < end` keeps the search inside this row. A row without the three numbers adds no
        // time, and the count of 30 then fails.
        if (tab < end && std::sscanf(bytes.c_str() + tab + 1, "%d:%d:%lf", &h, &m, &sec) == 3)
            times.push_back(h * 3600.0 + m * 60.0 + sec);
        // A row without a final "\r\n" ends the walk.
        row = end == std::string::npos ? bytes.size() : end + 2;
    }
    ASSERT_EQ(times.size(), 30u) << bytes;
    // Non-decreasing: a later row may repeat the time of the one before but never be earlier.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i], times[i - 1]) << "row " << i << " goes back";
}

TEST(CliTcp, ARefusedPortEndsWithCode2AtOnce)
{
    // A port that was just free: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 on loopback makes the system choose a free port, and getsockname reads it
    // back. The socket never listens and is closed, so a connection to that port is refused at
    // once.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    ::close(fd);
    QTemporaryDir dir;
    const std::string settings = JoinPath(dir.path().toStdString(), "empty.cfg");
    ASSERT_TRUE(WriteFileAtomic(settings, DefaultSettings));
    const CliRun run = kestra({"identify", "--tcp", "127.0.0.1:" + port, "--settings", settings});
    // Exit code 2 in under 2 s: a refusal is reported without waiting for any reply.
    EXPECT_EQ(run.code, 2);
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_EQ(run.err, "kestra identify: no link to 127.0.0.1:" + port + ": connection refused\n");
}

// A sensor, a folder and the link options that reach the sensor, for one case of the fault
// table.
struct Bench {
    // Each table case below gets a fresh Bench: the sensor built from `options`, link options
    // ending in --settings, and a folder that also receives the change log and SensorsByLink.cfg
    // written beside the settings file. `dir` is declared first, so it exists before path() is
    // used in the constructor body.
    explicit Bench(bool pty, sim::Options options = {}) : sensor(std::move(options)), pty(pty)
    {
        // The same link choice as CliLink::SetUp, with the device named "tty" in the folder.
        if (pty) {
            link = {"--device", sensor.startPty(path("tty"))};
        } else {
            link = {"--tcp", "127.0.0.1:" + std::to_string(sensor.startTcp(0))};
        }
        // The device path or HOST:PORT, taken before the --settings pair is appended.
        linkName = link[1];
        WriteFileAtomic(path("ComSettings.cfg"), DefaultSettings);
        link.push_back("--settings");
        link.push_back(path("ComSettings.cfg"));
    }
    // A file name in the bench's folder.
    std::string path(const std::string &name) const
    {
        return JoinPath(dir.path().toStdString(), name);
    }
    // Appends the link options after the command's arguments, as in CliLink.
    std::vector<std::string> with(std::vector<std::string> args) const
    {
        args.insert(args.end(), link.begin(), link.end());
        return args;
    }
    // The bytes of a file in the folder, for the after-checks to compare.
    std::string file(const std::string &name) const
    {
        std::string bytes;
        ReadFileBytes(path(name), bytes);
        return bytes;
    }

    QTemporaryDir dir;
    sim::SensorSim sensor;
    // Records which link was built; the lost-link case picks its expected message by it.
    bool pty;
    std::vector<std::string> link;
    std::string linkName;
};

// The record file's header as bytes, built from a pointer and a length so that bytes of any value
// are kept. A record file that got no rows must equal exactly this.
const std::string header(RecordHeaderBytes, RecordHeaderSize);
// Compared by value in runCases. Any other string is matched against the whole of standard error.
const std::string ErrCheckedAfter = "(checked after the run)";

// An aggregate filled in declaration order, so the tables' positional braces read: args, code,
// err, out, during, requestsFirst, after. Trailing members may be left out.
struct Expect {
    std::vector<std::string> args;
    // The exit status finish() must report.
    int code;
    std::string err; // the whole of standard error; ErrCheckedAfter: left to `after`
    Out out = Out::Pipe;
    // Done while the command runs (after the sensor saw `requestsFirst` requests).
    std::function<void(Bench &, Child &)> during = {};
    // `during` starts only after the sensor has logged this many requests.
    size_t requestsFirst = 0;
    // Checked after it ended.
    std::function<void(Bench &, const CliRun &)> after = {};
};

// `tcp` and `pty` name the links the case runs on. `arrange` prepares the fresh Bench (files,
// faults, sensor data) and returns what to run and what to expect.
struct FaultCase {
    const char *name;
    bool tcp, pty;
    std::function<Expect(Bench &)> arrange;
    // runCases skips such a case unless the effective user id is 0.
    bool asRoot = false; // creates a device node
};

// Uses lstat, so a symbolic link to a FIFO does not count; the check confirms the path itself is
// still the FIFO the case made.
bool isFifo(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// runCases runs each entry on each link it names, every time on a new Bench, in table order.
const FaultCase faultCases[] = {
    {"1 save over a FIFO", true, false,
     [](Bench &b) {
         ::mkfifo(b.path("fifo").c_str(), 0600);
         // save must refuse the FIFO by its file type with exit code 4. The after-check also
         // requires that no request reached the sensor, so the refusal comes before any link
         // opens.
         return Expect{b.with({"save", b.path("fifo")}),
                       4,
                       "kestra save: cannot write parameter file " + b.path("fifo") +
                           ": it is a FIFO, not a regular file\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           // The FIFO is still there afterwards, not replaced by a regular file.
                           EXPECT_TRUE(isFifo(b.path("fifo")));
                           EXPECT_EQ(b.sensor.requestCount(), 0u);
                       }};
     }},
    {"1 save over a device node", true, false,
     [](Bench &b) {
         // A null device of its own (root only), so nothing of the machine's is at stake.
         const std::string node = b.path("null");
         // EXPECT rather than ASSERT, because ASSERT_* only works in functions returning void and
         // this lambda returns an Expect.
         EXPECT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
         return Expect{b.with({"save", node}),
                       4,
                       "kestra save: cannot write parameter file " + node +
                           ": it is a device, not a regular file\n",
                       Out::Pipe,
                       {},
                       0,
                       [node](Bench &, const CliRun &) {
                           // The node is still a character device after the run.
                           struct stat st {};
                           ASSERT_EQ(::stat(node.c_str(), &st), 0);
                           EXPECT_TRUE(S_ISCHR(st.st_mode));
                       }};
     },
     true},
    {"1 record into a FIFO", true, false,
     [](Bench &b) {
         ::mkfifo(b.path("fifo").c_str(), 0600);
         // record refuses a FIFO as its output, using the "append" wording of record files.
         return Expect{b.with({"record", "--count", "1", "--out", b.path("fifo")}),
                       4,
                       "kestra record: cannot append to record file " + b.path("fifo") +
                           ": it is a FIFO, not a regular file\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) { EXPECT_TRUE(isFifo(b.path("fifo"))); }};
     }},
    {"2 get onto a full disk", true, true,
     [](Bench &b) {
         // Standard output goes to /dev/full. A get whose output cannot be written must fail with
         // code 4, not report success.
         return Expect{b.with({"get"}), 4,
                       "kestra get: cannot write to standard output: No space left on device\n",
                       Out::DevFull};
     }},
    {"2 get --json onto a full disk", true, false,
     [](Bench &b) {
         return Expect{b.with({"get", "--json"}), 4,
                       "kestra get: cannot write to standard output: No space left on device\n",
                       Out::DevFull};
     }},
    {"2 identify with standard output closed", true, false,
     [](Bench &b) {
         // With descriptor 1 closed, the write fails with "Bad file descriptor", and identify must
         // still say so and exit 4.
         return Expect{b.with({"identify"}), 4,
                       "kestra identify: cannot write to standard output: Bad file descriptor\n",
                       Out::Closed};
     }},
    {"2 monitor --count 3 onto a full disk", true, false,
     [](Bench &b) {
         return Expect{b.with({"monitor", "--count", "3"}), 4,
                       "kestra monitor: cannot write to standard output: No space left on device\n",
                       Out::DevFull};
     }},
    {"2 monitor without a count onto a full disk", true, false,
     [](Bench &b) {
         // Without --count, monitor would run on, so the failed write must end it within the 8 s
         // runCases allows.
         return Expect{b.with({"monitor"}), 4,
                       "kestra monitor: cannot write to standard output: No space left on device\n",
                       Out::DevFull};
     }},
    {"3 triggered record, the sensor goes away after a second", true, true,
     [](Bench &b) {
         // As in the Ctrl-C test above, fixed zero words give no stream frames of the sensor's
         // own, so the rows are just the three frames sent in `during`.
         b.sensor.setFixedData(sim::Words{});
         // The loss is worded by link: a pty device vanishes, a TCP server closes the connection.
         const std::string lost =
             b.pty ? b.linkName + " vanished" : b.linkName + " closed the connection";
         return Expect{
             b.with({"record", "--triggered", "--out", b.path("t.dat")}),
             2,
             "kestra record: the link was lost: " + lost + " after 3 rows\n",
             Out::Pipe,
             [](Bench &b, Child &) {
                 // Waits for the stream request to start triggered mode.
                 const auto until = std::chrono::steady_clock::now() + 10s;
                 while (std::chrono::steady_clock::now() < until && !b.sensor.triggerActive())
                     std::this_thread::sleep_for(5ms);
                 // A short pause after the stream starts, before the frames are sent.
                 std::this_thread::sleep_for(50ms);
                 // Three frames; the message must count them as "after 3 rows".
                 for (uint16_t i = 0; i < 3; ++i) {
                     sim::Words w{};
                     w[0] = i;
                     const sim::Frame f = sim::makeFrame(sim::ReplyHeader, sim::CmdReadData, w);
                     b.sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
                 }
                 // The link stays up for a second before the sensor is stopped.
                 std::this_thread::sleep_for(1s);
                 // Stops the sensor, so the link is lost while the triggered record still runs.
                 b.sensor.stop();
             },
             3,
             [](Bench &b, const CliRun &) { EXPECT_EQ(countOf(b.file("t.dat"), "\r\n"), 4u); }};
     }},
    {"5 triggered record, every stream frame with a wrong header", true, true,
     [](Bench &b) {
         // No object passes, so the sensor sends no frame of its own: only the wrong ones.
         sim::Scene still;
         // No noise and no dips, so no object ever passes and the sensor sends no stream frame of
         // its own.
         still.noise = 0.0;
         still.dipPeriod = 0.0;
         b.sensor.setScene(still);
         return Expect{
             b.with({"record", "--triggered", "--count", "3", "--out", b.path("t.dat")}),
             3,
             "kestra record: " + b.linkName +
                 ": 5 or more stream frames in a row were malformed (no reply header 0x00AA "
                 "where a frame should begin)\n",
             Out::Pipe,
             [](Bench &b, Child &) {
                 const auto until = std::chrono::steady_clock::now() + 10s;
                 while (std::chrono::steady_clock::now() < until && !b.sensor.triggerActive())
                     std::this_thread::sleep_for(5ms);
                 // Eight frames, all with header 0x00AB. The command gives up after five in a row
                 // with code 3, and the file keeps only its header.
                 for (uint16_t i = 0; i < 8; ++i) {
                     const sim::Frame f = sim::makeFrame(0x00AB, sim::CmdReadData, sim::Words{});
                     b.sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
                 }
             },
             3,
             [](Bench &b, const CliRun &) { EXPECT_EQ(b.file("t.dat"), header); }};
     }},
    {"4 counted record, every data reply with a wrong header", true, true,
     [](Bench &b) {
         // Every data reply carries the wrong header.
         b.sensor.addFault(sim::Fault::wrongHeader().onCommand(sim::CmdReadData).always());
         return Expect{
             b.with({"record", "--count", "2", "--interval", "0", "--out", b.path("r.dat")}),
             3,
             "kestra record: " + b.linkName +
                 ": 5 data replies in a row were malformed (the last with header "
                 "0x00AB and command 5 instead of 0x00AA and 5)\n",
             Out::Pipe,
             {},
             0,
             [](Bench &b, const CliRun &) {
                 EXPECT_EQ(b.file("r.dat"), header);
                 // Worked: 2 requests for identification and parameter read, then 5 data requests
                 // whose replies were all malformed. No sixth data request follows the fifth
                 // failure.
                 EXPECT_EQ(b.sensor.requestCount(), 2u + 5u);
             }};
     }},
    {"5 monitor, data replies with a wrong header", true, true,
     [](Bench &b) {
         // The same fault for monitor: exit code 3 and nothing printed.
         b.sensor.addFault(sim::Fault::wrongHeader().onCommand(sim::CmdReadData).always());
         return Expect{b.with({"monitor", "--count", "3"}),
                       3,
                       "kestra monitor: " + b.linkName +
                           ": 5 data replies in a row were malformed (the last with header "
                           "0x00AB and command 5 instead of 0x00AA and 5)\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &, const CliRun &run) { EXPECT_EQ(run.out, ""); }};
     }},
    {"5 record, data replies with a wrong command word", true, true,
     [](Bench &b) {
         // Here the header is right and the command word is wrong, 250 instead of 5, which the
         // message shows.
         b.sensor.addFault(sim::Fault::wrongCommand().onCommand(sim::CmdReadData).always());
         return Expect{
             b.with({"record", "--count", "2", "--interval", "0", "--out", b.path("r.dat")}),
             3,
             "kestra record: " + b.linkName +
                 ": 5 data replies in a row were malformed (the last with header "
                 "0x00AA and command 250 instead of 0x00AA and 5)\n",
             Out::Pipe,
             {},
             0,
             [](Bench &b, const CliRun &) { EXPECT_EQ(b.file("r.dat"), header); }};
     }},
    {"5 monitor, a reply of 36 bytes of text", true, false,
     [](Bench &b) {
         // Every byte of each reply is 'A' (0x41), so both the header word and the command word
         // read 0x4141, which is 16705 in decimal, as the message prints them.
         b.sensor.addFault(sim::Fault::garbage('A').onCommand(sim::CmdReadData).always());
         return Expect{b.with({"monitor", "--count", "1"}),
                       3,
                       "kestra monitor: " + b.linkName +
                           ": 5 data replies in a row were malformed (the last with header "
                           "0x4141 and command 16705 instead of 0x00AA and 5)\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &, const CliRun &run) { EXPECT_EQ(run.out, ""); }};
     }},
    {"7 record after a torn last row", true, false,
     [](Bench &b) {
         // The file ends in a row with no "\r\n", as left by a run cut off mid-row.
         WriteFileAtomic(b.path("r.dat"), header + "2026-12-17\t10:00:00.000\t1\t2");
         return Expect{
             b.with({"record", "--count", "1", "--out", b.path("r.dat")}),
             0,
             "",
             Out::Pipe,
             {},
             0,
             [](Bench &b, const CliRun &) {
                 const std::string bytes = b.file("r.dat");
                 // rfind(x, 0) == 0 means "starts with": the torn row is kept and ended with
                 // "\r\n" before the new row.
                 EXPECT_EQ(bytes.rfind(header + "2026-12-17\t10:00:00.000\t1\t2\r\n", 0), 0u)
                     << bytes;
                 // Three line ends: the header, the torn row once ended, and the one new row.
                 EXPECT_EQ(countOf(bytes, "\r\n"), 3u);
             }};
     }},
    {"7 record into a text file that is no record file", true, false,
     [](Bench &b) {
         // A file not starting with the record header is refused with code 4, left untouched, and
         // refused before any request.
         WriteFileAtomic(b.path("notes.txt"), "do not touch\n");
         return Expect{b.with({"record", "--count", "1", "--out", b.path("notes.txt")}),
                       4,
                       "kestra record: cannot append to record file " + b.path("notes.txt") +
                           ": it does not begin with the record file's header (--force appends "
                           "anyway)\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           EXPECT_EQ(b.file("notes.txt"), "do not touch\n");
                           EXPECT_EQ(b.sensor.requestCount(), 0u);
                       }};
     }},
    {"7 record into a text file with --force", true, false,
     [](Bench &b) {
         // With --force the file is appended to anyway.
         WriteFileAtomic(b.path("notes.txt"), "notes");
         return Expect{b.with({"record", "--count", "1", "--force", "--out", b.path("notes.txt")}),
                       0,
                       "",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           const std::string bytes = b.file("notes.txt");
                           // "notes" gets a "\r\n" and then a single row. The two line ends also
                           // show that no header is added.
                           EXPECT_EQ(bytes.rfind("notes\r\n", 0), 0u) << bytes;
                           EXPECT_EQ(countOf(bytes, "\r\n"), 2u);
                       }};
     }},
    {"7 record onto a full disk", true, false,
     [](Bench &b) {
         // A file system of one page (root only): the first row that does not fit ends the run.
         const std::string disk = b.path("disk");
         ::mkdir(disk.c_str(), 0700);
         // Mounting needs privilege, even for root inside a container.
         if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4k") != 0) {
             // Root without mount rights (a container): said, and the case left out.
             std::fprintf(stderr, "full-disk case skipped: cannot mount a small tmpfs: %s\n",
                          std::strerror(errno));
             // The fallback runs --version, which exits 0 with nothing on standard error, so the
             // case passes without testing a full disk.
             return Expect{{"--version"}, 0, ""};
         }
         const std::string out = JoinPath(disk, "r.dat");
         // 1000 rows at interval 0 fill the 4 KiB file system long before they finish.
         return Expect{b.with({"record", "--count", "1000", "--interval", "0", "--out", out}),
                       4,
                       ErrCheckedAfter,
                       Out::Pipe,
                       {},
                       0,
                       [disk, out](Bench &, const CliRun &run) {
                           // The file is read before umount2, because after a lazy unmount the
                           // path no longer reaches the tmpfs.
                           std::string bytes;
                           ReadFileBytes(out, bytes);
                           ::umount2(disk.c_str(), MNT_DETACH);
                           EXPECT_EQ(run.err, "kestra record: cannot write a row to record file " +
                                                  out + ": No space left on device\n");
                           // The last row in the file must be whole: a row that does not fit
                           // leaves no partial bytes.
                           EXPECT_TRUE(bytes.ends_with("\r\n")) << "a torn last row";
                           // More than 50 rows fit before the write fails.
                           EXPECT_GT(countOf(bytes, "\r\n"), 50u);
                       }};
     },
     true},
    {"8 a second kestra on the same device through a symbolic link", false, true,
     [](Bench &b) {
         ::symlink(b.linkName.c_str(), b.path("other-name").c_str());
         // A shared_ptr around the unique_ptr, because `after` is kept in a std::function, which
         // needs a copyable callable, and it has to stop this first child after the run.
         auto first = std::make_shared<std::unique_ptr<Child>>();
         const std::string target = b.linkName;
         // The first holds the device while the one under test starts.
         *first = std::make_unique<Child>(b.with({"monitor"}));
         // Once the first monitor has sent three requests it has the device open, and the command
         // under test then finds it busy.
         b.sensor.waitForRequests(3, 10s);
         const pid_t holder = (*first)->pid();
         // Built without b.with, so that --device names the symbolic link instead of the device.
         std::vector<std::string> args = {"get", "--device", b.path("other-name"), "--settings",
                                          b.path("ComSettings.cfg")};
         // The message must name the resolved device, so the command has to see through the
         // symbolic link to find the holder. realpath allocates its result with malloc, hence the
         // free.
         char *real = ::realpath(b.linkName.c_str(), nullptr);
         const std::string device = real ? real : "";
         std::free(real);
         return Expect{args,
                       2,
                       "kestra get: no link to " + device + ": port busy: used by process " +
                           std::to_string(holder) + "\n",
                       Out::Pipe,
                       {},
                       0,
                       [first](Bench &, const CliRun &) {
                           (*first)->interrupt();
                           // The monitor ends normally on SIGINT, with code 0.
                           const CliRun run = (*first)->finish(10s);
                           EXPECT_EQ(run.code, 0) << run.err;
                       }};
     }},
    {"9 a settings file that is missing", true, false,
     [](Bench &b) {
         // No link options: a missing --settings file is refused before any link matters.
         return Expect{{"get", "--settings", b.path("missing.cfg")},
                       4,
                       "kestra get: cannot read settings file " + b.path("missing.cfg") +
                           ": No such file or directory\n"};
     }},
    {"9 a settings file that is a folder", true, false,
     [](Bench &b) {
         // The folder itself is named as the settings file.
         return Expect{{"get", "--settings", b.dir.path().toStdString()},
                       4,
                       "kestra get: cannot read settings file " + b.dir.path().toStdString() +
                           ": it is a folder\n"};
     }},
};

// Every case of a table, on each link it names; none may take longer than its limit.
template <size_t N> void runCases(const FaultCase (&cases)[N])
{
    // The template parameter N takes each table's size, so every table is passed whole.
    for (const FaultCase &c : cases) {
        for (const bool pty : {false, true}) {
            // Skips a link the case does not name, and a root-only case when the effective user id
            // is not 0.
            if ((pty ? !c.pty : !c.tcp) || (c.asRoot && ::geteuid() != 0))
                continue;
            // Every failure message then names the case and the link.
            SCOPED_TRACE(std::string(c.name) + (pty ? " (pty)" : " (tcp)"));
            Bench bench(pty);
            // arrange runs before the child starts, so files and faults are in place first.
            const Expect e = c.arrange(bench);
            Child child(e.args, e.out);
            if (e.during) {
                // `during` starts after the sensor has seen requestsFirst requests; the wait gives
                // up after 10 s.
                bench.sensor.waitForRequests(e.requestsFirst, 10s);
                e.during(bench, child);
            }
            // The 15 s limit kills a command that hangs; its code then reads -9 and fails the
            // comparison.
            const CliRun run = child.finish(15s);
            EXPECT_EQ(run.code, e.code);
            // Only a real expected text is compared here; ErrCheckedAfter leaves standard error to
            // `after`.
            if (e.err != ErrCheckedAfter) {
                EXPECT_EQ(run.err, e.err);
            }
            // Every run ends in under 8 s, failures included.
            EXPECT_LT(run.seconds, 8.0);
            // Runs last, while the Bench (sensor and files) still exists.
            if (e.after)
                e.after(bench, run);
        }
    }
}

TEST(CliFaults, EveryFailureIsToldByItsCodeAndOneLine)
{
    runCases(faultCases);
}

// A record run cut short by `signal` after a few rows.
Expect cutShort(Bench &b, int signal)
{
    // 1000 rows at 0.02 s would take about 20 s, so a signal sent 300 ms after the fifth request
    // always lands in the middle of the run. The exit codes are 128 plus the signal number: 143
    // for SIGTERM (15), 130 for SIGINT (2).
    return Expect{
        b.with({"record", "--count", "1000", "--interval", "0.02", "--out", b.path("r.dat")}),
        signal == SIGTERM ? 143 : 130,
        ErrCheckedAfter,
        Out::Pipe,
        [signal](Bench &, Child &child) {
            // Lets a few rows be written first, so the "more than 2 rows" check has something to
            // count.
            std::this_thread::sleep_for(300ms);
            child.signal(signal);
        },
        5,
        [signal](Bench &b, const CliRun &run) {
            const std::string bytes = b.file("r.dat");
            // The header's one line end is not a row.
            const size_t rows = countOf(bytes, "\r\n") - 1;
            EXPECT_GT(rows, 2u);
            // The last byte is a newline: no torn row is left behind.
            EXPECT_EQ(bytes.back(), '\n');
            // The message gives the rows actually written, e.g. "after 12 of 1000 rows".
            EXPECT_EQ(run.err, std::string("kestra record: stopped by ") +
                                   (signal == SIGTERM ? "SIGTERM" : "SIGINT") + " after " +
                                   std::to_string(rows) + " of 1000 rows\n");
        }};
}

// {"time": "2026-12-17T14:03:05.123+01:00", "raw": 1800, "ref": 2000, "temp": 311, "out": 1}
bool isSampleJson(const std::string &line)
{
    // A line passes only if it is exactly `start`, a timestamp of the shape `form`, then `end`. In
    // `form`, 'd' stands for a digit, '+' for either sign of the offset, and every other character
    // stands for itself.
    const std::string start = "{\"time\": \"";
    const std::string end = "\", \"raw\": 1800, \"ref\": 2000, \"temp\": 311, \"out\": 1}";
    const std::string form = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    // The length is checked first, so the substr and the indexing below stay inside the line.
    if (line.size() != start.size() + form.size() + end.size() || line.rfind(start, 0) != 0 ||
        line.substr(start.size() + form.size()) != end)
        return false;
    for (size_t i = 0; i < form.size(); ++i) {
        const char c = line[start.size() + i];
        const bool ok = form[i] == 'd'   ? c >= '0' && c <= '9'
                        : form[i] == '+' ? c == '+' || c == '-'
                                         : c == form[i];
        if (!ok)
            return false;
    }
    return true;
}

// The tail that every message about an unconfirmed EEPROM save must end with; the cases search for
// it or add it to the expected text.
const std::string SaveUnknown =
    "; the parameters are in RAM, and whether the sensor saved them to its EEPROM is not known "
    "(power it off and on, then 'kestra get' shows what the EEPROM holds)";

// The change log in the bench's folder, beside its settings file, parsed into entries.
std::vector<ChangeLogEntry> logOf(const Bench &b)
{
    return ReadChangeLog(b.path(ChangeLogFileName));
}

// A send --eeprom whose write the sensor has taken (four requests: identification, read, write
// and save) when `stop` strikes.
Expect sendCutBy(Bench &b, std::function<void(Child &)> stop, int code, std::string err)
{
    // POWER=700 sets word 0, which the after-checks read as ram()[0] and eeprom()[0]. By default
    // `stop` strikes 50 ms after the fourth request, the save.
    return Expect{b.with({"send", "--set", "POWER=700", "--eeprom"}),
                  code,
                  std::move(err),
                  Out::Pipe,
                  [stop](Bench &, Child &child) {
                      std::this_thread::sleep_for(50ms);
                      stop(child);
                  },
                  4};
}

const FaultCase edgeCases[] = {
    {"--timeout bounds a silent sensor", true, true,
     [](Bench &b) {
         // A sensor that never answers, so only --timeout can end the run early.
         b.sensor.addFault(sim::Fault::silent().always());
         // --timeout 1 ends the run well within the 5.0 s or 3.0 s reply wait, with code 2.
         return Expect{b.with({"get", "--timeout", "1"}),
                       2,
                       "kestra get: no result within 1 s: waiting for the answer from " +
                           b.linkName + " to the identification request\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &, const CliRun &run) { EXPECT_LT(run.seconds, 2.0); }};
     }},
    {"--timeout between the RAM write and the EEPROM save says which half happened", true, false,
     [](Bench &b) {
         // The save is never answered, while the write's echo comes normally.
         b.sensor.addFault(sim::Fault::silent().onCommand(sim::CmdSaveEeprom).always());
         // Fourteen values given; the last two words are 0 by aggregate initialization.
         const uint16_t words[16] = {500, 0, 1800, 2200, 1, 0, 10, 0, 0, 1000, 1000, 2000, 300, 50};
         WriteFileAtomic(b.path("p.ini"), FormatParamFile(words));
         // The write has left: the time-out ends the wait, and the line is written first.
         return Expect{b.with({"send", b.path("p.ini"), "--eeprom", "--timeout", "1"}),
                       2,
                       "kestra send: no result within 1 s: waiting for the answer from " +
                           b.linkName + " to the EEPROM save" + SaveUnknown + "\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           // The change log holds one entry, "RAM only": the write was confirmed
                           // and the save was not.
                           const std::vector<ChangeLogEntry> log = logOf(b);
                           ASSERT_EQ(log.size(), 1u);
                           EXPECT_EQ(log[0].echo, "RAM only");
                       }};
     }},
    {"--timeout ends a triggered run with its rows", true, false,
     [](Bench &b) {
         // Fixed zero words: no stream frames ever come, so the time-out ends a run that has no
         // rows.
         b.sensor.setFixedData(sim::Words{});
         return Expect{
             b.with({"record", "--triggered", "--timeout", "1", "--out", b.path("t.dat")}),
             2,
             "kestra record: no end within the time-out: waiting for frames from " + b.linkName +
                 " after 0 rows\n",
             Out::Pipe,
             {},
             0,
             [](Bench &b, const CliRun &run) {
                 // Ends shortly after the 1 s time-out, with the header as the only content of the
                 // file.
                 EXPECT_LT(run.seconds, 2.5);
                 EXPECT_EQ(b.file("t.dat"), header);
             }};
     }},
    {"SIGTERM cuts a counted run short", true, true, [](Bench &b) { return cutShort(b, SIGTERM); }},
    {"SIGINT cuts a counted run short", true, false, [](Bench &b) { return cutShort(b, SIGINT); }},
    {"SIGINT during an EEPROM send lets the pair finish", true, true,
     [](Bench &b) {
         // The write's echo comes 500 ms late. SIGINT strikes 100 ms after the third request, the
         // write, while that echo is awaited. The command still finishes the write and the save
         // before ending with 130.
         b.sensor.addFault(sim::Fault::delay(500ms).onCommand(sim::CmdWriteParams));
         return Expect{b.with({"send", "--set", "POWER=700", "--eeprom"}),
                       130,
                       "kestra send: stopped by SIGINT after the RAM write and EEPROM save "
                       "completed\n",
                       Out::Pipe,
                       [](Bench &, Child &child) {
                           std::this_thread::sleep_for(100ms);
                           child.interrupt();
                       },
                       3,
                       [](Bench &b, const CliRun &) {
                           // Both RAM and EEPROM hold the new word 0 afterwards.
                           EXPECT_EQ(b.sensor.ram()[0], 700);
                           EXPECT_EQ(b.sensor.eeprom()[0], 700);
                       }};
     }},
    {"a server that closes the connection is told at once", true, false,
     [](Bench &b) {
         // The server closes the connection on the parameter read; this must be reported in under
         // 1.5 s, not after the reply wait.
         b.sensor.addFault(sim::Fault::closeConnection().onCommand(sim::CmdReadParams));
         return Expect{b.with({"get"}),
                       2,
                       "kestra get: " + b.linkName +
                           " closed the connection before the answer to the parameter read\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &, const CliRun &run) { EXPECT_LT(run.seconds, 1.5); }};
     }},
    {"8 bytes after a reply", true, true,
     [](Bench &b) {
         // Worked: 8 extra bytes after a 36-byte reply give the 44 bytes the message names, and
         // exit code 3.
         b.sensor.addFault(sim::Fault::extraBytes(8).onCommand(sim::CmdReadParams));
         return Expect{b.with({"get"}), 3,
                       "kestra get: " + b.linkName +
                           " answered the parameter read with 44 bytes instead of 36\n"};
     }},
    {"a file that is no serial device", false, true,
     [](Bench &b) {
         // An empty regular file named as --device must be rejected as no serial device.
         WriteFileAtomic(b.path("plain"), "");
         return Expect{
             {"get", "--device", b.path("plain"), "--settings", b.path("ComSettings.cfg")},
             2,
             "kestra get: no link to " + b.path("plain") + ": not a serial device\n"};
     }},
    {"a failed connect leaves no record file", true, false,
     [](Bench &b) {
         // Stopped before the run, so the connection is refused.
         b.sensor.stop();
         // The record file must not exist afterwards, even though the command checks its output
         // file before connecting.
         return Expect{b.with({"record", "--count", "1", "--out", b.path("r.dat")}),
                       2,
                       "kestra record: no link to " + b.linkName + ": connection refused\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) { EXPECT_FALSE(FileExists(b.path("r.dat"))); }};
     }},
    // The file is tried before the link: a window using the sensor keeps it (a TCP sensor
    // serves one client, and the pty's device is not even locked).
    {"a record file that cannot be created is said before any connection", true, true,
     [](Bench &b) {
         // The folder does not exist. The failure is reported with no request sent, and the folder
         // is not created.
         const std::string out = b.path("no-such-folder/r.dat");
         return Expect{b.with({"record", "--count", "1", "--out", out}),
                       4,
                       "kestra record: cannot write record file " + out +
                           ": No such file or directory\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           EXPECT_EQ(b.sensor.requestCount(), 0u);
                           EXPECT_FALSE(FileExists(b.path("no-such-folder")));
                       }};
     }},
    {"a binary parameter file is quoted on one line", true, false,
     [](Bench &b) {
         // Control bytes in the first line. The message must quote them as \x escapes on a single
         // line, with no raw escape byte reaching the terminal.
         WriteFileAtomic(b.path("p.ini"), std::string("\x01\x1B[2J\n\r\n", 7));
         return Expect{b.with({"send", b.path("p.ini")}),
                       4,
                       "kestra send: cannot read parameter file " + b.path("p.ini") +
                           ": not a number in line 1: \"\\x01\\x1B[2J\"\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &, const CliRun &run) {
                           // The message is a single line, and no 0x1B byte is left in it.
                           EXPECT_EQ(countOf(run.err, "\n"), 1u);
                           EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
                       }};
     }},
    {"monitor --json prints JSON lines", true, false,
     [](Bench &b) {
         // The same fixed sample as the monitor test, for the JSON form.
         sim::Words data{};
         data[0] = 1800;
         data[1] = 1;
         data[2] = 2000;
         data[15] = 311;
         b.sensor.setFixedData(data);
         return Expect{b.with({"monitor", "--json", "--count", "2"}),
                       0,
                       "",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &, const CliRun &run) {
                           // Exactly two lines, each checked against the full sample shape.
                           ASSERT_EQ(countOf(run.out, "\n"), 2u) << run.out;
                           for (size_t i = 0; i < 2; ++i)
                               EXPECT_TRUE(isSampleJson(lineOf(run.out, i))) << run.out;
                       }};
     }},
};

TEST(CliEdges, EveryRunIsBoundedAndToldInPlainWords)
{
    runCases(edgeCases);
}

// A settings file named on purpose that holds `bytes`: refused before any link opens.
Expect namedSettings(Bench &b, const std::string &bytes, const std::string &why)
{
    // The named file holds `bytes`, and the refusal must give `why` followed by the fixed suffix,
    // with code 4.
    WriteFileAtomic(b.path("named.cfg"), bytes);
    return Expect{{"get", "--settings", b.path("named.cfg")},
                  4,
                  "kestra get: cannot use settings file " + b.path("named.cfg") + ": " + why +
                      ", not the five lines of a settings file\n"};
}

// A value of 3000 bytes in `args`: the one line quotes its first 40 bytes and its length.
Expect overlong(Bench &b, std::vector<std::string> args, int code)
{
    // Only a --settings option is added. The overlong value itself names the link, or is refused
    // before any link opens.
    args.push_back("--settings");
    args.push_back(b.path("ComSettings.cfg"));
    return Expect{args, code, ErrCheckedAfter, Out::Pipe, {}, 0, [](Bench &, const CliRun &run) {
                      // The message stays under 240 bytes. The quote is the first 40 bytes, then
                      // `..."` and the length in parentheses. Every overlong value here is 3000 to
                      // 3010 bytes long ("/dev/" plus 3000 is 3005), so "(30" matches each of
                      // them.
                      EXPECT_LT(run.err.size(), 240u) << run.err.substr(0, 240);
                      EXPECT_NE(run.err.find("A...\" (30"), std::string::npos)
                          << run.err.substr(0, 240);
                      // A single line, however long the value.
                      EXPECT_EQ(countOf(run.err, "\n"), 1u);
                  }};
}

// A folder on a read-only file system of its own (root only); unmounted by the case.
std::string readOnlyFolder(Bench &b)
{
    // A tmpfs mounted there and remounted read-only. The case that uses it must unmount it in
    // `after`.
    const std::string ro = b.path("ro");
    ::mkdir(ro.c_str(), 0755);
    // EXPECT rather than ASSERT, because this function returns a string.
    EXPECT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k"), 0);
    EXPECT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    return ro;
}

// A test station's trust: no write to the wrong sensor or file, none the change log misses.
const FaultCase trustCases[] = {
    {"1 an empty --device is a usage mistake, not the settings file's link", true, false,
     [](Bench &b) {
         // The settings file names the sensor: an unset $PORT must not reach it.
         const std::string port = b.linkName.substr(b.linkName.rfind(':') + 1);
         // The settings file names this very sensor over TCP. An empty --device must be refused as
         // a usage mistake (code 1) and never fall back to that link, as the zero request count
         // confirms.
         WriteFileAtomic(b.path("ComSettings.cfg"), "1\r\n1\r\n1\r\n127.0.0.1\r\n" + port + "\r\n");
         return Expect{{"send", "--set", "POWER=700", "--device", "", "--settings",
                        b.path("ComSettings.cfg")},
                       1,
                       "kestra: --device takes no empty value (see 'kestra --help')\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) { EXPECT_EQ(b.sensor.requestCount(), 0u); }};
     }},
    {"1 an empty --settings is a usage mistake", true, false,
     [](Bench &) {
         return Expect{{"get", "--settings", ""},
                       1,
                       "kestra: --settings takes no empty value (see 'kestra --help')\n"};
     }},
    {"1 send with an empty FILE sends nothing", true, false,
     [](Bench &b) {
         // An empty FILE argument: code 1, no request sent, and no change-log entry.
         return Expect{b.with({"send", "", "--eeprom"}),
                       1,
                       "kestra: send takes no empty argument (see 'kestra --help')\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           EXPECT_EQ(b.sensor.requestCount(), 0u);
                           EXPECT_TRUE(logOf(b).empty());
                       }};
     }},
    {"1 record --out with an empty name writes no file beside the program", true, false,
     [](Bench &b) {
         return Expect{b.with({"record", "--count", "1", "--out", ""}), 1,
                       "kestra: --out takes no empty value (see 'kestra --help')\n"};
     }},
    {"1 save with an empty FILE", true, false,
     [](Bench &b) {
         return Expect{b.with({"save", ""}), 1,
                       "kestra: save takes no empty argument (see 'kestra --help')\n"};
     }},
    {"2 send reads the file named by its bytes, not a look-alike", true, false,
     [](Bench &b) {
         // The toolkit would turn 0xFF into U+FFFD and read the other file.
         const uint16_t meant[16] = {701, 0, 1800, 2200, 1, 0, 10, 0, 0, 1000, 1000, 2000, 300, 50};
         // The two files differ in word 0 (701 against 999), so the sensor's RAM shows which one
         // was read.
         const uint16_t other[16] = {999, 0, 1800, 2200, 1, 0, 10, 0, 0, 1000, 1000, 2000, 300, 50};
         WriteFileAtomic(b.path("p\xFF.ini"), FormatParamFile(meant));
         WriteFileAtomic(b.path("p\xEF\xBF\xBD.ini"), FormatParamFile(other));
         return Expect{b.with({"send", b.path("p\xFF.ini")}),
                       0,
                       "",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) { EXPECT_EQ(b.sensor.ram()[0], 701); }};
     }},
    {"2 save and record write the files named by their bytes", true, false,
     [](Bench &b) {
         return Expect{b.with({"save", b.path("s\xFF.ini")}),
                       0,
                       "",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           // The files exist under the exact byte names given, and the look-alike
                           // names do not exist.
                           EXPECT_TRUE(FileExists(b.path("s\xFF.ini")));
                           EXPECT_FALSE(FileExists(b.path("s\xEF\xBF\xBD.ini")));
                           const CliRun rec = kestra(b.with({"record", "--count", "2", "--interval",
                                                             "0", "--out", b.path("r\xFF.dat")}));
                           EXPECT_EQ(rec.code, 0) << rec.err;
                           // Three line ends: the header and the two rows.
                           EXPECT_EQ(countOf(b.file("r\xFF.dat"), "\r\n"), 3u);
                           EXPECT_FALSE(FileExists(b.path("r\xEF\xBF\xBD.dat")));
                       }};
     }},
    {"4 SIGHUP during send --eeprom: the pair finishes and its line is written", true, true,
     [](Bench &b) {
         // The write's echo is 500 ms late, so the SIGHUP arrives while it is awaited.
         b.sensor.addFault(sim::Fault::delay(500ms).onCommand(sim::CmdWriteParams));
         Expect e = sendCutBy(
             b, [](Child &c) { c.signal(SIGHUP); }, 129,
             "kestra send: stopped by SIGHUP after the RAM write and EEPROM save completed\n");
         // The signal comes after the third request, the write, not the fourth. The exit code 129
         // is 128 plus SIGHUP (1).
         e.requestsFirst = 3;
         // The pair finished, the EEPROM holds 700, and the single change-log entry says
         // "confirmed" with target EEPROM.
         e.after = [](Bench &b, const CliRun &) {
             EXPECT_EQ(b.sensor.eeprom()[0], 700);
             const std::vector<ChangeLogEntry> log = logOf(b);
             ASSERT_EQ(log.size(), 1u);
             EXPECT_EQ(log[0].echo, "confirmed");
             EXPECT_EQ(log[0].target, "EEPROM");
         };
         return e;
     }},
    {"4 one stop ends the wait for a save's echo that does not come", true, true,
     [](Bench &b) {
         // The save is never answered, so only the SIGTERM can end the wait.
         b.sensor.addFault(sim::Fault::silent().onCommand(sim::CmdSaveEeprom).always());
         Expect e = sendCutBy(
             b, [](Child &c) { c.signal(SIGTERM); }, 143,
             "kestra send: stopped by SIGTERM while waiting for the answer from " + b.linkName +
                 " to the EEPROM save" + SaveUnknown + "\n");
         e.after = [](Bench &b, const CliRun &run) {
             // Ends well within the reply wait, showing that a single stop ends the wait for the
             // save's echo.
             EXPECT_LT(run.seconds, 2.5) << "the stop did not end the wait";
             const std::vector<ChangeLogEntry> log = logOf(b);
             ASSERT_EQ(log.size(), 1u);
             EXPECT_EQ(log[0].echo, "RAM only");
         };
         return e;
     }},
    {"4 SIGQUIT ends a send as SIGTERM does, after the line", true, false,
     [](Bench &b) {
         // SIGQUIT during the delayed write echo; the exit code is 128 plus its number, and the
         // pair still completes.
         b.sensor.addFault(sim::Fault::delay(400ms).onCommand(sim::CmdWriteParams));
         Expect e{b.with({"send", "--set", "POWER=700", "--eeprom"}),
                  128 + SIGQUIT,
                  "kestra send: stopped by SIGQUIT after the RAM write and EEPROM save "
                  "completed\n",
                  Out::Pipe,
                  [](Bench &, Child &c) {
                      std::this_thread::sleep_for(50ms);
                      c.signal(SIGQUIT);
                  },
                  3};
         e.after = [](Bench &b, const CliRun &) {
             EXPECT_EQ(b.sensor.eeprom()[0], 700);
             const std::vector<ChangeLogEntry> log = logOf(b);
             ASSERT_EQ(log.size(), 1u);
             EXPECT_EQ(log[0].echo, "confirmed");
         };
         return e;
     }},
    {"4 SIGPIPE ends nothing: the send finishes and its line is written", true, false,
     [](Bench &b) {
         // SIGPIPE in the middle of a plain send: the send still finishes with code 0 and one
         // change-log entry.
         b.sensor.addFault(sim::Fault::delay(400ms).onCommand(sim::CmdWriteParams));
         Expect e{b.with({"send", "--set", "POWER=700"}),
                  0,
                  "",
                  Out::Pipe,
                  [](Bench &, Child &c) {
                      std::this_thread::sleep_for(50ms);
                      c.signal(SIGPIPE);
                  },
                  3};
         e.after = [](Bench &b, const CliRun &) { EXPECT_EQ(logOf(b).size(), 1u); };
         return e;
     }},
    {"4 a second SIGINT ends the wait for the save's echo, not the line", true, true,
     [](Bench &b) {
         // The save is never answered, so the first SIGINT cannot end a normal wait for the pair.
         b.sensor.addFault(sim::Fault::silent().onCommand(sim::CmdSaveEeprom).always());
         Expect e = sendCutBy(
             b,
             [](Child &c) {
                 // The first SIGINT lets the pair go on; the second, 20 ms later, ends the wait
                 // for the save's echo.
                 c.interrupt();
                 std::this_thread::sleep_for(20ms);
                 c.interrupt();
             },
             130,
             "kestra send: stopped by SIGINT while waiting for the answer from " + b.linkName +
                 " to the EEPROM save" + SaveUnknown + "\n");
         e.after = [](Bench &b, const CliRun &run) {
             EXPECT_LT(run.seconds, 3.0) << "the second stop did not end the wait";
             const std::vector<ChangeLogEntry> log = logOf(b);
             ASSERT_EQ(log.size(), 1u);
             EXPECT_EQ(log[0].echo, "RAM only");
             // The entry is still written, with the new word 0 in `after` and the echo as "RAM
             // only".
             EXPECT_EQ(log[0].after[0], 700);
         };
         return e;
     }},
    {"4 SIGTERM then SIGINT while the RAM write's echo is awaited", true, false,
     [](Bench &b) {
         // The write's echo never comes, so SIGTERM then SIGINT land while it is awaited.
         b.sensor.addFault(sim::Fault::silent().onCommand(sim::CmdWriteParams).always());
         // The first signal, SIGTERM, decides both the exit code (143) and the wording, and the
         // message warns that the write was already sent.
         Expect e{b.with({"send", "--set", "POWER=700"}),
                  143,
                  "kestra send: stopped by SIGTERM while waiting for the answer from " +
                      b.linkName +
                      " to the parameter write; the write was sent, so the sensor may hold the "
                      "new parameters\n",
                  Out::Pipe,
                  [](Bench &, Child &c) {
                      std::this_thread::sleep_for(50ms);
                      c.signal(SIGTERM);
                      std::this_thread::sleep_for(20ms);
                      c.interrupt();
                  },
                  3};
         e.after = [](Bench &b, const CliRun &) {
             const std::vector<ChangeLogEntry> log = logOf(b);
             ASSERT_EQ(log.size(), 1u);
             // Logged as "unconfirmed": the write left, but no echo came back.
             EXPECT_EQ(log[0].echo, "unconfirmed");
         };
         return e;
     }},
    {"7 an EEPROM save's echo after the reply wait claims no failed save", true, true,
     [](Bench &b) {
         // The save's echo comes 3.2 s late, after the reply wait. The run ends with code 2, yet
         // the sensor does save.
         b.sensor.addFault(sim::Fault::delay(3200ms).onCommand(sim::CmdSaveEeprom));
         return Expect{b.with({"send", "--set", "POWER=700", "--eeprom"}),
                       2,
                       ErrCheckedAfter,
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &run) {
                           // The EEPROM does hold 700, so the message must not claim the save
                           // failed; it must say the outcome is not known.
                           EXPECT_EQ(b.sensor.eeprom()[0], 700);
                           EXPECT_EQ(run.err.find("not saved"), std::string::npos) << run.err;
                           EXPECT_NE(run.err.find(SaveUnknown + "\n"), std::string::npos)
                               << run.err;
                           const std::vector<ChangeLogEntry> log = logOf(b);
                           ASSERT_EQ(log.size(), 1u);
                           EXPECT_EQ(log[0].echo, "RAM only");
                       }};
     }},
    {"4 a save echo read just after the time-out is a confirmed save", true, true,
     [](Bench &b) {
         // The time-out strikes while the save's echo is on its way: read, it counts.
         b.sensor.addFault(sim::Fault::delay(200ms).onCommand(sim::CmdWriteParams));
         // The write echo is 200 ms late and the save echo 400 ms, against a 0.6 s time-out.
         b.sensor.addFault(sim::Fault::delay(400ms).onCommand(sim::CmdSaveEeprom));
         return Expect{b.with({"send", "--set", "POWER=700", "--eeprom", "--timeout", "0.6"}),
                       2,
                       ErrCheckedAfter,
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &run) {
                           // The echo read at the time-out counts: no "not known" in the message,
                           // and the log says confirmed.
                           EXPECT_EQ(run.err.find("not known"), std::string::npos) << run.err;
                           EXPECT_NE(run.err.find("the write and the EEPROM save were confirmed"),
                                     std::string::npos)
                               << run.err;
                           const std::vector<ChangeLogEntry> log = logOf(b);
                           ASSERT_EQ(log.size(), 1u);
                           EXPECT_EQ(log[0].echo, "confirmed");
                       }};
     }},
    {"4 the time-out ends the wait after a confirmed save, with code 2", true, true,
     [](Bench &b) {
         b.sensor.addFault(sim::Fault::delay(200ms).onCommand(sim::CmdWriteParams));
         // The write and save echoes come in time, and the time-out strikes during the wait after
         // the save. That gives code 2, but a message and log entry that say confirmed.
         return Expect{b.with({"send", "--set", "POWER=700", "--eeprom", "--timeout", "0.6"}),
                       2,
                       "kestra send: no result within 0.6 s: waiting for " + b.linkName +
                           " to write its EEPROM after the save; the write and the EEPROM save "
                           "were confirmed: the sensor holds the new parameters in RAM and EEPROM "
                           "(logged as confirmed)\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           const std::vector<ChangeLogEntry> log = logOf(b);
                           ASSERT_EQ(log.size(), 1u);
                           EXPECT_EQ(log[0].echo, "confirmed");
                       }};
     }},
    {"7 a doubled save echo: the message says what the log says", true, true,
     [](Bench &b) {
         // Exit code 3 for the doubled answer, though the message must still say what the log
         // says.
         Expect e{b.with({"send", "--set", "POWER=700", "--eeprom"}),
                  3,
                  "kestra send: " + b.linkName +
                      " answered the EEPROM save with 72 bytes instead of 36; the echoes of the "
                      "write and the EEPROM save came whole and right first, so the sensor holds "
                      "the new parameters in RAM and EEPROM (logged as confirmed)\n",
                  Out::Pipe,
                  [](Bench &b, Child &) {
                      // 100 ms after the fourth request a second save echo is sent, so the save's
                      // answer arrives as 72 bytes, twice 36.
                      std::this_thread::sleep_for(100ms);
                      const sim::Frame f = sim::makeFrame(sim::ReplyHeader, sim::CmdSaveEeprom);
                      b.sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
                  },
                  4};
         e.after = [](Bench &b, const CliRun &) {
             const std::vector<ChangeLogEntry> log = logOf(b);
             ASSERT_EQ(log.size(), 1u);
             EXPECT_EQ(log[0].echo, "confirmed");
         };
         return e;
     }},
    {"5 a log that is a link to /dev/full stops the send before the sensor changes", true, false,
     [](Bench &b) {
         ::symlink("/dev/full", b.path(ChangeLogFileName).c_str());
         // A change log that is a symbolic link is refused before the sensor changes: code 4 and
         // no request.
         return Expect{b.with({"send", "--set", "POWER=700", "--eeprom"}),
                       4,
                       "kestra send: cannot append to the change log " + b.path(ChangeLogFileName) +
                           ": it is a symbolic link (a log is never written through one); "
                           "nothing was sent (mend that, or give --no-log to send without a "
                           "log)\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) { EXPECT_EQ(b.sensor.requestCount(), 0u); }};
     }},
    {"3 no file beside the settings file is written through a symbolic link", true, false,
     [](Bench &b) {
         // Two files that no write may reach through the symbolic links made below.
         WriteFileAtomic(b.path("victim1"), "keep 1\n");
         WriteFileAtomic(b.path("victim2"), "keep 2\n");
         ::symlink(b.path("victim1").c_str(), b.path("SensorsByLink.cfg").c_str());
         ::symlink(b.path("victim2").c_str(), b.path(ChangeLogFileName).c_str());
         // The change-log link alone makes send refuse, before any request.
         return Expect{b.with({"send", "--set", "POWER=700"}),
                       4,
                       "kestra send: cannot append to the change log " + b.path(ChangeLogFileName) +
                           ": it is a symbolic link (a log is never written through one); "
                           "nothing was sent (mend that, or give --no-log to send without a "
                           "log)\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) {
                           EXPECT_EQ(b.sensor.requestCount(), 0u);
                           // identify writes the side file only: refused, said, and no failure
                           const CliRun id = kestra(b.with({"identify"}));
                           // identify writes only SensorsByLink.cfg. That file is refused with a
                           // warning on standard error, but the exit code stays 0.
                           EXPECT_EQ(id.code, 0);
                           EXPECT_EQ(id.err, "kestra identify: warning: the file " +
                                                 b.path("SensorsByLink.cfg") +
                                                 " was not written: it is a symbolic link\n");
                           EXPECT_EQ(b.file("victim1"), "keep 1\n");
                           EXPECT_EQ(b.file("victim2"), "keep 2\n");
                           // Neither target file was written, and the side file is still a
                           // symbolic link.
                           EXPECT_TRUE(IsSymbolicLink(b.path("SensorsByLink.cfg")));
                       }};
     }},
    {"1 a stop or time-out while another program holds the log's lock sends nothing", true, false,
     [](Bench &b) {
         // The lock of another program's send, held until the case ends.
         const int held =
             ::open(b.path(ChangeLogFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
         // An exclusive flock on the change log. `held` stays open until the after-check, because
         // closing it releases the lock.
         EXPECT_EQ(::flock(held, LOCK_EX), 0);
         // --timeout 1 ends the wait for the lock with code 2, and nothing is sent.
         Expect e{b.with({"send", "--set", "POWER=700", "--eeprom", "--timeout", "1"}), 2,
                  "kestra send: no result within 1 s: waiting for the lock of the change log " +
                      b.path(ChangeLogFileName) +
                      ", which another program holds; nothing was sent\n"};
         e.after = [held](Bench &b, const CliRun &run) {
             EXPECT_LT(run.seconds, 3.0);
             // A second send without --timeout waits for the lock until it is stopped.
             Child stopped(b.with({"send", "--set", "POWER=701"}));
             // Four requests across both runs: each identified and read while the lock was held.
             b.sensor.waitForRequests(4, 10s); // two identifications and reads
             std::this_thread::sleep_for(300ms);
             // SIGTERM during the lock wait gives code 143 and "nothing was sent".
             stopped.signal(SIGTERM);
             const CliRun cut = stopped.finish(10s);
             EXPECT_EQ(cut.code, 143);
             EXPECT_EQ(cut.err, "kestra send: stopped by SIGTERM; nothing was sent\n");
             ::close(held);
             // After the lock is released, a short wait lets any late write become visible before
             // the request log is checked.
             std::this_thread::sleep_for(300ms);
             // No parameter write reached the sensor in either run.
             for (const uint16_t command : commandsOf(b.sensor))
                 EXPECT_NE(command, sim::CmdWriteParams);
             EXPECT_TRUE(logOf(b).empty());
         };
         return e;
     }},
    {"5 a log that is a folder stops the send too", true, false,
     [](Bench &b) {
         ::mkdir(b.path(ChangeLogFileName).c_str(), 0755);
         // A folder in place of the change log is refused the same way.
         return Expect{b.with({"send", "--set", "POWER=700"}),
                       4,
                       "kestra send: cannot append to the change log " + b.path(ChangeLogFileName) +
                           ": it is a folder, not a regular file; nothing was sent (mend that, or "
                           "give --no-log to send without a log)\n",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) { EXPECT_EQ(b.sensor.requestCount(), 0u); }};
     }},
    {"6 a read-only settings folder: the real cause, and nothing sent", true, false,
     [](Bench &b) {
         // The settings file is written while the tmpfs is still writable, then the mount is made
         // read-only, so the change log beside it cannot be created.
         const std::string ro = b.path("ro");
         ::mkdir(ro.c_str(), 0755);
         EXPECT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k"), 0);
         WriteFileAtomic(JoinPath(ro, "ComSettings.cfg"), DefaultSettings);
         EXPECT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
         // The link options are taken from b.link[0] and b.link[1] directly, because b.with would
         // add the bench's own settings file.
         return Expect{{"send", "--set", "POWER=700", b.link[0], b.link[1], "--settings",
                        JoinPath(ro, "ComSettings.cfg")},
                       4,
                       "kestra send: cannot append to the change log " +
                           JoinPath(ro, ChangeLogFileName) +
                           ": Read-only file system; nothing was sent (mend that, or give "
                           "--no-log to send without a log)\n",
                       Out::Pipe,
                       {},
                       0,
                       [ro](Bench &b, const CliRun &) {
                           ::umount2(ro.c_str(), MNT_DETACH);
                           EXPECT_EQ(b.sensor.requestCount(), 0u);
                       }};
     },
     true},
    {"5 --no-log sends on purpose without a line", true, false,
     [](Bench &b) {
         ::symlink("/dev/full", b.path(ChangeLogFileName).c_str());
         // --no-log sends even though the log is a symbolic link to /dev/full.
         return Expect{b.with({"send", "--set", "POWER=700", "--no-log"}),
                       0,
                       "",
                       Out::Pipe,
                       {},
                       0,
                       [](Bench &b, const CliRun &) { EXPECT_EQ(b.sensor.ram()[0], 700); }};
     }},
    {"rough: a damaged --settings file is an error, not a silent COM1", true, false,
     [](Bench &b) {
         // One line where five are needed: refused with code 4, not read as defaults.
         WriteFileAtomic(b.path("bad.cfg"), "1\r\n");
         return Expect{{"get", "--settings", b.path("bad.cfg")},
                       4,
                       "kestra get: cannot use settings file " + b.path("bad.cfg") +
                           ": it does not hold the five lines of a settings file\n"};
     }},
    {"rough: log refuses a link option instead of ignoring it", true, false,
     [](Bench &b) {
         // b.with adds --tcp, which log must refuse as a usage mistake.
         return Expect{b.with({"log"}), 1, "kestra: log takes no --tcp (see 'kestra --help')\n"};
     }},
    {"rough: an empty --settings file is an error, not a default link", true, false,
     [](Bench &b) { return namedSettings(b, "", "it is empty"); }},
    {"rough: a --settings file of blank lines is an error too", true, false,
     [](Bench &b) {
         return namedSettings(b, "\r\n\r\n\r\n\r\n\r\n", "it holds only blank lines");
     }},
    {"rough: an overlong --tcp host is quoted by its start", true, false,
     [](Bench &b) {
         // Link options that are too long fail with code 2, --set names and values with 1, a send
         // FILE with 4, and an unknown option with 1.
         return overlong(b, {"get", "--tcp", std::string(3000, 'A') + ":5"}, 2);
     }},
    {"rough: an overlong --device is quoted by its start", true, false,
     [](Bench &b) {
         return overlong(b, {"get", "--device", "/dev/" + std::string(3000, 'A')}, 2);
     }},
    {"rough: an overlong --set name is quoted by its start", true, false,
     [](Bench &b) {
         return overlong(b, {"send", "--set", std::string(3000, 'A') + "=1"}, 1);
     }},
    {"rough: an overlong --set value is quoted by its start", true, false,
     [](Bench &b) {
         return overlong(b, {"send", "--set", "TOLERANCE=" + std::string(3000, 'A')}, 1);
     }},
    {"rough: an overlong send FILE is quoted by its start", true, false,
     [](Bench &b) {
         return overlong(b, {"send", std::string(3000, 'A')}, 4);
     }},
    {"rough: an overlong unknown option is quoted by its start", true, false,
     [](Bench &b) {
         return overlong(b, {"get", "--" + std::string(3000, 'A')}, 1);
     }},
    {"6 save into a read-only folder says the system's reason", true, false,
     [](Bench &b) {
         // A save into the read-only folder must give the system's reason.
         const std::string ro = readOnlyFolder(b);
         return Expect{b.with({"save", JoinPath(ro, "s.ini")}),
                       4,
                       "kestra save: cannot write parameter file " + JoinPath(ro, "s.ini") +
                           ": Read-only file system\n",
                       Out::Pipe,
                       {},
                       0,
                       [ro](Bench &, const CliRun &) { ::umount2(ro.c_str(), MNT_DETACH); }};
     },
     true},
};

TEST(CliTrust, NoWriteToTheWrongSensorOrFileAndNoneTheLogMisses)
{
    runCases(trustCases);
}

// Twelve stations identify replaced sensors at once: every link's line names its new sensor.
TEST(CliTrust, ConcurrentIdentificationsLoseNoLinksSensor)
{
    // Twelve sensors, each on its own TCP port.
    constexpr int Sensors = 12;
    QTemporaryDir dir;
    const std::string settings = JoinPath(dir.path().toStdString(), "ComSettings.cfg");
    ASSERT_TRUE(WriteFileAtomic(settings, DefaultSettings));
    std::vector<std::unique_ptr<sim::SensorSim>> sensors;
    std::vector<std::string> links;
    std::string before;
    for (int i = 0; i < Sensors; ++i) {
        sensors.push_back(std::make_unique<sim::SensorSim>());
        links.push_back("127.0.0.1:" + std::to_string(sensors.back()->startTcp(0)));
        // The starting content of SensorsByLink.cfg: an old identification line for each link.
        before += links.back() + "\tKESTRA OLD SN " + std::to_string(i) + "\n";
    }
    const std::string store = JoinPath(dir.path().toStdString(), "SensorsByLink.cfg");
    for (int round = 0; round < 2; ++round) {
        // Every round starts again from the old lines.
        ASSERT_TRUE(WriteFileAtomic(store, before));
        std::vector<std::unique_ptr<Child>> children;
        for (int i = 0; i < Sensors; ++i) {
            // The round number goes into the identification, so round 1 cannot pass on round 0's
            // lines.
            sensors[static_cast<size_t>(i)]->setIdentText("KESTRA NEW SN " + std::to_string(i) +
                                                          " R" + std::to_string(round));
            // All twelve are started before any is finished, so their updates to the one side file
            // overlap.
            children.push_back(std::make_unique<Child>(std::vector<std::string>{
                "identify", "--tcp", links[static_cast<size_t>(i)], "--settings", settings}));
        }
        for (auto &child : children)
            EXPECT_EQ(child->finish().code, 0);
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(store, bytes));
        // Each link's line must name the sensor's new identification; an update lost in the
        // overlap fails here.
        for (int i = 0; i < Sensors; ++i)
            EXPECT_NE(bytes.find(links[static_cast<size_t>(i)] + "\tKESTRA NEW SN " +
                                 std::to_string(i) + " R" + std::to_string(round) + "\n"),
                      std::string::npos)
                << "round " << round << ", link " << i << " lost its update:\n"
                << bytes;
    }
}

// The identification is data: C1 controls (CSI, OSC) and direction or line marks reach neither
// the terminal nor the files, and a UTF-8 identification reads as written.
TEST(CliTrust, ControlBytesOfAnIdentificationAreShownNotObeyed)
{
    // Over TCP, with the change log and side file in the bench's folder.
    Bench b(false);
    b.sensor.setIdentText("KESTRA \xC2\x9B"
                          "2J \x9D"
                          "0;x\x07 \xC2\xB5m");
    const CliRun run = kestra(b.with({"send", "--set", "POWER=700", "--verbose"}));
    ASSERT_EQ(run.code, 0) << run.err;
    // Not all UTF-8 (a lone 0x9D): read byte by byte as Latin-1.
    const std::string shown = "KESTRA \u00C2\uFFFD2J \uFFFD0;x\u2407 \u00C2\u00B5m";
    // Standard error, the change log and the side file are all checked.
    for (const std::string &text :
         {run.err, b.file(ChangeLogFileName), b.file("SensorsByLink.cfg")}) {
        // No raw 0x9B or 0x9D byte reaches any of them.
        EXPECT_EQ(text.find("\x9B"), std::string::npos) << text;
        EXPECT_EQ(text.find("\x9D"), std::string::npos) << text;
    }
    // The change log holds the identification in its shown form.
    EXPECT_NE(b.file(ChangeLogFileName).find(shown), std::string::npos)
        << b.file(ChangeLogFileName);
    // A mark that turns the text around (U+202E) or ends its line (U+2028) is shown, not obeyed.
    b.sensor.setIdentText("KESTRA \xC2\xB5m \xE2\x82\xAC \xC2\x9B"
                          "2J \xE2\x80\xAE"
                          "x\xE2\x80\xA8");
    const CliRun utf8 = kestra(b.with({"identify"}));
    // The UTF-8 identification reads as written, and the marks are shown in place of being obeyed.
    EXPECT_EQ(utf8.out, "KESTRA \u00B5m \u20AC \uFFFD2J \uFFFDx\uFFFD\n");
}

// The installed command in <prefix>/bin reads the ComSettings.cfg the window's Accept wrote in
// the user's folder, not one beside itself, also when it could write its own folder (root).
// Lines the window never writes: refused by file and line, before any link opens, never a
// default port. A port typed with a leading zero is what the window keeps, and reaches it.
TEST(CliSettings, ALineTheWindowNeverWritesIsRefusedByItsNumber)
{
    // A real TCP sensor whose port the TCP cases name, so a case that wrongly connected would show
    // up in the request count.
    sim::SensorSim sensor;
    const std::string port = std::to_string(sensor.startTcp(0));
    QTemporaryDir dir;
    const std::string file = JoinPath(dir.path().toStdString(), "named.cfg");
    // The first four lines of a TCP settings file; each TCP case adds its own fifth line.
    const std::string tcp = "1\r\n1\r\n1\r\n127.0.0.1\r\n";
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {"7\r\n1\r\n1\r\n\r\n\r\n",
         "line 1: the protocol \"7\" is neither 0 (RS-232) nor 1 (TCP/IP)"},
        {"abc\r\ndef\r\nghi\r\njkl\r\nmno\r\n",
         "line 1: the protocol \"abc\" is neither 0 (RS-232) nor 1 (TCP/IP)"},
        {std::string("\x9B\x00\xFF\n\x01\n\n\n\n", 9),
         "line 1: the protocol \"" + std::string("\x9B\x00\xFF", 3) +
             "\" is neither 0 (RS-232) nor 1 (TCP/IP)"},
        {"0\r\n+1\r\n1\r\n\r\n\r\n", "line 2: the COM port \"+1\" is no number from 0 to 65535"},
        {"0\r\n1\r\n9\r\n\r\n\r\n",
         "line 3: the baud index \"9\" is none of 0 to 4 (9600 to 115200 baud)"},
        {tcp + port + ".0\r\n",
         "line 5: the TCP port \"" + port + ".0\" is no number from 1 to 65535"},
        {tcp + "+" + port + "\r\n",
         "line 5: the TCP port \"+" + port + "\" is no number from 1 to 65535"},
        {tcp + port + "\tx\r\n",
         "line 5: the TCP port \"" + port + "\tx\" is no number from 1 to 65535"},
        {tcp + "\r\n", "line 5: the TCP port \"\" is no number from 1 to 65535"},
        {tcp + "70000\r\n", "line 5: the TCP port \"70000\" is no number from 1 to 65535"},
    };
    // Each case must exit 4 with the fixed prefix, name a line, and print a single line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(WriteFileAtomic(file, c.bytes));
        const CliRun run = kestra({"get", "--settings", file});
        EXPECT_EQ(run.code, 4);
        EXPECT_EQ(run.err.substr(0, run.err.find(": line ")),
                  "kestra get: cannot use settings file " + file);
        EXPECT_NE(run.err.find(": line "), std::string::npos) << run.err;
        EXPECT_EQ(countOf(run.err, "\n"), 1u);
    }
    // No case sent any request, though the TCP cases name this sensor's port.
    EXPECT_EQ(sensor.requestCount(), 0u);
    // The one line shown, with its bytes made visible: checked whole where it is plain text.
    ASSERT_TRUE(WriteFileAtomic(file, cases[0].bytes));
    EXPECT_EQ(kestra({"get", "--settings", file}).err,
              "kestra get: cannot use settings file " + file + ": " + cases[0].why + "\n");
    // A port written with a leading zero is accepted, and identify reaches the sensor.
    ASSERT_TRUE(WriteFileAtomic(file, tcp + "0" + port + "\r\n"));
    const CliRun zero = kestra({"identify", "--settings", file});
    EXPECT_EQ(zero.code, 0) << zero.err;
}

// A damaged line is not dropped in silence: the entries go out as ever (JSON lines stay
// valid), and the lines skipped are counted and named on standard error.
TEST(CliLog, DamagedLinesAreNamedNotDroppedInSilence)
{
    QTemporaryDir dir;
    const std::string settings = JoinPath(dir.path().toStdString(), "ComSettings.cfg");
    ASSERT_TRUE(WriteFileAtomic(settings, DefaultSettings));
    ChangeLogEntry e;
    // The fields set for one well-formed entry.
    e.time = "2026-12-17T10:00:00.000+00:00";
    e.face = "command";
    e.link = "127.0.0.1:5000";
    e.ident = "KESTRA";
    e.target = "RAM";
    e.echo = "confirmed";
    // FormatChangeLogLine's output, newline included, as the concatenation below relies on.
    const std::string good = FormatChangeLogLine(e);
    std::string torn = good;
    // The middle byte becomes 0xFF, then two bytes are inserted there. The line's final newline is
    // left in place.
    torn[torn.size() / 2] = '\xFF';
    torn.insert(torn.size() / 2, std::string("\x00\x9B", 2));
    ASSERT_TRUE(WriteFileAtomic(JoinPath(dir.path().toStdString(), ChangeLogFileName),
                                good + "garbage\n" + good + torn + good + "half a li"));
    for (const bool json : {false, true}) {
        const CliRun run = json ? kestra({"log", "--json", "--settings", settings})
                                : kestra({"log", "--settings", settings});
        EXPECT_EQ(run.code, 0);
        // Three entries printed, whether as text or as JSON lines.
        EXPECT_EQ(countOf(run.out, "\n"), 3u) << run.out;
        EXPECT_EQ(run.err, "kestra log: 3 damaged lines skipped: 2, 4, 6\n");
    }
}

TEST(CliSettings, TheInstalledCommandUsesTheWindowsSettingsFolder)
{
    sim::SensorSim sensor;
    const uint16_t port = sensor.startTcp(0);
    QTemporaryDir prefix;
    const std::string root = prefix.path().toStdString();
    // A prefix with bin, lib/kestraduzuv and cfg/KestraDuzuv, plus an empty KestraDuzuv.installed
    // file under lib.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(JoinPath(root, "bin"))));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(JoinPath(root, "lib/kestraduzuv"))));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(JoinPath(root, "cfg/KestraDuzuv"))));
    ASSERT_TRUE(WriteFileAtomic(JoinPath(root, "lib/kestraduzuv/KestraDuzuv.installed"), ""));
    // The settings in the user folder point at this sensor over TCP.
    ASSERT_TRUE(WriteFileAtomic(JoinPath(root, "cfg/KestraDuzuv/ComSettings.cfg"),
                                "1\r\n1\r\n1\r\n127.0.0.1\r\n" + std::to_string(port) + "\r\n"));
    // The caller's value is saved and restored after the run.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // Points the user's configuration folder at cfg, so that cfg/KestraDuzuv holds the settings
    // file.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(JoinPath(root, "cfg")));
    // The command acts as if it ran from <prefix>/bin.
    SetProgramDir(JoinPath(root, "bin"));
    InstallTextFrontEnd(false);
    CliOptions options;
    // No --settings and no link option, so only the settings folder can tell the command where the
    // sensor is.
    options.command = CliCommand::Identify;
    const CliOutcome outcome = RunCommand(options);
    // The program folder and the environment are restored before any expectation, so a failure
    // cannot leak them into later tests.
    SetProgramDir("");
    if (had)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(outcome.code, 0) << outcome.text;
    // The sensor named by the settings in the user folder was reached.
    EXPECT_EQ(commandsOf(sensor), (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams}));
}

TEST(CliTcp, ABracketedIpv6AddressReachesTheSensor)
{
    sim::Options options;
    // The simulated sensor listens on IPv6 loopback.
    options.ipv6 = true;
    sim::SensorSim sensor(options);
    const std::string port = std::to_string(sensor.startTcp(0));
    QTemporaryDir dir;
    const std::string settings = JoinPath(dir.path().toStdString(), "empty.cfg");
    ASSERT_TRUE(WriteFileAtomic(settings, DefaultSettings));
    // A bracketed address with its port after the closing bracket.
    const CliRun run = kestra({"identify", "--tcp", "[::1]:" + port, "--settings", settings});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "KESTRA SIM V1.0 SN 000001\n");
}

TEST(CliUsage, VersionIsTheProjectsVersion)
{
    const CliRun run = kestra({"--version"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, std::string("kestra ") + KESTRA_VERSION + "\n");
    // A command given after --version is a usage mistake, with code 1.
    EXPECT_EQ(kestra({"--version", "get"}).code, 1);
}

// On serial nothing ends a stream but a request: the next command must find the line usable,
// whether the run before it ended the stream or was killed outright.
TEST(CliPty, ACommandAfterATriggeredRunConnectsAtOnce)
{
    // Triggered streams at 320 and 1000 frames a second.
    for (const double rate : {320.0, 1000.0}) {
        SCOPED_TRACE(rate);
        sim::Options options;
        options.triggerRateHz = rate;
        Bench b(true, options);
        const CliRun run =
            kestra(b.with({"record", "--triggered", "--count", "50", "--out", b.path("t.dat")}));
        ASSERT_EQ(run.code, 0) << run.err;
        // 50 rows plus the header's line end.
        EXPECT_EQ(countOf(b.file("t.dat"), "\r\n"), 51u);
        // A run that ends by itself also ends the sensor's stream.
        EXPECT_FALSE(b.sensor.triggerActive());
        CliRun get = kestra(b.with({"get"}));
        EXPECT_EQ(get.code, 0) << get.err;
        // The next get connects at once, in under 1.5 s.
        EXPECT_LT(get.seconds, 1.5);

        // Killed while the stream runs: the next command stops and drains it.
        Child killed(b.with({"record", "--triggered", "--out", b.path("k.dat")}));
        // Waits for triggered mode before the kill.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until && !b.sensor.triggerActive())
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);
        // SIGKILL gives kestra no chance to end the stream.
        killed.signal(SIGKILL);
        killed.finish();
        // The stream is still running when the next command starts.
        ASSERT_TRUE(b.sensor.triggerActive());
        get = kestra(b.with({"get"}));
        EXPECT_EQ(get.code, 0) << get.err;
        // The next get stops and drains the stream and still reads the right parameters, in under
        // 3 s.
        EXPECT_EQ(lineOf(get.out, 0), "POWER\t500");
        EXPECT_LT(get.seconds, 3.0);
    }
}

TEST(CliUsage, HelpForEveryCommandAndCode1ForMistakes)
{
    // Each command's help starts with its usage line and lists the exit codes.
    for (const char *command : {"identify", "get", "send", "save", "monitor", "record", "baud"}) {
        const CliRun run = kestra({command, "--help"});
        EXPECT_EQ(run.code, 0) << command;
        EXPECT_EQ(run.out.rfind(std::string("Usage: kestra ") + command, 0), 0u) << run.out;
        EXPECT_NE(run.out.find("4  a file could not be read or written"), std::string::npos);
    }
    const CliRun top = kestra({"--help"});
    EXPECT_EQ(top.code, 0);
    EXPECT_NE(top.out.find("  monitor"), std::string::npos);
    // Every help names the settings folder as the README does; log lists no link options.
    for (const char *command : {"identify", "send", "record", "log"}) {
        // Each of these helps names the settings folder, and none names a settings file beside the
        // program.
        const CliRun help = kestra({command, "--help"});
        EXPECT_NE(help.out.find("~/.config/KestraDuzuv"), std::string::npos) << command;
        EXPECT_EQ(help.out.find("ComSettings.cfg beside the program"), std::string::npos)
            << command;
    }
    const CliRun logHelp = kestra({"log", "--help"});
    // log's help lists no link options and says they are a usage mistake there.
    EXPECT_EQ(logHelp.out.find("Link options (every command)"), std::string::npos);
    EXPECT_NE(logHelp.out.find("are a usage mistake here"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Each case must fail in ParseCommandLine with exactly this message. The last one shows the
    // quoting: 40 bytes, "...", then the length of 5000 bytes.
    const Case cases[] = {
        {{}, "no command given"},
        {{"fetch"}, "unknown command \"fetch\""},
        {{"get", "--count", "2"}, "get takes no --count"},
        {{"send"}, "send takes either a FILE, --set NAME=VALUE or --last-for-link"},
        {{"send", "p.ini", "--set", "POWER=1"},
         "send takes either a FILE, --set NAME=VALUE or --last-for-link"},
        {{"record", "--triggered", "--interval", "2"},
         "record takes --interval or --triggered, not both"},
        {{"baud", "5"}, "baud needs a baud INDEX 0..4"},
        {{"get", "--tcp", "host"},
         "--tcp takes HOST:PORT with a port 1..65535 ([ADDRESS]:PORT for IPv6), not \"host\""},
        {{"get", "--tcp", "::1:5000"},
         "--tcp takes HOST:PORT with a port 1..65535 ([ADDRESS]:PORT for IPv6), not "
         "\"::1:5000\""},
        {{"get", "--tcp", "h:1", "--tcp", "h:2"}, "--tcp given twice"},
        {{"get", "--device", "/dev/a", "--device", "/dev/b"}, "--device given twice"},
        {{"get", "--settings", "a.cfg", "--settings", "b.cfg"}, "--settings given twice"},
        {{"get", "--timeout", "0"}, "--timeout takes seconds above 0 up to 65535, not \"0\""},
        {{"get", "--tcp", "h:1", "--com", "2"},
         "--tcp, --com and --device name different links: give one"},
        {{"monitor", "--count", "0"}, "--count takes a number of 1 or more, not \"0\""},
        {{"save", "--x.ini"}, "unknown option \"--x.ini\""},
        {{"get", "--device", ""}, "--device takes no empty value"},
        {{"send", "--set", ""}, "--set takes no empty value"},
        {{"", "get"}, "an empty command"},
        {{"log", "--device", "/dev/ttyS0"}, "log takes no --device"},
        {{"get", "--timeout", "inf"}, "--timeout takes seconds above 0 up to 65535, not \"inf\""},
        {{"get", "--timeout", "-1"}, "--timeout takes seconds above 0 up to 65535, not \"-1\""},
        {{"get", "--com", "0"}, "--com takes a port number, not \"0\""},
        {{"send", "--set", "TOLERANCE=5", "--set", "tolerance=6"},
         "--set names \"tolerance\" twice"},
        {{"get", "--com", std::string(5000, '7')},
         "--com takes a port number, not \"" + std::string(40, '7') + "...\" (5000 bytes)"},
    };
    for (const Case &c : cases) {
        CliOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, options, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    // `--` ends the options: a file may be named "--x.ini"; and the usual number forms.
    CliOptions dashes;
    std::string error;
    // After `--` nothing is read as an option, so a file may be named "--x.ini", while --eeprom
    // before it still counts.
    ASSERT_TRUE(ParseCommandLine({"save", "--eeprom", "--", "--x.ini"}, dashes, error)) << error;
    EXPECT_EQ(dashes.file, "--x.ini");
    EXPECT_TRUE(dashes.eeprom);
    CliOptions helpFile;
    // "--help" after `--` is a file name, not a request for help.
    ASSERT_TRUE(ParseCommandLine({"send", "--", "--help"}, helpFile, error)) << error;
    EXPECT_FALSE(helpFile.help);
    EXPECT_EQ(helpFile.file, "--help");
    CliOptions seconds;
    // Worked: "1e3" is read as 1000 seconds, within the allowed range up to 65535.
    ASSERT_TRUE(ParseCommandLine({"get", "--timeout", "1e3"}, seconds, error)) << error;
    EXPECT_EQ(seconds.timeout, 1000.0);
    CliOptions log;
    // log takes --settings and --json without a link.
    ASSERT_TRUE(ParseCommandLine({"log", "--settings", "a.cfg", "--json"}, log, error)) << error;

    // The executable prints an unknown option with code 1 and a pointer to --help.
    const CliRun run = kestra({"get", "--frobnicate"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "kestra: unknown option \"--frobnicate\" (see 'kestra --help')\n");
    // A name or value the panel does not know is a usage mistake, found before any link opens.
    const CliRun name = kestra({"send", "--set", "GAIN=3", "--tcp", "127.0.0.1:1"});
    EXPECT_EQ(name.code, 1);
    EXPECT_EQ(name.err, "kestra send: no parameter is named \"GAIN\"\n");
    const CliRun value = kestra({"send", "--set", "OUTPUT_MODE=UP", "--tcp", "127.0.0.1:1"});
    EXPECT_EQ(value.code, 1);
    EXPECT_EQ(value.err, "kestra send: OUTPUT MODE takes a number 0..65535 or DIRECT, INVERSE, "
                         "not \"UP\"\n");
}

// `kestra record --triggered` against the adversarial peer (tests/support/adversary.h), over TCP
// and a pseudo-terminal: every row is matched to its frame by sequence number and run tag.
class CliAdversary : public ::testing::TestWithParam<Target> {
protected:
    // Each call makes a new Peer, replacing any earlier one, and builds `link` the same way
    // CliLink does.
    void start(adversary::Options options)
    {
        ASSERT_TRUE(dir.isValid());
        peer = std::make_unique<adversary::Peer>(options);
        if (GetParam().pty)
            link = {"--device", peer->startPty(path("ttyKESTRA"))};
        else
            link = {"--tcp", "127.0.0.1:" + std::to_string(peer->startTcp())};
        ASSERT_TRUE(WriteFileAtomic(path("ComSettings.cfg"), DefaultSettings));
        link.push_back("--settings");
        link.push_back(path("ComSettings.cfg"));
    }
    // Appends the link options after the command's arguments.
    std::vector<std::string> with(std::vector<std::string> args) const
    {
        args.insert(args.end(), link.begin(), link.end());
        return args;
    }
    // A file name in this test's temporary folder.
    std::string path(const std::string &name) const
    {
        return JoinPath(dir.path().toStdString(), name);
    }
    // (RAW, TEMP) of every row of the record file.
    std::vector<std::pair<unsigned, unsigned>> rowsOf(const std::string &name) const
    {
        // Skips the header by starting after the first "\r\n", then parses each complete line. RAW
        // and TEMP start at byte 24, after the date, a tab, the time and a tab. A line without
        // them is skipped, and an unterminated last line is left out.
        std::string bytes;
        ReadFileBytes(path(name), bytes);
        std::vector<std::pair<unsigned, unsigned>> out;
        for (size_t at = bytes.find("\r\n"); at != std::string::npos;) {
            const size_t end = bytes.find("\r\n", at + 2);
            if (end == std::string::npos)
                break;
            unsigned raw = 0, temp = 0;
            const std::string line = bytes.substr(at + 2, end - at - 2);
            if (std::sscanf(line.c_str() + 24, "%u\t%u", &raw, &temp) == 2)
                out.emplace_back(raw, temp);
            // The next line begins two bytes after this one's end.
            at = end;
        }
        return out;
    }
    // Frames 0..count-1 of run `tag`, each once, in order.
    static void expectFrames(const std::vector<std::pair<unsigned, unsigned>> &rows, size_t first,
                             unsigned tag, size_t count)
    {
        // The exact size: no extra rows beyond `first` plus `count`.
        ASSERT_EQ(rows.size(), first + count);
        // RAW carries the frame's number and TEMP the run's tag, so each row must be (i, tag) in
        // order.
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(rows[first + i], std::make_pair(static_cast<unsigned>(i), tag))
                << "row " << first + i;
    }
    // Waits up to 10 s for the peer to see the stream start.
    bool waitStreaming() { return peer->waitForStreaming(true, 10s); }

    QTemporaryDir dir;
    std::unique_ptr<adversary::Peer> peer;
    std::vector<std::string> link;
};

// The last frame before SIGINT holds 00 AA and waits for what follows: one row, and the frame
// before it not again (issue 24, point 1).
TEST_P(CliAdversary, AFrameHeldBackAtSigintIsOneRow)
{
    adversary::Options o;
    // Rate 0: the peer sends only the frames burst() asks for.
    o.rateHz = 0;
    start(o);
    Child child(with({"record", "--triggered", "--out", path("t.dat")}));
    ASSERT_TRUE(waitStreaming());
    // Five frames. The test expects them as five rows, with none doubled.
    peer->burst(5);
    ASSERT_TRUE(peer->waitForSent(5, 5s));
    // A pause before SIGINT, after the five frames have been sent.
    std::this_thread::sleep_for(300ms);
    child.interrupt();
    const CliRun run = child.finish();
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Rows 0 to 4 with tag 1, no more.
    expectFrames(rowsOf("t.dat"), 0, 1, 5);
}

// The program is stopped while 70 frames come: at SIGINT they lie in the kernel, and every one
// is a row (issue 24, point 2).
TEST_P(CliAdversary, FramesInTheKernelAtSigintAreRows)
{
    adversary::Options o;
    o.rateHz = 0;
    start(o);
    Child child(with({"record", "--triggered", "--out", path("t.dat")}));
    ASSERT_TRUE(waitStreaming());
    // Lets the stream start before the program is frozen.
    std::this_thread::sleep_for(100ms);
    // SIGSTOP freezes kestra, so the 70 frames wait in the kernel unread.
    child.signal(SIGSTOP);
    peer->burst(70);
    ASSERT_TRUE(peer->waitForSent(70, 5s));
    std::this_thread::sleep_for(100ms);
    child.interrupt(); // waits, pending, until the program runs again
    // After SIGCONT, the pending SIGINT and the 70 queued frames both reach the program, and every
    // frame must still become a row.
    child.signal(SIGCONT);
    const CliRun run = child.finish();
    ASSERT_EQ(run.code, 0) << run.err;
    expectFrames(rowsOf("t.dat"), 0, 1, 70);
}

// Stray bytes before each of eight frames, all in one write: eight rows and the eight runs of
// stray bytes counted, not "5 in a row malformed" (issue 24, point 4).
TEST_P(CliAdversary, StrayBytesBeforeEachFrameInOneWriteAreNoRunOfMalformedFrames)
{
    // Two fill values, 0x0102 with 10 stray bytes and 0x00AA with 11, each in a round of its own.
    for (const auto &[fill, stray] : {std::pair<uint16_t, size_t>{0x0102, 10}, {0x00AA, 11}}) {
        SCOPED_TRACE(fill);
        adversary::Options o;
        o.rateHz = 0;
        o.fill = fill;
        start(o);
        // Named by the fill in decimal: t258.dat and t170.dat.
        const std::string out = "t" + std::to_string(fill) + ".dat";
        Child child(with({"record", "--triggered", "--out", path(out)}));
        ASSERT_TRUE(waitStreaming());
        // Eight frames, each preceded by `stray` stray bytes.
        peer->burst(8, stray);
        ASSERT_TRUE(peer->waitForSent(8, 5s));
        std::this_thread::sleep_for(300ms);
        child.interrupt();
        const CliRun run = child.finish();
        ASSERT_EQ(run.code, 0) << run.err;
        // The eight runs of stray bytes are counted as dropped, not reported as five malformed in
        // a row.
        EXPECT_EQ(run.err, "kestra: 8 malformed frames were dropped\n");
        expectFrames(rowsOf(out), 0, 1, 8);
        // Ends this round's peer before the next round's start() creates another.
        peer.reset();
    }
}

// Stray bytes, held frames and frames with 00 AA inside at 320 frames a second, SIGINT at a
// moment of its own: the rows are the frames from the first, none left out or twice, and
// every frame sent well before SIGINT among them. The next run, with a sensor that streams on
// after the request that ends a stream and acts 20 ms late, records only its own frames, and a
// counted run only data replies.
TEST_P(CliAdversary, EveryFrameOnceInOrderAndTheNextRunOnlyItsOwn)
{
    adversary::Options o;
    o.strayEvery = 3;
    o.holdEvery = 4;
    o.holdAt = 20;
    o.latencyMs = 20;
    o.streamOnFrames = 5;
    start(o);
    // The rows in t.dat so far; both triggered runs append to the same file.
    size_t rows = 0;
    for (unsigned tag = 1; tag <= 2; ++tag) {
        SCOPED_TRACE(tag);
        // Frames sent before this run began, so the wait below counts only this run's frames.
        const size_t sentBefore = peer->sent().size();
        Child child(with({"record", "--triggered", "--out", path("t.dat")}));
        ASSERT_TRUE(waitStreaming());
        // Waits for 137 frames in the first run and 174 in the second, so SIGINT falls at a
        // different point in the peer's pattern each time.
        ASSERT_TRUE(peer->waitForSent(sentBefore + 100 + 37 * tag, 10s));
        // The moment of the stop, on the peer's clock, for judging which frames came well before
        // it.
        const auto stop = adversary::Clock::now();
        child.interrupt();
        const CliRun run = child.finish();
        ASSERT_EQ(run.code, 0) << run.err;
        size_t before = 0;
        for (const adversary::Sent &s : peer->sent())
            before += s.tag == tag && s.at + 50ms < stop;
        const auto all = rowsOf("t.dat");
        ASSERT_GE(all.size() - rows, before) << "frames sent before SIGINT are missing";
        // All rows this run added are its own frames, from 0 on, each once and in order.
        expectFrames(all, rows, tag, all.size() - rows);
        rows = all.size();
        // The stream must have been ended within 2 s of the run.
        ASSERT_TRUE(peer->waitForStreaming(false, 2s)) << "the stream was not ended";
    }
    // The counted run appends to the same file.
    const CliRun counted = kestra(with({"record", "--count", "3", "--out", path("t.dat")}));
    ASSERT_EQ(counted.code, 0) << counted.err;
    const auto all = rowsOf("t.dat");
    ASSERT_EQ(all.size(), rows + 3);
    // Each of its three rows must carry the peer's data-reply tag in TEMP, not a stream frame's
    // run tag.
    for (size_t i = rows; i < all.size(); ++i)
        EXPECT_EQ(all[i].second, adversary::DataReplyTag) << "row " << i << " is a stream frame";
}

// Runs each CliAdversary test once over TCP and once over the pty.
INSTANTIATE_TEST_SUITE_P(Links, CliAdversary,
                         ::testing::Values(Target{"Tcp", false}, Target{"Pty", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
