// The stream reader of triggered runs, against its oracle on every input (zeros and 0x00AA
// words included): the input builds a stream and the pieces it comes in, with a STOP at any
// byte, and the reader's frames, stamps and counts must equal the reference cut of the same
// bytes (tests/support/stream_reference.h) exactly. In script mode the stream is made of good
// frames, stray bytes and frames cut short, and wherever the bytes read one way the output must
// be the truth: every good frame that arrived before the STOP once, in order, nothing else, and
// the malformed count exact. In raw mode the bytes are the input's, and the line may also go
// quiet in between (a release), where only the shape of the output is checked.
//
// Input: byte 0 the mode (bit 0: raw), bytes 1-2 where the STOP falls (a fraction of the
// stream), then one step a byte:
//   00xxxxxx a good frame, payload from the next bytes; xx.. picks its words: as read, all
//            0x00AA, all zero, or each word one of 0x00AA, 0 and what is read (raw: 1-64 bytes)
//   01sxxxxx s=1: a frame cut to 2 + x % 34 bytes and the good frame after it; s=0: 1-32 stray
//            bytes (raw: 1-64 bytes)
//   10xxxxxx a piece of 1-64 bytes (the pieces are used in turn); x = 63: the whole rest
//   110xxxxx take x frames after each piece (in turn)
//   111xxxxx raw mode: the line goes quiet after piece x
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/stream_feed.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

using namespace stream_oracle;

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0x5A; }
    bool done() const { return at >= size; }
};

std::vector<uint8_t> payload(Input &in, uint8_t style)
{
    std::vector<uint8_t> p;
    for (size_t w = 0; w < (Frame - 2) / 2; ++w) {
        uint8_t hi = 0, lo = 0;
        switch (style & 3) {
        case 0:
            hi = in.next();
            lo = in.next();
            break;
        case 1:
            lo = 0xAA;
            break;
        case 2:
            break;
        default: {
            const uint8_t pick = in.next();
            if (pick % 3 == 0) {
                lo = 0xAA;
            } else if (pick % 3 == 2) {
                hi = in.next();
                lo = in.next();
            }
        }
        }
        p.push_back(hi);
        p.push_back(lo);
    }
    return p;
}

void fail(const std::string &what)
{
    std::fprintf(stderr, "stream oracle: %s\n", what.c_str());
    FUZZ_CHECK(what.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return -1;
    Input in{data, size, 3};
    const bool raw = data[0] & 1;
    const unsigned stopAt = data[1] << 8 | data[2];
    StreamScript script;
    std::vector<uint8_t> rawBytes;
    std::vector<size_t> sizes, takes;
    std::set<size_t> quietAfter;
    while (!in.done()) {
        const uint8_t op = in.next();
        switch (op >> 6) {
        case 0:
            if (raw)
                for (int k = 0; k <= (op & 0x3F); ++k)
                    rawBytes.push_back(in.next());
            else
                script.good(payload(in, op));
            break;
        case 1:
            if (raw) {
                for (int k = 0; k <= (op & 0x3F); ++k)
                    rawBytes.push_back(in.next());
            } else if (op & 0x20) {
                const size_t cut = 2 + (op & 0x1F) % 34;
                const std::vector<uint8_t> c = payload(in, 0);
                script.cut(cut, c, payload(in, in.next()));
            } else {
                std::vector<uint8_t> s;
                for (int k = 0; k <= (op & 0x1F); ++k)
                    s.push_back(in.next());
                script.stray(s);
            }
            break;
        case 2:
            sizes.push_back((op & 0x3F) == 0x3F ? SIZE_MAX / 2 : (op & 0x3F) + 1u);
            break;
        default:
            if (!(op & 0x20))
                takes.push_back(op & 0x1F);
            else if (raw)
                quietAfter.insert(op & 0x1F);
            break;
        }
    }
    const std::vector<uint8_t> &all = raw ? rawBytes : script.bytes();
    const size_t stop = stopAt == 0xFFFF ? all.size() : all.size() * stopAt / 0xFFFF;
    const std::vector<uint8_t> bytes(all.begin(), all.begin() + static_cast<long>(stop));

    if (raw && !quietAfter.empty()) {
        // The line goes quiet after some pieces: the held frame is decided with what is there.
        // Every frame is still whole bytes of the stream, in order, and the counts bounded.
        ResetStream();
        Fed fed;
        size_t at = 0, turn = 0;
        for (; at < bytes.size(); ++turn) {
            if (StreamRoomBytes() == 0)
                TakeFrames(fed, StreamFrameCapacity);
            const size_t want = sizes.empty() ? bytes.size() : sizes[turn % sizes.size()];
            const size_t n = std::min({std::max<size_t>(want, 1), bytes.size() - at,
                                       static_cast<size_t>(StreamRoomBytes())});
            StreamPut(bytes.data() + at, static_cast<int>(n), static_cast<int64_t>(turn));
            at += n;
            if (quietAfter.count(turn % 32))
                while (!StreamRelease())
                    TakeFrames(fed, StreamFrameCapacity);
            if (!takes.empty())
                TakeFrames(fed, takes[turn % takes.size()]);
            FUZZ_CHECK(StreamPartialBytes() >= 0 && StreamPartialBytes() <= StreamHeldMax);
        }
        while (!StreamRelease())
            TakeFrames(fed, StreamFrameCapacity);
        TakeFrames(fed, StreamFrameCapacity);
        FUZZ_CHECK(StreamFramesWaiting() == 0);
        FUZZ_CHECK(StreamPartialBytes() < FrameBytes);
        size_t from = 0;
        int64_t last = 0;
        for (const Taken &f : fed.frames) {
            FUZZ_CHECK(f.bytes[0] == 0x00 && f.bytes[1] == 0xAA);
            const auto found = std::search(bytes.begin() + static_cast<long>(from), bytes.end(),
                                           f.bytes.begin(), f.bytes.end());
            FUZZ_CHECK(found != bytes.end());
            from = static_cast<size_t>(found - bytes.begin()) + FrameBytes;
            FUZZ_CHECK(f.arrival >= last);
            last = f.arrival;
        }
        FUZZ_CHECK(fed.frames.size() * FrameBytes + StreamSkippedBytes <= bytes.size());
        return 0;
    }

    const Fed fed = FeedInPieces(bytes, sizes, takes);
    if (const std::string why = CompareWithReference(bytes, fed); !why.empty())
        fail("differs from the reference cut: " + why);
    if (!raw && script.ReadsOneWay(stop))
        if (const std::string why = CompareWithTruth(script, stop, fed); !why.empty())
            fail("differs from the truth: " + why);
    return 0;
}
