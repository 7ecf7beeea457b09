#include "link/transactions.h"

#include "connection/link_settings.h"
#include "connection/sensor_swap.h"
#include "connection/settings_files.h"
#include "link/codec.h"
#include "link/diagnostics.h"
#include "link/front_end.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "params/change_log.h"
#include "params/param_words.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/serial.h"

#include <algorithm>

uint16_t CurrentCommand = CmdWriteParams;

namespace {

void buildRequest(uint16_t command, uint16_t baudIndex)
{
    CurrentCommand = command;
    BuildRequest(CurrentCommand, baudIndex);
}

void appendUtf8(std::string &out, unsigned codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// What a code point from the link is shown as: controls never reach a terminal or a file.
unsigned shownAs(unsigned codePoint)
{
    if (codePoint < 0x20)
        return 0x2400 + codePoint; // the control pictures block
    if (codePoint == 0x7F)
        return 0x2421;
    if (codePoint >= 0x80 && codePoint <= 0x9F)
        return 0xFFFD;
    // Marks that turn the text's direction or end its line would make what is shown lie about
    // the order of its characters or its lines.
    if (codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
        (codePoint >= 0x202A && codePoint <= 0x202E) ||
        (codePoint >= 0x2066 && codePoint <= 0x2069) || codePoint == 0x2028 || codePoint == 0x2029)
        return 0xFFFD;
    return codePoint;
}

// Bytes nobody asked for during the settle time: the sensor is still streaming frames a
// triggered run left running. Any request ends the stream; its reply and the frames still in
// flight are read and dropped until the line is quiet.
void quietStream(uint32_t straysBefore)
{
    if (LinkBytesWaiting() == 0 && StrayBytes == straysBefore)
        return;
    buildRequest(CmdIdentify, 0);
    WriteFrame(TcpWriteTimeoutMs);
    DrainLink(StreamQuietTime, StreamDrainLimit);
    RxRemaining = 0;
}

void identify()
{
    const uint32_t strays = StrayBytes;
    LinkDelay(IdentifySettleTime);
    if (QuitRequested())
        return;
    quietStream(strays);
    for (int attempt = 0; attempt < 2; ++attempt) {
        buildRequest(CmdIdentify, 0);
        // A server in front of the sensor may first have to open its own serial side.
        if (LinkSettings.CommunicationProtocol == 1)
            ExchangeFrame(TcpIdentifyTimeout, TcpIdentifyWriteTimeoutMs);
        else
            ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
        // A stream frame where the text belongs: a slow stream the settle time did not show.
        const bool streamFrame =
            RxRemaining < 0 || (RxRemaining == 0 && RxBuffer[0] == 0x00 && RxBuffer[1] == 0xAA &&
                                RxBuffer[3] == CmdReadData);
        if (!streamFrame || attempt > 0)
            break;
        DrainLink(StreamQuietTime, StreamDrainLimit);
    }
    if (QuitRequested())
        return;
    if (RxRemaining != 0) {
        LinkTimeout();
        return;
    }
    TakeIdentText();
    ShowLinkStatus(IdentDisplayText(IdentText, sizeof IdentText));
    GetParams();
    if (LinkOk) {
        Front().LinkConfirmed();
        SensorAnswered(IdentDisplayText(IdentText, sizeof IdentText));
    }
}

} // namespace

void AwaitEcho(int echoWords)
{
    AwaitReply(ReplyTimeout);
    if (RxRemaining != 0) {
        LinkTimeout();
        return;
    }
    VerifyEcho(echoWords);
    if (!LinkOk) {
        NoteMalformed();
        LinkTimeout();
    }
}

std::string SendEcho;

namespace {

// AwaitEcho, and when a quit request ended its wait, a last short look for the echo already on
// its way: an echo read and matched is a confirmed one, whenever the quit came.
void awaitSendEcho(int echoWords)
{
    AwaitEcho(echoWords);
    if (LinkOk || !ReplyWaitsAbandoned() || RxRemaining <= 0)
        return;
    AwaitReplyOnItsWay(EchoOnItsWayTime);
    if (RxRemaining != 0)
        return;
    VerifyEcho(echoWords);
}

} // namespace

void LinkTimeout()
{
    RunFlag = 0;
    LinkOk = 0;
    ShowLinkStatus("TIMEOUT");
    Front().ShowConnectionPanel();
}

void SendParams()
{
    Front().ControlsToParams();
    ParamsToWire();
    FlushLink();
    buildRequest(CmdWriteParams, 0);
    WriteFrame(TcpWriteTimeoutMs);
    awaitSendEcho(FrameWords);
    const bool ramConfirmed = LinkOk;
    // A quit that ended the waits (the command line's time-out) sends no further request.
    if (LinkOk && TransferTarget == EEPROM && ReplyWaitsAbandoned())
        LinkOk = 0;
    else if (LinkOk && TransferTarget == EEPROM) {
        // The payload is still the parameters just written; the queues stay as they are.
        buildRequest(CmdSaveEeprom, 0);
        WriteFrame(TcpWriteTimeoutMs);
        awaitSendEcho(2);
        // The sensor is busy writing its EEPROM, answered or not; a quit that ends the waits
        // (the command line's time-out or second stop) ends this one too.
        const double start = Timer();
        for (double elapsed = 0.0; elapsed < EepromSaveTime && !ReplyWaitsAbandoned();
             elapsed = Timer() - start)
            WaitForEvents(std::min(EepromSaveTime - elapsed, 0.05));
    }
    SendEcho = LinkOk ? "confirmed" : ramConfirmed ? "RAM only" : "unconfirmed";
    // On disk before anyone is told that the send is done.
    LogParamWrite(CurrentLinkName(), IdentDisplayText(IdentText, sizeof IdentText),
                  TransferTarget == EEPROM ? "EEPROM" : "RAM", SensorParams, SendEcho);
}

void GetParams()
{
    RunFlag = 0;
    LinkOk = 1;
    FlushLink();
    if (TransferTarget == EEPROM) {
        buildRequest(CmdLoadEeprom, 0);
        WriteFrame(TcpWriteTimeoutMs);
        AwaitEcho(2);
        if (!LinkOk)
            return;
    }
    buildRequest(CmdReadParams, 0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    if (RxRemaining != 0) {
        LinkTimeout();
    } else {
        DecodeParamReply();
        ReplyToParams();
        if (ParamWire[0] == ReplyHeader && ParamWire[1] == CmdReadParams) {
            NoteParamsRead(SensorParams);
            // Just loaded from the EEPROM, the RAM shows what the EEPROM holds.
            if (TransferTarget == EEPROM)
                NoteEepromRead(SensorParams, IdentDisplayText(IdentText, sizeof IdentText));
        }
    }
    // Also after a failure: the controls go back to what SensorParams holds.
    Front().ParamsToControls();
    Front().UpdateParamDimming();
}

void ReadDataFrame()
{
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    // The live loop shows whatever came; the diagnostics still tell a reply that was no data.
    if (RxRemaining == 0 &&
        (FrameWord(RxBuffer, 0) != ReplyHeader || FrameWord(RxBuffer, 1) != CmdReadData))
        NoteMalformed();
}

void IdentifySensor()
{
    // Closing the window meanwhile ends the identification at once: nobody waits for it.
    SetQuitEndsReplyWaits(true);
    identify();
    SetQuitEndsReplyWaits(false);
}

void OpenSensorLink()
{
    LinkSettings.PortNumber = TextToInt(LinkSettings.PortText);
    if (LinkSettings.CommunicationProtocol == 0)
        OpenSerialLink();
    else if (LinkSettings.CommunicationProtocol == 1)
        ConnectTcpLink();
}

void IdentifyOpenedSensor()
{
    if (LinkOpenResult < 0)
        LinkTimeout();
    else if (!QuitRequested()) // the window was closed meanwhile: nobody waits for the sensor
        IdentifySensor();
}

void ConnectSensor()
{
    ShowLinkStatus("TRY");
    OpenSensorLink();
    IdentifyOpenedSensor();
}

void SendSetBaud()
{
    buildRequest(CmdSetBaud, LinkSettings.BaudIndex);
    // Only a serial sensor has a baud rate, whatever the protocol selector says.
    NoteRequestSent(TxFrame);
    ComWrt(LinkSettings.ComPort, TxFrame, FrameBytes);
    AwaitEcho(3);
}

void StartTriggerStream()
{
    buildRequest(CmdStartTrigger, 1);
    // Nobody reads a serial port between runs, and the sensor streams on after a stop: what it
    // queued meanwhile is no frame of this run.
    FlushLink();
    WriteFrame(TcpWriteTimeoutMs);
    BeginStreamCapture();
}

void EndTriggerStream()
{
    if (LinkGone())
        return;
    buildRequest(CmdReadData, 0);
    FlushLink();
    WriteFrame(TcpWriteTimeoutMs);
    // A program on its way out does not wait for the line to go quiet.
    if (!QuitRequested())
        DrainLink(StreamQuietTime, StreamDrainLimit);
    RxRemaining = 0;
}

void LinkDelay(double seconds)
{
    const double start = Timer();
    for (double elapsed = 0.0; elapsed < seconds; elapsed = Timer() - start)
        WaitForEvents(seconds - elapsed);
}

int Utf8SequenceAt(const unsigned char *bytes, size_t size, size_t at, unsigned &codePoint)
{
    const unsigned lead = bytes[at];
    int length = 0;
    unsigned min = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + static_cast<size_t>(length) > size)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned next = bytes[at + static_cast<size_t>(i)];
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

std::string VisibleText(const std::string &text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned codePoint = 0xFFFD;
        const int length = Utf8SequenceAt(bytes, text.size(), at, codePoint);
        at += length > 0 ? static_cast<size_t>(length) : 1;
        appendUtf8(out, length > 0 ? shownAs(codePoint) : 0xFFFD);
    }
    return out;
}

std::string IdentDisplayText(const char *ident, int size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(ident);
    size_t length = 0;
    while (length < static_cast<size_t>(std::max(size, 0)) && ident[length] != 0)
        ++length;
    // A sensor that speaks UTF-8 is read so; any other is read byte by byte as Latin-1.
    bool utf8 = true;
    unsigned codePoint = 0;
    for (size_t at = 0; at < length && utf8;) {
        const int n = Utf8SequenceAt(bytes, length, at, codePoint);
        utf8 = n > 0;
        at += static_cast<size_t>(n);
    }
    std::string text;
    for (size_t at = 0; at < length;) {
        codePoint = bytes[at];
        const int n = utf8 ? Utf8SequenceAt(bytes, length, at, codePoint) : 1;
        at += static_cast<size_t>(n);
        appendUtf8(text, shownAs(codePoint));
    }
    return text;
}

void ResetTransactionState()
{
    CurrentCommand = CmdWriteParams;
    SendEcho.clear();
}
