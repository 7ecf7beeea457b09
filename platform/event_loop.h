// The event loop and the one wait primitive, without any window: the command-line front end
// runs the sensor core on these alone.
#pragma once

// Creates the application object (a plain core one unless a window's already exists) and the
// wake timer of WaitForEvents; false when neither can be had.
bool InitCoreRunTime(int &argc, char **argv);
// The toolkit's own warnings: dropped (a command's standard error carries its own lines only),
// or shown on standard error as "kestra: qt: ..." when `shown`.
void RouteToolkitMessages(bool shown);
// Ends what InitCoreRunTime created; a window's application object is left to CloseRunTime.
void CloseCoreRunTime();
// Runs what is pending, nested, and returns at once.
void ProcessSystemEvents();
// Runs pending events; when none are pending, sleeps until one arrives or `maxSeconds` have
// passed, to the microsecond. The one way this program waits: loops call it each turn and test
// their own state. Window repaints happen here (at screen rate), never in ProcessSystemEvents.
void WaitForEvents(double maxSeconds);
// A window marks each event processing as a wait or not, for as long as it lasts: `enter`
// returns the outer mark that `leave` restores. Without hooks nothing is marked.
using ProcessingEnter = bool (*)(bool waiting);
using ProcessingLeave = void (*)(bool outer);
void SetProcessingHooks(ProcessingEnter enter, ProcessingLeave leave);
// A loop about to wait anyway (a pause, an idle stream) lets held window repaints out here
// when a screen frame has passed since the last one, so painting costs no wake of its own and
// never falls into a reply's wait. Does nothing without a window.
void RepaintIfDue();
using RepaintHook = void (*)();
void SetRepaintHook(RepaintHook hook);
// How many ProcessSystemEvents and WaitForEvents calls are running, nested: 0 when events come
// from the program's main loop and no operation of the program is waiting.
int EventProcessingDepth();
// Set once the user asked the program to end: waits that could outlast the user's patience (a
// connection attempt) give up when they see it.
bool QuitRequested();
void SetQuitRequested(bool requested);
