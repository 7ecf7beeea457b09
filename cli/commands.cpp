#include "cli/commands.h"

#include "cli/text_front_end.h"
#include "connection/link_settings.h"
#include "connection/sensor_swap.h"
#include "connection/settings_files.h"
#include "display/sensor_data.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/stream.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/param_file.h"
#include "params/param_names.h"
#include "params/param_words.h"
#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/durable_append.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/port_lock.h"
#include "platform/process_exit.h"
#include "platform/serial.h"
#include "platform/stop_signals.h"
#include "recorder/record_rows.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace {

// A stop from the keyboard, a kill or a hang-up: the loops end at their next test of RunFlag,
// after the row in hand. The request decides the exit code when it cut a counted run short.
// All of this runs on the program's thread (platform/stop_signals.h), between the loops' turns.
bool stopped = false;
// Code and name of the first stop: an Other request's are known only while it is told.
int firstStopCode = ExitSigInt;
std::string firstStopName = "SIGINT";
// monitor and record end their run at a first stop, send once its write has begun; other
// commands end at once.
bool stopsEndRuns = false;
// A send before its write: a stop or the time-out ends it with nothing sent.
bool sendBeforeWrite = false;
// A parameter write may have left and its change log line is not written yet: nothing ends the
// program now, a stop or the time-out only ends the waits, and the line says what is known.
bool writeInFlight = false;
bool waitsAbandoned = false;

int codeOf(StopRequest request)
{
    switch (request) {
    case StopRequest::Terminate:
        return ExitSigTerm;
    case StopRequest::HangUp:
        return ExitSigHup;
    case StopRequest::Other:
        return OtherStopExitCode();
    default:
        return ExitSigInt;
    }
}

std::string nameOf(StopRequest request)
{
    switch (request) {
    case StopRequest::Terminate:
        return "SIGTERM";
    case StopRequest::HangUp:
        return "SIGHUP";
    case StopRequest::Other:
        return OtherStopName();
    default:
        return "SIGINT";
    }
}

int stopCode()
{
    return firstStopCode;
}

const std::string &stopName()
{
    return firstStopName;
}

void startRun()
{
    RunFlag = stopped ? 0 : 1;
}

const char *commandName = "kestra";

// Ends the program from inside a wait, with its one line.
[[noreturn]] void endNow(int code, const std::string &line)
{
    std::fflush(stdout);
    const std::string text = std::string("kestra ") + commandName + ": " + line + "\n";
    WriteStandardErrorNow(text.data(), text.size());
    EndProgramNow(code);
}

void abandonWaits()
{
    waitsAbandoned = true;
    SetQuitRequested(true);
}

// --timeout: what the command waits for when it runs out.
enum WaitStage { WaitingForLink, WaitingForReply, WaitingForFrames };
WaitStage waitStage = WaitingForLink;
bool timedOut = false;
double timeoutSeconds = 0.0;

std::string linkName();
const char *requestName(uint16_t command);

std::string timeoutStart()
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", timeoutSeconds);
    return std::string("no result within ") + seconds + ": ";
}

// The save follows the RAM write: what is known of each half.
constexpr const char *SaveUnknown =
    "; the parameters are in RAM, and whether the sensor saved them to its EEPROM is not known "
    "(power it off and on, then 'kestra get' shows what the EEPROM holds)";

constexpr const char *NothingSent = "; nothing was sent";

std::string waitingFor()
{
    // Another program holds the change log's lock (a send of its own is logging its write).
    if (JournalLockAwaited())
        return "waiting for the lock of the change log " + ChangeLogPath() +
               ", which another program holds";
    if (waitStage == WaitingForFrames)
        return "waiting for frames from " + linkName();
    // Open, the link waits for the identification's answer.
    if (waitStage == WaitingForLink && LinkOpenResult < 0)
        return "waiting for the link to " + linkName();
    return "waiting for the answer from " + linkName() + " to the " + requestName(CurrentCommand);
}

void onTimeOut()
{
    const std::string unsent = sendBeforeWrite ? NothingSent : "";
    if (timedOut && !writeInFlight)
        endNow(ExitNoAnswer, timeoutStart() + waitingFor() + unsent);
    timedOut = true;
    // A triggered run ends as a stop does, with its rows; the second alarm does not wait.
    if (waitStage == WaitingForFrames) {
        RunFlag = 0;
        ArmStopTimeOut(3.0);
        return;
    }
    if (writeInFlight) {
        abandonWaits();
        return;
    }
    endNow(ExitNoAnswer, timeoutStart() + waitingFor() + unsent);
}

void onStop(StopRequest request)
{
    if (request == StopRequest::TimeOut) {
        onTimeOut();
        return;
    }
    const bool first = !stopped;
    if (first) {
        stopped = true;
        firstStopCode = codeOf(request);
        firstStopName = nameOf(request);
        RunFlag = 0;
        // Once the EEPROM save has left, nothing is gained by waiting for its echo: what is
        // known goes into the line now.
        if (writeInFlight && CurrentCommand == CmdSaveEeprom) {
            abandonWaits();
            return;
        }
        if (stopsEndRuns)
            return;
    }
    // A second stop, or one where no run is there to end: the program ends now, once the line
    // of a write under way is written.
    if (writeInFlight) {
        abandonWaits();
        return;
    }
    endNow(stopCode(), "stopped by " + stopName() +
                           (first ? "" : " and then by " + nameOf(request)) +
                           (sendBeforeWrite ? NothingSent : ""));
}

