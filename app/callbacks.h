// Every control and panel callback of the program, in the toolkit's callback shape. Each
// module defines its own; app/wiring.cpp binds them to their controls from one table.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Callbacks use what they need of the fixed shape.
#define KESTRA_CTRL_CALLBACK(name)                                                                 \
    int name([[maybe_unused]] int panel, [[maybe_unused]] int control, [[maybe_unused]] int event, \
             [[maybe_unused]] void *callbackData, [[maybe_unused]] int eventData1,                 \
             [[maybe_unused]] int eventData2)
// A display or graph: its right click shows the help text and nothing else happens.
#define KESTRA_HELP_ONLY_CALLBACK(name)                                                            \
    KESTRA_CTRL_CALLBACK(name)                                                                     \
    {                                                                                              \
        return 0;                                                                                  \
    }                                                                                              \
    static_assert(true)
#define KESTRA_PANEL_CALLBACK(name)                                                                \
    int name([[maybe_unused]] int panel, [[maybe_unused]] int event,                               \
             [[maybe_unused]] void *callbackData, [[maybe_unused]] int eventData1,                 \
             [[maybe_unused]] int eventData2)

// Main panel.
KESTRA_PANEL_CALLBACK(CBF_MAINP);
KESTRA_CTRL_CALLBACK(CBF_ButtonConnect);
KESTRA_CTRL_CALLBACK(CBF_ButtonPara);
KESTRA_CTRL_CALLBACK(CBF_ButtonRecorder);
KESTRA_CTRL_CALLBACK(CBF_SelectRAM);
KESTRA_CTRL_CALLBACK(CBF_SelectEEPROM);
KESTRA_CTRL_CALLBACK(CBF_SelectFILE);
KESTRA_CTRL_CALLBACK(CBF_ButtonSend);
KESTRA_CTRL_CALLBACK(CBF_ButtonGet);
KESTRA_CTRL_CALLBACK(CBF_ButtonGo);
KESTRA_CTRL_CALLBACK(CBF_ButtonStop);

// Parameter panel.
KESTRA_CTRL_CALLBACK(CBF_ButtonTeach);
KESTRA_CTRL_CALLBACK(CBF_SlidePower);
KESTRA_CTRL_CALLBACK(CBF_EditPmode);
KESTRA_CTRL_CALLBACK(CBF_EditDynWinLoHi);
KESTRA_CTRL_CALLBACK(CBF_EditAverage);
KESTRA_CTRL_CALLBACK(CBF_EditOutmode);
KESTRA_CTRL_CALLBACK(CBF_EditHold);
KESTRA_CTRL_CALLBACK(CBF_EditTempComp);
KESTRA_CTRL_CALLBACK(CBF_EditThresholdMode);
KESTRA_CTRL_CALLBACK(CBF_EditThresholdTracing);
KESTRA_CTRL_CALLBACK(CBF_EditThresholdTracingUP);
KESTRA_CTRL_CALLBACK(CBF_EditThresholdTracingDown);
KESTRA_CTRL_CALLBACK(CBF_EditTeachValue);
KESTRA_CTRL_CALLBACK(CBF_EditTolerance);
KESTRA_CTRL_CALLBACK(CBF_EditHysteresis);

// Data panel.
KESTRA_CTRL_CALLBACK(CBF_DispRaw);
KESTRA_CTRL_CALLBACK(CBF_DispRef);
KESTRA_CTRL_CALLBACK(CBF_DispTemp);
KESTRA_CTRL_CALLBACK(CBF_DispStatus);
KESTRA_CTRL_CALLBACK(CBF_LedOut);
KESTRA_CTRL_CALLBACK(CBF_GraphANA0);
KESTRA_CTRL_CALLBACK(CBF_GraphData1);
KESTRA_CTRL_CALLBACK(CBF_ButtonShowGraph);
KESTRA_CTRL_CALLBACK(CBF_GridCtt);

// Signal graph panel.
KESTRA_CTRL_CALLBACK(CBF_ButtonGpClose);
KESTRA_CTRL_CALLBACK(CBF_EditSignal);
KESTRA_CTRL_CALLBACK(CBF_PanelGraphGraph);

// Recorder panel.
KESTRA_CTRL_CALLBACK(CBF_ButtonSelRecFile);
KESTRA_CTRL_CALLBACK(CBF_DispRecFile);
KESTRA_CTRL_CALLBACK(CBF_EditSelectDataRec);
KESTRA_CTRL_CALLBACK(CBF_EditInterval);
KESTRA_CTRL_CALLBACK(CBF_EditRecVal);
KESTRA_CTRL_CALLBACK(CBF_DispRecordTime);
KESTRA_CTRL_CALLBACK(CBF_DispRecordedValues);
KESTRA_CTRL_CALLBACK(CBF_DispRemaining);
KESTRA_CTRL_CALLBACK(CBF_ButtonStartRecord);
KESTRA_CTRL_CALLBACK(CBF_ButtonStopRecord);
KESTRA_CTRL_CALLBACK(CBF_ButtonStartTrigRec);
KESTRA_CTRL_CALLBACK(CBF_ButtonStopTrigRec);
KESTRA_CTRL_CALLBACK(CBF_ButtonManualRecord);

// Connection panel.
KESTRA_CTRL_CALLBACK(CBF_EditCommunicationProtocol);
KESTRA_CTRL_CALLBACK(CBF_EditSelectComPort);
KESTRA_CTRL_CALLBACK(CBF_EditSelectBaudrate);
KESTRA_CTRL_CALLBACK(CBF_StringIpAdress);
KESTRA_CTRL_CALLBACK(CBF_StringPortNumber);
KESTRA_CTRL_CALLBACK(CBF_ButtonTryToConnect);
KESTRA_CTRL_CALLBACK(CBF_ButtonAccept);
KESTRA_CTRL_CALLBACK(CBF_ButtonChangeBaudrate);
KESTRA_CTRL_CALLBACK(CBF_EditID);

// Binds every row of the table; returns the rows whose control is missing (empty when all
// were found).
std::vector<std::string> WireCallbacks();
// Every (panel, control name) the table binds.
std::vector<std::pair<int, std::string>> WiredControls();
