// The window's side of the change log: the log window, and the box when another sensor answers
// on a link, against the simulated sensor.
#include "app/shell.h"
#include "app/traceability.h"
#include "connection/sensor_swap.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/compare.h"
#include "params/params.h"
#include "platform/tool_windows.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

namespace sim = kestra::sim;

const sim::Words factory = {500, 0, 1800, 2200, 1, 0, 10, 0, 0, 1000, 1000, 2000, 300, 50, 0, 0};

size_t writesSeen(const sim::SensorSim &sensor)
{
    size_t n = 0;
    for (const sim::LoggedRequest &r : sensor.requests())
        n += r.command() == CmdWriteParams;
    return n;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class Traceability : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        StartTraceability(app->dir());
        sensor.setIdentText("KESTRA SIM V1.0 SN 000001");
        sensor.setRam(factory);
        ASSERT_TRUE(ConnectToSimOverTcp(sensor)) << LinkErrorText;
        IdentifySensor();
        ASSERT_EQ(1, LinkOk);
        ShowSidePanel(2);
    }
    void TearDown() override { app.reset(); }

    void sendFromEditor(int word, uint16_t value)
    {
        SensorParams[word] = value;
        ParamsToControls();
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
        ASSERT_EQ(1, LinkOk);
    }
    // A new connection to the same port, as after a sensor was swapped on the line.
    void reconnect()
    {
        DisconnectTcpLink();
        ConnectTcpLink();
        ASSERT_EQ(1, TcpConnected);
        IdentifySensor();
        ASSERT_EQ(1, LinkOk);
    }

    sim::SensorSim sensor;
    std::unique_ptr<AppHarness> app;
};

TEST_F(Traceability, LogWindowListsNewestFirstFiltersAndLoadsWithoutSending)
{
    sendFromEditor(Tolerance, 250);
    sensor.setIdentText("KESTRA SIM V1.0 SN 000002");
    reconnect();
    sendFromEditor(Tolerance, 260);
    sendFromEditor(Hysteresis, 70);
    app->popups.clear();

    ASSERT_TRUE(SimulateToolEvent(TOOL_MAIN, "CBF_MenuChangeLog", EVENT_COMMIT));
    EXPECT_TRUE(IsToolWindowVisible(TOOL_LOG));
    ASSERT_EQ(3, ToolTableRows(TOOL_LOG, "CBF_TableLog"));
    EXPECT_EQ("HYSTERESIS 50 -> 70", GetToolCell(TOOL_LOG, "CBF_TableLog", 0, 6));
    EXPECT_EQ("TOLERANCE 250 -> 260", GetToolCell(TOOL_LOG, "CBF_TableLog", 1, 6));
    EXPECT_EQ("TOLERANCE 300 -> 250", GetToolCell(TOOL_LOG, "CBF_TableLog", 2, 6));
    EXPECT_EQ("window", GetToolCell(TOOL_LOG, "CBF_TableLog", 2, 1));
    EXPECT_EQ("RAM", GetToolCell(TOOL_LOG, "CBF_TableLog", 2, 4));
    EXPECT_EQ("confirmed", GetToolCell(TOOL_LOG, "CBF_TableLog", 2, 5));
    EXPECT_EQ(CurrentLinkName(), GetToolCell(TOOL_LOG, "CBF_TableLog", 2, 2));
    EXPECT_TRUE(IsToolDimmed(TOOL_LOG, "CBF_ButtonLogLoad")); // nothing chosen yet

    SetToolText(TOOL_LOG, "CBF_EditLogFilter", "sn 000001");
    ASSERT_TRUE(SimulateToolEvent(TOOL_LOG, "CBF_EditLogFilter", EVENT_COMMIT));
    ASSERT_EQ(1, ToolTableRows(TOOL_LOG, "CBF_TableLog"));
    EXPECT_EQ("KESTRA SIM V1.0 SN 000001", GetToolCell(TOOL_LOG, "CBF_TableLog", 0, 3));

    // The first write's words into the editor: the sensor keeps what it has.
    const size_t writes = writesSeen(sensor);
    SelectToolRow(TOOL_LOG, "CBF_TableLog", 0);
    EXPECT_TRUE(contains(GetToolText(TOOL_LOG, "CBF_DispLogInfo"), "TOLERANCE 250"));
    ASSERT_TRUE(SimulateToolEvent(TOOL_LOG, "CBF_ButtonLogLoad", EVENT_COMMIT));
    EXPECT_EQ(250, SensorParams[Tolerance]);
    EXPECT_EQ(50, SensorParams[Hysteresis]);
    ControlsToParams(); // the controls show them too
    EXPECT_EQ(250, SensorParams[Tolerance]);
    EXPECT_EQ(50, SensorParams[Hysteresis]);
    EXPECT_EQ(writes, writesSeen(sensor));
    EXPECT_EQ(260, sensor.ram()[Tolerance]);
    EXPECT_EQ(70, sensor.ram()[Hysteresis]);
    EXPECT_TRUE(app->popups.empty());
}

