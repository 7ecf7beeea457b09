/*
 * Drives the application shell through its panels, its callback table and whole runs of the
 * program. The parameterised side-panel case and the plain tests work on a loaded harness,
 * changing controls directly and reading back visibility, dimming and colours. The ProgramRun
 * fixture builds a temporary program folder with resources and offline settings, answers every
 * popup with an empty answer and calls ProgramEntry. Each run is ended by a window close scheduled
 * with Later. SilentServer and a silent simulated sensor keep a connection or an identification
 * waiting, so closing can be shown to end the program within 1.5 s. A child process checks the
 * exit code and message when no display can be opened.
 */
#include "app/callbacks.h"
#include "app/shell.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/harness.h"
#include "tools/sim/sensor_sim.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

// Ordered like the side panels 1 to 3, so a case can name the one button expected to be marked.
const char *const selectorButtons[] = {"CBF_ButtonConnect", "CBF_ButtonPara", "CBF_ButtonRecorder"};

// One case: the number given to ShowSidePanel, the panel then expected visible (0 for none) and
// the selector expected marked.
struct SidePanelCase {
    int number;
    int shown; // panel expected visible, 0: none
    // Null when no selector may be marked.
    const char *marked;
};

class SidePanel : public ::testing::TestWithParam<SidePanelCase> {};

TEST_P(SidePanel, ShowsOnePanelAndMarksItsSelector)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    const SidePanelCase c = GetParam();
    // Panel 2 is shown first, so the cases 0 and 7 prove that an earlier panel is hidden and its
    // mark removed, not merely that nothing was ever shown.
    ShowSidePanel(2);
    ShowSidePanel(c.number);
    for (int panel : {INTERFACEP, PARAP, RECP})
        EXPECT_EQ(panel == c.shown, IsPanelVisible(panel)) << "panel " << panel;
    for (const char *button : selectorButtons) {
        // The null check must come first: building a std::string comparison against a null pointer
        // is undefined.
        const bool marked = c.marked && std::string(button) == c.marked;
        // Every selector not named by the case must carry the unmarked colour, so a mark left over
        // from panel 2 fails here.
        EXPECT_EQ(marked ? 0xC0C0C0u : 0xE0E0E0u, GetButtonColor(MAINP, button)) << button;
    }
}

// The last two cases use numbers outside 1 to 3.
INSTANTIATE_TEST_SUITE_P(Numbers, SidePanel,
                         ::testing::Values(SidePanelCase{1, PANEL_INTERFACEP, "CBF_ButtonConnect"},
                                           SidePanelCase{2, PANEL_PARAP, "CBF_ButtonPara"},
                                           SidePanelCase{3, PANEL_RECP, "CBF_ButtonRecorder"},
                                           SidePanelCase{0, 0, nullptr},
                                           SidePanelCase{7, 0, nullptr}));

TEST(Shell, ConnectionPanelDimsAcceptAndChangeBaudrateOthersLeaveThem)
{
    AppHarness app;
    // Both are undimmed first, so only ShowSidePanel(1) can have dimmed them.
    SetCtrlDimmed(INTERFACEP, "CBF_ButtonAccept", false);
    SetCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate", false);
    ShowSidePanel(1);
    EXPECT_TRUE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"));
    EXPECT_TRUE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate"));

    // Accept is undimmed again so that showing panel 2 is seen to leave it alone; ChangeBaudrate
    // stays dimmed from the connection panel.
    SetCtrlDimmed(INTERFACEP, "CBF_ButtonAccept", false);
    ShowSidePanel(2);
    EXPECT_FALSE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"));
    EXPECT_TRUE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate"));
}

TEST(Shell, SetBusyDimsExactlyItsTwelveControlsAndUndimsThemAll)
{
    AppHarness app;
    const std::set<std::string> busy = {
        "CBF_ButtonSend",         "CBF_ButtonGet",          "CBF_ButtonGo",
        "CBF_SelectRAM",          "CBF_SelectEEPROM",       "CBF_SelectFILE",
        "CBF_ButtonTryToConnect", "CBF_EditSelectBaudrate", "CBF_ButtonSelRecFile",
        "CBF_EditSelectDataRec",  "CBF_ButtonStartRecord",  "CBF_ButtonStartTrigRec"};
    // Each wired control's dimming before the call, so controls outside the twelve are checked to
    // keep their own state.
    std::map<std::string, bool> before;
    for (const auto &[panel, name] : WiredControls())
        before[name] = IsCtrlDimmed(panel, name.c_str());

    SetBusy(1);
    for (const auto &[panel, name] : WiredControls()) {
        const bool expected = busy.count(name) ? true : before[name];
        EXPECT_EQ(expected, IsCtrlDimmed(panel, name.c_str())) << name;
    }
    // A commit on a dimmed control is expected to be refused, while Stop must stay usable during a
    // run.
    EXPECT_FALSE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    EXPECT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonStop", EVENT_COMMIT));

    SetBusy(1); // no nesting count: one undim clears it
    SetBusy(0);
    for (const auto &[panel, name] : WiredControls()) {
        const bool expected = busy.count(name) ? false : before[name];
        EXPECT_EQ(expected, IsCtrlDimmed(panel, name.c_str())) << name;
    }
}

