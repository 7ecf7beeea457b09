// Link diagnostics: what the link is doing, gathered by hooks the exchanges call. Fixed rings,
// nothing allocated per frame. Times come from the platform's Timer().
#pragma once

#include <cstdint>
#include <string>

constexpr int DiagFrameSlots = 32;     // frames kept for the hex view
constexpr int DiagStampSlots = 256;    // reply times kept for the rate and the round-trip median
constexpr int DiagFrameBytes = 36;     // bytes kept of one frame
constexpr double DiagRateWindow = 1.0; // seconds over which frames per second are counted
constexpr double DiagQuietMin = 0.25;  // the least silence that reads as a stopped flow

// Hooks. A request written to the link (36 bytes of `frame`); a reply is then awaited unless it
// starts the sensor's own stream.
void NoteRequestSent(const uint8_t *frame);
// Reply bytes taken from the link; a round trip is measured when a request is outstanding.
void NoteReplyReceived(const uint8_t *frame, int n);
// An exchange whose reply did not arrive complete in time; the n bytes that did come are listed.
void NoteTimeout(const uint8_t *partial = nullptr, int n = 0);
// A complete reply that was not the one expected (header, command or echo wrong).
void NoteMalformed();
// Forgets everything; the clock of the frame times starts again.
void ResetLinkDiagnostics();

struct LinkDiagStats {
    double framesPerSecond = 0.0; // replies received over the last DiagRateWindow seconds
    double rttLast = 0.0;         // seconds; 0 until a round trip was measured
    double rttMedian = 0.0;       // over the last DiagStampSlots round trips
    double rttWorst = 0.0;        // since the reset
    unsigned long roundTrips = 0;
    unsigned long requests = 0;
    unsigned long replies = 0;
    unsigned long timeouts = 0;
    unsigned long malformed = 0;
};

// The figures now (the rate counts back from the current time).
LinkDiagStats LinkDiagnosticsNow();
// Frames kept, at most DiagFrameSlots.
int DiagFrameCount();
// Kept frame `index`, 0 the oldest: "    12.345 s  TX  00 55 00 05 ..." (time since the reset).
std::string DiagFrameLine(int index);
// Bytes as upper-case hex pairs separated by blanks.
std::string HexBytes(const uint8_t *bytes, int n);