// Waits, processing events, until `seconds` after `start` or a stop. Short turns: a signal
// does not always cut a sleep short.
void waitUntil(double start, double seconds)
{
    for (double elapsed = Timer() - start; RunFlag == 1 && elapsed < seconds;
         elapsed = Timer() - start)
        WaitForEvents(std::min(seconds - elapsed, 0.1));
}

CliOutcome failed(int code, const std::string &text)
{
    return {code, text};
}

// Standard output is checked on every write: a full disk or a closed descriptor is a failure of
// the command, not output quietly lost.
CliOutcome put(const std::string &text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return {};
    return failed(ExitFile,
                  std::string("cannot write to standard output: ") + OutputErrorText(errno));
}

std::string linkName()
{
    // A name as given on the command line: an overlong one is shown by its start.
    if (LinkSettings.CommunicationProtocol == 1)
        return Shown(LinkSettings.Server.find(':') != std::string::npos
                         ? "[" + LinkSettings.Server + "]:" + LinkSettings.PortText
                         : LinkSettings.Server + ":" + LinkSettings.PortText);
    const std::string device = ComDeviceName(LinkSettings.ComPort);
    if (LinkSettings.ComPort == 0)
        return Shown(device);
    return "COM" + std::to_string(LinkSettings.ComPort) + " (" + device + ")";
}

const char *requestName(uint16_t command)
{
    switch (command) {
    case CmdWriteParams:
        return "parameter write";
    case CmdReadParams:
        return "parameter read";
    case CmdReadData:
        return "data request";
    case CmdSaveEeprom:
        return "EEPROM save";
    case CmdIdentify:
        return "identification request";
    case CmdLoadEeprom:
        return "EEPROM load";
    case CmdSetBaud:
        return "baud change";
    default:
        return "request";
    }
}

int echoWords(uint16_t command)
{
    switch (command) {
    case CmdWriteParams:
        return FrameWords;
    case CmdSetBaud:
        return 3;
    default:
        return 2;
    }
}

std::string hexByte(unsigned byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string withNotices(std::string text)
{
    const std::string notices = TakeNotices();
    return notices.empty() ? text : text + " (" + notices + ")";
}

// The link went away under an exchange or a run: said at once, in words.
std::string lostText()
{
    if (LinkSettings.CommunicationProtocol == 1)
        return linkName() + " closed the connection";
    return linkName() + " vanished";
}

// Why the last exchange failed, from what it left in RxRemaining, RxBuffer and CurrentCommand.
CliOutcome exchangeFailure()
{
    const char *what = requestName(CurrentCommand);
    if (RxRemaining > 0 && LinkGone())
        return failed(ExitNoAnswer, lostText() + " before the answer to the " + what);
    const bool slowIdentify =
        CurrentCommand == CmdIdentify && LinkSettings.CommunicationProtocol == 1;
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%.1f s",
                  slowIdentify ? TcpIdentifyTimeout : ReplyTimeout);
    if (RxRemaining >= FrameBytes)
        return failed(ExitNoAnswer, withNotices("no answer from " + linkName() + " within " +
                                                seconds + " to the " + what));
    if (RxRemaining > 0)
        return failed(ExitNoAnswer,
                      withNotices("incomplete answer from " + linkName() + " within " + seconds +
                                  " to the " + what + ": " +
                                  std::to_string(FrameBytes - RxRemaining) + " of 36 bytes"));
    if (RxRemaining < 0)
        return failed(ExitWrongAnswer,
                      withNotices(linkName() + " answered the " + what + " with " +
                                  std::to_string(RxCount) + " bytes instead of 36"));
    const int n = echoWords(CurrentCommand);
    for (int i = 0; i < 2 * n; ++i) {
        const unsigned expected = i == 0 ? 0x00 : i == 1 ? 0xAA : TxFrame[i];
        if (RxBuffer[i] != expected)
            return failed(ExitWrongAnswer,
                          withNotices(linkName() + " answered the " + what + " wrongly: byte " +
                                      std::to_string(i) + " is " + hexByte(RxBuffer[i]) +
                                      " instead of " + hexByte(expected)));
    }
    // Every byte as it should be: the answer came whole, but after the wait had given up on it.
    return failed(ExitNoAnswer, withNotices(linkName() + " answered the " + what +
                                            " only after the " + seconds + " reply wait"));
}

// Bytes beyond a whole reply: on serial the wait sees them with the reply, on TCP they come as
// strays after it. Either way the answer was longer than a frame.
CliOutcome excessCheck()
{
    const int waiting = LinkBytesWaiting();
    if (ExcessBytes == 0 && waiting == 0)
        return {};
    const uint16_t command = ExcessBytes > 0 ? ExcessCommand : CurrentCommand;
    return failed(ExitWrongAnswer, linkName() + " answered the " + requestName(command) + " with " +
                                       std::to_string(FrameBytes + ExcessBytes + waiting) +
                                       " bytes instead of 36");
}

// A parameter read that came back whole but is no parameter reply leaves SensorParams as it was.
CliOutcome paramReplyCheck()
{
    if (ParamWire[0] == ReplyHeader && ParamWire[1] == CmdReadParams)
        return excessCheck();
    char text[64];
    std::snprintf(text, sizeof text, " with header 0x%04X and command %u instead of 0x00AA and 3",
                  ParamWire[0], ParamWire[1]);
    return failed(ExitWrongAnswer, withNotices(linkName() + " answered the parameter read" + text));
}

