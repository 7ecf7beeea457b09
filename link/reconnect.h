// The link after a loss: a serial device that vanished or a TCP server that closed the
// connection is reported in the status fields ("LINK LOST: ..."), then tried again every second
// while the program is idle, without popups, until it answers ("RECONNECTED", then the
// identification) or the user connects elsewhere. A run the loss ended is not resumed.
#pragma once

#include <string>

struct ComPortIdentity;

constexpr int ReconnectIntervalMs = 1000;
// How long a retry waits for the sensor's answer to its identification request. On TCP the
// server may first have to open its own serial side, as on a first connection.
constexpr double ReconnectProbeTimeout = 1.0; // seconds

// "LINK LOST: " and the reason, as the status fields show it.
std::string LinkLostText(const std::string &reason);
// The link in use was lost for `reason`: reported now when idle, else at the first idle retry;
// retries of the same serial port (its adapter followed by identity) or server begin. Reads
// LinkSettings.
void NoteLinkLost(const std::string &reason);
// Shows a loss noted but held back (the status fields say "LINK LOST: ..."); nothing when none.
void ShowLinkLossNow();
// The serial port's handler of a vanished device: a loss when it is the port in use.
void NoteComPortLost(int port, const std::string &device, const ComPortIdentity &identity);
// One retry, as the retry timer calls it while idle: reopens the lost link quietly and asks for
// the identification; when the sensor answers, "RECONNECTED" and IdentifySensor, and the retries
// end once that went well. Does nothing during a run, while quitting or with nothing lost.
void ReconnectTick();
// Ends the retries (the user connects elsewhere or accepts other settings).
void StopReconnect();
bool ReconnectPending();
void ResetReconnectState();
