#include "link/reconnect.h"

#include "connection/link_settings.h"
#include "link/codec.h"
#include "link/front_end.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/transactions.h"
#include "platform/event_loop.h"
#include "platform/retry_timer.h"
#include "platform/serial.h"

#include <utility>

namespace {

enum class Lost { Nothing, Serial, Tcp };

Lost lost = Lost::Nothing;
// What was lost, as it was at the loss: the settings may not change before the retries end
// (a connection attempt or Accept ends them), the device behind a port number may.
int lostComPort = 0;
ComPortIdentity lostIdentity;
std::string lostServer;
int lostTcpPort = 0;
std::string notice; // the "LINK LOST" text not yet shown
bool attempting = false;

void showPendingNotice()
{
    if (!notice.empty())
        ShowLinkStatus(std::exchange(notice, {}));
}

// The adapter back under another name (a USB adapter plugged into another socket) is opened
// under the old port number, so the port the settings name stays the one in use.
void followAdapter()
{
    const std::string found = FindComDevice(lostIdentity);
    if (!found.empty() && found != ComDeviceName(lostComPort))
        SetComDevice(lostComPort, found);
}

bool reopenQuietly()
{
    if (lost == Lost::Serial) {
        followAdapter();
        LinkSettings.ComPort = static_cast<uint16_t>(lostComPort);
        OpenSerialLink();
    } else {
        LinkSettings.Server = lostServer;
        LinkSettings.PortNumber = lostTcpPort;
        ConnectTcpLink();
    }
    return LinkOpenResult >= 0;
}

bool sensorAnswers()
{
    CurrentCommand = CmdIdentify;
    BuildRequest(CurrentCommand, 0);
    const double timeout = lost == Lost::Tcp ? TcpIdentifyTimeout : ReconnectProbeTimeout;
    ExchangeFrame(timeout, TcpIdentifyWriteTimeoutMs);
    return RxRemaining == 0;
}

void closeQuietly()
{
    if (lost == Lost::Serial)
        CloseCom(lostComPort);
    else
        DisconnectTcpLink();
}

} // namespace

std::string LinkLostText(const std::string &reason)
{
    return "LINK LOST: " + reason;
}

void NoteLinkLost(const std::string &reason)
{
    if (LinkSettings.CommunicationProtocol == 0) {
        lost = Lost::Serial;
        lostComPort = LinkSettings.ComPort;
    } else {
        lost = Lost::Tcp;
        lostServer = LinkSettings.Server;
        lostTcpPort = LinkSettings.PortNumber;
    }
    notice = LinkLostText(reason);
    // In the middle of an operation its own outcome (a time-out) is shown first.
    if (EventLoopIdle() && RunFlag == 0)
        showPendingNotice();
    StartRetryTimer(ReconnectIntervalMs, ReconnectTick);
}

void ShowLinkLossNow()
{
    showPendingNotice();
}

void NoteComPortLost(int port, const std::string &device, const ComPortIdentity &identity)
{
    // A retry's own port that goes again is just a failed retry.
    if (attempting || LinkSettings.CommunicationProtocol != 0 || port != LinkSettings.ComPort)
        return;
    lostIdentity = identity;
    NoteLinkLost(device + " vanished");
}

void ReconnectTick()
{
    if (lost == Lost::Nothing || attempting)
        return;
    if (QuitRequested()) {
        StopReconnect();
        return;
    }
    if (RunFlag != 0)
        return;
    showPendingNotice();
    attempting = true;
    Front().SetBusy(1);
    SetQuietLink(true);
    const bool answered = reopenQuietly() && sensorAnswers();
    SetQuietLink(false);
    if (answered) {
        ShowLinkStatus("RECONNECTED");
        IdentifySensor();
        if (LinkOk == 1)
            StopReconnect();
    } else if (LinkOpenResult >= 0) {
        closeQuietly();
    }
    Front().SetBusy(0);
    attempting = false;
}

void StopReconnect()
{
    lost = Lost::Nothing;
    notice.clear();
    StopRetryTimer();
}

bool ReconnectPending()
{
    return lost != Lost::Nothing;
}

void ResetReconnectState()
{
    StopReconnect();
    lostComPort = 0;
    lostIdentity = {};
    lostServer.clear();
    lostTcpPort = 0;
    attempting = false;
    ResetRetryTimer();
}
