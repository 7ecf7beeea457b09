// Sensor transactions: the fixed request sequences behind each user action. Every failed
// exchange ends in LinkTimeout; outcomes are left in LinkOk, RxRemaining and the state filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern uint16_t CurrentCommand; // the command of the request being built

constexpr double IdentifySettleTime = 0.1; // seconds before the identification request
constexpr double EepromSaveTime = 0.5;     // seconds the sensor needs after CmdSaveEeprom
// When a quit request ends the wait for a write's or save's echo (the command line's time-out or
// second stop), the echo on its way is awaited this much longer: one read is one confirmed.
constexpr double EchoOnItsWayTime = 0.3;
// A stream found running before the identification is over once the line has been quiet this
// long; the drain gives up after the limit (a sensor that never stops is then a wrong answer).
constexpr double StreamQuietTime = 0.1;
constexpr double StreamDrainLimit = 2.0;

// Waits for the reply to the request just written and verifies its first `echoWords` words;
// LinkTimeout when it is incomplete or differs.
void AwaitEcho(int echoWords);
// The one reaction to a failed exchange: RunFlag and LinkOk cleared, "TIMEOUT" in both status
// fields, the connection panel shown.
void LinkTimeout();
// The parameter controls to the sensor's RAM, and with TransferTarget EEPROM saved there.
// Leaves SendEcho.
void SendParams();
// How the last SendParams ended: "confirmed", "RAM only" (the EEPROM save was not confirmed) or
// "unconfirmed"; as the change log writes it.
extern std::string SendEcho;
// Clears RunFlag; the sensor's parameters (loaded from EEPROM first when that is the target)
// into SensorParams and the controls.
void GetParams();
// Exchanges the CmdReadData request the caller built; the caller tests RxRemaining.
void ReadDataFrame();
// Reads the identification into IdentText and both status fields, then GetParams; undims
// Accept and Change Baudrate when all went well.
void IdentifySensor();
// Opens the link that LinkSettings names, its port number converted from its text; sets
// LinkOpenResult.
void OpenSensorLink();
// After OpenSensorLink: a failed open ends in LinkTimeout, else IdentifySensor, unless the user
// asked the program to end meanwhile.
void IdentifyOpenedSensor();
// "TRY" in the status fields, OpenSensorLink and IdentifyOpenedSensor.
void ConnectSensor();
// Tells the sensor LinkSettings' baud index over the serial port and verifies the echo.
void SendSetBaud();
// Asks the sensor to send data frames by itself; nothing is awaited.
void StartTriggerStream();
// Ends the sensor's stream after a triggered run (the capture ended): any request ends it, and a
// data request changes nothing, so one is sent and whatever still comes (its reply, frames in
// flight) is read and dropped until the line is quiet. Nothing is sent over a lost link. Left
// streaming, the sensor's old frames would be taken by the next run, GO or counted recording
// for their own.
void EndTriggerStream();
// Processes events for `seconds` (at least once).
void LinkDelay(double seconds);
// IdentText as a status field shows it: up to its first zero byte, read as UTF-8 when all of it
// is UTF-8 and else each byte as a Latin-1 character; C0 controls and DEL as their visible
// symbols, C1 controls (0x80-0x9F, CSI and OSC among them) as U+FFFD. Text for a terminal and
// the files, never control of them.
std::string IdentDisplayText(const char *ident, int size);
// The length of the UTF-8 sequence at `at` and its code point; 0 where none starts there (a
// stray or cut sequence, an overlong form, a surrogate).
int Utf8SequenceAt(const unsigned char *bytes, size_t size, size_t at, unsigned &codePoint);
// Text that came from the link or a file, made safe to print or store: C0 controls and DEL as
// their visible symbols, C1 controls and bytes that are no UTF-8 as U+FFFD.
std::string VisibleText(const std::string &text);
void ResetTransactionState();
