// Requests from outside to stop: the keyboard's interrupt, a kill, a hang-up, and the alarm of a
// time-out. Caught, they end nothing by themselves: the handler runs on the program's thread,
// inside event processing, where it may look at and change any state of the program without a
// lock, whatever thread the system delivered the request on.
#pragma once

// Other: any further request of the system that would end the program (a quit from the
// keyboard, a user signal, a CPU limit), to be handled as a terminate.
enum class StopRequest { Interrupt, Terminate, HangUp, TimeOut, Other };

// From now on interrupt, terminate, hang-up and the other ending requests are caught and kept
// until told; a write to a closed pipe fails with an error instead of ending the program. Needs
// no run time, so a command can catch them from its first moment.
void CatchStopRequests();
// `handler` hears of every caught request, once each and in order, during WaitForEvents and
// ProcessSystemEvents; requests caught before it was set are told at the next processing.
// Needs the run time (InitCoreRunTime).
void SetStopRequestHandler(void (*handler)(StopRequest request));
// While the handler hears of an Other request: the system's name of it ("SIGQUIT") and the exit
// code of a program it would have ended.
const char *OtherStopName();
int OtherStopExitCode();
// A TimeOut request `seconds` from now (decimals allowed), told as the others; 0 disarms.
void ArmStopTimeOut(double seconds);
// Back to the system's own handling; requests not yet told are dropped with the handler.
void ReleaseStopRequests();
