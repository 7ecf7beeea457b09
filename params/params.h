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

extern uint16_t SensorParams[ParamWordCount];
extern uint16_t TransferTarget;
extern std::string ParamFilePath; // start directory of the file popups; the last chosen file

void ControlsToParams();
void ParamsToControls();
void UpdateParamDimming();
void ParamsToWire();
void ReplyToParams();
void WireToParams();
void SaveParamFile();
void LoadParamFile();
void ResetParamsState();