// Open and connect failures in plain words; the status field's name where none fits.
std::string openFailureText()
{
    if (LinkSettings.CommunicationProtocol == 1) {
        switch (LinkOpenResult) {
        case -2:
            return "connection refused";
        case -4:
            return "host not found";
        case -11:
            return "connection timed out";
        case -12:
            return "network unreachable";
        case -14:
            return "the server closed the connection";
        default:
            break;
        }
    } else {
        // Refused although this user may open the device: another program's lock file holds it
        // (the window's, say), named after the device below /dev with '/' as '_'.
        const std::string device = ComDeviceName(LinkSettings.ComPort);
        if (ComOpenDeniedPermission() && !ComAccessDenied(device)) {
            std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
            std::replace(name.begin(), name.end(), '/', '_');
            std::string lock;
            const std::string pid = ReadFileHead("/var/lock/LCK.." + name, 32, lock)
                                        ? lock.substr(0, lock.find('\n'))
                                        : std::string();
            return pid.empty() ? "port busy" : "port busy: used by process " + pid;
        }
        if (ComOpenDeniedPermission()) {
            // The group's advice only where joining the device's group would help, as the
            // window gives it.
            const std::string hint = ComPermissionHintFor(device);
            return hint.empty() ? "permission denied" : "permission denied (" + hint + ")";
        }
        switch (LinkOpenResult) {
        case -2:
            return "no device for this port number";
        case -6:
            return "no such device";
        default:
            break;
        }
    }
    std::string reason = LinkErrorText;
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    return reason;
}

CliOutcome connect()
{
    waitStage = WaitingForLink;
    LinkOpenResult = -1;
    // What a time-out during the settle before it names: the identification comes next.
    CurrentCommand = CmdIdentify;
    ConnectSensor();
    waitStage = WaitingForReply;
    // The file of which sensor answered where is bookkeeping: its failure is no failure of the
    // command, but said.
    if (!SensorStoreError.empty())
        std::fprintf(stderr, "kestra %s: warning: %s\n", commandName, SensorStoreError.c_str());
    if (LinkOpenResult < 0)
        return failed(ExitNoAnswer,
                      withNotices("no link to " + linkName() + ": " + openFailureText()));
    if (!LinkOk)
        return exchangeFailure();
    return paramReplyCheck();
}

CliOutcome getParams(bool eeprom)
{
    TransferTarget = eeprom ? EEPROM : RAM;
    GetParams();
    if (!LinkOk)
        return exchangeFailure();
    return paramReplyCheck();
}

CliOutcome sendParams(bool eeprom)
{
    TransferTarget = eeprom ? EEPROM : RAM;
    // From here a stop or the time-out ends only the waits: the change log's line comes first.
    sendBeforeWrite = false;
    stopsEndRuns = true;
    writeInFlight = true;
    SetQuitEndsReplyWaits(true);
    SendParams();
    SetQuitEndsReplyWaits(false);
    writeInFlight = false;
    // The waits were ended for this write only.
    SetQuitRequested(false);
    CliOutcome c;
    const bool ramConfirmed = SendEcho == "RAM only";
    if (!LinkOk) {
        const std::string waiting =
            "waiting for the answer from " + linkName() + " to the " + requestName(CurrentCommand);
        if (ramConfirmed && CurrentCommand == CmdWriteParams)
            c = failed(
                waitsAbandoned && timedOut ? ExitNoAnswer : stopCode(),
                (timedOut ? timeoutStart() : std::string("stopped by ") + stopName() + ": ") +
                    "the write was confirmed and the EEPROM save not sent: the sensor "
                    "holds the new parameters in RAM only");
        else if (waitsAbandoned && timedOut)
            c = failed(ExitNoAnswer, timeoutStart() + waiting);
        else if (waitsAbandoned)
            c = failed(stopCode(), std::string("stopped by ") + stopName() + " while " + waiting);
        else
            c = exchangeFailure();
        // Which half of the pair is known to have happened: a RAM write is no saved set.
        if (ramConfirmed && CurrentCommand == CmdWriteParams)
            ;
        else if (eeprom && CurrentCommand == CmdSaveEeprom)
            c.text += SaveUnknown;
        else if (waitsAbandoned)
            c.text += "; the write was sent, so the sensor may hold the new parameters";
    }
    const std::string held = eeprom ? "in RAM and EEPROM" : "in RAM";
    // Confirmed, and the time-out came meanwhile (the wait after the save): the line is written,
    // the command ends as the time-out says, and says what the echoes confirmed.
    if (c.code == ExitDone && timedOut)
        c = failed(ExitNoAnswer,
                   timeoutStart() + "waiting for " + linkName() +
                       (eeprom ? " to write its EEPROM after the save" : " after the write") +
                       (eeprom ? "; the write and the EEPROM save were confirmed"
                               : "; the write was confirmed") +
                       ": the sensor holds the new parameters " + held + " (logged as confirmed)");
    // Not done until it is logged: a script must not take an unlogged write for a logged one.
    if (!ChangeLogError.empty()) {
        if (c.code == ExitDone)
            return failed(ExitFile, ChangeLogError + "; the sensor holds the new parameters");
        c.text += "; and " + ChangeLogError;
    }
    if (c.code != ExitDone)
        return c;
    // More bytes than an echo after echoes that were whole and right: the line says confirmed,
    // and so does the message.
    if (CliOutcome excess = excessCheck(); excess.code != ExitDone) {
        excess.text += std::string(eeprom ? "; the echoes of the write and the EEPROM save"
                                          : "; the write's echo") +
                       " came whole and right first, so the sensor holds the new parameters " +
                       held + " (logged as confirmed)";
        return excess;
    }
    return {};
}

