// The parameter block: sixteen unsigned words in wire order, the editor on PARAP, the
// parameter file and the transfer target.
#pragma once

#include <cstdint>
#include <string>

enum ParamWord {
    Power,
    PowerMode,
    DynWinLo,
    DynWinHi,
    Average,
    OutMode,
    Hold,
    ThresholdMode,
    ThresholdTracing,
    TtUp,
    TtDown,
    TeachValue,
    Tolerance,
    Hysteresis,
    TempComp,
    Spare,
    ParamWordCount
};

enum TransferTargetValue : uint16_t { RAM = 1, EEPROM = 2, FILE_TARGET = 3 };

// Program-wide, zero at start. Every word is unsigned: TtUp and TtDown reach 60000.
extern uint16_t SensorParams[ParamWordCount];
extern uint16_t TransferTarget;   // where SEND writes and GET reads; RAM at start
extern std::string ParamFilePath; // start directory of the file popups; the last chosen file

// The fifteen value controls of PARAP into SensorParams words 0..14; Spare is left alone.
void ControlsToParams();
// SensorParams words 0..14 into the value controls (and the power readout), as they come.
void ParamsToControls();
// Dims what the power mode and the threshold tracing make irrelevant; copies both controls
// into SensorParams first. Codes without a rule leave the dimming as it was.
void UpdateParamDimming();
// SensorParams words 0..15 into ParamWire words 0..15.
void ParamsToWire();
// A decoded parameter reply (ParamWire: 0x00AA, 3, sixteen words) into SensorParams; any other
// reply changes nothing.
void ReplyToParams();
// ParamWire words 0..15 into SensorParams, unchecked (a loaded file).
void WireToParams();
// Asks for a file (from ParamFilePath, which takes the choice), then writes the controls' values
// and Spare to it. A failed write is shown in an "ATTENTION!" box.
void SaveParamFile();
// Asks for a file (as SaveParamFile), reads sixteen words into SensorParams and the controls.
// A file that cannot be read whole changes nothing and is shown in an "ATTENTION!" box.
void LoadParamFile();
// Start-up values: SensorParams zero, TransferTarget RAM, no file path.
void ResetParamsState();
