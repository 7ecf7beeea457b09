/*
 * Right-clicking any wired control must show its help text and do nothing else. One parameterised
 * test runs for each control from WiredControls(): it looks up the expected text in expectedHelp,
 * takes a text snapshot of the program with programState, simulates a right click, processes the
 * events it queued, then checks the popups and compares a second snapshot with the first. A
 * control missing from expectedHelp fails at once; a nullptr entry means the click must raise no
 * popup. Any change to flags, the request buffer, panels, controls, chart range, graph plots or
 * the directory's files fails the test.
 */
#include "app/callbacks.h"
#include "app/shell.h"
#include "display/display.h"
#include "link/codec.h"
#include "params/params.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

// What a right click shows, by control name; nullptr: nothing.
const std::map<std::string, const char *> expectedHelp = {
    {"CBF_ButtonConnect", " Switch to connection settings."},
    {"CBF_ButtonPara", "Switch to sensor parameters."},
    {"CBF_ButtonRecorder", " Switch to data recorder."},
    {"CBF_SelectRAM", "Select source respectively the \ntarget for the parameter transfer."},
    {"CBF_SelectEEPROM", "Select source respectively the \ntarget for the parameter transfer."},
    {"CBF_SelectFILE", "Select source respectively the \ntarget for the parameter transfer."},
    {"CBF_ButtonSend",
     "All the parameters of the PC-User-Interface are transferred to the sensor or to a selectable "
     "file. \nThe target of the parameter transfer is determined by the select button (RAM, "
     "EEPROM, FILE). \n\nShortcut Key: F9. "},
    {"CBF_ButtonGet", "Sensor or file parameters are transferred to the PC-User-Interface. \nThe "
                      "source of the parameter transfer is determined by the select button (RAM, "
                      "EEPROM, FILE). \n\nShortcut Key: F10. "},
    {"CBF_ButtonGo", "Starts data transfer from sensor to PC. \n\nShortcut Key: F11. "},
    {"CBF_ButtonStop", "Stops data transfer from sensor to PC. \n\nShortcut Key: F12. "},
    {"CBF_ButtonTeach", "Assign current RAW signal to TEACH VALUE. \nPush SEND to update sensor."},
    {"CBF_SlidePower",
     "Select the intensity of the transmitter LED. \n0 = no intensity,  1000 = full intensity."},
    {"CBF_EditPmode",
     "Select the operating mode of the transmitter unit. \n\nSTAT: \nTransmitter power is "
     "constantly kept at the POWER-SLIDER value. \n\nDYN : \nTransmitter power is dynamically "
     "tuned in accordance with the amount of radiation  \nwhich is is detected at the receiver. "
     "Sensor should not exceed the dynamic range. \nThe dynamic range can be selected with DYN WIN "
     "LO and DYN WIN HI."},
    {"EditDynWinLo", "Select a window for dynamic regaluation \nif POWER MODE = DYNAMIC."},
    {"EditDynWinHi", "Select a window for dynamic regaluation \nif POWER MODE = DYNAMIC."},
    {"CBF_EditAverage", "Select the number of scanning values (measured values) \nover which the "
                        "raw signal is averaged (meanvalue!)."},
    {"CBF_EditOutmode",
     "Select how to set the output. \nDIRECT  : Output is HIGH (+24V), if the signal is within the "
     "tolerance. \nINVERSE : Output is LOW  (0V),   if the signal is within the tolerance."},
    {"CBF_EditHold", "Select the minimum pulse length \nwhen a digital output changes."},
    {"CBF_EditTempComp", "Enable or disable temperature compensation."},
    {"CBF_EditThresholdMode",
     "Select a treshold mode. \n\nLOW: Output changes when RAW signal (green line) goes lower than "
     "switching threshold (red Line) \nor higher than switching hysteresis (black dashed line). "
     "\n\nHI: Output changes when RAW signal (green line) goes higher than switching threshold "
     "(red Line) \nor lower than switching hysteresis (black dashed line). \n\nWIN: Output changes "
     "when RAW signal (green line) leaves switching threshold window (red Line) \nor returns into "
     "switching hysteresis window (black dashed line). "},
    {"CBF_EditThresholdTracing",
     "Select treshold tracing. \n\nOFF: Threshold Tracing is disabled.  \n\nON TOL: Threshold "
     "Tracing will be done only when the signal is in the tolerance. \nThreshold is traced with "
     "the time delay adjusted in TT UP and TT DOWN. \n\nON TOL: Threshold Tracing will be done "
     "continuously. \nThreshold is traced with the timen delay adjusted in TT UP and TT DOWN. "
     "\n\nEXT: Threshold is traced with each positive edge on IN0. "},
    {"CBF_EditThresholdTracingUP", "Select a time delay for \nthreshold tracing Up. \nRange goes "
                                   "from 0 to 60000. \nResolution is 10 Microseconds per step."},
    {"CBF_EditThresholdTracingDown",
     "Select a time delay for \nthreshold tracing Down. \nRange goes from 0 to 60000. \nResolution "
     "is 10 Microseconds per step."},
    {"CBF_EditTeachValue",
     "Teach value is reference value REF (blue dashed line) for \nswitching threshold calculation "
     "when THRESHOLD TRACING = OFF. \nWhen THRESHOLD TRACING = ON. Reference REF (blue dashed "
     "line) is calculated automatically. \n\nIf THRESHOLD MODE = LOW: \nSwitching threshold = "
     "REF-TOLERANCE (red Line) \nSwitching hysteresis = REF-TOLERANCE+HYSTERESIS (black dashed "
     "line) \n\nIf THRESHOLD MODE = HI:  \nSwitching threshold = REF+TOLERANCE (red Line) "
     "\nSwitching hysteresis = REF+TOLERANCE-HYSTERESIS (black dashed line) \n\nIf THRESHOLD MODE "
     "= WIN: \nLower switching threshold = REF-TOLERANCE (red Line) \nLower switching hysteresis = "
     "REF-TOLERANCE+HYSTERESIS (black dashed line) \nUpper switching threshold = REF+TOLERANCE "
     "(red Line) \nUpper switching hysteresis = REF+TOLERANCE-HYSTERESIS (black dashed line)"},
    {"CBF_EditTolerance", "Select a TOLERANCE for switching \nthreshold calculation (red line)."},
    {"CBF_EditHysteresis",
     "Select a HYSTERESIS for switching \nhysteresis calculation (black dashed line)."},
    {"CBF_DispRaw", "Displays the intensity of the raw signal \ncurrently arriving at the receiver "
                    "(green line). "},
    {"CBF_DispRef",
     "Displays the reference value for \nswitching threshold calculation (blue line). "},
    {"CBF_DispTemp", "Displays actual temperature in the sensor. \n Not in °C !"},
    {"CBF_DispStatus", "Displays interface status."},
    {"CBF_LedOut", "Displays the status of the output. \nLed OFF (black): Output is 0V. \nLed ON "
                   "(orange): Output is +24V."},
    {"CBF_GraphANA0", "Displays the intensity of the raw signal currently arriving at the receiver "
                      "(green line), \nthe reference value for switching threshold calculation "
                      "(blue dashed line), \nthe switching threshold (red line) and the switching "
                      "hysteresis (black dashed line). \n\nLeft mouse double click on the Y-AXIS "
                      "starts an auto zoom. \nLeft mouse click scales the Y-AXIS fix."},
    {"CBF_GraphData1",
     "Displays the intensity of the raw signal currently arriving at the receiver (green line), "
     "\nthe reference value for switching threshold calculation (blue dashed line), \nthe "
     "switching threshold (red line) and the switching hysteresis (black dashed line). \n\nLeft "
     "mouse double click on the Y-AXIS starts an auto zoom. \nLeft mouse click scales the Y-AXIS "
     "fix."},
    {"CBF_ButtonShowGraph", " Switch to a graphical display for each signal."},
    {"CBF_ButtonGpClose", " Close PANEL and return to MAIN PANEL. "},
    {"CBF_EditSignal", " Select Signal to be displayed in the graph. "},
    {"GraphRaw", " Displays the signals selected with SIGNAL. "},
    {"GraphTemp", " Displays the signals selected with SIGNAL. "},
    {"CBF_ButtonSelRecFile", " Select a record file for data save. "},
    {"CBF_DispRecFile", " Shows the path of the record file. "},
    {"CBF_EditSelectDataRec", " Select how to record data frame. "},
    {"CBF_EditInterval",
     " Choose a interval in secondes for recording. \n Minimum interval is 1 second. "},
    {"CBF_EditRecVal", " Choose how many data frames should be recorded. "},
    {"DispDays", " Displays the time for recording \n when all VALUES will be recorded."},
    {"DispHours", " Displays the time for recording \n when all VALUES will be recorded."},
    {"DispMinutes", " Displays the time for recording \n when all VALUES will be recorded."},
    {"DispSeconds", " Displays the time for recording \n when all VALUES will be recorded."},
    {"CBF_DispRecordedValues", " Displays how many values are already recorded."},
    {"CBF_DispRemaining", " Displays how many values remain to be recorded."},
    {"CBF_ButtonStartRecord", " Start data record. "},
    {"CBF_ButtonStopRecord", " Stop data record."},
    {"CBF_ButtonStartTrigRec", " Start data record. "},
    {"CBF_ButtonStopTrigRec", " Stop data record."},
    {"CBF_ButtonManualRecord", " Record one frame manually \n and append to existing file. "},
    {"CBF_EditCommunicationProtocol", " Select RS232 or TCP/IP Interface. "},
    {"CBF_EditSelectComPort", " Select a serial COM-PORT."},
    {"CBF_EditSelectBaudrate", "Select the Baudrate for data transfer. \n\nAttention! Sensor and "
                               "user surface \nmust work with the same Baudrate. "},
    {"CBF_StringIpAdress", " Select a Server by name or IP address."},
    {"CBF_StringPortNumber", " Select a port number."},
    {"CBF_ButtonTryToConnect", " Try to connect sensor."},
    {"CBF_ButtonAccept", " Accept settings for communication \n and switch to parapanel. "},
    {"CBF_ButtonChangeBaudrate",
     "Save selected Baudrate to sensor. \n\nConfirm new baudrate with EEPROM and SEND."},
    {"CBF_EditID",
     " Insert sensor identification. \n This ID will be displayed in some panels of the software."},
    {"CBF_GridCtt", nullptr},
};

