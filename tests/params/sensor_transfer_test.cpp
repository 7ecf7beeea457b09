// SEND and GET against the simulated sensor over real loopback TCP (and one serial round trip).
#include "app/shell.h"
#include "connection/connection.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/transactions.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

namespace sim = kestra::sim;
using std::chrono::milliseconds;

const sim::Words sample = {1000, 1,     300,   3500,  64,   1,   250, 2,
                           1,    60000, 65535, 40000, 4095, 123, 1,   4321};
const sim::Words other = {200, 0, 10, 20, 3, 0, 7, 1, 0, 50000, 32768, 100, 5, 6, 0, 65535};

sim::Words sensorParams()
{
    sim::Words w{};
    std::copy(std::begin(SensorParams), std::end(SensorParams), w.begin());
    return w;
}

sim::Words payload(const sim::LoggedRequest &r)
{
    sim::Words w{};
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = r.word(i + 2);
    return w;
}

class SensorTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        sensor.setRam(sample);
        sensor.setEeprom(sample);
        ASSERT_TRUE(ConnectToSimOverTcp(sensor)) << LinkErrorText;
        ShowSidePanel(2);
    }
    void TearDown() override { app.reset(); }

    void show(const sim::Words &w)
    {
        std::copy(w.begin(), w.end(), SensorParams);
        ParamsToControls();
    }
    void press(const char *button) { ASSERT_TRUE(SimulateCtrlEvent(MAINP, button, EVENT_COMMIT)); }
    std::string status() const { return GetCtrlText(DATAP, "CBF_DispStatus"); }
    void expectNotBusy()
    {
        for (const char *b : {"CBF_ButtonSend", "CBF_ButtonGet", "CBF_ButtonGo", "CBF_SelectRAM",
                              "CBF_SelectEEPROM", "CBF_SelectFILE"})
            EXPECT_FALSE(IsCtrlDimmed(MAINP, b)) << b;
    }

    sim::SensorSim sensor;
    std::unique_ptr<AppHarness> app;
};

