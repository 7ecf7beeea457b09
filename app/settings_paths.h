// Where the settings files are, set at start-up.
#pragma once

#include <string>

extern std::string ServerHistoryPath; // "IPComboBox.cfg" in the program's directory
extern std::string ComSettingsPath;   // "ComSettings.cfg"
extern std::string PanelSettingsPath; // "PanelSettings.cfg"
