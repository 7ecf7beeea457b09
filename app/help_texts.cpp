/*
 * Holds the right-click help of the program's controls as one table that pairs each control
 * callback with the text shown for it, and answers lookups by callback through HelpText. A control
 * is found by the function it is bound to, not by its panel or name, so controls sharing a
 * callback also share a text. Texts used by several rows are kept once as named strings so every
 * row points at the same characters. A lookup walks the table in order and returns the text of the
 * first matching row, or nullptr when no row names the callback.
 */
#include "app/help_texts.h"

#include "app/callbacks.h"
#include "app/report.h"
#include "app/tools.h"
#include "app/traceability.h"

namespace {

// Texts shared by several controls.
const char *const targetHelp = "Select source respectively the \n"
                               "target for the parameter transfer.";
// Shared by CBF_GraphANA0 and CBF_GraphData1, so an edit changes the help of both graphs. Adjacent
// literals join into one string at compile time, and each embedded newline is a line break in the
// shown text. The trace colors it names are words only; nothing in this file ties them to the
// colors the graphs actually draw.
const char *const chartHelp =
    "Displays the intensity of the raw signal currently arriving at the receiver (green line), \n"
    "the reference value for switching threshold calculation (blue dashed line), \n"
    "the switching threshold (red line) and the switching hysteresis (black dashed line). \n"
    "\n"
    "Left mouse double click on the Y-AXIS starts an auto zoom. \n"
    "Left mouse click scales the Y-AXIS fix.";
// Used by both the plain and the triggered start buttons of the recorder panel; the blank at each
// end is part of the text.
const char *const startRecordHelp = " Start data record. ";
// Likewise shared by the plain and the triggered stop buttons of the recorder panel.
const char *const stopRecordHelp = " Stop data record.";

// One row of the help table. A row matches only when its callback is the very function bound to
// the control, since rows are compared by function address. A wrapper, or a second function with
// the same body, finds no text. A control whose callback has no row here shows no help on right
// click. The shortcut keys named in the texts are words only, and nothing in this file binds them,
// so a changed key needs its text changed by hand.
struct Help {
    // Must be a function of the CtrlCallback type; this file only compares the pointer and never
    // calls it.
    CtrlCallback callback;
    // Points at a string literal or at one of the shared strings above, all with static storage.
    // The pointer HelpText hands out therefore stays valid for the whole run and must be neither
    // freed nor written through. Rows that share a named string return the same pointer.
    const char *text;
};

// The texts are shown as written, blanks included. CBF_GridCtt has none: a right click on it
// shows nothing.
const Help helpTable[] = {
    {CBF_ButtonConnect, " Switch to connection settings."},
    {CBF_ButtonPara, "Switch to sensor parameters."},
    {CBF_ButtonRecorder, " Switch to data recorder."},
    {CBF_SelectRAM, targetHelp},
    {CBF_SelectEEPROM, targetHelp},
    {CBF_SelectFILE, targetHelp},
    {CBF_ButtonSend, "All the parameters of the PC-User-Interface are transferred to the sensor or "
                     "to a selectable file. \n"
                     "The target of the parameter transfer is determined by the select button "
                     "(RAM, EEPROM, FILE). \n"
                     "\n"
                     "Shortcut Key: F9. "},
    {CBF_ButtonGet, "Sensor or file parameters are transferred to the PC-User-Interface. \n"
                    "The source of the parameter transfer is determined by the select button (RAM, "
                    "EEPROM, FILE). \n"
                    "\n"
                    "Shortcut Key: F10. "},
    {CBF_ButtonGo, "Starts data transfer from sensor to PC. \n"
                   "\n"
                   "Shortcut Key: F11. "},
    {CBF_ButtonStop, "Stops data transfer from sensor to PC. \n"
                     "\n"
                     "Shortcut Key: F12. "},
    {CBF_ButtonTeach, "Assign current RAW signal to TEACH VALUE. \n"
                      "Push SEND to update sensor."},
    {CBF_SlidePower, "Select the intensity of the transmitter LED. \n"
                     "0 = no intensity,  1000 = full intensity."},
    {CBF_EditPmode,
     "Select the operating mode of the transmitter unit. \n"
     "\n"
     "STAT: \n"
     "Transmitter power is constantly kept at the POWER-SLIDER value. \n"
     "\n"
     "DYN : \n"
     "Transmitter power is dynamically tuned in accordance with the amount of radiation  \n"
     "which is is detected at the receiver. Sensor should not exceed the dynamic range. \n"
     "The dynamic range can be selected with DYN WIN LO and DYN WIN HI."},
    {CBF_EditDynWinLoHi, "Select a window for dynamic regaluation \n"
                         "if POWER MODE = DYNAMIC."},
    {CBF_EditAverage, "Select the number of scanning values (measured values) \n"
                      "over which the raw signal is averaged (meanvalue!)."},
    {CBF_EditOutmode, "Select how to set the output. \n"
                      "DIRECT  : Output is HIGH (+24V), if the signal is within the tolerance. \n"
                      "INVERSE : Output is LOW  (0V),   if the signal is within the tolerance."},
    {CBF_EditHold, "Select the minimum pulse length \n"
                   "when a digital output changes."},
    {CBF_EditTempComp, "Enable or disable temperature compensation."},
    {CBF_EditThresholdMode, "Select a treshold mode. \n"
                            "\n"
                            "LOW: Output changes when RAW signal (green line) goes lower than "
                            "switching threshold (red Line) \n"
                            "or higher than switching hysteresis (black dashed line). \n"
                            "\n"
                            "HI: Output changes when RAW signal (green line) goes higher than "
                            "switching threshold (red Line) \n"
                            "or lower than switching hysteresis (black dashed line). \n"
                            "\n"
                            "WIN: Output changes when RAW signal (green line) leaves switching "
                            "threshold window (red Line) \n"
                            "or returns into switching hysteresis window (black dashed line). "},
    {CBF_EditThresholdTracing,
     "Select treshold tracing. \n"
     "\n"
     "OFF: Threshold Tracing is disabled.  \n"
     "\n"
     "ON TOL: Threshold Tracing will be done only when the signal is in the tolerance. \n"
     "Threshold is traced with the time delay adjusted in TT UP and TT DOWN. \n"
     "\n"
     "ON TOL: Threshold Tracing will be done continuously. \n"
     "Threshold is traced with the timen delay adjusted in TT UP and TT DOWN. \n"
     "\n"
     "EXT: Threshold is traced with each positive edge on IN0. "},
    {CBF_EditThresholdTracingUP, "Select a time delay for \n"
                                 "threshold tracing Up. \n"
                                 "Range goes from 0 to 60000. \n"
                                 "Resolution is 10 Microseconds per step."},
    {CBF_EditThresholdTracingDown, "Select a time delay for \n"
                                   "threshold tracing Down. \n"
                                   "Range goes from 0 to 60000. \n"
                                   "Resolution is 10 Microseconds per step."},
    {CBF_EditTeachValue,
     "Teach value is reference value REF (blue dashed line) for \n"
     "switching threshold calculation when THRESHOLD TRACING = OFF. \n"
     "When THRESHOLD TRACING = ON. Reference REF (blue dashed line) is calculated automatically. \n"
     "\n"
     "If THRESHOLD MODE = LOW: \n"
     "Switching threshold = REF-TOLERANCE (red Line) \n"
     "Switching hysteresis = REF-TOLERANCE+HYSTERESIS (black dashed line) \n"
     "\n"
     "If THRESHOLD MODE = HI:  \n"
     "Switching threshold = REF+TOLERANCE (red Line) \n"
     "Switching hysteresis = REF+TOLERANCE-HYSTERESIS (black dashed line) \n"
     "\n"
     "If THRESHOLD MODE = WIN: \n"
     "Lower switching threshold = REF-TOLERANCE (red Line) \n"
     "Lower switching hysteresis = REF-TOLERANCE+HYSTERESIS (black dashed line) \n"
     "Upper switching threshold = REF+TOLERANCE (red Line) \n"
     "Upper switching hysteresis = REF+TOLERANCE-HYSTERESIS (black dashed line)"},
    {CBF_EditTolerance, "Select a TOLERANCE for switching \n"
                        "threshold calculation (red line)."},
    {CBF_EditHysteresis, "Select a HYSTERESIS for switching \n"
                         "hysteresis calculation (black dashed line)."},
    {CBF_DispRaw, "Displays the intensity of the raw signal \n"
                  "currently arriving at the receiver (green line). "},
    {CBF_DispRef, "Displays the reference value for \n"
                  "switching threshold calculation (blue line). "},
    {CBF_DispTemp, "Displays actual temperature in the sensor. \n"
                   " Not in °C !"},
    {CBF_DispStatus, "Displays interface status."},
    {CBF_LedOut, "Displays the status of the output. \n"
                 "Led OFF (black): Output is 0V. \n"
                 "Led ON (orange): Output is +24V."},
    {CBF_GraphANA0, chartHelp},
    {CBF_GraphData1, chartHelp},
    {CBF_ButtonShowGraph, " Switch to a graphical display for each signal."},
    {CBF_ButtonGpClose, " Close PANEL and return to MAIN PANEL. "},
    {CBF_EditSignal, " Select Signal to be displayed in the graph. "},
    {CBF_PanelGraphGraph, " Displays the signals selected with SIGNAL. "},
    {CBF_ButtonSelRecFile, " Select a record file for data save. "},
    {CBF_DispRecFile, " Shows the path of the record file. "},
    {CBF_EditSelectDataRec, " Select how to record data frame. "},
    {CBF_EditInterval, " Choose a interval in secondes for recording. \n"
                       " Minimum interval is 1 second. "},
    {CBF_EditRecVal, " Choose how many data frames should be recorded. "},
    {CBF_DispRecordTime, " Displays the time for recording \n"
                         " when all VALUES will be recorded."},
    {CBF_DispRecordedValues, " Displays how many values are already recorded."},
    {CBF_DispRemaining, " Displays how many values remain to be recorded."},
    {CBF_ButtonStartRecord, startRecordHelp},
    {CBF_ButtonStopRecord, stopRecordHelp},
    {CBF_ButtonStartTrigRec, startRecordHelp},
    {CBF_ButtonStopTrigRec, stopRecordHelp},
    {CBF_ButtonManualRecord, " Record one frame manually \n"
                             " and append to existing file. "},
    {CBF_EditCommunicationProtocol, " Select RS232 or TCP/IP Interface. "},
    {CBF_EditSelectComPort, " Select a serial COM-PORT."},
    {CBF_EditSelectBaudrate, "Select the Baudrate for data transfer. \n"
                             "\n"
                             "Attention! Sensor and user surface \n"
                             "must work with the same Baudrate. "},
    {CBF_StringIpAdress, " Select a Server by name or IP address."},
    {CBF_StringPortNumber, " Select a port number."},
    {CBF_ButtonTryToConnect, " Try to connect sensor."},
    {CBF_ButtonAccept, " Accept settings for communication \n"
                       " and switch to parapanel. "},
    {CBF_ButtonChangeBaudrate, "Save selected Baudrate to sensor. \n"
                               "\n"
                               "Confirm new baudrate with EEPROM and SEND."},
    {CBF_EditID, " Insert sensor identification. \n"
                 " This ID will be displayed in some panels of the software."},

    {CBF_ButtonTools, "Opens the commissioning tools: \n"
                      "parameter compare, teach assistant, record file, link diagnostics, \n"
                      "change log and commissioning report, and pauses, measures on and \n"
                      "exports the strip chart."},
    {CBF_MenuCompare, "Shows the parameter words of the editor, the sensor's RAM, its EEPROM \n"
                      "and a parameter file side by side, and what SEND will change. \n"
                      "\n"
                      "Shortcut Key: Ctrl+Shift+P. "},
    {CBF_MenuTeach, "Shows during GO how far RAW lies from the threshold and hysteresis lines \n"
                    "and grades the teach by the noise of the signal. \n"
                    "\n"
                    "Shortcut Key: Ctrl+Shift+T. "},
    {CBF_MenuRecordFile, "Opens a record file and plots RAW and TEMP against time, \n"
                         "with count, duration, minimum, maximum, mean and standard deviation. \n"
                         "\n"
                         "Shortcut Key: Ctrl+Shift+O. "},
    {CBF_MenuLinkDiag, "Shows frames per second, round-trip times, time-outs, \n"
                       "malformed replies and the last 32 frames in hex. \n"
                       "\n"
                       "Shortcut Key: Ctrl+Shift+L. "},
    {CBF_MenuChangeLog, "Lists every parameter write that reached a sensor, from this window \n"
                        "or from the command kestra, newest first, and loads the words of \n"
                        "any of them into the editor. \n"
                        "\n"
                        "Shortcut Key: Ctrl+Shift+G. "},
    {CBF_MenuReport, "Opens the commissioning report: type a note, then Write PDF... \n"
                     "writes one or two A4 pages with the date, the link, the identification, \n"
                     "the parameter words of the editor, RAM and EEPROM, the teach grade, \n"
                     "the strip chart and the link figures. \n"
                     "\n"
                     "Shortcut Key: Ctrl+Shift+R. "},
    {CBF_MenuChartPause, "Holds the picture of the strip chart while the samples keep arriving. \n"
                         "Choose it again to show the latest samples. \n"
                         "\n"
                         "Shortcut Key: Ctrl+Shift+Space. "},
    {CBF_MenuChartCrosshair, "Shows a crosshair on the strip chart with the Y value under the \n"
                             "mouse and the values of the nearest sample. \n"
                             "\n"
                             "Shortcut Key: Ctrl+Shift+X. "},
    {CBF_MenuChartPicture, "Saves the strip chart as it is shown as a PNG picture. \n"
                           "\n"
                           "Shortcut Key: Ctrl+Shift+I. "},
    {CBF_MenuChartHistory, "Saves the 100 samples of the strip chart as a tab-separated file: \n"
                           "one column per trace, oldest sample first. \n"
                           "\n"
                           "Shortcut Key: Ctrl+Shift+H. "},
    {CBF_TableCompare, "The sixteen parameter words, named as on the parameter panel. \n"
                       "Editor: the values SEND would take from the panel now. \n"
                       "RAM, EEPROM: as read from the sensor with Read sensor. \n"
                       "File: a parameter file. \n"
                       "Words that differ from the editor are highlighted."},
    {CBF_DispCompareSummary, "What SEND will change at the target selected \n"
                             "with the RAM, EEPROM and FILE buttons."},
    {CBF_ButtonCompareRead, "Reads the sensor's RAM and EEPROM for the comparison. \n"
                            "The editor and the sensor's RAM keep their values: \n"
                            "the sensor shows its EEPROM by loading it into RAM, \n"
                            "so the RAM is written back afterwards. \n"
                            "For that moment the sensor switches by its EEPROM \n"
                            "parameters: mind a running line. \n"
                            "Not possible during GO, a recording or a transfer."},
    {CBF_DispCompareReadNote, "What Read sensor does to a sensor that is switching: \n"
                              "for a moment it runs on its EEPROM parameters."},
    {CBF_ButtonCompareFile, "Chooses a parameter file to compare with. \n"
                            "The file used by SEND and GET stays as it is."},
    {CBF_ButtonCompareRefresh, "Takes the current values of the parameter panel into the "
                               "comparison."},
    {CBF_DispTeachGrade, "Grade of the teach during GO: \n"
                         "excellent: the switching line is at least 10 times the noise away, \n"
                         "good: at least 5 times, low: at least 3 times, \n"
                         "unreliable: closer, or RAW inside the hysteresis band."},
    {CBF_DispTeachNoise, "Mean of RAW and its noise (standard deviation and peak to peak) \n"
                         "over the last 100 samples."},
    {CBF_TableTeach, "The threshold and hysteresis lines and the distance of RAW from each, \n"
                     "in counts and in percent of the range 0..4095."},
    {CBF_DispTeachWarning, "Warns when the noise is larger than the hysteresis band \n"
                           "or RAW reaches into it."},
    {CBF_ButtonRecordOpen, "Chooses a record file to plot."},
    {CBF_DispRecordInfo, "The record file shown, its number of rows and its duration."},
    {CBF_GraphRecord, "RAW (green, left axis) and TEMP (right axis) of the record file \n"
                      "against clock time: every row where they fit, else the lowest and \n"
                      "highest value of each column. Pauses between runs are not joined. \n"
                      "Drag along the plot to draw that time range at full detail."},
    {CBF_EditRecordFrom, "Start of the time range to draw, as clock time hh:mm or hh:mm:ss. \n"
                         "Empty: the start of the file. Enter draws the range."},
    {CBF_EditRecordTo, "End of the time range to draw, as clock time hh:mm or hh:mm:ss \n"
                       "(earlier than From: the next day). Empty: the end of the file."},
    {CBF_ButtonRecordRange, "Reads the file again for the rows between From and To \n"
                            "and draws them at full detail where they fit."},
    {CBF_ButtonRecordWhole, "Draws the whole file again."},
    {CBF_TableRecordStats, "Count, minimum, maximum, mean and standard deviation \n"
                           "of RAW and TEMP over every row of the record file \n"
                           "(of the range, when a range is drawn)."},
    {CBF_TextRecordSkipped, "The rows of the record file that could not be read, \n"
                            "with their line numbers and the reason."},
    {CBF_DispLinkStats, "Frames received per second, round-trip time of the last request, \n"
                        "median and worst, and the number of time-outs and malformed replies."},
    {CBF_TextLinkFrames, "The last 32 frames on the link in hex. \n"
                         "TX: sent to the sensor. RX: received from the sensor."},
    {CBF_ButtonLinkReset, "Clears the link figures and the frame list."},
    {CBF_EditLogFilter, "Shows only the writes to sensors whose identification contains \n"
                        "this text (capitals or not). Empty: every write. Enter applies it."},
    {CBF_ButtonLogRefresh, "Reads the change log again, with the writes that other programs \n"
                           "(kestra send, another window) added meanwhile."},
    {CBF_TableLog, "One line per parameter write that reached a sensor, newest first: \n"
                   "when, from the window or the command, the link, the sensor's \n"
                   "identification, RAM or EEPROM, whether the sensor's echo confirmed it, \n"
                   "and the words that changed. Click a line to choose it."},
    {CBF_DispLogInfo, "The file the change log is kept in (in the settings folder) \n"
                      "and the sixteen words of the chosen write."},
    {CBF_TextReportNote, "Free text for the end of the report: the site, the line, \n"
                         "who commissioned the sensor, what was agreed."},
    {CBF_ButtonReportWrite, "Chooses a file (a name from the identification and the date is \n"
                            "proposed) and writes the report as PDF. When no run holds the link \n"
                            "the sensor's RAM and EEPROM are read for it first; during GO the \n"
                            "RAM as last read is used and the EEPROM as last read, if it was."},
    {CBF_DispReportStatus, "Where the last report was written and how long it took."},
    {CBF_ButtonLogLoad, "Puts the sixteen words of the chosen write into the parameter \n"
                        "editor. Nothing is sent: press SEND to write them to the sensor."},
};

} // namespace

// Finds the text by a linear scan of the rows in table order. A callback listed twice gets the
// text of its first row, and one never listed gets nullptr. For example CBF_SelectEEPROM and
// CBF_SelectRAM both return targetHelp, because both rows store that pointer. CBF_ButtonGo returns
// its own literal.
const char *HelpText(CtrlCallback callback)
{
    // The range-for covers the whole array, so a row added anywhere in the table is searched with
    // no count to update.
    for (const Help &help : helpTable)
        if (help.callback == callback)
            return help.text;
    // Reached for any callback absent from the table, a null one included, since every row names a
    // function; callers must test the result before showing it.
    return nullptr;
}