// Before anything is sent: a write the log cannot take is not made.
CliOutcome changeLogCheck(const CliOptions &o)
{
    if (o.noLog)
        return {};
    const std::string why = ChangeLogAppendProblem();
    if (why.empty())
        return {};
    const std::string what =
        ChangeLogDir.empty() ? "no change log can be kept: " + why
                             : "cannot append to the change log " + ChangeLogPath() + ": " + why;
    return failed(ExitFile, what + "; nothing was sent (mend that, or give --no-log to send "
                                   "without a log)");
}

CliOutcome readParamFile(const std::string &path, uint16_t words[ParamFileWords])
{
    std::string reason;
    if (!ReadParamFile(path, words, reason)) {
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        // A name that leads nowhere: the system's own words, not the reader's guess.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            reason = std::strerror(errno);
        return failed(ExitFile, "cannot read parameter file " + Shown(path) + ": " + reason);
    }
    return {};
}

CliOutcome identify()
{
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    return put(IdentDisplayText(IdentText, sizeof IdentText) + "\n");
}

CliOutcome get(const CliOptions &o)
{
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    if (o.eeprom)
        if (CliOutcome c = getParams(true); c.code != ExitDone)
            return c;
    return put(o.json ? ParamsAsJson(SensorParams) : ParamsAsText(SensorParams));
}

CliOutcome send(const CliOptions &o)
{
    uint16_t words[ParamFileWords] = {};
    if (!o.file.empty())
        if (CliOutcome c = readParamFile(o.file, words); c.code != ExitDone)
            return c;
    struct Change {
        int word;
        uint16_t value;
    };
    std::vector<Change> changes;
    if (o.lastForLink) {
        ChangeLogEntry last;
        if (!LastWriteForLink(ReadChangeLog(ChangeLogPath()), CurrentLinkName(), last))
            return failed(ExitFile, "the change log " + ChangeLogPath() +
                                        " holds no confirmed write to " + CurrentLinkName());
        for (int i = 0; i < ChangeLogWords; ++i)
            changes.push_back({i, last.after[i]});
    }
    for (const std::string &set : o.sets) {
        const size_t eq = set.find('=');
        const int word = FindParamWord(set.substr(0, eq));
        if (word < 0)
            return failed(ExitUsage, "no parameter is named " + Quoted(set.substr(0, eq)));
        Change change{word, 0};
        std::string reason;
        const std::string value = set.substr(eq + 1);
        if (!ParseParamValue(word, value, change.value, reason)) {
            // The reason quotes the value whole: an overlong one by its start only.
            if (const size_t at = reason.rfind("\"" + value + "\""); at != std::string::npos)
                reason.replace(at, value.size() + 2, Quoted(value));
            return failed(ExitUsage, reason);
        }
        changes.push_back(change);
    }
    if (CliOutcome c = changeLogCheck(o); c.code != ExitDone)
        return c;
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    if (!o.file.empty()) {
        for (int i = 0; i < ParamFileWords; ++i)
            ParamWire[i] = words[i];
        WireToParams();
    }
    for (const Change &change : changes)
        SensorParams[change.word] = change.value;
    // A stop now waits for the write (and the save) to finish: never half a set.
    CliOutcome c = sendParams(o.eeprom);
    if (c.code == ExitDone && stopped)
        return failed(stopCode(), std::string("stopped by ") + stopName() + " after the " +
                                      (o.eeprom ? "RAM write and EEPROM save" : "RAM write") +
                                      " completed");
    return c;
}

CliOutcome printLog(const CliOptions &o)
{
    if (const std::string why = WriteRefusal(ChangeLogPath()); !why.empty())
        return failed(ExitFile, "cannot read the change log " + ChangeLogPath() + ": " + why);
    std::vector<long> damaged;
    const std::vector<ChangeLogEntry> entries = ReadChangeLog(ChangeLogPath(), &damaged);
    std::string text = o.json ? ChangeLogJson(entries) : std::string();
    if (!o.json)
        for (const ChangeLogEntry &e : entries)
            text += FormatChangeLogLine(e);
    CliOutcome c = put(text);
    // Output stays entries only (JSON lines stay valid); what was skipped is said beside it, as
    // malformed frames are.
    if (c.code == ExitDone && !damaged.empty()) {
        std::string numbers;
        for (size_t i = 0; i < damaged.size() && i < 20; ++i)
            numbers += (i ? ", " : "") + std::to_string(damaged[i]);
        if (damaged.size() > 20)
            numbers += ", ...";
        std::fprintf(stderr, "kestra log: %zu damaged %s skipped: %s\n", damaged.size(),
                     damaged.size() == 1 ? "line" : "lines", numbers.c_str());
    }
    return c;
}

CliOutcome save(const CliOptions &o)
{
    if (const std::string why = WriteRefusal(o.file); !why.empty())
        return failed(ExitFile, "cannot write parameter file " + Shown(o.file) + ": " + why);
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    if (o.eeprom)
        if (CliOutcome c = getParams(true); c.code != ExitDone)
            return c;
    ParamsToWire();
    errno = 0;
    if (!WriteFileAtomic(o.file, FormatParamFile(ParamWire))) {
        // The failing call's reason: a read-only or full file system, a folder not writable.
        const int error = errno;
        std::string why = WriteRefusal(o.file);
        if (why.empty())
            why = error ? std::strerror(error) : "the write failed";
        return failed(ExitFile, "cannot write parameter file " + Shown(o.file) + ": " + why);
    }
    return {};
}

