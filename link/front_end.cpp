/*
 * Holds the single installed set of front-end procedures, which starts as a table of no-ops.
 * InstallFrontEnd copies each member and fills any null one from that table, so callers of Front()
 * can call every member without checking. ResetFrontEnd restores the no-op table.
 */
#include "link/front_end.h"

namespace {

void noText(const std::string &) {}
void nothing() {}
void noMessage(const std::string &, const std::string &) {}
void noCursor(bool) {}
void noBusy(int) {}

// Positional initialization, so the order must match FrontEnd's member order.
constexpr FrontEnd silent = {noText,  nothing, nothing, noMessage, noCursor,
                             nothing, nothing, nothing, noBusy};

FrontEnd installed = silent;

template <typename Proc> void take(Proc &into, Proc from, Proc fallback)
{
    into = from ? from : fallback;
}

} // namespace

void InstallFrontEnd(const FrontEnd &frontEnd)
{
    take(installed.ShowLinkStatus, frontEnd.ShowLinkStatus, silent.ShowLinkStatus);
    take(installed.ShowConnectionPanel, frontEnd.ShowConnectionPanel, silent.ShowConnectionPanel);
    take(installed.LinkConfirmed, frontEnd.LinkConfirmed, silent.LinkConfirmed);
    take(installed.Message, frontEnd.Message, silent.Message);
    take(installed.WaitCursor, frontEnd.WaitCursor, silent.WaitCursor);
    take(installed.ControlsToParams, frontEnd.ControlsToParams, silent.ControlsToParams);
    take(installed.ParamsToControls, frontEnd.ParamsToControls, silent.ParamsToControls);
    take(installed.UpdateParamDimming, frontEnd.UpdateParamDimming, silent.UpdateParamDimming);
    take(installed.SetBusy, frontEnd.SetBusy, silent.SetBusy);
}

void ResetFrontEnd()
{
    installed = silent;
}

const FrontEnd &Front()
{
    return installed;
}
