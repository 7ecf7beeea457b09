#include "cli/commands.h"

#include "cli/text_front_end.h"
#include "connection/link_settings.h"
#include "connection/sensor_swap.h"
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
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/port_lock.h"
#include "platform/process_signals.h"
#include "platform/serial.h"
#include "recorder/record_rows.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace {

// A stop from the keyboard or a kill: the loops end at their next test of RunFlag, after the
// row in hand. The signal decides the exit code when it cut a counted run short.
volatile std::sig_atomic_t stopSignal = 0;

void onStop(int signal)
{
    stopSignal = signal;
    RunFlag = 0;
}

// A second signal ends the program at once.
void catchStops()
{
    CatchStopSignals(onStop);
}

int stopCode()
{
    return stopSignal == SIGTERM ? ExitSigTerm : ExitSigInt;
}

const char *stopName()
{
    return stopSignal == SIGTERM ? "SIGTERM" : "SIGINT";
}

void startRun()
{
    RunFlag = stopSignal ? 0 : 1;
}

// --timeout. What the command waits for is kept as finished lines, so the alarm's handler only
// has to pick one and write it.
enum WaitStage { WaitingForLink, WaitingForReply, WaitingForFrames };
volatile std::sig_atomic_t waitStage = WaitingForLink;
volatile std::sig_atomic_t timedOut = 0;
std::string timeoutLines[3];
std::string replyTimeoutLines[256];

void onAlarm()
{
    // A triggered run ends as a stop does, with its rows; the second alarm does not wait.
    if (waitStage == WaitingForFrames && !timedOut) {
        timedOut = 1;
        RunFlag = 0;
        ArmAlarm(3.0, onAlarm);
        return;
    }
    // Open, the link waits for the identification's answer.
    if (waitStage == WaitingForLink && LinkOpenResult >= 0)
        waitStage = WaitingForReply;
    const std::string &line = waitStage == WaitingForReply
                                  ? replyTimeoutLines[CurrentCommand & 0xFF]
                                  : timeoutLines[waitStage];
    WriteStandardErrorNow(line.data(), line.size());
    EndProgramNow(ExitNoAnswer);
}

std::string linkName();
const char *requestName(uint16_t command);

void armTimeout(const CliOptions &o)
{
    if (o.timeout <= 0.0)
        return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", o.timeout);
    const std::string start =
        std::string("kestra ") + CommandName(o.command) + ": no result within " + seconds + ": ";
    timeoutLines[WaitingForLink] = start + "waiting for the link to " + linkName() + "\n";
    timeoutLines[WaitingForReply] = start + "waiting for an answer from " + linkName() + "\n";
    timeoutLines[WaitingForFrames] = start + "waiting for frames from " + linkName() + "\n";
    for (int c = 0; c < 256; ++c)
        replyTimeoutLines[c] =
            start + "waiting for the answer from " + linkName() + " to the " +
            requestName(static_cast<uint16_t>(c)) +
            // The save follows the RAM write: say which half happened.
            (c == CmdSaveEeprom ? "; the parameters are in RAM, not saved to the EEPROM" : "") +
            "\n";
    ArmAlarm(o.timeout, onAlarm);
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
    return failed(ExitFile, std::string("cannot write to standard output: ") +
                                (errno ? std::strerror(errno) : "write failed"));
}

std::string linkName()
{
    if (LinkSettings.CommunicationProtocol == 1)
        return LinkSettings.Server.find(':') != std::string::npos
                   ? "[" + LinkSettings.Server + "]:" + LinkSettings.PortText
                   : LinkSettings.Server + ":" + LinkSettings.PortText;
    const std::string device = ComDeviceName(LinkSettings.ComPort);
    if (LinkSettings.ComPort == 0)
        return device;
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
    return failed(ExitWrongAnswer, withNotices(linkName() + " answered the " + what + " wrongly"));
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
            const std::string hint = ComPermissionHint();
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
    SendParams();
    if (!LinkOk) {
        CliOutcome c = exchangeFailure();
        // Which half of the pair happened, so that nobody takes a RAM write for a saved set.
        if (eeprom && CurrentCommand == CmdSaveEeprom)
            c.text += "; the parameters are in RAM, not saved to the EEPROM";
        return c;
    }
    // Not done until it is logged: a script must not take an unlogged write for a logged one.
    if (!ChangeLogError.empty())
        return failed(ExitFile, ChangeLogError + "; the sensor holds the new parameters");
    return excessCheck();
}

