// The application shell: program entry, start-up, shutdown, side-panel navigation and the
// busy guard. Owns the panel handles, RunFlag and the settings-file paths.
#pragma once

#include "link/run_flag.h"

#include <cstdint>
#include <string>

// Panel handles, valid from loading to shutdown.
extern int MAINP, DATAP, GRAPHP, INTERFACEP, PARAP, RECP;

extern std::string ServerHistoryPath; // "IPComboBox.cfg" in the program's directory
extern std::string ComSettingsPath;   // "ComSettings.cfg"
extern std::string PanelSettingsPath; // "PanelSettings.cfg"

constexpr const char *WindowTitle = "KESTRA-Duzuv V1.0";
constexpr int StandardWidth = 790;
constexpr int StandardHeight = 548;
constexpr uint32_t ColorSelectorActive = 0xC0C0C0;
constexpr uint32_t ColorButtonFace = 0xE0E0E0;

// Loads and places the panels, runs StartUp and the event loop, shuts down. Returns the exit
// code: 0 after a normal end, -1 when the run time or a panel cannot be loaded.
int ProgramEntry(int argc, char **argv);
// Loads the six panels from the resource file in the program's directory, places them and
// binds the callbacks; false (nothing left loaded) when the file or a panel is missing.
bool LoadPanels();
// Closes the TCP connection if open and discards the panels.
void Shutdown();
// Program-wide initial values, file paths, first display and the first connection attempt.
void StartUp();
// Shows side panel 1 (INTERFACEP), 2 (PARAP) or 3 (RECP) and marks its selector button.
void ShowSidePanel(int number);
// Dims (1) or undims (0) the controls that could start a second transaction, then processes
// pending events once.
void SetBusy(int busy);
// Restores every module's start-up state, links closed (tests start clean).
void ResetProgramState();