// A data reply is a measurement only with the reply header and the data command.
bool dataReplyValid()
{
    return ReplyWords[0] == ReplyHeader && ReplyWords[1] == CmdReadData;
}

std::string malformedText(int count)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "%d data replies in a row were malformed (the last with header 0x%04X and "
                  "command %u instead of 0x00AA and 5)",
                  count, ReplyWords[0], ReplyWords[1]);
    return linkName() + ": " + text;
}

enum class Sample { Good, Malformed, Failed };

// One data request into SensorData; Failed after a failed exchange (LinkTimeout has run).
Sample readSample()
{
    CurrentCommand = CmdReadData;
    BuildRequest(CurrentCommand, 0);
    ReadDataFrame();
    if (RxRemaining != 0) {
        LinkTimeout();
        return Sample::Failed;
    }
    DecodeDataReply();
    if (!dataReplyValid())
        return Sample::Malformed;
    DecodeSensorData();
    return Sample::Good;
}

std::string sampleJson(int64_t wallClockMs)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "{\"time\": \"%s\", \"raw\": %u, \"ref\": %u, \"temp\": %u, \"out\": %d}\n",
                  IsoLocalTime(wallClockMs).c_str(), SensorData[Raw], SensorData[Ref],
                  SensorData[Temp], OutputLit() ? 1 : 0);
    return text;
}

std::string countedStop(long long done, long long count, const char *what)
{
    return std::string("stopped by ") + stopName() + " after " + std::to_string(done) + " of " +
           std::to_string(count) + " " + what;
}

CliOutcome monitor(const CliOptions &o)
{
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    FlushLink();
    startRun();
    long long samples = 0;
    for (int malformed = 0; RunFlag == 1;) {
        const double start = Timer();
        const Sample sample = readSample();
        if (sample == Sample::Failed)
            return exchangeFailure();
        if (sample == Sample::Malformed) {
            ++FramesMalformed;
            if (++malformed >= MalformedInARow)
                return failed(ExitWrongAnswer, malformedText(malformed));
            waitUntil(start, LiveLoopPause);
            continue;
        }
        malformed = 0;
        if (CliOutcome c = excessCheck(); c.code != ExitDone)
            return c;
        std::string line;
        if (o.json) {
            line = sampleJson(WallClockMs());
        } else {
            const std::array<int32_t, 4> lines =
                ThresholdLineValues(SensorParams[ThresholdMode], SensorData[Ref],
                                    SensorParams[Tolerance], SensorParams[Hysteresis]);
            char text[128];
            std::snprintf(text, sizeof text, "%u\t%u\t%u\t%d\t%d\t%d\t%d\t%d\n", SensorData[Raw],
                          SensorData[Ref], SensorData[Temp], OutputLit() ? 1 : 0, lines[0],
                          lines[1], lines[2], lines[3]);
            line = text;
        }
        if (CliOutcome c = put(line); c.code != ExitDone)
            return c;
        if (o.count > 0 && ++samples >= o.count)
            return {};
        waitUntil(start, LiveLoopPause);
    }
    if (o.count > 0 && stopped)
        return failed(stopCode(), countedStop(samples, o.count, "samples"));
    return {};
}

CliOutcome rowWritten()
{
    if (RowsFailed == 0)
        return {};
    return failed(ExitFile, "cannot write a row to record file " + Shown(RecordFilePath) + ": " +
                                RowWriteError);
}

// A step of the wall clock during the run is said once, on standard error, when it is seen.
bool stepSaid = false;

// One row of SensorData at `wallClockMs` (a RowTime), and its JSON line when asked for.
CliOutcome writeRow(const CliOptions &o, int64_t wallClockMs)
{
    AppendRecordRowAt(wallClockMs);
    if (const WallClockStep step = RunClockStep(); step.stepMs != 0 && !stepSaid) {
        stepSaid = true;
        std::fprintf(stderr, "kestra: %s\n", WallClockStepText(step).c_str());
    }
    if (CliOutcome c = rowWritten(); c.code != ExitDone)
        return c;
    return o.json ? put(sampleJson(wallClockMs)) : CliOutcome{};
}

CliOutcome rowsAtInterval(const CliOptions &o, long long &rows)
{
    startRun();
    for (int malformed = 0; RunFlag == 1;) {
        const double start = Timer();
        const Sample sample = readSample();
        if (sample == Sample::Failed)
            return exchangeFailure();
        // A reply that is no measurement: counted, not written.
        if (sample == Sample::Malformed) {
            ++FramesMalformed;
            if (++malformed >= MalformedInARow)
                return failed(ExitWrongAnswer, malformedText(malformed));
            waitUntil(start, o.interval);
            continue;
        }
        malformed = 0;
        if (CliOutcome c = excessCheck(); c.code != ExitDone)
            return c;
        if (CliOutcome c = writeRow(o, RowTimeNow()); c.code != ExitDone)
            return c;
        if (++rows >= o.count && o.count > 0)
            break;
        waitUntil(start, o.interval);
    }
    return {};
}

// The rows keep the run's own clock, as a stream's do: a step of the wall clock sends none back.
CliOutcome recordAtInterval(const CliOptions &o, long long &rows)
{
    FlushLink();
    BeginRecordRows();
    const CliOutcome outcome = rowsAtInterval(o, rows);
    EndRecordRows();
    return outcome;
}

