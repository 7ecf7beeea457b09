// Start-up's connection attempt, Try to connect and Change Baudrate against the simulated sensor
// over loopback TCP and over a pseudo-terminal.
#include "app/shell.h"
#include "connection/connection.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <gtest/gtest.h>
#include <string>

namespace sim = kestra::sim;

namespace {

// COM number that startOverPty maps to the simulator's pseudo-terminal with SetComDevice. TearDown
// maps it back to an empty device so that no later test finds a stale mapping.
constexpr int SimComPort = 42;
// Status text the tests expect after a successful identify. It must appear in both the data panel
// and the interface panel.
const std::string Ident = "KESTRA SIM V1.0 SN 000001";
// Exact popup text that a successful baud change must show, compared byte for byte.
const std::string SuccessText = "Success! \n\nConfirme new Baudrate \nwith EEPROM and SEND.";

class Connect : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test at once, so no test body runs against a program that failed
    // to load.
    void SetUp() override { ASSERT_TRUE(h.loaded); }
    void TearDown() override { SetComDevice(SimComPort, ""); }

    // Settings that name the simulator, then the program's start.
    void startOverTcp(const std::string &portText)
    {
        h.writeFile("ComSettings.cfg", "1\r\n1\r\n1\r\n127.0.0.1\r\n" + portText + "\r\n");
        StartUp();
    }
    void startOverPty()
    {
        // startPty returns the device path. The mapping must exist before StartUp, which opens the
        // port named in the settings.
        SetComDevice(SimComPort, sensor.startPty());
        // Protocol 0 with COM 42 and baud index 4, which the PTY test checks as 115200. The server
        // and port text lines stay empty.
        h.writeFile("ComSettings.cfg", "0\r\n" + std::to_string(SimComPort) + "\r\n4\r\n\r\n\r\n");
        StartUp();
    }