// An EEPROM write is compared with the EEPROM as last read (or written), never with the RAM,
// which may hold other words; unknown until read. The log window's Changed column says the same.
TEST_F(Traceability, EepromWriteIsLoggedAgainstTheEepromAsLastRead)
{
    sim::Words eeprom = factory;
    eeprom[Tolerance] = 400;
    sensor.setEeprom(eeprom);
    const auto lastChange = [] {
        RefreshChangeLogWindow();
        return GetToolCell(TOOL_LOG, "CBF_TableLog", 0, 6);
    };
    const auto selectTarget = [](const char *button) { // pressed while not lit
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, button, EVENT_COMMIT));
    };

    selectTarget("CBF_SelectEEPROM");
    sendFromEditor(Tolerance, 250); // the RAM said 300, the EEPROM holds 400: unknown here
    EXPECT_EQ("EEPROM not read before", lastChange());
    std::vector<ChangeLogEntry> log = ReadChangeLog(ChangeLogPath());
    ASSERT_EQ(1u, log.size());
    EXPECT_FALSE(log[0].beforeKnown);

    sendFromEditor(Tolerance, 260); // a confirmed save is what the EEPROM holds
    EXPECT_EQ("TOLERANCE 250 -> 260", lastChange());

    eeprom[Tolerance] = 111; // changed behind the program's back, then read
    sensor.setEeprom(eeprom);
    selectTarget("CBF_SelectRAM");
    sendFromEditor(Hysteresis, 70); // a RAM write keeps to the RAM
    EXPECT_EQ("HYSTERESIS 50 -> 70", lastChange());
    ReadSensorSources(); // the parameter compare reads the EEPROM too
    selectTarget("CBF_SelectEEPROM");
    sendFromEditor(Hysteresis, 71);
    EXPECT_EQ("TOLERANCE 111 -> 260, HYSTERESIS 50 -> 71", lastChange());

    eeprom[Tolerance] = 222;
    sensor.setEeprom(eeprom);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT)); // GET from the EEPROM
    sendFromEditor(Tolerance, 223);
    EXPECT_EQ("TOLERANCE 222 -> 223", lastChange());
    log = ReadChangeLog(ChangeLogPath());
    ASSERT_EQ(5u, log.size());
    EXPECT_EQ("EEPROM", log[4].target);
    EXPECT_EQ(222, log[4].before[Tolerance]);
}

TEST_F(Traceability, SwappedSensorGetsOneBoxAndNothingUntilSend)
{
    sendFromEditor(Tolerance, 250);
    sendFromEditor(Hysteresis, 70);
    app->popups.clear();

    // The same sensor again: no box.
    reconnect();
    EXPECT_TRUE(app->popups.empty());

    ReadSensorSources(); // the compare holds the old sensor's EEPROM

    // Another sensor, factory set, on the same link.
    sensor.setIdentText("KESTRA SIM V1.0 SN 000777");
    sensor.setRam(factory);
    const size_t writes = writesSeen(sensor);
    reconnect();
    ASSERT_EQ(1u, app->popups.size());
    const PopupRequest &box = app->popups[0];
    EXPECT_EQ(POPUP_CONFIRM, box.kind);
    EXPECT_EQ("SENSOR CHANGED", box.title);
    EXPECT_TRUE(contains(box.text, "Before: KESTRA SIM V1.0 SN 000001")) << box.text;
    EXPECT_TRUE(contains(box.text, "Now: KESTRA SIM V1.0 SN 000777")) << box.text;
    EXPECT_TRUE(contains(box.text, CurrentLinkName())) << box.text;

    // Answered yes: the last written set is in the editor, compared with the new sensor's RAM.
    EXPECT_EQ(250, SensorParams[Tolerance]);
    EXPECT_EQ(70, SensorParams[Hysteresis]);
    EXPECT_TRUE(IsToolWindowVisible(TOOL_COMPARE));
    const std::string summary = GetToolText(TOOL_COMPARE, "CBF_DispCompareSummary");
    EXPECT_TRUE(contains(summary, "TOLERANCE")) << summary;
    EXPECT_TRUE(contains(summary, "HYSTERESIS")) << summary;
    EXPECT_EQ("300", GetToolCell(TOOL_COMPARE, "CBF_TableCompare", Tolerance, 1).substr(0, 3));
    EXPECT_FALSE(CompareSources[SOURCE_EEPROM].valid) << "the EEPROM of the sensor that is gone";
    EXPECT_EQ(writes, writesSeen(sensor));
    EXPECT_EQ(factory, sensor.ram());

    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    EXPECT_EQ(250, sensor.ram()[Tolerance]);
    EXPECT_EQ(70, sensor.ram()[Hysteresis]);

    // Once: the new sensor answering again is no news.
    reconnect();
    EXPECT_EQ(1u, app->popups.size());
}

TEST_F(Traceability, SwapAnsweredNoLeavesTheEditorAndALinkWithoutWritesOnlySaysSo)
{
    sendFromEditor(Tolerance, 250);
    app->popups.clear();
    sensor.setIdentText("KESTRA SIM V1.0 SN 000002");
    sensor.setRam(factory);
    app->answers.push_back(PopupAnswer{0, {}});
    reconnect();
    ASSERT_EQ(1u, app->popups.size());
    EXPECT_EQ(300, SensorParams[Tolerance]); // as read from the new sensor
    EXPECT_FALSE(IsToolWindowVisible(TOOL_COMPARE));

    // A second server whose link never had a write: told, nothing offered.
    sim::SensorSim other;
    other.setIdentText("KESTRA SIM V1.0 SN 000003");
    ASSERT_TRUE(ConnectToSimOverTcp(other));
    IdentifySensor();
    ASSERT_EQ(1u, app->popups.size()) << app->popups.back().text; // nothing answered there before
    other.setIdentText("KESTRA SIM V1.0 SN 000004");
    reconnect();
    ASSERT_EQ(2u, app->popups.size());
    EXPECT_EQ(POPUP_MESSAGE, app->popups[1].kind);
    EXPECT_TRUE(contains(app->popups[1].text, "No parameters were written to this link"));
}

} // namespace
