#include "link/stream.h"

#include <algorithm>
#include <cstring>

uint32_t StreamMalformed;
uint64_t StreamSkippedBytes;

namespace {

struct QueuedFrame {
    uint8_t bytes[FrameBytes];
    int64_t arrivalMs;
};

QueuedFrame frames[StreamFrameCapacity];
int firstFrame;
int frameCount;

// Bytes not yet cut into frames: the undecided tail of earlier pieces, then the new piece. The
// tail is at most a frame and a byte long (a held frame and one byte after it).
uint8_t work[StreamPieceBytes + 2 * FrameBytes];
int kept;
// When the whole frame at the start of the tail was read, if the tail holds one.
int64_t heldArrivalMs;
// Inside a run of bytes being skipped: one malformed frame however long the run.
bool skipping;

bool headerAt(int pos)
{
    return work[pos] == 0x00 && work[pos + 1] == (ReplyHeader & 0xFF);
}

void skipped()
{
    if (!skipping)
        ++StreamMalformed;
    skipping = true;
}

void pushFrame(int pos, int64_t arrivalMs)
{
    QueuedFrame &f = frames[(firstFrame + frameCount) % StreamFrameCapacity];
    std::memcpy(f.bytes, work + pos, FrameBytes);
    f.arrivalMs = arrivalMs;
    ++frameCount;
    skipping = false;
}

// A header inside the frame that starts at pos: the frame may be a short one with the next
// frame's start in it. -1 when there is none. A 00 as the last byte so far may begin one.
int innerHeader(int pos, int len)
{
    for (int q = pos + 1; q < pos + FrameBytes; ++q)
        if (q + 1 < len ? headerAt(q) : work[q] == 0x00)
            return q;
    return -1;
}

// Cuts frames out of work[0, len); bytes up to oldLen were there before this piece.
void cutFrames(int len, int oldLen, int64_t arrivalMs)
{
    int pos = 0;
    for (;;) {
        const int from = pos;
        while (pos + 1 < len && !headerAt(pos))
            ++pos;
        if (pos + 1 >= len && pos < len && work[pos] != 0x00)
            ++pos; // a last byte that cannot begin a header
        if (pos > from) {
            skipped();
            StreamSkippedBytes += static_cast<uint64_t>(pos - from);
        }
        if (len - pos < FrameBytes)
            break;
        const int64_t arrival = pos + FrameBytes <= oldLen ? heldArrivalMs : arrivalMs;
        const int inner = innerHeader(pos, len);
        if (inner >= 0 && len - pos >= FrameBytes + 2 && !headerAt(pos + FrameBytes)) {
            // The next header comes before this frame's end and none follows it: a torn frame.
            ++StreamMalformed;
            StreamSkippedBytes += static_cast<uint64_t>(inner - pos);
            skipping = false;
            pos = inner;
            continue;
        }
        if (inner >= 0 && len - pos < FrameBytes + 2) {
            heldArrivalMs = arrival; // the bytes after it will tell
            break;
        }
        pushFrame(pos, arrival);
        pos += FrameBytes;
    }
    kept = len - pos;
    std::memmove(work, work + pos, static_cast<size_t>(kept));
}

} // namespace

void StreamPut(const uint8_t *bytes, int n, int64_t arrivalMs)
{
    n = std::clamp(n, 0, StreamPieceBytes);
    std::memcpy(work + kept, bytes, static_cast<size_t>(n));
    cutFrames(kept + n, kept, arrivalMs);
}

int StreamRoomBytes()
{
    const int freeFrames = StreamFrameCapacity - frameCount - 2;
    return std::clamp(freeFrames * FrameBytes, 0, StreamPieceBytes);
}

bool StreamTakeFrame(uint8_t *frame, int64_t *arrivalMs)
{
    if (frameCount == 0)
        return false;
    const QueuedFrame &f = frames[firstFrame];
    std::memcpy(frame, f.bytes, FrameBytes);
    if (arrivalMs)
        *arrivalMs = f.arrivalMs;
    firstFrame = (firstFrame + 1) % StreamFrameCapacity;
    --frameCount;
    return true;
}

int StreamFramesWaiting()
{
    return frameCount;
}

void StreamRelease()
{
    if (kept < FrameBytes || frameCount >= StreamFrameCapacity)
        return;
    pushFrame(0, heldArrivalMs);
    kept -= FrameBytes;
    std::memmove(work, work + FrameBytes, static_cast<size_t>(kept));
}

int StreamPartialBytes()
{
    return kept;
}

void ResetStream()
{
    StreamMalformed = 0;
    StreamSkippedBytes = 0;
    firstFrame = 0;
    frameCount = 0;
    kept = 0;
    heldArrivalMs = 0;
    skipping = false;
}
