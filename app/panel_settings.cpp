#include "app/panel_settings.h"

#include "app/ini_file.h"
#include "app/panels.h"
#include "app/settings_paths.h"
#include "platform/files.h"
#include "platform/ui.h"

#include <algorithm>

namespace {

const char *const generalSection = "GENERAL INFO";
const char *const fileTypeKey = "FILE TYPE:";
const char *const fileType = "Panel Settings";
const char *const positionSection = "PANEL POSITION";
const char *const zoomKey = "MAINPANEL FULLSCREEN";
const char *const leftKey = "MAINPANEL LEFT";
const char *const topKey = "MAINPANEL TOP";
const char *const widthKey = "MAINPANEL WIDTH";
const char *const heightKey = "MAINPANEL HEIGHT";

void getOrKeep(const IniFile &ini, const char *key, int &value)
{
    int read = 0;
    if (IniGetInt(ini, positionSection, key, read) == 1)
        value = read;
}

} // namespace

std::string PanelSettingsText(const PanelPlacement &placement)
{
    IniFile ini;
    IniPutString(ini, generalSection, fileTypeKey, fileType);
    IniPutInt(ini, positionSection, zoomKey, placement.zoom);
    IniPutInt(ini, positionSection, leftKey, placement.left);
    IniPutInt(ini, positionSection, topKey, placement.top);
    IniPutInt(ini, positionSection, widthKey, placement.width);
    IniPutInt(ini, positionSection, heightKey, placement.height);
    return IniText(ini);
}

bool ParsePanelSettings(const std::string &text, PanelPlacement &placement)
{
    const IniFile ini = IniParse(text);
    std::string type;
    if (IniGetString(ini, generalSection, fileTypeKey, type) <= 0 || type != fileType)
        return false;
    PanelPlacement read;
    if (IniGetInt(ini, positionSection, zoomKey, read.zoom) != 1)
        return false;
    getOrKeep(ini, leftKey, read.left);
    getOrKeep(ini, topKey, read.top);
    getOrKeep(ini, widthKey, read.width);
    getOrKeep(ini, heightKey, read.height);
    placement = read;
    return true;
}

namespace {

// Room above a window placed by the program itself, for a title bar it cannot measure before
// the window is first shown.
constexpr int TitleBarRoom = 40;

} // namespace

void ReadPanelSettings()
{
    std::string text;
    PanelPlacement placement;
    if (!FileExists(PanelSettingsPath) ||
        !ReadFileHead(PanelSettingsPath, PanelSettingsReadLimit, text)) {
        // First start: the window and its title bar on the screen.
        FitPanelToScreen(MAINP, StandardHeight, StandardWidth, TitleBarRoom);
        return;
    }
    // A longer file was not written here; its last line may be cut, so it ends at the last
    // whole line read.
    if (FileSize(PanelSettingsPath) > static_cast<long long>(text.size()))
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    if (!ParsePanelSettings(text, placement)) {
        FitPanelToScreen(MAINP, StandardHeight, StandardWidth, TitleBarRoom);
        return;
    }
    if (placement.zoom == ZOOM_MAXIMIZED) {
        FitPanelToScreen(MAINP, StandardHeight, StandardWidth, TitleBarRoom);
        SetPanelZoom(MAINP, ZOOM_MAXIMIZED);
        return;
    }
    // A damaged or hand-edited file must not hide the window or make it larger than the
    // screens: such a geometry gives way to the standard size, centred, its title bar on the
    // screen as at a first start.
    if (!PanelFitsScreens(placement.top, placement.left, placement.height, placement.width)) {
        SetPanelSize(MAINP, StandardHeight, StandardWidth);
        CenterPanel(MAINP);
        FitPanelToScreen(MAINP, StandardHeight, StandardWidth, TitleBarRoom);
        return;
    }
    // A smaller window hid SEND and GO; the screen it opens on bounds it (scrolling beyond).
    SetPanelPos(MAINP, placement.top, placement.left);
    SetPanelSize(MAINP, std::max(placement.height, StandardHeight),
                 std::max(placement.width, StandardWidth));
    FitPanelToScreen(MAINP, StandardHeight, StandardWidth, 0);
}

void WritePanelSettings()
{
    PanelPlacement placement;
    placement.zoom = GetPanelZoom(MAINP);
    GetPanelGeometry(MAINP, placement.top, placement.left, placement.height, placement.width);
    WriteFileAtomic(PanelSettingsPath, PanelSettingsText(placement));
}
