// Frames the sensor sends by itself, cut out of the bytes of a triggered run in arrival order.
// Bytes go in as the link reads them, in pieces of any size; whole frames come out, each with
// the wall-clock time its last byte was read. A frame that does not begin with the reply
// header, or that is cut short by the next header, is dropped and counted; reading goes on at
// the next 00 AA, so a damaged frame costs that frame only.
#pragma once

#include "link/codec.h"

#include <cstdint>

// Frames held between the reader and the run; the reader leaves bytes in the link's own queue
// while this is full.
constexpr int StreamFrameCapacity = 4096;
// The most bytes one StreamPut takes (the reader's piece).
constexpr int StreamPieceBytes = 64 * 1024;

// Frames dropped as malformed since the last ResetStream.
extern uint32_t StreamMalformed;
// Bytes skipped since the last ResetStream: a stream of nothing but wrong headers yields no frame
// and counts as one malformed run, however long; these bytes tell how many frames it held.
extern uint64_t StreamSkippedBytes;

// Appends n bytes (at most StreamPieceBytes) read at wall-clock time `arrivalMs` and cuts out
// every frame they complete. The caller keeps n within StreamRoomBytes().
void StreamPut(const uint8_t *bytes, int n, int64_t arrivalMs);
// How many bytes StreamPut can take now without overrunning the frame queue.
int StreamRoomBytes();
// The oldest complete frame into `frame` (36 bytes) and its arrival time; false when none.
bool StreamTakeFrame(uint8_t *frame, int64_t *arrivalMs);
int StreamFramesWaiting();
// A frame held back because a header inside it may mean it is torn is given out as it stands:
// no more bytes are coming (the run stopped, or the line went quiet).
void StreamRelease();
// Bytes of an unfinished frame held so far.
int StreamPartialBytes();
void ResetStream();