CliOutcome readParamFile(const std::string &path, uint16_t words[ParamFileWords])
{
    std::string reason;
    if (!ReadParamFile(path, words, reason)) {
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        return failed(ExitFile, "cannot read parameter file " + path + ": " + reason);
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
            return failed(ExitUsage, "no parameter is named \"" + set.substr(0, eq) + "\"");
        Change change{word, 0};
        std::string reason;
        if (!ParseParamValue(word, set.substr(eq + 1), change.value, reason))
            return failed(ExitUsage, reason);
        changes.push_back(change);
    }
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    if (stopSignal)
        return failed(stopCode(), std::string("stopped by ") + stopName() + " before the send");
    if (!o.file.empty()) {
        for (int i = 0; i < ParamFileWords; ++i)
            ParamWire[i] = words[i];
        WireToParams();
    }
    for (const Change &change : changes)
        SensorParams[change.word] = change.value;
    // A stop now waits for the write (and the save) to finish: never half a set.
    CliOutcome c = sendParams(o.eeprom);
    if (c.code == ExitDone && stopSignal)
        return failed(stopCode(), std::string("stopped by ") + stopName() + " after the " +
                                      (o.eeprom ? "RAM write and EEPROM save" : "RAM write") +
                                      " completed");
    return c;
}

CliOutcome printLog(const CliOptions &o)
{
    if (const std::string why = WriteRefusal(ChangeLogPath()); !why.empty())
        return failed(ExitFile, "cannot read the change log " + ChangeLogPath() + ": " + why);
    const std::vector<ChangeLogEntry> entries = ReadChangeLog(ChangeLogPath());
    if (o.json)
        return put(ChangeLogJson(entries));
    std::string text;
    for (const ChangeLogEntry &e : entries)
        text += FormatChangeLogLine(e);
    return put(text);
}

CliOutcome save(const CliOptions &o)
{
    if (const std::string why = WriteRefusal(o.file); !why.empty())
        return failed(ExitFile, "cannot write parameter file " + o.file + ": " + why);
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    if (o.eeprom)
        if (CliOutcome c = getParams(true); c.code != ExitDone)
            return c;
    ParamsToWire();
    if (!WriteFileAtomic(o.file, FormatParamFile(ParamWire))) {
        const std::string why = WriteRefusal(o.file);
        return failed(ExitFile, "cannot write parameter file " + o.file +
                                    (why.empty() ? std::string() : ": " + why));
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
    if (o.count > 0 && stopSignal)
        return failed(stopCode(), countedStop(samples, o.count, "samples"));
    return {};
}

CliOutcome rowWritten()
{
    if (RowsFailed == 0)
        return {};
    return failed(ExitFile, "cannot write a row to record file " + RecordFilePath);
}

// One row of SensorData at `wallClockMs`, and its JSON line when asked for.
CliOutcome writeRow(const CliOptions &o, int64_t wallClockMs)
{
    AppendRecordRowAt(wallClockMs);
    if (CliOutcome c = rowWritten(); c.code != ExitDone)
        return c;
    return o.json ? put(sampleJson(wallClockMs)) : CliOutcome{};
}

CliOutcome recordAtInterval(const CliOptions &o, long long &rows)
{
    FlushLink();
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
        if (CliOutcome c = writeRow(o, WallClockMs()); c.code != ExitDone)
            return c;
        if (++rows >= o.count && o.count > 0)
            break;
        waitUntil(start, o.interval);
    }
    return {};
}

// Any request ends the sensor's stream: a data request does so without changing anything, and
// whatever still comes is read off the line, so the next command finds it quiet.
void endStream()
{
    if (LinkGone())
        return;
    CurrentCommand = CmdReadData;
    BuildRequest(CurrentCommand, 0);
    FlushLink();
    WriteFrame(TcpWriteTimeoutMs);
    DrainLink(StreamQuietTime, StreamDrainLimit);
}

