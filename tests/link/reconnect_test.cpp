/*
 * Checks when and how the link is restored after a loss, and how the port selector labels ports.
 * The retry timer must fire only from the idle main loop, so runMainLoopUntil spins a QEventLoop
 * like the window's, polling its condition every 10 ms until it holds or a deadline quits the
 * loop. The Reconnect fixture installs a front end that logs every status text into statusLog and
 * forwards it to the window's, and opens the pty at a fixed path in a temporary directory so a
 * restarted simulator reappears under the same name. Each test stops the simulator, watches the
 * LINK LOST and RECONNECTED texts, then starts a new one.
 */
#include "link/front_end.h"
#include "link/reconnect.h"
#include "link/transactions.h"
#include "platform/event_loop.h"
#include "platform/retry_timer.h"
#include "tests/link/link_fixture.h"
#include "tests/support/sim_link.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs a main loop of its own (as the window does) until `done` or `seconds` have passed: only
// there may the retries run.
template <typename Done> bool runMainLoopUntil(Done done, double seconds)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    // The poll checks `done` every 10 ms; the single shot ends the loop at the deadline, and the
    // final done() call tells which of the two happened.
    poll.start(10);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// ---- Only from the idle main loop ------------------------------------------------------------

int ticks = 0;
// Counts the retry timer's callbacks for the test below.
void countTick()
{
    ++ticks;
}

TEST(RetryTimer, FiresFromTheMainLoopOnlyNeverInsideAWaitOrAModalLoop)
{
    ticks = 0;
    // The timer is started outside any main loop, so nothing may tick during the plain waits
    // below.
    StartRetryTimer(5, countTick);
    // Twenty waits of 0.01 s give the timer about 0.2 s in which it must not fire.
    for (int i = 0; i < 20; ++i)
        WaitForEvents(0.01); // an operation's wait
    EXPECT_EQ(0, ticks);

    int nestedTicks = -1;
    // Queued with zero delay, this runs once runMainLoopUntil starts its loop, opening a nested
    // loop for 100 ms and counting the ticks that land in it.
    QTimer::singleShot(0, [&] {
        // A modal dialog's loop inside the main one.
        QEventLoop modal;
        QTimer::singleShot(100, &modal, &QEventLoop::quit);
        const int before = ticks;
        modal.exec();
        nestedTicks = ticks - before;
    });
    // The main loop itself must reach three ticks within 5 s, while the nested loop saw none.
    EXPECT_TRUE(runMainLoopUntil([] { return ticks >= 3; }, 5.0));
    EXPECT_EQ(0, nestedTicks);

    StopRetryTimer();
    EXPECT_FALSE(RetryTimerActive());
    ResetRetryTimer();
}

// ---- Port selector labels ------------------------------------------------------------------

struct LabelCase {
    // label is the port's own text, description and maker what the system reports, hint the access
    // advice; shown is the expected result.
    std::string label, description, maker, hint, shown;
};

class SelectorLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(SelectorLabel, AddsWhatTheSystemTellsInsideTheBrackets)
{
    const LabelCase &c = GetParam();
    EXPECT_EQ(c.shown, ComPortSelectorLabel(c.label, c.description, c.maker, c.hint));
}

// Details go inside the label's existing brackets or into new ones; a description equal to the
// label, as "COM4", adds nothing, and a hint follows a semicolon as "no permission: ...".
INSTANTIATE_TEST_SUITE_P(
    Labels, SelectorLabel,
    testing::Values(LabelCase{"COM101 (/dev/ttyUSB0)", "FT232R USB UART", "FTDI", "",
                              "COM101 (/dev/ttyUSB0, FT232R USB UART, FTDI)"},
                    LabelCase{"COM1 (/dev/ttyS0)", "", "", "", "COM1 (/dev/ttyS0)"},
                    LabelCase{"COM4", "USB Serial Port", "", "", "COM4 (USB Serial Port)"},
                    LabelCase{"COM4", "COM4", "", "", "COM4"},
                    LabelCase{
                        "COM101 (/dev/ttyUSB0)", "", "FTDI", "add your user to the dialout group",
                        "COM101 (/dev/ttyUSB0, FTDI; no permission: add your user to the dialout "
                        "group)"},
                    LabelCase{"COM4", "", "", "ask", "COM4 (no permission: ask)"}));

