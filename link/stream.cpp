#include "link/stream.h"

#include <algorithm>
#include <cstring>

uint32_t StreamMalformed;
uint64_t StreamSkippedBytes;

namespace {

struct QueuedFrame {
    uint8_t bytes[FrameBytes];
    int64_t arrival;
    // The stream's counts just before this frame.
    uint32_t malformedBefore;
    uint64_t skippedBefore;
};

QueuedFrame frames[StreamFrameCapacity];
int firstFrame;
int frameCount;
// The counts at the last frame taken, and at the one before it.
uint32_t malformedAtTaken;
uint64_t skippedAtTaken;
uint32_t malformedAtTakenBefore;
uint64_t skippedAtTakenBefore;

// Bytes not yet decided: the held tail of earlier pieces, then the new piece, each byte with the
// time of the piece that brought it.
uint8_t work[StreamPieceBytes + StreamHeldMax];
int64_t arrivedAt[StreamPieceBytes + StreamHeldMax];
int kept;
// Inside a run of bytes being skipped: one malformed frame however long the run.
bool skipping;

enum class Known { Yes, No, NotYet };

// Whether a header begins at `pos` of work[0, len); at the end of the stream what is missing is
// no header.
Known headerAt(int pos, int len, bool atEnd)
{
    if (pos + 1 < len)
        return work[pos] == 0x00 && work[pos + 1] == (ReplyHeader & 0xFF) ? Known::Yes : Known::No;
    if (pos < len && work[pos] != 0x00)
        return Known::No;
    return atEnd ? Known::No : Known::NotYet;
}

// Whether a data frame (00 AA 00 05) begins at `pos` of work[0, len).
Known dataStartAt(int pos, int len, bool atEnd)
{
    static constexpr uint8_t start[4] = {0x00, ReplyHeader & 0xFF, 0x00, CmdReadData};
    bool missing = false;
    for (int i = 0; i < 4; ++i) {
        if (pos + i >= len)
            missing = true;
        else if (work[pos + i] != start[i])
            return Known::No;
    }
    return !missing ? Known::Yes : atEnd ? Known::No : Known::NotYet;
}

enum class Fate { Frame, Torn, Wait };

// The frame whose header is at `pos` (36 bytes are there); `*inner` the first data frame that
// begins inside it.
Fate frameFate(int pos, int len, bool atEnd, int *inner)
{
    *inner = -1;
    bool undecided = false;
    for (int q = pos + 1; q < pos + FrameBytes && *inner < 0; ++q) {
        const Known d = dataStartAt(q, len, atEnd);
        if (d == Known::Yes)
            *inner = q;
        undecided |= d == Known::NotYet;
    }
    if (*inner < 0 && !undecided)
        return Fate::Frame;
    // The next frame begins where it should (or the stream ended there): this one is whole.
    const Known next =
        atEnd && pos + FrameBytes == len ? Known::Yes : dataStartAt(pos + FrameBytes, len, atEnd);
    if (next == Known::Yes)
        return Fate::Frame;
    if (next == Known::NotYet || *inner < 0)
        return Fate::Wait;
    return Fate::Torn;
}

void skipped(int bytes)
{
    if (bytes <= 0)
        return;
    if (!skipping)
        ++StreamMalformed;
    skipping = true;
    StreamSkippedBytes += static_cast<uint64_t>(bytes);
}

void pushFrame(int pos)
{
    QueuedFrame &f = frames[(firstFrame + frameCount) % StreamFrameCapacity];
    std::memcpy(f.bytes, work + pos, FrameBytes);
    f.arrival = arrivedAt[pos + FrameBytes - 1];
    f.malformedBefore = StreamMalformed;
    f.skippedBefore = StreamSkippedBytes;
    ++frameCount;
    skipping = false;
}

// Decides what work[0, len) allows and keeps the rest at its start.
void cutFrames(int len, bool atEnd)
{
    int pos = 0;
    for (;;) {
        const int from = pos;
        while (pos + 1 < len && headerAt(pos, len, atEnd) != Known::Yes)
            ++pos;
        if (pos + 1 >= len && pos < len && work[pos] != 0x00)
            ++pos; // a last byte that cannot begin a header
        skipped(pos - from);
        if (len - pos < FrameBytes)
            break;
        int inner = -1;
        const Fate fate = frameFate(pos, len, atEnd, &inner);
        if (fate == Fate::Wait)
            break;
        if (fate == Fate::Torn) {
            ++StreamMalformed;
            StreamSkippedBytes += static_cast<uint64_t>(inner - pos);
            skipping = false;
            pos = inner;
            continue;
        }
        pushFrame(pos);
        pos += FrameBytes;
    }
    kept = len - pos;
    std::memmove(work, work + pos, static_cast<size_t>(kept));
    std::memmove(arrivedAt, arrivedAt + pos, static_cast<size_t>(kept) * sizeof arrivedAt[0]);
}

// Frames a cut can add beyond one per 36 new bytes: those the held bytes complete.
constexpr int HeldFrames = StreamHeldMax / FrameBytes + 1;

} // namespace

void StreamPut(const uint8_t *bytes, int n, int64_t arrival)
{
    n = std::clamp(n, 0, StreamPieceBytes);
    std::memcpy(work + kept, bytes, static_cast<size_t>(n));
    std::fill_n(arrivedAt + kept, n, arrival);
    cutFrames(kept + n, false);
}

int StreamRoomBytes()
{
    const int freeFrames = StreamFrameCapacity - frameCount - HeldFrames;
    return std::clamp(freeFrames * FrameBytes, 0, StreamPieceBytes);
}

bool StreamTakeFrame(uint8_t *frame, int64_t *arrival)
{
    if (frameCount == 0)
        return false;
    const QueuedFrame &f = frames[firstFrame];
    std::memcpy(frame, f.bytes, FrameBytes);
    if (arrival)
        *arrival = f.arrival;
    malformedAtTakenBefore = malformedAtTaken;
    skippedAtTakenBefore = skippedAtTaken;
    malformedAtTaken = f.malformedBefore;
    skippedAtTaken = f.skippedBefore;
    firstFrame = (firstFrame + 1) % StreamFrameCapacity;
    --frameCount;
    return true;
}

int StreamFramesWaiting()
{
    return frameCount;
}

uint32_t StreamMalformedBeforeNext()
{
    return (frameCount > 0 ? frames[firstFrame].malformedBefore : StreamMalformed) -
           malformedAtTaken;
}

uint64_t StreamSkippedBeforeNext()
{
    return (frameCount > 0 ? frames[firstFrame].skippedBefore : StreamSkippedBytes) -
           skippedAtTaken;
}

uint32_t StreamMalformedBeforeTaken()
{
    return malformedAtTaken - malformedAtTakenBefore;
}

uint64_t StreamSkippedBeforeTaken()
{
    return skippedAtTaken - skippedAtTakenBefore;
}

bool StreamRelease()
{
    if (StreamFrameCapacity - frameCount < HeldFrames)
        return false;
    cutFrames(kept, true);
    return true;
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
    malformedAtTaken = 0;
    skippedAtTaken = 0;
    malformedAtTakenBefore = 0;
    skippedAtTakenBefore = 0;
    kept = 0;
    skipping = false;
}
