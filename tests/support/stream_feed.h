// Drives the stream reader as the link does: bytes in pieces, frames taken out in between, a
// release at the STOP; and compares what came out with the oracle (stream_reference.h).
#pragma once

#include "link/stream.h"
#include "tests/support/stream_reference.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace stream_oracle {

struct Taken {
    std::vector<uint8_t> bytes;
    int64_t arrival;       // the index of the piece that brought its last byte
    uint32_t malformedGap; // malformed frames between the frame before it and this one
    uint64_t skippedGap;
};

struct Fed {
    std::vector<Taken> frames;
    std::vector<size_t> pieceEnds; // where each piece ends in the bytes
    uint32_t malformed = 0;
    uint64_t skipped = 0;
    uint32_t malformedAfterLast = 0;
    int unfinished = 0;
};

inline void TakeFrames(Fed &fed, size_t most)
{
    uint8_t frame[FrameBytes];
    for (size_t i = 0; i < most && StreamFramesWaiting() > 0; ++i) {
        const uint32_t gap = StreamMalformedBeforeNext();
        const uint64_t skippedGap = StreamSkippedBeforeNext();
        int64_t arrival = -1;
        if (!StreamTakeFrame(frame, &arrival))
            break;
        fed.frames.push_back(
            {std::vector<uint8_t>(frame, frame + FrameBytes), arrival, gap, skippedGap});
    }
}

// Feeds `bytes` in pieces of the sizes in turn (at least 1; the reader's room bounds them) and
// takes `takes` in turn frames after each; then releases (the STOP) and takes the rest.
inline Fed FeedInPieces(const std::vector<uint8_t> &bytes, const std::vector<size_t> &sizes,
                        const std::vector<size_t> &takes)
{
    ResetStream();
    Fed fed;
    size_t turn = 0;
    for (size_t at = 0; at < bytes.size(); ++turn) {
        size_t n = sizes.empty() ? bytes.size() : std::max<size_t>(1, sizes[turn % sizes.size()]);
        if (StreamRoomBytes() == 0)
            TakeFrames(fed, StreamFrameCapacity);
        n = std::min({n, bytes.size() - at, static_cast<size_t>(StreamRoomBytes())});
        StreamPut(bytes.data() + at, static_cast<int>(n),
                  static_cast<int64_t>(fed.pieceEnds.size()));
        at += n;
        fed.pieceEnds.push_back(at);
        if (!takes.empty())
            TakeFrames(fed, takes[turn % takes.size()]);
    }
    while (!StreamRelease())
        TakeFrames(fed, StreamFrameCapacity);
    TakeFrames(fed, StreamFrameCapacity);
    fed.malformed = StreamMalformed;
    fed.skipped = StreamSkippedBytes;
    fed.malformedAfterLast = StreamMalformedBeforeNext();
    fed.unfinished = StreamPartialBytes();
    return fed;
}

// What differs between the reader's output and the reference cut of the same bytes; empty when
// nothing does.
inline std::string CompareWithReference(const std::vector<uint8_t> &bytes, const Fed &fed)
{
    const CutResult ref = ReferenceCut(bytes);
    if (fed.frames.size() != ref.frameAt.size())
        return "frames: " + std::to_string(fed.frames.size()) + " instead of " +
               std::to_string(ref.frameAt.size());
    for (size_t k = 0; k < ref.frameAt.size(); ++k) {
        const Taken &f = fed.frames[k];
        const size_t at = ref.frameAt[k];
        if (!std::equal(f.bytes.begin(), f.bytes.end(), bytes.begin() + static_cast<long>(at)))
            return "frame " + std::to_string(k) + " is not the bytes at " + std::to_string(at);
        const auto piece =
            std::upper_bound(fed.pieceEnds.begin(), fed.pieceEnds.end(), at + Frame - 1) -
            fed.pieceEnds.begin();
        if (f.arrival != piece)
            return "frame " + std::to_string(k) + " stamped with piece " +
                   std::to_string(f.arrival) + " instead of " + std::to_string(piece);
        const uint32_t gap = ref.malformedBefore[k] - (k > 0 ? ref.malformedBefore[k - 1] : 0);
        if (f.malformedGap != gap)
            return "frame " + std::to_string(k) + " follows " + std::to_string(f.malformedGap) +
                   " malformed instead of " + std::to_string(gap);
        const uint64_t skippedGap = ref.skippedBefore[k] - (k > 0 ? ref.skippedBefore[k - 1] : 0);
        if (f.skippedGap != skippedGap)
            return "frame " + std::to_string(k) + " follows " + std::to_string(f.skippedGap) +
                   " skipped bytes instead of " + std::to_string(skippedGap);
    }
    if (fed.malformed != ref.malformed)
        return "malformed " + std::to_string(fed.malformed) + " instead of " +
               std::to_string(ref.malformed);
    if (fed.skipped != ref.skipped)
        return "skipped " + std::to_string(fed.skipped) + " instead of " +
               std::to_string(ref.skipped);
    const uint32_t after = ref.malformed - (ref.frameAt.empty() ? 0 : ref.malformedBefore.back());
    if (fed.malformedAfterLast != after)
        return "malformed after the last frame " + std::to_string(fed.malformedAfterLast) +
               " instead of " + std::to_string(after);
    if (static_cast<size_t>(fed.unfinished) != ref.unfinished)
        return "unfinished " + std::to_string(fed.unfinished) + " instead of " +
               std::to_string(ref.unfinished);
    return {};
}

// What differs between the reader's output and the truth of a script stopped at `stop`.
inline std::string CompareWithTruth(const StreamScript &script, size_t stop, const Fed &fed)
{
    const StreamScript::Truth t = script.truth(stop);
    if (fed.frames.size() != t.frameAt.size())
        return "frames: " + std::to_string(fed.frames.size()) + " instead of the " +
               std::to_string(t.frameAt.size()) + " good frames sent";
    for (size_t k = 0; k < t.frameAt.size(); ++k) {
        if (!std::equal(fed.frames[k].bytes.begin(), fed.frames[k].bytes.end(),
                        script.bytes().begin() + static_cast<long>(t.frameAt[k])))
            return "frame " + std::to_string(k) + " is not good frame " + std::to_string(k);
        const uint32_t gap = t.malformedBefore[k] - (k > 0 ? t.malformedBefore[k - 1] : 0);
        if (fed.frames[k].malformedGap != gap)
            return "good frame " + std::to_string(k) + " follows " +
                   std::to_string(fed.frames[k].malformedGap) + " malformed instead of " +
                   std::to_string(gap);
    }
    if (fed.malformed != t.malformed)
        return "malformed " + std::to_string(fed.malformed) + " instead of " +
               std::to_string(t.malformed);
    return {};
}

} // namespace stream_oracle
