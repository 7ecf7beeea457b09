// The parameter block: sixteen unsigned words in wire order, the transfer target, and their
// copies to and from the wire.
#pragma once

#include <cstdint>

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
extern uint16_t TransferTarget; // where SEND writes and GET reads; RAM at start
// SensorParams words 0..15 into ParamWire words 0..15.
void ParamsToWire();
// A decoded parameter reply (ParamWire: 0x00AA, 3, sixteen words) into SensorParams; any other
// reply changes nothing.
void ReplyToParams();
// ParamWire words 0..15 into SensorParams, unchecked (a loaded file).
void WireToParams();
