// "PanelSettings.cfg": the main window's position, size and zoom state between runs.
#pragma once

#include <string>

struct PanelPlacement {
    int zoom = 0; // ZoomState
    int left = 10;
    int top = 40;
    int width = 790;
    int height = 548;
};

// The file text for a placement.
std::string PanelSettingsText(const PanelPlacement &placement);
// The file holds a few hundred bytes when this program wrote it; reading stops here.
constexpr long long PanelSettingsReadLimit = 64 * 1024;

// Reads a file text into `placement`; false when the file type or the zoom state is missing, and
// then nothing is to be applied. Missing or non-integer geometry keys keep their defaults.
bool ParsePanelSettings(const std::string &text, PanelPlacement &placement);

// Applies the stored placement to MAINP: maximised, or position and size; a geometry that is not
// positive or does not lie on the screens gives the standard size, centred. Reads
// PanelSettingsPath; a missing or foreign file changes nothing.
void ReadPanelSettings();
// Stores MAINP's zoom state and geometry in PanelSettingsPath; a failed write keeps the old file.
void WritePanelSettings();