// ---- Lost and found again against the simulator ------------------------------------------

// Every status text, in order: "RECONNECTED" is followed at once by the identification.
std::vector<std::string> statusLog;
FrontEnd windowFrontEnd;

void recordStatus(const std::string &text)
{
    // Each text is logged before it is forwarded, so statusLog keeps their order.
    statusLog.push_back(text);
    windowFrontEnd.ShowLinkStatus(text);
}

class Reconnect : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        statusLog.clear();
        // The window's front end is copied before the recording one is installed, so recordStatus
        // forwards to the earlier handler.
        windowFrontEnd = Front();
        FrontEnd recording = windowFrontEnd;
        recording.ShowLinkStatus = recordStatus;
        InstallFrontEnd(recording);
        // The pty is reached through this path in the temporary directory, at which each new
        // simulator can start again.
        ptyLink = dir.filePath("ttyKESTRA").toStdString();
    }

    void openSerialAt(sim::SensorSim &s)
    {
        s.startPty(ptyLink);
        SetComDevice(TestComPort, ptyLink); // the name the user knows, as a by-id link
        LinkSettings.CommunicationProtocol = 0;
        LinkSettings.ComPort = TestComPort;
        LinkSettings.BaudIndex = 4;
        OpenSerialLink();
        ASSERT_GE(LinkOpenResult, 0) << LinkErrorText;
    }

    static bool logged(const std::string &text)
    {
        return std::find(statusLog.begin(), statusLog.end(), text) != statusLog.end();
    }

    // "RECONNECTED" and right after it the simulator's identification.
    static bool reconnected()
    {
        const auto it = std::find(statusLog.begin(), statusLog.end(), "RECONNECTED");
        // Both iterator checks keep the dereference in range when "RECONNECTED" is the last text
        // logged.
        return it != statusLog.end() && it + 1 != statusLog.end() &&
               *(it + 1) == sim::Options{}.identText;
    }

    QTemporaryDir dir;
    std::string ptyLink;
};

TEST_F(Reconnect, VanishedPtyIsFoundAgainAtTheSameLinkAndIdentified)
{
    openSerialAt(sensor);
    // Stopping the simulator removes the pty behind the link.
    sensor.stop();
    ASSERT_TRUE(
        runMainLoopUntil([&] { return logged("LINK LOST: " + ptyLink + " vanished"); }, 5.0));
    EXPECT_FALSE(IsComOpen(TestComPort));
    EXPECT_TRUE(ReconnectPending());

    // Retries meanwhile find nothing, and say nothing.
    runMainLoopUntil([] { return false; }, 1.5);
    EXPECT_EQ("LINK LOST: " + ptyLink + " vanished", statusLog.back());
    EXPECT_TRUE(app->popups.empty());

    sim::SensorSim back;
    back.startPty(ptyLink);
    // The new simulator at the same path lets a retry succeed; reconnected needs "RECONNECTED"
    // followed at once by the identification.
    ASSERT_TRUE(runMainLoopUntil(reconnected, 10.0));
    EXPECT_EQ(1, LinkOk);
    EXPECT_FALSE(ReconnectPending());
    EXPECT_FALSE(RetryTimerActive());
    EXPECT_EQ(sim::Options{}.identText, InterfaceStatus());
    const std::vector<uint16_t> commands = RequestCommands(back);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(sim::CmdIdentify, commands[0]); // the retry's own question
    EXPECT_EQ(sim::CmdIdentify, commands[1]); // then the identification as usual
    EXPECT_EQ(sim::CmdReadParams, commands.back());
    EXPECT_TRUE(app->popups.empty());
}