// Every frame the sensor sends, until a stop; every frame that arrived before the stop is
// recorded, those the system still held among them, and the sensor's stream is then ended (one
// data request, the line read until quiet).
CliOutcome recordTriggered(const CliOptions &o, long long &rows)
{
    BeginTriggeredRows();
    waitStage = WaitingForFrames;
    startRun();
    CliOutcome outcome;
    // Malformed frames since the last good one, in the stream's order: those the stream reader
    // dropped between the frames taken (a run of skipped bytes counts a frame per 36), and whole
    // frames of the wrong command. Bad bytes after a good frame are not charged to it even when
    // they came in the same piece.
    int wrongCommands = 0;
    uint32_t dropped = 0;
    uint64_t skipped = 0;
    const auto inARow = [&](uint32_t moreDropped, uint64_t moreSkipped) {
        return wrongCommands + static_cast<int>(std::max<uint64_t>(
                                   dropped + moreDropped, (skipped + moreSkipped) / FrameBytes));
    };
    for (;;) {
        const TriggeredFrame frame = AwaitTriggeredFrame();
        if (frame == FrameArrived) {
            dropped += StreamMalformedBeforeTaken();
            skipped += StreamSkippedBeforeTaken();
        }
        const int n = frame == FrameArrived
                          ? inARow(0, 0)
                          : inARow(StreamMalformedBeforeNext(), StreamSkippedBeforeNext());
        if (n >= MalformedInARow) {
            outcome = failed(ExitWrongAnswer,
                             n == wrongCommands
                                 ? malformedText(n)
                                 : linkName() + ": " + std::to_string(MalformedInARow) +
                                       " or more stream frames in a row were malformed (no "
                                       "reply header 0x00AA where a frame should begin)");
            break;
        }
        if (frame == NoFrameYet)
            continue; // bytes skipped, no frame yet
        if (frame == RunOver)
            break;
        DecodeDataReply();
        if (!dataReplyValid()) {
            ++FramesMalformed;
            ++wrongCommands;
            continue;
        }
        wrongCommands = 0;
        dropped = 0;
        skipped = 0;
        DecodeSensorData();
        if (outcome = writeRow(o, RowTime(StreamFrameTime)); outcome.code != ExitDone)
            break;
        if (++rows >= o.count && o.count > 0)
            break;
    }
    const bool lost = LinkGone();
    RunFlag = 0;
    waitStage = WaitingForReply;
    EndTriggeredRows(static_cast<uint32_t>(
        std::max<uint64_t>(StreamMalformed, StreamSkippedBytes / FrameBytes)));
    if (outcome.code == ExitDone && lost)
        outcome = failed(ExitNoAnswer, "the link was lost: " + lostText() + " after " +
                                           std::to_string(rows) + " rows");
    if (outcome.code == ExitDone && timedOut)
        outcome = failed(ExitNoAnswer, "no end within the time-out: waiting for frames from " +
                                           linkName() + " after " + std::to_string(rows) + " rows");
    return outcome;
}

// What record does to its file, found by checkRecordFile.
RecordAppendPlan recordPlan;

// The record file is checked (opened for appending, created and taken away again when missing)
// before anything reaches the link, the device's lock among it: a file that cannot be written
// ends the command without taking the sensor from the program that holds it.
CliOutcome checkRecordFile(const CliOptions &o)
{
    RecordFilePath = o.file.empty() ? JoinPath(DataDir(), "RecordFile.dat") : o.file;
    recordPlan = PlanRecordAppend(RecordFilePath, o.anyFile);
    if (recordPlan.refused)
        return failed(ExitFile, "cannot append to record file " + Shown(RecordFilePath) + ": " +
                                    recordPlan.reason +
                                    (FileSize(RecordFilePath) > 0 && WritableTarget(RecordFilePath)
                                         ? " (--force appends anyway)"
                                         : ""));
    if (const std::string why = RecordFileOpenError(); !why.empty())
        return failed(ExitFile, "cannot write record file " + Shown(RecordFilePath) + ": " + why);
    return {};
}

CliOutcome record(const CliOptions &o)
{
    const RecordAppendPlan plan = recordPlan;
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    // Only now the file changes: a failed connect leaves it as it was.
    if (plan.needsHeader) {
        errno = 0;
        WriteRecordHeader();
        const int error = errno;
        if (FileSize(RecordFilePath) != RecordHeaderSize)
            return failed(ExitFile, "cannot write record file " + Shown(RecordFilePath) + ": " +
                                        (!RowWriteError.empty() ? RowWriteError
                                         : error                ? std::strerror(error)
                                                                : "the write failed"));
    } else if (errno = 0; plan.endTornRow && !AppendFileBytes(RecordFilePath, "\r\n")) {
        const int error = errno;
        return failed(ExitFile, "cannot write record file " + Shown(RecordFilePath) + ": " +
                                    (error ? std::strerror(error) : "the write failed"));
    }
    ClearRowTally();
    stepSaid = false;
    long long rows = 0;
    CliOutcome outcome = o.triggered ? recordTriggered(o, rows) : recordAtInterval(o, rows);
    if (outcome.code == ExitDone && o.count > 0 && rows < o.count && stopped)
        outcome = failed(stopCode(), countedStop(rows, o.count, "rows"));
    // Dropped frames are told with the outcome, on its one line.
    if (FramesMalformed > 0 && outcome.code == ExitDone)
        std::fprintf(stderr, "kestra: %u malformed frames were dropped\n",
                     static_cast<unsigned>(FramesMalformed));
    return outcome;
}

