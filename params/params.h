// The parameter editor on PARAP and the parameter file's popups.
#pragma once

#include "params/param_words.h"

#include <string>

extern std::string ParamFilePath; // start directory of the file popups; the last chosen file

// The fifteen value controls of PARAP into SensorParams words 0..14; Spare is left alone.
void ControlsToParams();
// SensorParams words 0..14 into the value controls (and the power readout), as they come.
void ParamsToControls();
// Dims what the power mode and the threshold tracing make irrelevant; copies both controls
// into SensorParams first. Codes without a rule leave the dimming as it was.
void UpdateParamDimming();
enum class FileOutcome { Done, Cancelled, Failed };
// Asks for a file (from ParamFilePath, which takes the choice), then writes the controls' values
// and Spare to it. A failed write is shown in an "ATTENTION!" box.
FileOutcome SaveParamFile();
// Asks for a file (as SaveParamFile), reads sixteen words into SensorParams and the controls.
// A file that cannot be read whole changes nothing and is shown in an "ATTENTION!" box.
FileOutcome LoadParamFile();
// Where the words the editor last agreed on came from: the panel's own at start-up, a read of
// the sensor, or a SEND that reached it.
enum class EditorAgreement { PanelStart, SensorRead, Sent };
// The editor's words agree with the sensor's: taken from SensorParams after start-up's
// ControlsToParams, after a read and after a SEND that reached the sensor. Words the user changes
// later are unsent edits.
void NoteEditorAgreesWithSensor(EditorAgreement from);
// What a parameter read does to the editor (installed as the window's ParamsToControls). A GET
// puts the sensor's words in; any other read (a connection, a reconnection) replaces no unsent
// edit: the user is told which words differ from the sensor's, each as never sent, sent but no
// longer held by the sensor, or changed on the sensor since it was read, and chooses. A failed
// read changes nothing there.
void ParamsToEditorAfterRead();
// Set by GET around its read: the user asked for the sensor's words.
extern bool EditorGetRequested;
// Start-up values: SensorParams zero, TransferTarget RAM, no file path.
void ResetParamsState();