// Everything a control's own action could change: flags, the request buffer, panels, controls,
// chart scaling and the files in the program's directory.
std::string programState(const AppHarness &app)
{
    // Everything goes into one string, so a single EXPECT_EQ compares before and after, and a
    // failure prints both snapshots in full.
    std::ostringstream s;
    // RunFlag is 1 and AutoZoom is 2 when the test takes the first snapshot, so a handler that
    // cleared RunFlag or rescaled the chart on the right click shows up here.
    s << "RunFlag " << RunFlag << " AutoZoom " << AutoZoom << " TransferTarget " << TransferTarget
      << " LinkOk " << LinkOk << "\nTxFrame";
    // Each byte of the request buffer as a number rather than a char, so zero and control bytes
    // stay readable, and a request built by the click changes this line.
    for (const uint8_t byte : TxFrame)
        s << ' ' << int(byte);
    s << '\n';
    // A click that switched panels would change the visibility line of at least one of these six
    // panels.
    for (const int panel : {MAINP, DATAP, GRAPHP, INTERFACEP, PARAP, RECP})
        s << "panel " << panel << " visible " << IsPanelVisible(panel) << '\n';
    // The wired controls plus four display controls, so text the click wrote into those displays
    // is compared too.
    auto controls = WiredControls();
    controls.insert(controls.end(), {{INTERFACEP, "StatusText"},
                                     {DATAP, "ComPortDisplay"},
                                     {DATAP, "ServerDisplay"},
                                     {RECP, "SensorIdDisplay"}});
    for (const auto &[panel, name] : controls) {
        // Text, value, dimmed and visible state and button colour of each control; a recording
        // start, for example, would turn its start button to ColorRecording and change this line.
        const char *c = name.c_str();
        s << name << " '" << GetCtrlText(panel, c) << "' " << GetCtrlVal(panel, c) << " dimmed "
          << IsCtrlDimmed(panel, c) << " visible " << IsCtrlVisible(panel, c) << " colour "
          << GetButtonColor(panel, c) << '\n';
    }
    // The Y range of the main chart, so the right click must leave its scaling as it was.
    double min = 0, max = 0;
    GetChartYRange(DATAP, "CBF_GraphANA0", min, max);
    s << "chart " << min << ".." << max << '\n';
    // A plot added to either graph on the graph panel changes its count.
    for (const char *graph : {"GraphRaw", "GraphTemp"})
        s << graph << " plots " << GraphPlotCount(GRAPHP, graph) << '\n';
    // Every file in the program's directory by name and size, listed in name order so the listing
    // is stable; a record file created or lengthened by the click, as a manual record appends a
    // row, shows here.
    const QDir dir(QString::fromStdString(app.dir()));
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files, QDir::Name))
        s << file.fileName().toStdString() << ' ' << file.size() << '\n';
    return s.str();
}

