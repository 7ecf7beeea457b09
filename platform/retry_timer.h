// A repeating timer for work that must only happen while the program is idle: its callback runs
// from the main loop alone, never inside a wait, a nested processing of events or a modal
// dialog. A turn that falls on a busy moment is skipped, not made up.
#pragma once

using RetryCallback = void (*)();

// (Re)starts the timer: `callback` every `intervalMs` while idle.
void StartRetryTimer(int intervalMs, RetryCallback callback);
void StopRetryTimer();
bool RetryTimerActive();
// True when the events being processed come from the main loop with no wait or modal dialog
// of the program under way.
bool EventLoopIdle();
void ResetRetryTimer();