TEST(Shell, DataColumnSwitchesBetweenDataAndGraph)
{
    AppHarness app;
    // The data panel is shown first so that its graph button can be committed.
    DisplayPanel(DATAP);
    ASSERT_TRUE(SimulateCtrlEvent(DATAP, "CBF_ButtonShowGraph", EVENT_COMMIT));
    EXPECT_TRUE(IsPanelVisible(GRAPHP));
    EXPECT_FALSE(IsPanelVisible(DATAP));
    ASSERT_TRUE(SimulateCtrlEvent(GRAPHP, "CBF_ButtonGpClose", EVENT_COMMIT));
    EXPECT_TRUE(IsPanelVisible(DATAP));
    EXPECT_FALSE(IsPanelVisible(GRAPHP));
}

TEST(Shell, SelectorButtonsSwitchTheSideColumnAndConnectStopsALoop)
{
    AppHarness app;
    // A running loop is simulated by RunFlag; only the Connect selector is expected to clear it.
    RunFlag = 1;
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonRecorder", EVENT_COMMIT));
    EXPECT_TRUE(IsPanelVisible(RECP));
    EXPECT_EQ(1, RunFlag);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonPara", EVENT_COMMIT));
    EXPECT_TRUE(IsPanelVisible(PARAP));
    EXPECT_EQ(1, RunFlag);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonConnect", EVENT_COMMIT));
    EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    EXPECT_EQ(0, RunFlag);
}

TEST(Shell, EveryTableRowFindsItsControlAndEveryCallbackControlHasARow)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    std::set<std::string> wired;
    // Each row must name a control that exists in the loaded panels; its name is kept for the
    // reverse check on the UI file.
    for (const auto &[panel, name] : WiredControls()) {
        EXPECT_TRUE(CtrlExists(panel, name.c_str())) << name;
        wired.insert(name);
    }
    const std::string ui = app.readFile("KestraV10.ui");
    // Matches only names that begin with CBF_ followed by letters and digits; panel names and
    // other controls are not checked.
    const QRegularExpression named(QStringLiteral("name=\"(CBF_[A-Za-z0-9]+)\""));
    auto it = named.globalMatch(QString::fromStdString(ui));
    int seen = 0;
    while (it.hasNext()) {
        const std::string name = it.next().captured(1).toStdString();
        EXPECT_TRUE(wired.count(name)) << name << " has no row in the callback table";
        ++seen;
    }
    // Guards against a pattern that matches nothing and would let the loop pass without checking
    // anything.
    EXPECT_GT(seen, 0);
}

TEST(Shell, StartUpWithoutASensorBuildsPathsAndShowsTheConnectionPanel)
{
    AppHarness app(true);
    // The three settings files and the record file are all expected in the harness folder.
    EXPECT_EQ(JoinPath(app.dir(), "ComSettings.cfg"), ComSettingsPath);
    EXPECT_EQ(JoinPath(app.dir(), "IPComboBox.cfg"), ServerHistoryPath);
    EXPECT_EQ(JoinPath(app.dir(), "PanelSettings.cfg"), PanelSettingsPath);
    EXPECT_EQ(JoinPath(app.dir(), "RecordFile.dat"), GetCtrlText(RECP, "CBF_DispRecFile"));
    EXPECT_EQ(std::string(WindowTitle), GetPanelTitle(MAINP));
    EXPECT_TRUE(IsPanelVisible(MAINP));
    EXPECT_TRUE(IsPanelVisible(DATAP));
    EXPECT_FALSE(IsPanelVisible(GRAPHP));
    // Nobody answered: the program stays usable on the connection panel.
    EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    EXPECT_EQ(0xC0C0C0u, GetButtonColor(MAINP, "CBF_ButtonConnect"));
    // The offline settings reach no sensor, so both status displays report the time-out.
    EXPECT_EQ("TIMEOUT", GetCtrlText(DATAP, "CBF_DispStatus"));
    EXPECT_EQ("TIMEOUT", GetCtrlText(INTERFACEP, "StatusText"));
    // The failed connection must release the busy state, or the program would stay dimmed.
    for (const char *busy : {"CBF_ButtonSend", "CBF_ButtonGo", "CBF_SelectFILE"})
        EXPECT_FALSE(IsCtrlDimmed(MAINP, busy)) << busy;
}

