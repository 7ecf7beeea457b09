// "PanelSettings.cfg": the main window's position, size and zoom state between runs.
#pragma once

void ReadPanelSettings();
void WritePanelSettings();
