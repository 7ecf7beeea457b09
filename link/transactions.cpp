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
    } else {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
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
    AwaitEcho(FrameWords);
    const bool ramConfirmed = LinkOk;
    if (LinkOk && TransferTarget == EEPROM) {
        // The payload is still the parameters just written; the queues stay as they are.
        buildRequest(CmdSaveEeprom, 0);
        WriteFrame(TcpWriteTimeoutMs);
        AwaitEcho(2);
        LinkDelay(EepromSaveTime); // the sensor is busy writing its EEPROM, answered or not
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
        if (ParamWire[0] == ReplyHeader && ParamWire[1] == CmdReadParams)
            NoteParamsRead(SensorParams);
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

void LinkDelay(double seconds)
{
    const double start = Timer();
    for (double elapsed = 0.0; elapsed < seconds; elapsed = Timer() - start)
        WaitForEvents(seconds - elapsed);
}

std::string IdentDisplayText(const char *ident, int size)
{
    std::string text;
    for (int i = 0; i < size && ident[i] != 0; ++i) {
        const auto byte = static_cast<unsigned char>(ident[i]);
        if (byte < 0x20)
            appendUtf8(text, 0x2400 + byte); // the control pictures block
        else if (byte == 0x7F)
            appendUtf8(text, 0x2421);
        else
            appendUtf8(text, byte);
    }
    return text;
}

void ResetTransactionState()
{
    CurrentCommand = CmdWriteParams;
    SendEcho.clear();
}