TEST(Shell, LongProgramDirectoryIsNotCut)
{
    QTemporaryDir base;
    std::string dir = base.path().toStdString();
    // Each pass adds one long segment until the path holds at least 300 characters, so a
    // fixed-size buffer shorter than that would cut the record file's path.
    while (dir.size() < 300)
        dir = JoinPath(dir, "a-rather-long-folder-name-for-testing");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    // Resources and settings must exist before SetProgramDir and LoadPanels read from that folder.
    CopyResources(dir);
    WriteOfflineSettings(dir);
    SetProgramDir(dir);
    ResetProgramState();
    ASSERT_TRUE(LoadPanels());
    StartUp();
    EXPECT_EQ(JoinPath(dir, "RecordFile.dat"), GetCtrlText(RECP, "CBF_DispRecFile"));
    // Without a fixture the test undoes its own state; the program folder is cleared before the
    // temporary folder is deleted at the end of scope.
    Shutdown();
    ResetUi();
    ResetProgramState();
    SetProgramDir({});
}

class ProgramRun : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Every run starts from a reset UI and state in a fresh folder; the popup responder answers
    // each dialog at once, so none blocks a run.
    void SetUp() override
    {
        ResetUi();
        ResetProgramState();
        SetProgramDir(dir.path().toStdString());
        CopyResources(dir.path().toStdString());
        WriteOfflineSettings(dir.path().toStdString());
        SetPopupResponder([](const PopupRequest &) { return PopupAnswer{}; });
    }
    void TearDown() override
    {
        // Pending Later callbacks are cancelled before the UI they touch is reset.
        CancelLater();
        ResetUi();
        ResetProgramState();
        SetProgramDir({});
    }
    int run()
    {
        // The array is writable because argv holds char pointers, and argv ends with a null entry
        // as main's does.
        char name[] = "KestraDuzuv";
        char *argv[] = {name, nullptr};
        return ProgramEntry(1, argv);
    }
};

TEST_F(ProgramRun, ClosingTheWindowEndsWithZero)
{
    // The close comes after the program has entered its event loop.
    Later(0.2, [] { SimulatePanelEvent(MAINP, EVENT_CLOSE); });
    EXPECT_EQ(0, run());
}

TEST_F(ProgramRun, ClosingDuringALoopEndsTheLoopAndTheProgram)
{
    // A stand-in for a running loop: polls RunFlag with the event loop running, as loops do.
    bool loopEnded = false;
    // Runs inside the program: it sets RunFlag, schedules a close 0.1 s later, then polls for up
    // to 10 s; loopEnded is true only if the close cleared RunFlag before that limit.
    Later(0.1, [&] {
        RunFlag = 1;
        Later(0.1, [] { SimulatePanelEvent(MAINP, EVENT_CLOSE); });
        const double start = Timer();
        while (RunFlag == 1 && Timer() - start < 10.0)
            WaitForEvents(0.05);
        loopEnded = RunFlag == 0;
    });
    EXPECT_EQ(0, run());
    EXPECT_TRUE(loopEnded);
}

TEST_F(ProgramRun, MissingPanelOrFileEndsWithMinusOne)
{
    std::string ui;
    ASSERT_TRUE(ReadFileBytes(JoinPath(dir.path().toStdString(), "KestraV10.ui"), ui));
    // Renaming one panel in the UI file leaves the program unable to find it.
    const std::string renamed =
        QString::fromStdString(ui).replace("name=\"GRAPHP\"", "name=\"GRAPHX\"").toStdString();
    // Proves that the replacement happened, so the -1 comes from the missing panel.
    ASSERT_NE(ui, renamed);
    ASSERT_TRUE(WriteFileAtomic(JoinPath(dir.path().toStdString(), "KestraV10.ui"), renamed));
    EXPECT_EQ(-1, run());
    EXPECT_FALSE(IsPanelVisible(PANEL_MAINP));

    // A second run in the same fixture, now with no UI file at all.
    ASSERT_TRUE(DeleteFile(JoinPath(dir.path().toStdString(), "KestraV10.ui")));
    EXPECT_EQ(-1, run());
}

// A server that takes no connection: its accept queue is full, so a connect waits until it gives
// up.
class SilentServer {
public:
    // With a backlog of 0 and accepting paused, the eight sockets fill the accept queue, so the
    // program's own connect waits; Pump lets them connect first.
    SilentServer()
    {
        server.setListenBacklogSize(0);
        server.listen(QHostAddress::LocalHost);
        server.pauseAccepting();
        for (int i = 0; i < 8; ++i) {
            auto *s = new QTcpSocket(&owner);
            s->connectToHost(QHostAddress::LocalHost, server.serverPort());
        }
        Pump(0.3);
    }
    uint16_t port() const { return server.serverPort(); }

private:
    QTcpServer server;
    // The sockets' parent: declared after server, it is destroyed first and takes the sockets with
    // it.
    QObject owner;
};