// Each parameter is a panel handle and a control name, one pair per wired control.
class RightClick : public ::testing::TestWithParam<std::pair<int, std::string>> {};

TEST_P(RightClick, ShowsTheHelpTextAndRunsNothingElse)
{
    const auto &[panel, name] = GetParam();
    const auto expected = expectedHelp.find(name);
    // Every wired control needs an entry, nullptr entries included, so a newly wired control
    // without a help text fails here before the harness is built.
    ASSERT_NE(expected, expectedHelp.end()) << name << " has no expected help text";

    AppHarness app(true);
    // The snapshots mean nothing for a program that did not load, so the test stops here then.
    ASSERT_TRUE(app.loaded);
    // Dimmed controls get no events at all; the help is for a usable control.
    SetCtrlDimmed(panel, name.c_str(), false);
    // RunFlag at 1 means a stop button that acted on the right click would leave 0 in the second
    // snapshot.
    RunFlag = 1;
    AutoZoom = 2; // neither value a chart click writes
    // Popups raised while the harness started are dropped, so only those of the click are counted.
    app.popups.clear();
    // Taken after the control is undimmed and the flags are set, so those changes by the test
    // itself are not seen as the click's.
    const std::string before = programState(app);

    // The test stops when the simulated event could not be raised on the control, since nothing
    // after it would then be tested.
    ASSERT_TRUE(SimulateCtrlEvent(panel, name.c_str(), EVENT_RIGHT_CLICK));
    // Effects the click queued rather than ran at once are carried out before the second snapshot,
    // so they are compared too.
    ProcessSystemEvents();

    // A help entry must yield exactly one message popup titled INFO! whose text equals the entry
    // character for character, spaces and line breaks included.
    if (expected->second) {
        ASSERT_EQ(1u, app.popups.size());
        EXPECT_EQ(POPUP_MESSAGE, app.popups[0].kind);
        EXPECT_EQ("INFO!", app.popups[0].title);
        EXPECT_EQ(expected->second, app.popups[0].text);
    } else {
        // A nullptr entry, as for CBF_GridCtt, allows no popup at all.
        EXPECT_TRUE(app.popups.empty());
    }
    // The whole program state after the click must equal the state before it.
    EXPECT_EQ(before, programState(app));
}

// Each instance is named after its control's name, so a failure report says which control it was.
INSTANTIATE_TEST_SUITE_P(EveryWiredControl, RightClick, ::testing::ValuesIn(WiredControls()),
                         [](const auto &info) { return info.param.second; });

} // namespace
