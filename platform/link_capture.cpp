/*
 * Keeps captured bytes as a queue of stamped pieces under one lock: KeepCapturedBytes copies each
 * read in at the back, and TakeCapturedBytes hands bytes out from the front. A take never spans
 * two pieces, so every byte it returns shares one arrival stamp.
 */
#include "platform/link_capture.h"

#include "platform/capture_pieces.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct Piece {
    std::vector<uint8_t> bytes;
    int64_t arrival;
    // Bytes of this piece already handed out; the piece leaves the queue once this reaches its
    // size.
    size_t taken = 0;
};

std::mutex piecesMutex;
std::deque<Piece> pieces; // guarded by piecesMutex

} // namespace

bool KeepCapturedBytes(const uint8_t *bytes, size_t n, int64_t arrival)
{
    const std::lock_guard lock(piecesMutex);
    // True only for a piece added to an empty queue.
    const bool wasEmpty = pieces.empty();
    pieces.push_back(Piece{std::vector<uint8_t>(bytes, bytes + n), arrival});
    return wasEmpty;
}

void ClearCapturedBytes()
{
    const std::lock_guard lock(piecesMutex);
    pieces.clear();
}

bool CapturedBytesWaiting()
{
    const std::lock_guard lock(piecesMutex);
    return !pieces.empty();
}

int TakeCapturedBytes(uint8_t *buf, int n, int64_t *arrival)
{
    const std::lock_guard lock(piecesMutex);
    if (pieces.empty() || n <= 0)
        return 0;
    Piece &p = pieces.front();
    // A 100-byte piece taken with n = 64 gives 64 bytes, then 36 on the next call.
    const size_t count = std::min(static_cast<size_t>(n), p.bytes.size() - p.taken);
    std::memcpy(buf, p.bytes.data() + p.taken, count);
    p.taken += count;
    if (arrival)
        *arrival = p.arrival;
    if (p.taken == p.bytes.size())
        pieces.pop_front();
    return static_cast<int>(count);
}
