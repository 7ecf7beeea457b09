// What the sensor core shows, and the one way it reaches a screen: the window installs its
// panels here at start-up, the command line installs plain text on standard error. Until one
// is installed (and after ResetFrontEnd) every procedure does nothing, so the core runs and is
// tested without any window.
#pragma once

#include <string>

struct FrontEnd {
    // The link's state in both status fields: "TRY", "TIMEOUT", an open failure's name or the
    // identification.
    void (*ShowLinkStatus)(const std::string &text);
    // After a failed exchange: the connection panel, its Accept and Change Baudrate dimmed.
    void (*ShowConnectionPanel)();
    // The sensor answered over the settings in use: Accept and Change Baudrate undimmed.
    void (*LinkConfirmed)();
    // A notice the user must acknowledge ("TCP Client": "Server has closed connection!").
    void (*Message)(const std::string &title, const std::string &text);
    void (*WaitCursor)(bool on);
    // The parameter editor: its values into SensorParams words 0..14, SensorParams back into
    // it, and the dimming that power mode and threshold tracing call for.
    void (*ControlsToParams)();
    void (*ParamsToControls)();
    void (*UpdateParamDimming)();
    // Dims (1) or undims (0) the controls that could start a second transaction, for work the
    // core starts by itself (a retry after a lost link).
    void (*SetBusy)(int busy);
};

// Procedures left empty in `frontEnd` do nothing.
void InstallFrontEnd(const FrontEnd &frontEnd);
void ResetFrontEnd();
// The installed procedures; every member is callable.
const FrontEnd &Front();