// The serial device itself is locked, whatever name reached it: a second `kestra` on it would
// cut into this one's exchanges.
CliOutcome lockDevice()
{
    const std::string device = ComDeviceName(LinkSettings.ComPort);
    if (device.empty())
        return {};
    const PortLockOutcome lock = LockSerialDevice(device);
    switch (lock.result) {
    case PortLockResult::Held:
    case PortLockResult::NoAccess: // the open tells, with the hint of what to do
        return {};
    case PortLockResult::NoDevice:
        return failed(ExitNoAnswer, "no link to " + linkName() + ": no such device");
    case PortLockResult::Busy:
        return failed(ExitNoAnswer, "no link to " + linkName() + ": port busy" +
                                        (lock.detail.empty() ? "" : ": used by " + lock.detail));
    case PortLockResult::NotSerial:
        return failed(ExitNoAnswer, "no link to " + linkName() + ": not a serial device");
    case PortLockResult::Failed:
        break;
    }
    return failed(ExitNoAnswer, "no link to " + linkName() + ": " + lock.detail);
}

CliOutcome baud(const CliOptions &o, const std::string &settingsPath)
{
    if (LinkSettings.CommunicationProtocol != 0)
        return failed(ExitUsage, "baud changes an RS-232 link, and the link is TCP/IP");
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    LinkSettings.BaudIndex = static_cast<uint16_t>(o.baudIndex);
    FlushInQ(LinkSettings.ComPort);
    FlushOutQ(LinkSettings.ComPort);
    SendSetBaud();
    if (!LinkOk)
        return exchangeFailure();
    OpenSerialLink();
    // Closing the port let go of the lock (a process's record locks go with any of its
    // descriptors of the file): taken again at once.
    if (CliOutcome c = lockDevice(); c.code != ExitDone)
        return c;
    if (CliOutcome c = connect(); c.code != ExitDone) {
        c.text += " at " + std::to_string(BaudRate(LinkSettings.BaudIndex)) + " baud";
        return c;
    }
    // Only the baud line changes: the other lines keep what the file said, whatever link the
    // options chose for this run.
    const LinkSettingsBlock used = LinkSettings;
    LinkSettings = LinkSettingsBlock{};
    LoadComSettingsFile(settingsPath);
    LinkSettings.BaudIndex = used.BaudIndex;
    const bool saved = SaveComSettingsFile(settingsPath);
    LinkSettings = used;
    if (!saved)
        return failed(ExitFile, "the sensor answers at " +
                                    std::to_string(BaudRate(LinkSettings.BaudIndex)) +
                                    " baud, but " + settingsPath + " could not be written");
    return put(std::to_string(BaudRate(LinkSettings.BaudIndex)) + "\n");
}

// Why a settings file named on the command line cannot be used; "" when it can be read.
std::string settingsFileProblem(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    std::string bytes;
    if (!ReadFileHead(path, 1, bytes))
        return "it cannot be read";
    return {};
}

// Why a settings file named on the command line holds nothing: "" when it holds more than
// blanks.
std::string blankSettings(const std::string &path)
{
    std::string bytes;
    if (!ReadFileHead(path, 4096, bytes))
        return {};
    if (bytes.empty())
        return "it is empty";
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos && FileSize(path) <= 4096)
        return "it holds only blank lines";
    return {};
}

// A plain decimal number from 0 to `max`: digits only, no sign, blank or point. Leading zeros
// only where `zeros` (a port typed into the window's field keeps them, a number it writes never
// has them).
bool plainNumber(const std::string &text, long max, bool zeros)
{
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (!zeros && text.size() > 1 && text[0] == '0')
        return false;
    return std::stol(text) <= max;
}

// Why the lines of a settings file are not what the window writes ("line 1: ..."); "" when
// they are. The window reads such a file leniently (a protocol of 7 as neither link); a script
// must not be sent to some default port on its account.
std::string settingsLinesProblem(const std::string &path)
{
    std::string bytes;
    if (!ReadFileHead(path, SettingsReadLimit, bytes))
        return {};
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size() && lines.size() < 5;) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    if (lines.size() < 5)
        return {}; // told as a file without its five lines
    if (lines[0] != "0" && lines[0] != "1")
        return "line 1: the protocol " + Quoted(lines[0]) + " is neither 0 (RS-232) nor 1 (TCP/IP)";
    if (!plainNumber(lines[1], 65535, false))
        return "line 2: the COM port " + Quoted(lines[1]) + " is no number from 0 to 65535";
    if (!plainNumber(lines[2], 4, false))
        return "line 3: the baud index " + Quoted(lines[2]) +
               " is none of 0 to 4 (9600 to 115200 baud)";
    if (lines[0] == "1" && (!plainNumber(lines[4], 65535, true) || std::stol(lines[4]) == 0))
        return "line 5: the TCP port " + Quoted(lines[4]) + " is no number from 1 to 65535";
    return {};
}

