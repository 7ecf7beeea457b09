// While a run streams, the link's bytes are read and stamped on a thread of their own: nothing
// the window does meanwhile (a paint, a file chooser, a large file read, a message box) delays
// a stamp or lets the device's queue overflow. The run takes the stamped pieces in order.
//
// The reader thread waits on the device's descriptor itself (poll and read, no toolkit event
// loop, no lock but the pieces' own), stamps each read with the monotonic clock as it returns, and
// starts with every asynchronous signal blocked, so a program's SIGINT, SIGTERM or SIGALRM handler
// never runs on it.
#pragma once

#include <cstdint>

// Hands the connection or port to the reader thread. False when there is nothing open to read
// (the caller reads as before). While captured, the service's own reads and data-ready events
// see nothing of it; a loss is held until the capture ends.
bool BeginTcpCapture(unsigned handle);
bool BeginComCapture(int port);
// Reads everything the system holds for the device at this moment (bytes that arrived before
// the call, whether or not the reader had got to them), hands the device back to this thread
// and stops the reader. A connection or port lost meanwhile is reported now, through its usual
// handler.
void EndLinkCapture();
bool LinkCaptureActive();
// The captured connection closed, or the port's device vanished.
bool LinkCaptureLost();
// The oldest bytes read, at most n, all read at *arrival (MonotonicMs); 0 when none wait.
int TakeCapturedBytes(uint8_t *buf, int n, int64_t *arrival);
// Pieces read and not yet taken (they may outlive the capture by a few turns).
bool CapturedBytesWaiting();
void ResetLinkCapture();
// Tests: while held, the reader reads nothing and the bytes stay with the system, as with a
// reader that has fallen behind; EndLinkCapture still takes them.
void HoldLinkReaderForTest(bool held);
