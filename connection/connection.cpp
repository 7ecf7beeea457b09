/*
 * Ties the connection panel's controls to LinkSettings, the settings file and the server history,
 * and drives a connection attempt and the baud-rate change. ReadComSettings fills the controls
 * from the file at start-up. controlsToSettings reads them back into LinkSettings before saving or
 * connecting. Edit callbacks dim Accept after a change, and protocol or port changes also dim
 * Change Baudrate. LinkFailureReason turns LinkOpenResult, LinkOk and LinkErrorText into a
 * sentence for the panel.
 */
#include "connection/connection.h"

#include "app/callbacks.h"
#include "app/panels.h"
#include "app/settings_paths.h"
#include "connection/link_settings.h"
#include "connection/settings_files.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/reconnect.h"
#include "link/transactions.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/tcp.h"
#include "platform/ui.h"

#include <utility>
#include <vector>

namespace {

// These control names are also the names of the callbacks further down.
constexpr const char *ProtocolSelector = "CBF_EditCommunicationProtocol";
constexpr const char *ComPortSelector = "CBF_EditSelectComPort";
constexpr const char *BaudSelector = "CBF_EditSelectBaudrate";
constexpr const char *ServerField = "CBF_StringIpAdress";
constexpr const char *PortField = "CBF_StringPortNumber";
constexpr const char *AcceptButton = "CBF_ButtonAccept";
constexpr const char *ChangeBaudButton = "CBF_ButtonChangeBaudrate";

void dimAcceptAndChangeBaud()
{
    SetCtrlDimmed(INTERFACEP, AcceptButton, true);
    SetCtrlDimmed(INTERFACEP, ChangeBaudButton, true);
}

void controlsToSettings()
{
    // Only the five stored settings are read here; PortNumber is left as it was.
    LinkSettings.CommunicationProtocol =
        static_cast<uint16_t>(GetCtrlVal(INTERFACEP, ProtocolSelector));
    LinkSettings.ComPort = static_cast<uint16_t>(GetCtrlVal(INTERFACEP, ComPortSelector));
    LinkSettings.BaudIndex = static_cast<uint16_t>(GetCtrlVal(INTERFACEP, BaudSelector));
    LinkSettings.Server = CutText(GetCtrlText(INTERFACEP, ServerField), ServerTextLimit);
    LinkSettings.PortText = CutText(GetCtrlText(INTERFACEP, PortField), PortTextLimit);
}

std::string portLabel(int port, const std::string &device, bool present)
{
    // Only a present port is asked for its identity, and an absent one gets an empty description
    // and maker. The permission hint is added only where access is denied.
    const ComPortIdentity id = present ? ComPortIdentityOf(device) : ComPortIdentity{};
    const bool denied = !device.empty() && ComAccessDenied(device);
    return ComPortSelectorLabel(ComPortLabel(port, device, present), id.description,
                                id.manufacturer,
                                denied ? ComPermissionHintFor(device) : std::string());
}

// The ports this machine has, plus `keep` when it is not among them, so that a stored number
// whose adapter is unplugged still shows (and is still what the next attempt opens).
void fillComPortSelector(int keep)
{
    std::vector<std::pair<std::string, unsigned>> items;
    bool kept = false;
    for (const auto &[port, device] : ListComPorts()) {
        // keep goes in before the first listed port above it, which keeps the list in order when
        // the ports come in ascending order. For example, ports 1 and 3 with keep 2 give 1, 2, 3.
        if (!kept && port > keep) {
            items.emplace_back(portLabel(keep, ComDeviceName(keep), false), keep);
            kept = true;
        }
        // A listed port equal to keep is shown once, labelled as present.
        kept = kept || port == keep;
        items.emplace_back(portLabel(port, device, true), port);
    }
    // A keep above every listed port, or an empty list, puts keep last.
    if (!kept)
        items.emplace_back(portLabel(keep, ComDeviceName(keep), false), keep);
    SetSelectorItems(INTERFACEP, ComPortSelector, items);
    SetCtrlVal(INTERFACEP, ComPortSelector, static_cast<unsigned>(keep));
}

std::vector<std::string> historyEntries()
{
    std::vector<std::string> entries;
    // Items are read top to bottom, the order in which UpdateServerHistory keeps them, newest
    // first.
    const int count = ComboItemCount(INTERFACEP, ServerField);
    for (int i = 0; i < count; ++i)
        entries.push_back(ComboItemText(INTERFACEP, ServerField, i));
    return entries;
}

std::string serverText()
{
    // Uses PortNumber, the converted port, not the typed PortText.
    return LinkSettings.Server + ":" + std::to_string(LinkSettings.PortNumber);
}

std::string openFailureReason()
{
    // Protocol 1 is TCP/IP. Each known open result gets its own sentence; any other falls through
    // to the generic text at the end.
    if (LinkSettings.CommunicationProtocol == 1) {
        switch (LinkOpenResult) {
        case TCP_UNABLE_TO_ESTABLISH_CONNECTION:
            return "connection refused: nothing accepts connections on " + serverText() +
                   "; check the port number and that the converter is on.";
        case TCP_FAILED_TO_CONNECT:
            return "server not found: \"" + LinkSettings.Server +
                   "\" is no name or address this machine knows.";
        case TCP_TIMEOUT:
            return "no answer from " + serverText() + ": check the address and the network.";
        case TCP_NO_CONNECTION_ESTABLISHED:
            return "network unreachable: this machine has no route to " + LinkSettings.Server + ".";
        default:
            break;
        }
    } else {
        const std::string device = ComDeviceName(LinkSettings.ComPort);
        // A permission-type refusal is split in two. A device this user may not access gets the
        // hint; otherwise the message calls the port busy.
        if (ComOpenDeniedPermission())
            return ComAccessDenied(device) ? "permission denied on " + device + ": " +
                                                 ComPermissionHintFor(device) + "."
                                           : "port busy: another program has " + device + " open.";
        if (LinkOpenResult == SERIAL_INVALID_PORT)
            return "no device belongs to this COM port number.";
        if (LinkOpenResult == SERIAL_NO_PORT_FOUND)
            return "no such device: " + device + " (adapter unplugged?).";
    }
    // Fallback: LinkErrorText with trailing spaces removed and a full stop added, so "ABC  " gives
    // "ABC.".
    std::string name = LinkErrorText;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name + ".";
}

} // namespace