// LinkSettings from the settings file (the window's defaults when it is missing or damaged),
// then from the options.
// False when the settings file held something that is no settings file.
bool chooseLink(const CliOptions &o)
{
    LinkSettings = LinkSettingsBlock{};
    const bool damaged = !LoadComSettingsFile(o.settingsFile) && FileSize(o.settingsFile) > 0;
    if (damaged)
        LinkSettings = LinkSettingsBlock{};
    if (!o.tcp.empty()) {
        LinkSettings.CommunicationProtocol = 1;
        LinkSettings.Server = o.tcpHost;
        LinkSettings.PortText = o.tcpPort;
    }
    if (o.com >= 0) {
        LinkSettings.CommunicationProtocol = 0;
        LinkSettings.ComPort = static_cast<uint16_t>(o.com);
    }
    if (!o.device.empty()) {
        // Port number 0 names no device of its own, so the path cannot clash with a COM port.
        LinkSettings.CommunicationProtocol = 0;
        LinkSettings.ComPort = 0;
        SetComDevice(0, o.device);
    }
    if (o.baud >= 0)
        LinkSettings.BaudIndex = static_cast<uint16_t>(o.baud);
    // The device itself, not the name that reached it: one lock for every name of it.
    if (LinkSettings.CommunicationProtocol == 0) {
        const std::string device = ComDeviceName(LinkSettings.ComPort);
        if (const std::string real = CanonicalDevicePath(device); !real.empty())
            SetComDevice(LinkSettings.ComPort, real);
    }
    return !damaged;
}

} // namespace

CliOutcome RunCommand(const CliOptions &options)
{
    CliOptions o = options;
    commandName = CommandName(o.command);
    stopped = writeInFlight = waitsAbandoned = timedOut = false;
    firstStopCode = ExitSigInt;
    firstStopName = "SIGINT";
    waitStage = WaitingForLink;
    // The settings folder is the window's, found the same way; the change log lives there, or
    // beside a settings file named on purpose.
    const std::string settingsDir = o.settingsFile.empty() ? SettingsDir() : std::string();
    ChangeLogDir = o.settingsFile.empty() ? settingsDir : DirOfPath(o.settingsFile);
    ChangeLogFace = "command";
    if (o.noLog)
        ChangeLogDir.clear();
    if (o.settingsFile.empty()) {
        if (!settingsDir.empty())
            o.settingsFile = JoinPath(settingsDir, "ComSettings.cfg");
        else if (o.command == CliCommand::Log || o.command == CliCommand::Baud ||
                 (o.command == CliCommand::Send && !o.noLog))
            return failed(ExitFile, "no settings folder: " + UserConfigDirProblem() +
                                        "; give --settings FILE" +
                                        (o.command == CliCommand::Send ? " or --no-log" : ""));
    } else if (const std::string why = settingsFileProblem(o.settingsFile); !why.empty()) {
        // Named on purpose: its lines, not the defaults, were meant.
        return failed(ExitFile, "cannot read settings file " + Shown(o.settingsFile) + ": " + why);
    } else if (const std::string blank = blankSettings(o.settingsFile); !blank.empty()) {
        // Named on purpose, an empty or blank file is no settings file: never a default link.
        return failed(ExitFile, "cannot use settings file " + Shown(o.settingsFile) + ": " + blank +
                                    ", not the five lines of a settings file");
    }
    // Named on purpose, a damaged file is a mistake, not a silent COM1 (the default file, missing
    // or empty, gives the window's defaults).
    if (!chooseLink(o) && !options.settingsFile.empty())
        return failed(ExitFile, "cannot use settings file " + Shown(o.settingsFile) +
                                    ": it does not hold the five lines of a settings file");
    // The default file too, where its lines choose the link.
    const bool fileChoosesLink = o.tcp.empty() && o.com < 0 && o.device.empty() &&
                                 o.command != CliCommand::Log && o.command != CliCommand::None;
    if (!options.settingsFile.empty() || (fileChoosesLink && FileSize(o.settingsFile) > 0))
        if (const std::string why = settingsLinesProblem(o.settingsFile); !why.empty())
            return failed(ExitFile,
                          "cannot use settings file " + Shown(o.settingsFile) + ": " + why);
    // A script wants to hear of a lost link at once, not wait as the window does.
    SetLostLinkEndsWaits(true);
    SetSkippedBytesEndStreamWaits(true);
    stopsEndRuns = o.command == CliCommand::Monitor || o.command == CliCommand::Record;
    sendBeforeWrite = o.command == CliCommand::Send;
    timeoutSeconds = o.timeout;
    SetStopRequestHandler(onStop);
    ArmStopTimeOut(o.timeout);
    CliOutcome outcome;
    if (o.command == CliCommand::Record)
        outcome = checkRecordFile(o);
    if (outcome.code == ExitDone && LinkSettings.CommunicationProtocol == 0 &&
        o.command != CliCommand::None && o.command != CliCommand::Log)
        outcome = lockDevice();
    if (outcome.code == ExitDone) {
        switch (o.command) {
        case CliCommand::Identify:
            outcome = identify();
            break;
        case CliCommand::Get:
            outcome = get(o);
            break;
        case CliCommand::Send:
            outcome = send(o);
            break;
        case CliCommand::Save:
            outcome = save(o);
            break;
        case CliCommand::Monitor:
            outcome = monitor(o);
            break;
        case CliCommand::Record:
            outcome = record(o);
            break;
        case CliCommand::Baud:
            outcome = baud(o, o.settingsFile);
            break;
        case CliCommand::Log:
            outcome = printLog(o);
            break;
        case CliCommand::None:
            outcome = failed(ExitUsage, "no command given");
            break;
        }
    }
    if (TcpConnected)
        DisconnectTcpLink();
    CloseCom(LinkSettings.ComPort);
    ReleaseSerialDevice();
    ArmStopTimeOut(0.0);
    return outcome;
}
