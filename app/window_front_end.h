// The window as the sensor core's front end: status fields, connection panel, popups and the
// parameter editor.
#pragma once

// Installed by LoadPanels once the panels exist.
void InstallWindowFrontEnd();