std::string LinkFailureReason()
{
    // A negative LinkOpenResult means the open itself failed. Otherwise the link opened, and only
    // LinkOk tells whether the sensor answered.
    if (LinkOpenResult < 0)
        return openFailureReason();
    if (LinkOk == 1)
        return {};
    if (LinkSettings.CommunicationProtocol == 1)
        return "connected to " + serverText() +
               ", but the sensor behind it did not answer in time: check the converter's "
               "serial side (baud rate, cable, power).";
    return ComDeviceName(LinkSettings.ComPort) +
           " opened, but the sensor did not answer in time: check the cable, its power and "
           "the baud rate.";
}

std::string ComPortSelectorLabel(const std::string &label, const std::string &description,
                                 const std::string &maker, const std::string &permissionHint)
{
    std::string details;
    // Description and maker are added only when non-empty and different from the label, so nothing
    // is repeated.
    for (const std::string *part : {&description, &maker})
        if (!part->empty() && *part != label)
            details += ", " + *part;
    if (!permissionHint.empty())
        details += "; no permission: " + permissionHint;
    if (details.empty())
        return label;
    // Inside the brackets of a device name, or in brackets of their own after a bare name.
    if (!label.empty() && label.back() == ')')
        return label.substr(0, label.size() - 1) + details + ")";
    // substr(2) drops the leading separator. For example, "COM3" with only a hint "h" gives "COM3
    // (no permission: h)".
    return label + " (" + details.substr(2) + ")";
}