// Every frame the sensor sends, until a stop; frames already in when the stop comes are still
// recorded.
CliOutcome recordTriggered(const CliOptions &o, long long &rows)
{
    BeginTriggeredRows();
    waitStage = WaitingForFrames;
    startRun();
    CliOutcome outcome;
    // Malformed frames since the last good one: frames the stream reader dropped (a run of
    // skipped bytes counts a frame per 36), and whole frames of the wrong command.
    uint32_t baseMalformed = StreamMalformed;
    uint64_t baseSkipped = StreamSkippedBytes;
    int wrongCommands = 0;
    const auto inARow = [&] {
        return wrongCommands + static_cast<int>(std::max<uint64_t>(
                                   StreamMalformed - baseMalformed,
                                   (StreamSkippedBytes - baseSkipped) / FrameBytes));
    };
    for (;;) {
        const TriggeredFrame frame = AwaitTriggeredFrame();
        if (const int n = inARow(); n >= MalformedInARow) {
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
        baseMalformed = StreamMalformed;
        baseSkipped = StreamSkippedBytes;
        DecodeSensorData();
        if (outcome = writeRow(o, StreamFrameTime); outcome.code != ExitDone)
            break;
        if (++rows >= o.count && o.count > 0)
            break;
    }
    const bool lost = LinkGone();
    RunFlag = 0;
    EndTriggeredRows(static_cast<uint32_t>(
        std::max<uint64_t>(StreamMalformed, StreamSkippedBytes / FrameBytes)));
    waitStage = WaitingForReply;
    endStream();
    if (outcome.code == ExitDone && lost)
        outcome = failed(ExitNoAnswer, "the link was lost: " + lostText() + " after " +
                                           std::to_string(rows) + " rows");
    if (outcome.code == ExitDone && timedOut)
        outcome = failed(ExitNoAnswer, "no end within the time-out: waiting for frames from " +
                                           linkName() + " after " + std::to_string(rows) + " rows");
    return outcome;
}

CliOutcome record(const CliOptions &o)
{
    RecordFilePath = o.file.empty() ? JoinPath(ProgramDir(), "RecordFile.dat") : o.file;
    const RecordAppendPlan plan = PlanRecordAppend(RecordFilePath, o.anyFile);
    if (plan.refused)
        return failed(ExitFile, "cannot append to record file " + RecordFilePath + ": " +
                                    plan.reason +
                                    (FileSize(RecordFilePath) > 0 && WritableTarget(RecordFilePath)
                                         ? " (--force appends anyway)"
                                         : ""));
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    // Only now the file changes: a failed connect leaves it as it was.
    if (plan.needsHeader) {
        WriteRecordHeader();
        if (FileSize(RecordFilePath) != RecordHeaderSize)
            return failed(ExitFile, "cannot write record file " + RecordFilePath);
    } else if (plan.endTornRow && !AppendFileBytes(RecordFilePath, "\r\n")) {
        return failed(ExitFile, "cannot write record file " + RecordFilePath);
    }
    ClearRowTally();
    long long rows = 0;
    CliOutcome outcome = o.triggered ? recordTriggered(o, rows) : recordAtInterval(o, rows);
    if (outcome.code == ExitDone && o.count > 0 && rows < o.count && stopSignal)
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

// LinkSettings from the settings file (the window's defaults when it is missing or damaged),
// then from the options.
void chooseLink(const CliOptions &o)
{
    LinkSettings = LinkSettingsBlock{};
    LoadComSettingsFile(o.settingsFile);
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
}

} // namespace

CliOutcome RunCommand(const CliOptions &options)
{
    CliOptions o = options;
    // The change log lives with the settings: beside a settings file named on purpose.
    ChangeLogDir = o.settingsFile.empty() ? SettingsDir() : DirOfPath(o.settingsFile);
    ChangeLogFace = "command";
    if (o.settingsFile.empty()) {
        o.settingsFile = JoinPath(ProgramDir(), "ComSettings.cfg");
    } else if (const std::string why = settingsFileProblem(o.settingsFile); !why.empty()) {
        // Named on purpose: its lines, not the defaults, were meant.
        return failed(ExitFile, "cannot read settings file " + o.settingsFile + ": " + why);
    }
    chooseLink(o);
    // A script wants to hear of a lost link at once, not wait as the window does.
    SetLostLinkEndsWaits(true);
    SetSkippedBytesEndStreamWaits(true);
    armTimeout(o);
    if (o.command == CliCommand::Monitor || o.command == CliCommand::Record ||
        o.command == CliCommand::Send)
        catchStops();
    CliOutcome outcome;
    if (LinkSettings.CommunicationProtocol == 0 && o.command != CliCommand::None &&
        o.command != CliCommand::Log)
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
    return outcome;
}
