#include "cli/commands.h"

#include "cli/param_names.h"
#include "cli/text_front_end.h"
#include "connection/connection.h"
#include "connection/link_settings.h"
#include "display/display.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/stream.h"
#include "link/transactions.h"
#include "params/param_file.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "recorder/recorder.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// A stop from the keyboard: the loops end at their next test of RunFlag, after the row in hand.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
    RunFlag = 0;
}

// A second Ctrl-C ends the program at once (SA_RESETHAND).
void catchInterrupt()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void startRun()
{
    RunFlag = interrupted ? 0 : 1;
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

std::string linkName()
{
    if (LinkSettings.CommunicationProtocol == 1)
        return LinkSettings.Server + ":" + LinkSettings.PortText;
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

// Why the last exchange failed, from what it left in RxRemaining, RxBuffer and CurrentCommand.
CliOutcome exchangeFailure()
{
    const char *what = requestName(CurrentCommand);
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

// A parameter read that came back whole but is no parameter reply leaves SensorParams as it was.
CliOutcome paramReplyCheck()
{
    if (ParamWire[0] == ReplyHeader && ParamWire[1] == CmdReadParams)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, " with header 0x%04X and command %u instead of 0x00AA and 3",
                  ParamWire[0], ParamWire[1]);
    return failed(ExitWrongAnswer, withNotices(linkName() + " answered the parameter read" + text));
}

CliOutcome connect()
{
    ConnectSensor();
    if (LinkOpenResult < 0) {
        std::string reason = LinkErrorText;
        while (!reason.empty() && reason.back() == ' ')
            reason.pop_back();
        return failed(ExitNoAnswer, withNotices("no link to " + linkName() + ": " + reason));
    }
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
    if (!LinkOk)
        return exchangeFailure();
    return {};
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
    std::printf("%s\n", IdentDisplayText(IdentText, sizeof IdentText).c_str());
    return {};
}

CliOutcome get(const CliOptions &o)
{
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    if (o.eeprom)
        if (CliOutcome c = getParams(true); c.code != ExitDone)
            return c;
    const std::string text = o.json ? ParamsAsJson(SensorParams) : ParamsAsText(SensorParams);
    std::fputs(text.c_str(), stdout);
    return {};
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
    if (!o.file.empty()) {
        for (int i = 0; i < ParamFileWords; ++i)
            ParamWire[i] = words[i];
        WireToParams();
    }
    for (const Change &change : changes)
        SensorParams[change.word] = change.value;
    return sendParams(o.eeprom);
}

CliOutcome save(const CliOptions &o)
{
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    if (o.eeprom)
        if (CliOutcome c = getParams(true); c.code != ExitDone)
            return c;
    ParamsToWire();
    if (!WriteFileAtomic(o.file, FormatParamFile(ParamWire)))
        return failed(ExitFile, "cannot write parameter file " + o.file);
    return {};
}

// One data request into SensorData; false after a failed exchange (LinkTimeout has run).
bool readSample()
{
    CurrentCommand = CmdReadData;
    BuildRequest(CurrentCommand, 0);
    ReadDataFrame();
    if (RxRemaining != 0) {
        LinkTimeout();
        return false;
    }
    DecodeDataReply();
    DecodeSensorData();
    return true;
}

CliOutcome monitor(const CliOptions &o)
{
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    FlushLink();
    startRun();
    for (long long samples = 0; RunFlag == 1;) {
        const double start = Timer();
        if (!readSample())
            return exchangeFailure();
        const bool within = SensorData[OutputState] != 0;
        const bool lit = SensorParams[OutMode] == 0 ? within : !within;
        const std::array<int32_t, 4> lines =
            ThresholdLineValues(SensorParams[ThresholdMode], SensorData[Ref],
                                SensorParams[Tolerance], SensorParams[Hysteresis]);
        std::printf("%u\t%u\t%u\t%d\t%d\t%d\t%d\t%d\n", SensorData[Raw], SensorData[Ref],
                    SensorData[Temp], lit ? 1 : 0, lines[0], lines[1], lines[2], lines[3]);
        std::fflush(stdout);
        if (o.count > 0 && ++samples >= o.count)
            break;
        waitUntil(start, LiveLoopPause);
    }
    return {};
}

CliOutcome rowWritten()
{
    if (RowsFailed == 0)
        return {};
    return failed(ExitFile, "cannot write a row to record file " + RecordFilePath);
}

CliOutcome recordAtInterval(const CliOptions &o)
{
    FlushLink();
    startRun();
    for (long long rows = 0; RunFlag == 1;) {
        const double start = Timer();
        if (!readSample())
            return exchangeFailure();
        // A reply with a wrong header is no measurement: counted, not written.
        if (ReplyWords[0] != ReplyHeader) {
            ++FramesMalformed;
            waitUntil(start, o.interval);
            continue;
        }
        AppendRecordRow();
        if (CliOutcome c = rowWritten(); c.code != ExitDone)
            return c;
        if (o.count > 0 && ++rows >= o.count)
            break;
        waitUntil(start, o.interval);
    }
    return {};
}

// Every frame the sensor sends, until a stop; frames already in when the stop comes are still
// recorded.
CliOutcome recordTriggered(const CliOptions &o)
{
    BeginRecordRows();
    StartTriggerStream();
    startRun();
    CliOutcome outcome;
    for (long long rows = 0;;) {
        // After a stop this still gives the frames that had arrived, then reports none.
        AwaitStreamFrame();
        if (RxRemaining != 0)
            break;
        DecodeDataReply();
        if (ReplyWords[0] != ReplyHeader)
            continue;
        DecodeSensorData();
        AppendRecordRowAt(StreamFrameTime);
        if (outcome = rowWritten(); outcome.code != ExitDone)
            break;
        if (o.count > 0 && ++rows >= o.count)
            break;
    }
    RunFlag = 0;
    FramesMalformed += StreamMalformed;
    EndStreamCapture();
    EndRecordRows();
    return outcome;
}

CliOutcome record(const CliOptions &o)
{
    RecordFilePath = o.file.empty() ? JoinPath(ProgramDir(), "RecordFile.dat") : o.file;
    if (FileSize(RecordFilePath) <= 0) {
        WriteRecordHeader();
        if (FileSize(RecordFilePath) != RecordHeaderSize)
            return failed(ExitFile, "cannot write record file " + RecordFilePath);
    }
    if (CliOutcome c = connect(); c.code != ExitDone)
        return c;
    RowsTried = 0;
    RowsFailed = 0;
    FramesMalformed = 0;
    const CliOutcome outcome = o.triggered ? recordTriggered(o) : recordAtInterval(o);
    // Not a failure: the rows that were received are all written.
    if (FramesMalformed > 0)
        std::fprintf(stderr, "kestra: %u malformed frames were dropped\n",
                     static_cast<unsigned>(FramesMalformed));
    return outcome;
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
    std::printf("%d\n", BaudRate(LinkSettings.BaudIndex));
    return {};
}

// LinkSettings from the settings file (the window's defaults when it is missing or damaged),
// then from the options.
void chooseLink(const CliOptions &o)
{
    LinkSettings = LinkSettingsBlock{};
    LoadComSettingsFile(o.settingsFile);
    if (!o.tcp.empty()) {
        const size_t colon = o.tcp.rfind(':');
        LinkSettings.CommunicationProtocol = 1;
        LinkSettings.Server = o.tcp.substr(0, colon);
        LinkSettings.PortText = o.tcp.substr(colon + 1);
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
}

} // namespace

CliOutcome RunCommand(const CliOptions &options)
{
    CliOptions o = options;
    if (o.settingsFile.empty())
        o.settingsFile = JoinPath(ProgramDir(), "ComSettings.cfg");
    chooseLink(o);
    if (o.command == CliCommand::Monitor || o.command == CliCommand::Record)
        catchInterrupt();
    CliOutcome outcome;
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
    case CliCommand::None:
        outcome = failed(ExitUsage, "no command given");
        break;
    }
    if (TcpConnected)
        DisconnectTcpLink();
    CloseCom(LinkSettings.ComPort);
    return outcome;
}