// A settings file that exists but cannot be read, or ends before its fifth line, was not
// written by this program (Accept replaces the file in one piece). Its lines are then used
// not at all, not even the ones that could be read: half a file could pair TCP/IP with a
// server of another time. Start-up goes on as if the file were missing.
void ReadComSettings()
{
    // Defaults when the file cannot be used: RS-232, COM1, baud index 1. Only the port selector is
    // set, and the protocol and baud controls keep their own values.
    if (!LoadComSettingsFile(ComSettingsPath)) {
        LinkSettings.CommunicationProtocol = 0;
        LinkSettings.ComPort = 1;
        LinkSettings.BaudIndex = 1;
        fillComPortSelector(LinkSettings.ComPort);
        return;
    }
    SetCtrlVal(INTERFACEP, ProtocolSelector, LinkSettings.CommunicationProtocol);
    fillComPortSelector(LinkSettings.ComPort);
    SetCtrlVal(INTERFACEP, BaudSelector, LinkSettings.BaudIndex);
    SetCtrlText(INTERFACEP, ServerField, LinkSettings.Server);
    SetCtrlText(INTERFACEP, PortField, LinkSettings.PortText);
}

void WriteComSettings()
{
    controlsToSettings();
    SaveComSettingsFile(ComSettingsPath);
}

void ShowProtocolControls()
{
    LinkSettings.CommunicationProtocol =
        static_cast<uint16_t>(GetCtrlVal(INTERFACEP, ProtocolSelector));
    // Values above 1 leave the controls' visibility as it was.
    if (LinkSettings.CommunicationProtocol > 1)
        return;
    const bool serial = LinkSettings.CommunicationProtocol == 0;
    SetCtrlVisible(INTERFACEP, ComPortSelector, serial);
    SetCtrlVisible(INTERFACEP, BaudSelector, serial);
    SetCtrlVisible(INTERFACEP, ChangeBaudButton, serial);
    SetCtrlVisible(INTERFACEP, ServerField, !serial);
    SetCtrlVisible(INTERFACEP, PortField, !serial);
}

void TryToConnect()
{
    // The user's own attempt replaces any retry of a link lost before.
    StopReconnect();
    // The port the settings held so far, before the controls may name another one.
    CloseCom(LinkSettings.ComPort);
    ShowLinkStatus("TRY");
    SetCtrlText(INTERFACEP, "LinkReasonText", "");
    controlsToSettings();
    // Lets the window show "TRY" and the cleared reason before the open and the identification
    // run.
    ProcessSystemEvents();
    SetCtrlVal(DATAP, "ComPortDisplay", LinkSettings.ComPort);
    SetCtrlText(DATAP, "ServerDisplay", LinkSettings.Server);
    const uint16_t protocol = LinkSettings.CommunicationProtocol;
    // One of the two displays is shown only for protocol 0 or 1; other values leave both as they
    // were.
    if (protocol <= 1) {
        SetCtrlVisible(DATAP, "ComPortDisplay", protocol == 0);
        SetCtrlVisible(DATAP, "ServerDisplay", protocol == 1);
    }
    OpenSensorLink();
    // The status fields keep the failure's name; the selector tells how to get access.
    if (protocol == 0 && LinkOpenResult < 0 && ComOpenDeniedPermission())
        fillComPortSelector(LinkSettings.ComPort);
    IdentifyOpenedSensor();
    // "TIMEOUT" stays the status; why it came stands beneath it.
    SetCtrlText(INTERFACEP, "LinkReasonText", LinkFailureReason());
}

void ChangeBaudrate()
{
    LinkSettings.BaudIndex = static_cast<uint16_t>(GetCtrlVal(INTERFACEP, BaudSelector));
    SetCtrlText(INTERFACEP, "StatusText", "Try to change Baudrate!");
    // Both queues are flushed so that no earlier bytes come before the command or its answer.
    FlushInQ(LinkSettings.ComPort);
    FlushOutQ(LinkSettings.ComPort);
    SendSetBaud();
    // If LinkOk is not 1 after the command, the attempt stops here with "Try to change Baudrate!"
    // still shown.
    if (LinkOk != 1)
        return;
    SetCtrlText(INTERFACEP, "StatusText", "Success!");
    OpenSerialLink();
    TryToConnect();
    // The popup appears only when the connection attempt after the reopen got an answer.
    if (LinkOk == 1)
        MessagePopup("INFO!", "Success! \n\nConfirme new Baudrate \nwith EEPROM and SEND.");
}