// A read that is no GET (the connection's, again after the link came back) replaces no word the
// user changed and did not send: the box names the words that differ and the user chooses.
// Without unsent edits the editor follows the sensor as before; GET always does.
TEST_F(SensorTransfer, ReconnectionKeepsUnsentEditsUntilTheUserChooses)
{
    struct Case {
        const char *name;
        bool edited;
        int answer;                     // to the box: 1 keep the edits, 0 load the sensor's words
        unsigned tolerance, hysteresis; // shown afterwards
    };
    const Case cases[] = {
        {"no edits: the editor follows", false, 1, 4095, 99},
        {"edits kept", true, 1, 250, 123},
        {"the sensor's words loaded", true, 0, 4095, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sensor.setRam(sample);
        IdentifySensor();
        ASSERT_EQ(1, LinkOk);
        ASSERT_EQ(4095u, GetCtrlVal(PARAP, "CBF_EditTolerance"));
        if (c.edited)
            SetCtrlVal(PARAP, "CBF_EditTolerance", 250u);
        sensor.setRamWord(Hysteresis, 99); // changed on the sensor meanwhile
        app->popups.clear();
        app->answers.push_back({c.answer, {}});
        DisconnectTcpLink();
        ConnectTcpLink();
        IdentifySensor();
        ASSERT_EQ(1, LinkOk);
        EXPECT_EQ(c.tolerance, GetCtrlVal(PARAP, "CBF_EditTolerance"));
        EXPECT_EQ(c.hysteresis, GetCtrlVal(PARAP, "CBF_EditHysteresis"));
        ASSERT_EQ(c.edited ? 1u : 0u, app->popups.size());
        if (c.edited) {
            EXPECT_EQ(POPUP_CONFIRM, app->popups[0].kind);
            const std::string &text = app->popups[0].text;
            // Typed since the read: never sent. Read, then changed on the sensor: no edit.
            EXPECT_NE(std::string::npos,
                      text.find("2 words of the editor differ from the sensor's (sensor → "
                                "editor):\nChanged in the editor and not sent: TOLERANCE 4095 → "
                                "250.\nAs the sensor held them when last read; it holds others "
                                "now: HYSTERESIS 99 → 123."))
                << text;
        }
        app->answers.clear();
        // GET is the user's own request for the sensor's words: no question.
        app->popups.clear();
        press("CBF_ButtonGet");
        EXPECT_EQ(4095u, GetCtrlVal(PARAP, "CBF_EditTolerance"));
        EXPECT_EQ(99u, GetCtrlVal(PARAP, "CBF_EditHysteresis"));
        EXPECT_TRUE(app->popups.empty());
    }
}

// A word sent to RAM that the sensor lost in a restart is no unsent edit: the box says it was
// sent and that the sensor no longer holds it, apart from a word typed and never sent.
TEST_F(SensorTransfer, ReconnectionNamesSentWordsTheSensorLostApartFromUnsentEdits)
{
    IdentifySensor();
    ASSERT_EQ(1, LinkOk);
    SetCtrlVal(PARAP, "CBF_EditAverage", 9u);
    press("CBF_ButtonSend"); // to RAM only
    ASSERT_EQ(9, sensor.ram()[Average]);
    SetCtrlVal(PARAP, "CBF_EditTolerance", 250u); // typed, not sent
    sensor.setRam(sensor.eeprom());               // a restart: the RAM holds the EEPROM's words
    app->popups.clear();
    app->answers.push_back({1, {}});
    DisconnectTcpLink();
    ConnectTcpLink();
    IdentifySensor();
    ASSERT_EQ(1, LinkOk);
    ASSERT_EQ(1u, app->popups.size());
    const std::string &text = app->popups[0].text;
    EXPECT_NE(std::string::npos,
              text.find("2 words of the editor differ from the sensor's (sensor → editor):\n"
                        "Changed in the editor and not sent: TOLERANCE 4095 → 250.\n"
                        "Sent with the last SEND, but the sensor no longer holds them (a sensor "
                        "that restarts loses what was sent to its RAM only): AVERAGE 64 → 9."))
        << text;
    EXPECT_EQ(std::string::npos, text.find("did not send")) << text;
    // Kept, as the user chose.
    EXPECT_EQ(9u, GetCtrlVal(PARAP, "CBF_EditAverage"));
    EXPECT_EQ(250u, GetCtrlVal(PARAP, "CBF_EditTolerance"));
}

TEST_F(SensorTransfer, SendToRamIsOneRequestCarryingTheControlsAndSpare)
{
    show(other);
    SetCtrlVal(PARAP, "CBF_EditAverage", 9); // edited, not yet sent
    press("CBF_ButtonSend");
    sim::Words expected = other;
    expected[Average] = 9;
    ASSERT_EQ(std::vector<uint16_t>{CmdWriteParams}, RequestCommands(sensor));
    EXPECT_EQ(expected, payload(sensor.requests()[0]));
    EXPECT_EQ(expected, sensor.ram());
    EXPECT_EQ(sample, sensor.eeprom());
    EXPECT_EQ(1, LinkOk);
    EXPECT_NE("TIMEOUT", status());
    expectNotBusy();
}

TEST_F(SensorTransfer, SendToEepromWritesThenSavesAndWaitsHalfASecond)
{
    press("CBF_SelectEEPROM");
    show(other);
    press("CBF_ButtonSend");
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_EQ((std::vector<uint16_t>{CmdWriteParams, CmdSaveEeprom}), RequestCommands(sensor));
    EXPECT_EQ(other, payload(sensor.requests()[1])); // the save carries the same block
    EXPECT_EQ(other, sensor.eeprom());
    EXPECT_GE(returned - sensor.requests()[1].time, milliseconds(500));
    EXPECT_EQ(1, LinkOk);
    expectNotBusy();
}

TEST_F(SensorTransfer, GetFromRamShowsTheSensorsWordsUnsigned)
{
    show(other);
    press("CBF_ButtonGet");
    ASSERT_EQ(std::vector<uint16_t>{CmdReadParams}, RequestCommands(sensor));
    EXPECT_EQ(sample, sensorParams());
    EXPECT_EQ(60000u, GetCtrlVal(PARAP, "CBF_EditThresholdTracingUP"));
    EXPECT_EQ(65535u, GetCtrlVal(PARAP, "CBF_EditThresholdTracingDown"));
    EXPECT_EQ(40000u, GetCtrlVal(PARAP, "CBF_EditTeachValue"));
    // Power mode DYN and tracing ON TOL, as the sensor said.
    EXPECT_TRUE(IsCtrlDimmed(PARAP, "CBF_SlidePower"));
    EXPECT_TRUE(IsCtrlDimmed(PARAP, "CBF_ButtonTeach"));
    expectNotBusy();
}

TEST_F(SensorTransfer, GetFromEepromLoadsThenReadsWithoutDelay)
{
    sensor.setEeprom(other);
    press("CBF_SelectEEPROM");
    press("CBF_ButtonGet");
    const auto requests = sensor.requests();
    ASSERT_EQ((std::vector<uint16_t>{CmdLoadEeprom, CmdReadParams}), RequestCommands(sensor));
    EXPECT_EQ(other, sensorParams());
    // Far below the half second that follows an EEPROM save.
    EXPECT_LT(requests[1].time - requests[0].time, milliseconds(300));
}

TEST_F(SensorTransfer, GetThenSendGivesTheSensorBackEveryWordIncludingSpare)
{
    press("CBF_ButtonGet");
    sensor.setRam(other);
    press("CBF_ButtonSend");
    EXPECT_EQ(sample, sensor.ram());
}

TEST_F(SensorTransfer, ReplyOfAnotherCommandKeepsSensorParamsAndRefreshesTheControls)
{
    show(other);
    SetCtrlVal(PARAP, "CBF_EditHold", 99); // edited, not yet sent
    // The sensor answers the read with a data reply (word 1 = 5).
    sensor.addFault(sim::Fault::silent().onCommand(CmdReadParams));
    Later(0.2, [this] {
        const sim::Frame f = sim::makeFrame(ReplyHeader, CmdReadData, sample);
        sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
    });
    press("CBF_ButtonGet");
    EXPECT_EQ(1, LinkOk);
    EXPECT_EQ(other, sensorParams());
    EXPECT_EQ(other[Hold], GetCtrlVal(PARAP, "CBF_EditHold"));
    EXPECT_NE("TIMEOUT", status());
}

TEST_F(SensorTransfer, ReadTimeOutReturnsAnUnsentEditToSensorParams)
{
    show(other);
    SetCtrlVal(PARAP, "CBF_EditAverage", 9); // edited, not yet sent
    sensor.addFault(sim::Fault::silent().onCommand(CmdReadParams));
    // A replaced clock lets the 3 s wait pass in a fraction of it.
    const auto start = std::chrono::steady_clock::now();
    SetTimerSource([start] {
        return 30.0 *
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    std::vector<bool> busyDuring;
    Later(0.02, [&] {
        for (const char *b : {"CBF_ButtonSend", "CBF_ButtonGet", "CBF_ButtonGo"})
            busyDuring.push_back(IsCtrlDimmed(MAINP, b));
    });
    press("CBF_ButtonGet");
    SetTimerSource(nullptr);
    EXPECT_EQ(other, sensorParams());
    EXPECT_EQ(other[Average], GetCtrlVal(PARAP, "CBF_EditAverage"));
    EXPECT_EQ(0, LinkOk);
    EXPECT_EQ("TIMEOUT", status());
    EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    EXPECT_EQ(std::vector<bool>(3, true), busyDuring);
    expectNotBusy();
}

TEST_F(SensorTransfer, FailedEepromLoadNeitherReadsNorTouchesTheControls)
{
    show(other);
    SetCtrlVal(PARAP, "CBF_EditAverage", 9);
    press("CBF_SelectEEPROM");
    sensor.addFault(sim::Fault::wrongCommand().onCommand(CmdLoadEeprom));
    press("CBF_ButtonGet");
    EXPECT_EQ(std::vector<uint16_t>{CmdLoadEeprom}, RequestCommands(sensor));
    EXPECT_EQ(9u, GetCtrlVal(PARAP, "CBF_EditAverage"));
    EXPECT_EQ(other, sensorParams());
    EXPECT_EQ("TIMEOUT", status());
    expectNotBusy();
}

// The outcome stands beside SEND and GET, with no box to close; a failure still says TIMEOUT.
TEST_F(SensorTransfer, SendAndGetSayHowTheyEnded)
{
    struct Case {
        const char *button;
        uint16_t target;
        int brokenCommand; // answered with another command's echo; 0: none
        const char *said;
    };
    const Case cases[] = {
        {"CBF_ButtonSend", RAM, 0, "SEND to RAM done: confirmed, in RAM only"},
        {"CBF_ButtonSend", EEPROM, 0, "SEND to EEPROM done: confirmed, in RAM and saved in"},
        {"CBF_ButtonSend", EEPROM, CmdSaveEeprom,
         "SEND to EEPROM not done: in RAM only, the EEPROM save was not confirmed"},
        {"CBF_ButtonSend", RAM, CmdWriteParams, "SEND to RAM failed: not confirmed"},
        {"CBF_ButtonGet", RAM, 0, "GET from RAM done: read back into the editor."},
        {"CBF_ButtonGet", EEPROM, 0, "GET from EEPROM done: loaded into RAM and read back."},
        {"CBF_ButtonGet", EEPROM, CmdLoadEeprom, "GET from EEPROM failed: no answer (TIMEOUT)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.said);
        sensor.clearFaults();
        if (c.brokenCommand)
            sensor.addFault(sim::Fault::wrongCommand().onCommand(c.brokenCommand));
        TransferTarget = c.target;
        SetCtrlText(MAINP, "TransferResultText", "");
        const size_t popups = app->popups.size();
        press(c.button);
        const std::string said = GetCtrlText(MAINP, "TransferResultText");
        // "14:03:05  SEND to ..."
        ASSERT_GT(said.size(), 10u);
        EXPECT_EQ(':', said[2]);
        EXPECT_EQ(10u, said.find(c.said)) << said;
        EXPECT_EQ(popups, app->popups.size());
        EXPECT_EQ(c.brokenCommand == 0, LinkOk == 1);
    }
}

TEST_F(SensorTransfer, ButtonTipsNameTheirKeys)
{
    for (const auto &[button, key] : {std::pair{"CBF_ButtonSend", "(F9)"},
                                      {"CBF_ButtonGet", "(F10)"},
                                      {"CBF_ButtonGo", "(F11)"},
                                      {"CBF_ButtonStop", "(F12)"}})
        EXPECT_NE(std::string::npos, GetCtrlToolTip(MAINP, button).find(key)) << button;
}

TEST_F(SensorTransfer, SendAndGetAreBusyWhileTheSensorIsSlow)
{
    sensor.addFault(sim::Fault::delay(milliseconds(300)).always());
    for (const char *button : {"CBF_ButtonSend", "CBF_ButtonGet"}) {
        std::vector<bool> busyDuring;
        Later(0.1, [&] {
            for (const char *b : {"CBF_ButtonSend", "CBF_ButtonGet", "CBF_ButtonGo",
                                  "CBF_SelectRAM", "CBF_SelectEEPROM", "CBF_SelectFILE"})
                busyDuring.push_back(IsCtrlDimmed(MAINP, b));
        });
        press(button);
        EXPECT_EQ(1, LinkOk) << button;
        EXPECT_EQ(std::vector<bool>(6, true), busyDuring) << button;
        expectNotBusy();
    }
}

// The same round trip over the serial link.
TEST(SerialTransfer, GetThenSendOverThePseudoTerminal)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    sim::SensorSim sensor;
    sensor.setRam(sample);
    SetComDevice(7, sensor.startPty());
    LinkSettings.CommunicationProtocol = 0;
    LinkSettings.ComPort = 7;
    LinkSettings.BaudIndex = 4;
    OpenSerialLink();
    ASSERT_GE(LinkOpenResult, 0) << LinkErrorText;
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    EXPECT_EQ(sample, sensorParams());
    sensor.setRam(other);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    EXPECT_EQ(sample, sensor.ram());
}

} // namespace