TEST_F(ProgramRun, ClosingDuringTheStartUpConnectionEndsAtOnce)
{
    SilentServer silent;
    // The fourth and fifth lines hold host and port, here the silent server's port.
    WriteFileAtomic(JoinPath(dir.path().toStdString(), "ComSettings.cfg"),
                    "1\r\n1\r\n1\r\n127.0.0.1\r\n" + std::to_string(silent.port()) + "\r\n");
    Later(0.3, [] { SimulatePanelEvent(MAINP, EVENT_CLOSE); });
    const double start = Timer();
    EXPECT_EQ(0, run());
    // Closing must end the run well before any connect time-out.
    EXPECT_LT(Timer() - start, 1.5);
}

// A sensor that takes the connection but never answers: closing the window while the program
// waits for its identification ends the program at once, not after the reply's time-out.
TEST_F(ProgramRun, ClosingDuringTheIdentificationEndsAtOnce)
{
    namespace sim = kestra::sim;
    sim::SensorSim sensor;
    sensor.addFault(sim::Fault::silent().always());
    // Port 0 lets the system choose a free port, which startTcp returns.
    const uint16_t port = sensor.startTcp(0);
    WriteFileAtomic(JoinPath(dir.path().toStdString(), "ComSettings.cfg"),
                    "1\r\n1\r\n1\r\n127.0.0.1\r\n" + std::to_string(port) + "\r\n");
    // Closed once the request is out, however long a loaded machine took to send it.
    const double start = Timer();
    bool asked = false;
    double closedAt = 0.0;
    // Checks the logged requests every 50 ms and closes once the identification was asked for, or
    // after 20 s; std::function lets the lambda schedule itself again.
    std::function<void()> closeWhenAsked = [&] {
        for (const sim::LoggedRequest &r : sensor.requests())
            asked = asked || r.command() == sim::CmdIdentify;
        if (asked || Timer() - start > 20.0) {
            closedAt = Timer();
            SimulatePanelEvent(MAINP, EVENT_CLOSE);
        } else {
            Later(0.05, closeWhenAsked);
        }
    };
    Later(0.05, closeWhenAsked);
    EXPECT_EQ(0, run());
    EXPECT_TRUE(asked) << "the identification was never asked for";
    // Measured from the close, so a slow start of the request does not count against the program.
    EXPECT_LT(Timer() - closedAt, 1.5);
}

// Where no display can be opened the program ends with -1 and says why in one line.
TEST(NoDisplay, EndsWithMinusOneAndOneLine)
{
    // No display at all, and a display number where nothing is expected to listen.
    for (const char *display : {"", ":4711"}) {
        SCOPED_TRACE(display);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DISPLAY");
        if (*display)
            env.insert("DISPLAY", display);
        program.setProcessEnvironment(env);
        program.start(KESTRA_PROGRAM, {});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(QProcess::NormalExit, program.exitStatus());
        // A return of -1 shows as 255, the low eight bits of the exit status.
        EXPECT_EQ(255, program.exitCode());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        // Exactly one line, ending in a line break, that names the display.
        EXPECT_EQ(1, err.count('\n')) << err.toStdString();
        EXPECT_TRUE(err.endsWith('\n')) << err.toStdString();
        EXPECT_TRUE(err.contains("display")) << err.toStdString();
    }
}

TEST_F(ProgramRun, RightDoubleClickRestoresTheStandardSizeCentred)
{
    Later(0.1, [] {
        // A small size and an off-centre place, so the restore visibly changes both.
        SetPanelSize(MAINP, 300, 400);
        SetPanelPos(MAINP, 150, 250);
        SimulatePanelEvent(MAINP, EVENT_RIGHT_DOUBLE_CLICK);
    });
    int top = 0, left = 0, height = 0, width = 0;
    // Read 50 ms after the double click, before the close at 0.2 s.
    Later(0.15, [&] { GetPanelGeometry(MAINP, top, left, height, width); });
    Later(0.2, [] { SimulatePanelEvent(MAINP, EVENT_CLOSE); });
    EXPECT_EQ(0, run());
    EXPECT_EQ(StandardWidth, width);
    EXPECT_EQ(StandardHeight, height);
    // Headless windows have no frame, so the client area itself is centred.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Integer division, as the centring uses it: a screen 100 pixels wider than the window puts it
    // 50 pixels in.
    EXPECT_EQ(screen.left() + (screen.width() - StandardWidth) / 2, left);
    EXPECT_EQ(screen.top() + (screen.height() - StandardHeight) / 2, top);
}

} // namespace
