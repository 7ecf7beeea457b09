/*
 * Hands the window's functions to the sensor core through InstallFrontEnd: status text goes to
 * both the data and interface panels, a confirmed link enables Accept and Change Baudrate, and the
 * parameter editor's transfers come from the params module.
 */
#include "app/window_front_end.h"

#include "app/panels.h"
#include "link/front_end.h"
#include "params/params.h"
#include "platform/ui.h"

namespace {

void showLinkStatus(const std::string &text)
{
    SetCtrlText(DATAP, "CBF_DispStatus", text);
    SetCtrlText(INTERFACEP, "StatusText", text);
}

void showConnectionPanel()
{
    ShowSidePanel(1);
}

void linkConfirmed()
{
    SetCtrlDimmed(INTERFACEP, "CBF_ButtonAccept", false);
    SetCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate", false);
}

} // namespace

void InstallWindowFrontEnd()
{
    InstallFrontEnd({showLinkStatus, showConnectionPanel, linkConfirmed, MessagePopup,
                     SetWaitCursor, ControlsToParams, ParamsToEditorAfterRead, UpdateParamDimming,
                     SetBusy});
}
