// The commissioning tools reached from the Tools button: their callbacks and their start-up.
#pragma once

#include "app/callbacks.h"

// The Tools button and its menu.
KESTRA_CTRL_CALLBACK(CBF_ButtonTools);
KESTRA_CTRL_CALLBACK(CBF_MenuCompare);
KESTRA_CTRL_CALLBACK(CBF_MenuTeach);
KESTRA_CTRL_CALLBACK(CBF_MenuRecordFile);
KESTRA_CTRL_CALLBACK(CBF_MenuLinkDiag);
// Strip chart tools: pause, crosshair, picture and history export.
KESTRA_CTRL_CALLBACK(CBF_MenuChartPause);
KESTRA_CTRL_CALLBACK(CBF_MenuChartCrosshair);
KESTRA_CTRL_CALLBACK(CBF_MenuChartPicture);
KESTRA_CTRL_CALLBACK(CBF_MenuChartHistory);

// Parameter compare.
KESTRA_CTRL_CALLBACK(CBF_TableCompare);
KESTRA_CTRL_CALLBACK(CBF_DispCompareSummary);
KESTRA_CTRL_CALLBACK(CBF_DispCompareReadNote);
KESTRA_CTRL_CALLBACK(CBF_ButtonCompareRead);
KESTRA_CTRL_CALLBACK(CBF_ButtonCompareFile);
KESTRA_CTRL_CALLBACK(CBF_ButtonCompareRefresh);

// Teach assistant.
KESTRA_CTRL_CALLBACK(CBF_DispTeachGrade);
KESTRA_CTRL_CALLBACK(CBF_DispTeachNoise);
KESTRA_CTRL_CALLBACK(CBF_TableTeach);
KESTRA_CTRL_CALLBACK(CBF_DispTeachWarning);

// Record file.
KESTRA_CTRL_CALLBACK(CBF_ButtonRecordOpen);
KESTRA_CTRL_CALLBACK(CBF_DispRecordInfo);
KESTRA_CTRL_CALLBACK(CBF_GraphRecord);
KESTRA_CTRL_CALLBACK(CBF_TableRecordStats);
KESTRA_CTRL_CALLBACK(CBF_TextRecordSkipped);
KESTRA_CTRL_CALLBACK(CBF_EditRecordFrom);
KESTRA_CTRL_CALLBACK(CBF_EditRecordTo);
KESTRA_CTRL_CALLBACK(CBF_ButtonRecordRange);
KESTRA_CTRL_CALLBACK(CBF_ButtonRecordWhole);

// Link diagnostics.
KESTRA_CTRL_CALLBACK(CBF_DispLinkStats);
KESTRA_CTRL_CALLBACK(CBF_TextLinkFrames);
KESTRA_CTRL_CALLBACK(CBF_ButtonLinkReset);

// The Tools button in the header band's free right-hand part, clear of every label and the logo.
constexpr int ToolsButtonLeft = 706;
constexpr int ToolsButtonTop = 17;

// Creates the Tools button and the tool windows on the loaded main panel; before WireCallbacks.
void CreateTools();
// Every (tool, control name) the tool table binds; and the binding itself, run by WireCallbacks.
std::vector<std::pair<int, std::string>> WiredToolControls();
std::vector<std::string> WireToolCallbacks();
// Start-up state of the tools' modules.
void ResetToolsState();
// Shows LinkDiagnosticsNow and the kept frames in the link window.
void RefreshLinkWindow();
