// Frames the sensor sends by itself, cut out of the bytes of a triggered run in arrival order.
// Bytes go in as the link reads them, in pieces of any size; whole frames come out, each with
// the time its last byte was read. What comes out depends on the bytes alone, never on how they
// were cut into pieces.
//
// The rule. A frame is 36 bytes that begin with the reply header 00 AA; a stream's frames are
// data frames, 00 AA 00 05. Bytes before a header are skipped: one malformed frame per run of
// them, however long. At a header p, 36 bytes on:
//   - with no data frame beginning inside them (a 00 AA there is a reading of 170), they are a
//     frame;
//   - else, when a data frame begins at p+36 (or, once no more bytes come, the stream ends
//     there), a frame;
//   - else the bytes from p to the first data frame inside are a frame cut short (one
//     malformed) and reading goes on there.
// A frame whose fate needs bytes not yet read waits for them (at most 4 bytes beyond its end);
// StreamRelease decides with what there is. What is left at the end, less than a frame from a
// header, is an unfinished frame: neither a frame nor malformed.
//
// Where the bytes are truly ambiguous (a cut frame of k bytes followed by a good frame that
// holds 00 AA 00 05 at offset 36-k reads exactly as a good frame followed by a cut one) no
// reader can know; tests/support/stream_reference.h states the cases.
#pragma once

#include "link/codec.h"

#include <cstdint>

// Frames held between the reader and the run; the reader leaves bytes in the link's own queue
// while this is full.
constexpr int StreamFrameCapacity = 4096;
// The most bytes one StreamPut takes (the reader's piece).
constexpr int StreamPieceBytes = 64 * 1024;
// The most bytes held undecided: a frame and the start of the next.
constexpr int StreamHeldMax = FrameBytes + 4;

// Frames dropped as malformed since the last ResetStream.
extern uint32_t StreamMalformed;
// Bytes skipped since the last ResetStream: a stream of nothing but wrong headers yields no frame
// and counts as one malformed run, however long; these bytes tell how many frames it held.
extern uint64_t StreamSkippedBytes;

// Appends n bytes (at most StreamPieceBytes) read at time `arrival` and cuts out every frame
// they decide. The caller keeps n within StreamRoomBytes().
void StreamPut(const uint8_t *bytes, int n, int64_t arrival);
// How many bytes StreamPut can take now without overrunning the frame queue.
int StreamRoomBytes();
// The oldest complete frame into `frame` (36 bytes) and its arrival time; false when none.
bool StreamTakeFrame(uint8_t *frame, int64_t *arrival);
int StreamFramesWaiting();
// Malformed frames and skipped bytes in the stream between the last frame taken (or the reset)
// and the next frame waiting; with none waiting, up to the bytes cut so far. A run of malformed
// frames "in a row" is counted with these: a good frame behind them in the same piece does not
// hide them, and bad bytes behind a good frame are not charged to the frames before it.
uint32_t StreamMalformedBeforeNext();
uint64_t StreamSkippedBeforeNext();
// The same for the frame taken last: those between it and the frame taken before it.
uint32_t StreamMalformedBeforeTaken();
uint64_t StreamSkippedBeforeTaken();
// No more bytes are coming (the run stopped, or the line went quiet): what is held is decided
// with the bytes there are. False when the frame queue has no room for it yet (take frames and
// call again).
bool StreamRelease();
// Bytes held undecided or unfinished.
int StreamPartialBytes();
void ResetStream();