    void expectStatus(const std::string &text) const
    {
        // A finished attempt writes the same status to both panels, so each check compares both
        // controls.
        EXPECT_EQ(GetCtrlText(DATAP, "CBF_DispStatus"), text);
        EXPECT_EQ(GetCtrlText(INTERFACEP, "StatusText"), text);
    }
    void expectButtonsDimmed(bool dimmed) const
    {
        EXPECT_EQ(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"), dimmed);
        EXPECT_EQ(IsCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate"), dimmed);
    }
    // Command codes of the requests the simulator received, in arrival order. clearRequests resets
    // the list.
    std::vector<uint16_t> commands() const { return RequestCommands(sensor); }

    // Members are destroyed in reverse declaration order, so h goes before sensor.
    sim::SensorSim sensor; // outlives the program instance below
    AppHarness h;
};

TEST_F(Connect, StartUpOverTcpIdentifiesAndReadsParameters)
{
    // Port 0 lets the system choose a free port. startTcp returns the port it actually bound.
    const uint16_t port = sensor.startTcp(0);
    startOverTcp(std::to_string(port));
    expectStatus(Ident);
    EXPECT_TRUE(IsPanelVisible(PARAP));
    EXPECT_FALSE(IsPanelVisible(INTERFACEP));
    expectButtonsDimmed(false);
    // A successful start-up sends exactly two requests: identify, then read parameters.
    EXPECT_EQ(commands(), (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams}));
    EXPECT_EQ(LinkSettings.PortNumber, port);
    EXPECT_TRUE(IsCtrlVisible(DATAP, "ServerDisplay"));
    EXPECT_FALSE(IsCtrlVisible(DATAP, "ComPortDisplay"));
    EXPECT_EQ(GetCtrlText(DATAP, "ServerDisplay"), "127.0.0.1");
}

TEST_F(Connect, StartUpWithNothingListeningShowsTimeoutAndTheConnectionPanel)
{
    const uint16_t port = sensor.startTcp(0);
    // The port is taken first and the listener stopped afterwards, so start-up targets a known
    // port where nothing accepts.
    sensor.stop(); // the port is now refused
    startOverTcp(std::to_string(port));
    expectStatus("TIMEOUT");
    // find returning 0 means the reason text begins with this phrase. On failure the whole text is
    // printed.
    EXPECT_EQ(0u, GetCtrlText(INTERFACEP, "LinkReasonText")
                      .find("connection refused: nothing accepts connections on 127.0.0.1:" +
                            std::to_string(port)))
        << GetCtrlText(INTERFACEP, "LinkReasonText");
    EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    EXPECT_FALSE(IsPanelVisible(PARAP));
    expectButtonsDimmed(true);
    // A failed start-up writes no server history file.
    EXPECT_FALSE(FileExists(h.path("IPComboBox.cfg")));
}

// The reason stands under "TIMEOUT" and goes once the sensor answers.
TEST_F(Connect, ReasonBesideTimeoutNamesTheSilentSensorAndGoesOnSuccess)
{
    // The simulator stays silent only on identify. The port opens, but no answer arrives before
    // the timeout.
    sensor.addFault(sim::Fault::silent().onCommand(sim::CmdIdentify));
    startOverPty();
    expectStatus("TIMEOUT");
    EXPECT_NE(std::string::npos, GetCtrlText(INTERFACEP, "LinkReasonText")
                                     .find("opened, but the sensor did not answer in time"))
        << GetCtrlText(INTERFACEP, "LinkReasonText");
    // Faults are removed before the retry, so the second attempt gets an answer and must clear the
    // reason text.
    sensor.clearFaults();
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonTryToConnect", EVENT_COMMIT));
    expectStatus(Ident);
    EXPECT_EQ("", GetCtrlText(INTERFACEP, "LinkReasonText"));
}

#ifndef _WIN32
// Joining the device's group is advice only where the group may use the device and a user may
// join it; else the user hears what else to do. Windows has no device groups.
TEST(ComPermission, GroupAdviceOnlyWhereJoiningHelps)
{
    // Each case pairs a device group and whether that group may read and write with the start of
    // the expected advice. Only dialout and uucp with access get join advice. No access, root, or
    // an empty group name gets the "not open to any group" text instead.
    const struct {
        const char *group;
        bool groupMayReadWrite;
        const char *advice;
    } cases[] = {
        {"dialout", true, "add your user to the dialout group (sudo usermod -aG dialout $USER)"},
        {"uucp", true, "add your user to the uucp group"},
        {"dialout", false, "the device is not open to any group you could join (group dialout)"},
        {"root", true, "the device is not open to any group you could join (group root)"},
        {"", true, "the device is not open to any group you could join: an administrator"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(0u, ComGroupAdvice(c.group, c.groupMayReadWrite).find(c.advice))
            << c.group << " " << c.groupMayReadWrite << ": "
            << ComGroupAdvice(c.group, c.groupMayReadWrite);
}
#endif

TEST_F(Connect, PortTextWithoutDigitsFailsLikeAnyOtherConnection)
{
    // "http" has no leading digits, so the port text converts to 0 as with atoi. The attempt then
    // times out before any request reaches the simulator.
    sensor.startTcp(0);
    startOverTcp("http");
    EXPECT_EQ(LinkSettings.PortNumber, 0);
    expectStatus("TIMEOUT");
    EXPECT_EQ(sensor.requestCount(), 0u);
}

TEST_F(Connect, StartUpOverPtyIdentifiesAndReadsParameters)
{
    startOverPty();
    expectStatus(Ident);
    EXPECT_TRUE(IsPanelVisible(PARAP));
    expectButtonsDimmed(false);
    EXPECT_EQ(commands(), (std::vector<uint16_t>{sim::CmdIdentify, sim::CmdReadParams}));
    EXPECT_TRUE(IsCtrlVisible(DATAP, "ComPortDisplay"));
    EXPECT_FALSE(IsCtrlVisible(DATAP, "ServerDisplay"));
    EXPECT_EQ(GetCtrlText(DATAP, "ComPortDisplay"), std::to_string(SimComPort));
    // Baud index 4 from the settings file opens the port at 115200.
    EXPECT_EQ(ComBaudRate(SimComPort), 115200);
}

TEST_F(Connect, TryToConnectAfterSwitchingToTcpUsesTheServerFields)
{
    startOverPty();
    const uint16_t port = sensor.startTcp(0);
    // Requests from start-up are dropped, so only the following attempt would show in the list.
    sensor.clearRequests();
    ShowSidePanel(1);
    // Each change is committed as the user would commit it. A protocol change dims both Accept and
    // Change Baudrate, as checked below.
    SetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol", 1);
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_EditCommunicationProtocol", EVENT_COMMIT));
    SetCtrlText(INTERFACEP, "CBF_StringIpAdress", "127.0.0.1");
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_StringIpAdress", EVENT_COMMIT));
    SetCtrlText(INTERFACEP, "CBF_StringPortNumber", std::to_string(port));
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_StringPortNumber", EVENT_COMMIT));
    expectButtonsDimmed(true);

    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonTryToConnect", EVENT_COMMIT));
    expectStatus(Ident);
    expectButtonsDimmed(false);
    EXPECT_TRUE(sensor.clientConnected());
    // The attempt closed the serial port even though the TCP link succeeded.
    EXPECT_FALSE(IsComOpen(SimComPort)); // the attempt closed the serial port first
    EXPECT_FALSE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonTryToConnect"));

    // Accept writes protocol 1 and the new server and port. It keeps COM 42 and baud index 4 from
    // the serial start-up.
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonAccept", EVENT_COMMIT));
    EXPECT_EQ(h.readFile("ComSettings.cfg"), "1\r\n" + std::to_string(SimComPort) +
                                                 "\r\n4\r\n127.0.0.1\r\n" + std::to_string(port) +
                                                 "\r\n");
}

TEST_F(Connect, ChangeBaudrateReopensAtTheNewRateAndConfirms)
{
    startOverPty();
    sensor.clearRequests();
    // Index 2 is checked below as 38400 on the reopened port.
    SetCtrlVal(INTERFACEP, "CBF_EditSelectBaudrate", 2);
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonChangeBaudrate", EVENT_COMMIT));

    EXPECT_EQ(sensor.baudIndex(), 2);
    EXPECT_EQ(ComBaudRate(SimComPort), 38400);
    // After the rate change the program identifies again and rereads the parameters at the new
    // rate.
    EXPECT_EQ(commands(),
              (std::vector<uint16_t>{sim::CmdSetBaud, sim::CmdIdentify, sim::CmdReadParams}));
    ASSERT_EQ(h.popups.size(), 1u);
    EXPECT_EQ(h.popups[0].title, "INFO!");
    EXPECT_EQ(h.popups[0].text, SuccessText);
    expectStatus(Ident);
    expectButtonsDimmed(false);
}

TEST_F(Connect, ChangeBaudrateWithASilentSensorTimesOutWithoutConfirmation)
{
    startOverPty();
    // Only the set-baud request goes unanswered. The start-up requests before it were answered.
    sensor.addFault(sim::Fault::silent().onCommand(sim::CmdSetBaud));
    SetCtrlVal(INTERFACEP, "CBF_EditSelectBaudrate", 2);
    std::string panelDuringWait, dataDuringWait;
    // Queued to run one second after it is posted. It captures both status controls while the
    // baud-change handler is still waiting for the silent sensor.
    Later(1.0, [&] {
        panelDuringWait = GetCtrlText(INTERFACEP, "StatusText");
        dataDuringWait = GetCtrlText(DATAP, "CBF_DispStatus");
    });
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_ButtonChangeBaudrate", EVENT_COMMIT));

    // During the wait only the interface panel shows progress. The data panel still shows the
    // identity from start-up.
    EXPECT_EQ(panelDuringWait, "Try to change Baudrate!");
    EXPECT_EQ(dataDuringWait, Ident);
    expectStatus("TIMEOUT");
    EXPECT_TRUE(h.popups.empty());
    EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    expectButtonsDimmed(true);
    // The port was never reopened. LinkSettings.BaudIndex already holds the new index, though,
    // because it was taken from the selector before the attempt.
    EXPECT_EQ(ComBaudRate(SimComPort), 115200); // still the old rate
    EXPECT_EQ(LinkSettings.BaudIndex, 2);
    // Try to connect stays usable, so the user can retry after the timeout.
    EXPECT_FALSE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonTryToConnect"));
}

} // namespace
