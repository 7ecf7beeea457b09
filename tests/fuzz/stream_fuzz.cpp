// The stream reader of triggered runs, fed byte pieces of any size. The input is a script, one
// step a byte: a good frame (00 AA and the next 34 bytes), a frame cut short, a run of raw
// bytes, the end of a piece, frames taken out, or a release (the line went quiet). The first
// byte picks whether 00 bytes are kept in payloads and raw runs; without them the right output
// is known exactly.
#include "link/stream.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Out {
    std::vector<uint8_t> bytes;
    int64_t arrival;
};

struct Feed {
    std::vector<uint8_t> stream; // every byte the reader was given, in order
    std::vector<size_t> putEnds; // where each StreamPut's bytes end in `stream`
    std::vector<Out> taken;
    size_t pieceStart = 0;

    void take(int count)
    {
        uint8_t frame[FrameBytes];
        int64_t arrival = -1;
        for (int i = 0; i < count && StreamTakeFrame(frame, &arrival); ++i)
            taken.push_back({std::vector<uint8_t>(frame, frame + FrameBytes), arrival});
    }

    // Hands over the bytes gathered since the last cut, within the room the reader offers.
    void cut()
    {
        while (pieceStart < stream.size()) {
            int room = StreamRoomBytes();
            if (room == 0) {
                take(StreamFrameCapacity);
                room = StreamRoomBytes();
                FUZZ_CHECK(room > 0);
            }
            const int n = static_cast<int>(std::min<size_t>(stream.size() - pieceStart, room));
            StreamPut(stream.data() + pieceStart, n, static_cast<int64_t>(putEnds.size()));
            pieceStart += static_cast<size_t>(n);
            putEnds.push_back(pieceStart);
            check();
        }
    }

    void check() const
    {
        const size_t frames = taken.size() + static_cast<size_t>(StreamFramesWaiting());
        FUZZ_CHECK(frames * FrameBytes + StreamMalformed <= pieceStart);
        FUZZ_CHECK(StreamPartialBytes() >= 0 && StreamPartialBytes() <= FrameBytes + 1);
        FUZZ_CHECK(StreamFramesWaiting() >= 0 && StreamFramesWaiting() <= StreamFrameCapacity);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return -1;
    ResetStream();
    const bool noZeros = data[0] & 1;
    Feed feed;
    std::vector<size_t> headers; // where each good or cut-short frame begins in the stream
    int rawRuns = 0, shortFrames = 0;
    bool releasedEarly = false;
    auto byte = [&](size_t &i) -> uint8_t {
        const uint8_t b = i < size ? data[i++] : 0x5A;
        return noZeros && b == 0 ? 1 : b;
    };
    auto header = [&] {
        headers.push_back(feed.stream.size());
        feed.stream.push_back(0x00);
        feed.stream.push_back(0xAA);
    };

    for (size_t i = 1; i < size;) {
        const uint8_t op = data[i++];
        switch (op >> 6) {
        case 0:
            header();
            for (int k = 2; k < FrameBytes; ++k)
                feed.stream.push_back(byte(i));
            break;
        case 1:
            if (op & 0x20) {
                header();
                ++shortFrames;
                for (int k = 0, n = op & 0x1F; k < n; ++k)
                    feed.stream.push_back(byte(i));
            } else {
                ++rawRuns;
                for (int k = 0, n = (op & 0x1F) + 1; k < n; ++k)
                    feed.stream.push_back(byte(i));
            }
            break;
        case 2:
            feed.cut();
            break;
        default:
            if (op & 0x20) {
                StreamRelease();
                releasedEarly = true;
            } else {
                feed.take(op & 0x1F);
            }
            feed.check();
            break;
        }
    }
    feed.cut();
    StreamRelease();
    feed.take(StreamFrameCapacity);
    feed.check();
    FUZZ_CHECK(StreamFramesWaiting() == 0);
    FUZZ_CHECK(StreamPartialBytes() < FrameBytes);

    // Every frame handed out is a whole frame of the stream, in arrival order, none shared.
    size_t from = 0;
    int64_t lastArrival = 0;
    for (const Out &f : feed.taken) {
        FUZZ_CHECK(f.bytes.size() == static_cast<size_t>(FrameBytes));
        FUZZ_CHECK(f.bytes[0] == 0x00 && f.bytes[1] == 0xAA);
        const auto at = std::search(feed.stream.begin() + static_cast<ptrdiff_t>(from),
                                    feed.stream.end(), f.bytes.begin(), f.bytes.end());
        FUZZ_CHECK(at != feed.stream.end());
        from = static_cast<size_t>(at - feed.stream.begin()) + FrameBytes;
        FUZZ_CHECK(f.arrival >= lastArrival);
        FUZZ_CHECK(f.arrival < static_cast<int64_t>(feed.putEnds.size()));
        lastArrival = f.arrival;
    }

    // Where the only 00 bytes are headers, or where nothing but whole frames came, the right
    // output is known. From each header to the next, 36 bytes or more are a frame, and what
    // follows it up to the next header one malformed frame. Fewer are a frame cut short
    // (malformed), unless a header follows 36 bytes on: then the header in between may as well
    // be data, and the 36 bytes are a frame; so are 36 or 37 bytes at the end of the stream,
    // given out by the last release. A frame carries the time of the piece that brought its
    // last byte. A release is the caller's word that no more bytes come, so one in the middle
    // of the stream may rightly give out a frame cut short.
    const bool known =
        noZeros ? !(releasedEarly && shortFrames > 0) : rawRuns == 0 && shortFrames == 0;
    if (!known)
        return 0;
    const size_t end = feed.stream.size();
    std::vector<size_t> frameAt;
    uint32_t malformed = (headers.empty() ? end : headers[0]) > 0 ? 1 : 0;
    for (size_t k = 0; k < headers.size();) {
        const size_t at = headers[k];
        const size_t next = k + 1 < headers.size() ? headers[k + 1] : end;
        const auto whole =
            std::find(headers.begin() + static_cast<ptrdiff_t>(k), headers.end(), at + FrameBytes);
        if (next - at >= FrameBytes) {
            frameAt.push_back(at);
            malformed += next - at > FrameBytes ? 1 : 0;
            ++k;
        } else if (end - at < FrameBytes) {
            break;
        } else if (whole != headers.end()) {
            frameAt.push_back(at);
            k = static_cast<size_t>(whole - headers.begin());
        } else if (end - at < FrameBytes + 2) {
            frameAt.push_back(at);
            break;
        } else {
            ++malformed;
            ++k;
        }
    }
    FUZZ_CHECK(feed.taken.size() == frameAt.size());
    FUZZ_CHECK(StreamMalformed == malformed);
    for (size_t k = 0; k < frameAt.size() && k < feed.taken.size(); ++k) {
        const auto begin = feed.stream.begin() + static_cast<ptrdiff_t>(frameAt[k]);
        FUZZ_CHECK(std::equal(begin, begin + FrameBytes, feed.taken[k].bytes.begin()));
        const auto put =
            std::lower_bound(feed.putEnds.begin(), feed.putEnds.end(), frameAt[k] + FrameBytes);
        FUZZ_CHECK(feed.taken[k].arrival == put - feed.putEnds.begin());
    }
    return 0;
}
