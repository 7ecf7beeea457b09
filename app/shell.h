// The application shell: program entry, start-up and shutdown. It owns the panel handles and
// the busy guard (app/panels.h) and the settings paths (app/settings_paths.h).
#pragma once

#include "app/panels.h"
#include "app/settings_paths.h"
#include "link/run_flag.h"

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
// Restores every module's start-up state, links closed (tests start clean).
void ResetProgramState();