TEST_F(Reconnect, ClosedServerKeepsItsBoxThenANewServerOnThePortIsReconnected)
{
    connectTcp(sensor);
    // The port is kept so a new simulator can listen on the same one.
    const int port = LinkSettings.PortNumber;
    sensor.stop();
    ASSERT_TRUE(
        runMainLoopUntil([] { return logged("LINK LOST: server closed the connection"); }, 5.0));
    // Unlike a vanished pty, a closed server shows its popup, once.
    ASSERT_EQ(1u, app->popups.size());
    EXPECT_EQ("TCP Client", app->popups[0].title);
    EXPECT_EQ("Server has closed connection!", app->popups[0].text);
    EXPECT_EQ(0, TcpConnected);

    runMainLoopUntil([] { return false; }, 1.5); // refused retries
    EXPECT_EQ("LINK LOST: server closed the connection", statusLog.back());

    sim::SensorSim back;
    back.startTcp(static_cast<uint16_t>(port));
    ASSERT_TRUE(runMainLoopUntil(reconnected, 10.0));
    EXPECT_EQ(1, TcpConnected);
    EXPECT_EQ(1, LinkOk);
    EXPECT_EQ(1u, app->popups.size()); // the retries showed none
}

TEST_F(Reconnect, NoRetryDuringARunAndNoneAfterTheUserConnectsElsewhere)
{
    openSerialAt(sensor);
    sensor.stop();
    ASSERT_TRUE(runMainLoopUntil([] { return ReconnectPending(); }, 5.0));

    sim::SensorSim back;
    back.startPty(ptyLink);
    // While RunFlag is set the retries must not touch the port even though the device is back: 2.5
    // s with no request to it.
    RunFlag = 1;
    runMainLoopUntil([] { return false; }, 2.5);
    EXPECT_EQ(0u, back.requestCount());
    EXPECT_FALSE(IsComOpen(TestComPort));
    EXPECT_FALSE(logged("RECONNECTED"));

    // The run ended: now the retries go on. A run the loss ended is not resumed.
    RunFlag = 0;
    // Once the run ends a retry reconnects, and RunFlag stays 0.
    ASSERT_TRUE(runMainLoopUntil(reconnected, 10.0));
    EXPECT_EQ(0, RunFlag);

    // Lost again, then the user connects elsewhere: the retries end there.
    back.stop();
    ASSERT_TRUE(runMainLoopUntil([] { return ReconnectPending(); }, 5.0));
    // The user switches the panel to TCP on a port nothing listens on; trying to connect there
    // ends the pending reconnect although the connect itself fails.
    SetCtrlVal(INTERFACEP, "CBF_EditCommunicationProtocol", 1u);
    SetCtrlText(INTERFACEP, "CBF_StringIpAdress", "127.0.0.1");
    SetCtrlText(INTERFACEP, "CBF_StringPortNumber", "1"); // nothing listens there
    TryToConnect();
    EXPECT_FALSE(ReconnectPending());
    EXPECT_FALSE(RetryTimerActive());
}

TEST_F(Reconnect, RefusedPortKeepsItsErrorNameAndTheSelectorSaysHowToGetAccess)
{
    // Root can open a mode-0 file, so the permission failure cannot be produced.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open any device";
    const std::string device = dir.filePath("ttyLocked").toStdString();
    std::ofstream(device) << "";
    // Mode 0 grants no access, so opening the device fails on permission.
    ASSERT_EQ(0, chmod(device.c_str(), 0));
    SetComDevice(TestComPort, device);
    ComSettingsPath = app->path("ComSettings.cfg");
    // Settings that ReadComSettings loads from ComSettingsPath; afterwards the selector holds
    // TestComPort.
    app->writeFile("ComSettings.cfg", "0\r\n7\r\n4\r\n\r\n5000\r\n");
    ReadComSettings();
    TryToConnect();
    // The failure's name as ever (then the time-out), the hint only in the selector.
    EXPECT_EQ((std::vector<std::string>{"TRY", "Cannot open port", "TIMEOUT"}), statusLog);
    EXPECT_EQ(static_cast<unsigned>(TestComPort), GetCtrlVal(INTERFACEP, "CBF_EditSelectComPort"));
    EXPECT_NE(std::string::npos, GetCtrlText(INTERFACEP, "CBF_EditSelectComPort")
                                     .find("; no permission: " + ComPermissionHint()))
        << GetCtrlText(INTERFACEP, "CBF_EditSelectComPort");
}

} // namespace