// A missing or unreadable history file leaves the list empty; a short or partly foreign one
// gives the entries of the records that could be read whole.
void LoadServerHistory()
{
    // The file's full size goes along with the bytes, so the parser can tell whether ReadFileHead
    // stopped short. An empty file returns early.
    const long long size = FileSize(ServerHistoryPath);
    std::string bytes;
    if (size <= 0 || !ReadFileHead(ServerHistoryPath, SettingsReadLimit, bytes))
        return;
    for (const std::string &entry : ParseServerHistory(bytes, size))
        InsertComboItem(INTERFACEP, ServerField, ComboItemCount(INTERFACEP, ServerField), entry);
}

void UpdateServerHistory()
{
    SetCtrlDimmed(INTERFACEP, AcceptButton, true);
    LinkSettings.Server = CutText(GetCtrlText(INTERFACEP, ServerField), ServerTextLimit);
    // An equal entry is removed first, so the server moves to the top instead of appearing twice.
    if (const int found = FindComboItem(INTERFACEP, ServerField, LinkSettings.Server); found >= 0)
        DeleteComboItems(INTERFACEP, ServerField, found, 1);
    InsertComboItem(INTERFACEP, ServerField, 0, LinkSettings.Server);
    // Entries past HistoryMaxEntries are dropped, counting from the top, so the oldest go.
    if (ComboItemCount(INTERFACEP, ServerField) > HistoryMaxEntries)
        DeleteComboItems(INTERFACEP, ServerField, HistoryMaxEntries, -1);
    // The file is rewritten from the list as it now stands, replacing it whole.
    WriteFileAtomic(ServerHistoryPath, FormatServerHistory(historyEntries()));
}

void ResetConnectionState()
{
    // Back to the defaults of LinkSettingsBlock: RS-232, COM1, baud index 1, empty server and port
    // text, PortNumber 0.
    LinkSettings = LinkSettingsBlock{};
}

KESTRA_CTRL_CALLBACK(CBF_EditCommunicationProtocol)
{
    // A protocol change swaps the visible controls and dims both Accept and Change Baudrate.
    if (event == EVENT_COMMIT) {
        ShowProtocolControls();
        dimAcceptAndChangeBaud();
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditSelectComPort)
{
    if (event == EVENT_COMMIT)
        dimAcceptAndChangeBaud();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditSelectBaudrate)
{
    // A new baud index dims only Accept, since Change Baudrate is what applies the selected index.
    if (event == EVENT_COMMIT)
        SetCtrlDimmed(INTERFACEP, AcceptButton, true);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_StringIpAdress)
{
    // A server typed but not yet committed is a change too: Accept must not store it.
    if (event == EVENT_VAL_CHANGED)
        SetCtrlDimmed(INTERFACEP, AcceptButton, true);
    else if (event == EVENT_COMMIT)
        UpdateServerHistory();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_StringPortNumber)
{
    if (event == EVENT_COMMIT)
        SetCtrlDimmed(INTERFACEP, AcceptButton, true);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonTryToConnect)
{
    if (event == EVENT_COMMIT) {
        // The window is marked busy for as long as the attempt runs inside this callback.
        SetBusy(1);
        TryToConnect();
        SetBusy(0);
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonAccept)
{
    if (event == EVENT_COMMIT) {
        // Stops any reconnect retry, stores the controls' settings to the file, then calls
        // ShowSidePanel(2).
        StopReconnect();
        WriteComSettings();
        ShowSidePanel(2);
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonChangeBaudrate)
{
    if (event == EVENT_COMMIT) {
        SetBusy(1);
        dimAcceptAndChangeBaud();
        ChangeBaudrate();
        SetBusy(0);
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditID)
{
    if (event == EVENT_COMMIT)
        SetCtrlText(RECP, "SensorIdDisplay",
                    CutText(GetCtrlText(INTERFACEP, "CBF_EditID"), SensorIdLimit));
    return 0;
}
