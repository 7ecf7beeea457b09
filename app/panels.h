// The window's panels: their handles, side-panel navigation and the busy guard.
#pragma once

#include <cstdint>

// Panel handles, valid from loading to shutdown.
extern int MAINP, DATAP, GRAPHP, INTERFACEP, PARAP, RECP;

constexpr const char *WindowTitle = "KESTRA-Duzuv V1.0";
constexpr int StandardWidth = 790;
constexpr int StandardHeight = 548;
constexpr uint32_t ColorSelectorActive = 0xC0C0C0;
constexpr uint32_t ColorButtonFace = 0xE0E0E0;

// Shows side panel 1 (INTERFACEP), 2 (PARAP) or 3 (RECP) and marks its selector button.
void ShowSidePanel(int number);
// Dims (1) or undims (0) the controls that could start a second transaction, then processes
// pending events once.
void SetBusy(int busy);
