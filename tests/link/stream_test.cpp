// Cutting a triggered run's bytes into frames: any piece sizes, damaged frames among good ones,
// arrival times, frames held back for the bytes after them.
#include "link/stream.h"
#include "tests/support/stream_feed.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A reply frame whose data words all carry `value` (0x00AA puts headers inside the frame).
Bytes Frame(uint16_t value, uint16_t header = 0x00AA)
{
    Bytes f(FrameBytes);
    f[0] = static_cast<uint8_t>(header >> 8);
    f[1] = static_cast<uint8_t>(header);
    f[2] = 0;
    f[3] = 5;
    for (int i = 4; i < FrameBytes; i += 2) {
        f[i] = static_cast<uint8_t>(value >> 8);
        f[i + 1] = static_cast<uint8_t>(value);
    }
    return f;
}

Bytes Cut(Bytes f, size_t n)
{
    f.resize(n);
    return f;
}

Bytes Join(const std::vector<Bytes> &parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds `bytes` in pieces whose sizes come from `next` in turn, the n-th piece read at time n.
template <typename NextSize> void Feed(const Bytes &bytes, NextSize next)
{
    int64_t time = 0;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(bytes.size() - at, std::max<size_t>(1, next()));
        StreamPut(bytes.data() + at, static_cast<int>(n), ++time);
        at += n;
    }
}

// The value word of every frame taken, in order.
std::vector<uint16_t> Taken()
{
    std::vector<uint16_t> values;
    uint8_t frame[FrameBytes];
    while (StreamTakeFrame(frame, nullptr)) {
        EXPECT_EQ(0x00, frame[0]);
        EXPECT_EQ(0xAA, frame[1]);
        values.push_back(static_cast<uint16_t>(frame[34] << 8 | frame[35]));
    }
    return values;
}

struct PieceCase {
    const char *name;
    std::vector<size_t> sizes; // in turn; empty: random 1..80
};

class StreamPieces : public testing::TestWithParam<PieceCase> {
protected:
    void SetUp() override { ResetStream(); }
    void feed(const Bytes &bytes)
    {
        const auto &sizes = GetParam().sizes;
        size_t turn = 0;
        std::mt19937 random(7);
        Feed(bytes, [&]() -> size_t {
            if (sizes.empty())
                return std::uniform_int_distribution<size_t>(1, 80)(random);
            return sizes[turn++ % sizes.size()];
        });
    }
};

TEST_P(StreamPieces, GoodFramesComeOutInOrder)
{
    std::vector<Bytes> frames;
    std::vector<uint16_t> sent;
    for (uint16_t v = 1; v <= 200; ++v) {
        frames.push_back(Frame(v));
        sent.push_back(v);
    }
    feed(Join(frames));
    EXPECT_EQ(sent, Taken());
    EXPECT_EQ(0u, StreamMalformed);
    EXPECT_EQ(0, StreamPartialBytes());
}

// Each damaged frame costs itself only, whatever pieces the bytes came in. (The values hold no
// 00 AA of their own.)
TEST_P(StreamPieces, DamagedFramesCostThemselvesOnly)
{
    std::vector<Bytes> parts;
    std::vector<uint16_t> good;
    uint32_t damaged = 0;
    parts.push_back({0x12, 0x00, 0x55, 0xAA}); // noise before the first frame
    ++damaged;
    for (uint16_t v = 1001; v <= 1300; ++v) {
        if (v % 7 == 0) {
            parts.push_back(Cut(Frame(v), 20));
            ++damaged;
        } else if (v % 11 == 0) {
            parts.push_back(Frame(v, 0x00AB));
            ++damaged;
        } else if (v % 13 == 0) {
            parts.push_back(Cut(Frame(v), 35));
            ++damaged;
        } else if (v % 17 == 0) {
            parts.push_back(Cut(Frame(v), 2)); // a bare header
            ++damaged;
        }
        parts.push_back(Frame(v));
        good.push_back(v);
    }
    feed(Join(parts));
    EXPECT_EQ(good, Taken());
    EXPECT_EQ(damaged, StreamMalformed);
}

// A data frame's start inside a frame (a reading of 170 followed by one of 5) may be the next
// frame's: the frame waits for the bytes after it, and is given out as it stands when none
// come. A 00 AA alone inside a frame is a reading of 170 and holds nothing back.
TEST_P(StreamPieces, AFrameWithADataStartInsideWaitsForWhatFollows)
{
    Bytes inner = Frame(0x00AA);
    inner[7] = 0x05; // 00 AA 00 05 at offset 4
    feed(Join({inner, inner, Cut(Frame(9), 20), Frame(9), Frame(0x00AA), inner}));
    EXPECT_EQ((std::vector<uint16_t>{0x00AA, 0x00AA, 9, 0x00AA}), Taken());
    EXPECT_EQ(36, StreamPartialBytes());
    EXPECT_TRUE(StreamRelease());
    EXPECT_EQ((std::vector<uint16_t>{0x00AA}), Taken());
    EXPECT_EQ(1u, StreamMalformed);
}

INSTANTIATE_TEST_SUITE_P(Link, StreamPieces,
                         testing::Values(PieceCase{"Bytewise", {1}},
                                         PieceCase{"TwentyThenSixteen", {20, 16}},
                                         PieceCase{"FrameMinusOne", {35}},
                                         PieceCase{"FramePlusOne", {37}},
                                         PieceCase{"Large", {4000}}, PieceCase{"Random", {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Stream, AFrameCarriesTheTimeItsLastByteArrived)
{
    ResetStream();
    const Bytes a = Frame(1), b = Frame(2);
    StreamPut(a.data(), 20, 100);
    StreamPut(a.data() + 20, 16, 200);
    Bytes rest = b;
    rest.insert(rest.end(), a.begin(), a.begin() + 4);
    StreamPut(rest.data(), static_cast<int>(rest.size()), 300);
    uint8_t frame[FrameBytes];
    int64_t at = 0;
    ASSERT_TRUE(StreamTakeFrame(frame, &at));
    EXPECT_EQ(200, at);
    ASSERT_TRUE(StreamTakeFrame(frame, &at));
    EXPECT_EQ(300, at);
    EXPECT_FALSE(StreamTakeFrame(frame, &at));
    EXPECT_EQ(4, StreamPartialBytes());
}

TEST(Stream, AHeldFrameKeepsItsOwnArrivalTime)
{
    ResetStream();
    Bytes held = Frame(0x00AA);
    held[7] = 0x05; // a data frame's start inside: it waits for what follows
    const Bytes next = Frame(3);
    StreamPut(held.data(), FrameBytes, 100);
    EXPECT_EQ(0, StreamFramesWaiting());
    StreamPut(next.data(), FrameBytes, 500);
    uint8_t frame[FrameBytes];
    int64_t at = 0;
    ASSERT_TRUE(StreamTakeFrame(frame, &at));
    EXPECT_EQ(100, at);
    ASSERT_TRUE(StreamTakeFrame(frame, &at));
    EXPECT_EQ(500, at);
}

// The reader never puts more than there is room for, and a full queue loses nothing.
TEST(Stream, RoomShrinksAsFramesWaitAndComesBackWhenTaken)
{
    ResetStream();
    const Bytes f = Frame(4);
    Bytes many;
    for (int i = 0; i < StreamFrameCapacity; ++i)
        many.insert(many.end(), f.begin(), f.end());
    size_t at = 0;
    while (at < many.size() && StreamRoomBytes() > 0) {
        const int n = std::min<int>(StreamRoomBytes(), static_cast<int>(many.size() - at));
        StreamPut(many.data() + at, n, 1);
        at += static_cast<size_t>(n);
    }
    EXPECT_LE(StreamFramesWaiting(), StreamFrameCapacity);
    EXPECT_EQ(0, StreamRoomBytes());
    uint8_t frame[FrameBytes];
    int taken = 0;
    while (taken < 100 && StreamTakeFrame(frame, nullptr))
        ++taken;
    EXPECT_GT(StreamRoomBytes(), 0);
    while (at < many.size()) {
        const int n = std::min<int>(StreamRoomBytes(), static_cast<int>(many.size() - at));
        ASSERT_GT(n, 0);
        StreamPut(many.data() + at, n, 1);
        at += static_cast<size_t>(n);
        while (StreamTakeFrame(frame, nullptr))
            ++taken;
    }
    while (StreamTakeFrame(frame, nullptr))
        ++taken;
    EXPECT_EQ(StreamFrameCapacity, taken);
    EXPECT_EQ(0u, StreamMalformed);
}

// The oracle: random streams of good frames (their words often 0x00AA or 0), stray bytes and
// frames cut short, stopped at any byte and fed in pieces of any size. Whatever the bytes, the
// reader gives exactly what the reference cut gives; where they read one way, that is every
// good frame that arrived before the stop once, in order, nothing else, and the malformed count
// exact.
class StreamOracle : public testing::TestWithParam<int> {};

std::vector<uint8_t> RandomPayload(std::mt19937 &random)
{
    std::vector<uint8_t> p;
    const int style = std::uniform_int_distribution<int>(0, 3)(random);
    for (int w = 0; w < 17; ++w) {
        uint16_t v = static_cast<uint16_t>(random());
        const int pick = std::uniform_int_distribution<int>(0, 4)(random);
        if (style == 1 || (style == 3 && pick == 0))
            v = 0x00AA;
        else if (style == 2 || (style == 3 && pick == 1))
            v = 0;
        else if (style == 3 && pick == 2)
            v = static_cast<uint16_t>(v & 0xFF); // a high byte of 0
        p.push_back(static_cast<uint8_t>(v >> 8));
        p.push_back(static_cast<uint8_t>(v));
    }
    return p;
}

TEST_P(StreamOracle, EveryGoodFrameBeforeTheStopOnceInOrderAndNothingElse)
{
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    int truthChecked = 0;
    constexpr int Streams = 3000;
    for (int run = 0; run < Streams; ++run) {
        stream_oracle::StreamScript script;
        const int items = std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < items; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            if (kind < 6) {
                script.good(RandomPayload(random));
            } else if (kind < 8) {
                script.stray(Cut(RandomPayload(random),
                                 std::uniform_int_distribution<size_t>(1, 34)(random)));
            } else {
                script.cut(std::uniform_int_distribution<size_t>(2, 35)(random),
                           RandomPayload(random), RandomPayload(random));
            }
        }
        const size_t total = script.bytes().size();
        const size_t stop = std::uniform_int_distribution<int>(0, 3)(random) == 0
                                ? total
                                : std::uniform_int_distribution<size_t>(0, total)(random);
        const Bytes bytes(script.bytes().begin(), script.bytes().begin() + static_cast<long>(stop));
        std::vector<size_t> sizes;
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
            sizes = {1};
            break;
        case 1:
            sizes = {35, 37, 36};
            break;
        case 2:
            sizes = {100000};
            break;
        default:
            for (int k = 0; k < 16; ++k)
                sizes.push_back(std::uniform_int_distribution<size_t>(1, 90)(random));
        }
        const std::vector<size_t> takes = {std::uniform_int_distribution<size_t>(0, 3)(random)};
        const stream_oracle::Fed fed = stream_oracle::FeedInPieces(bytes, sizes, takes);
        ASSERT_EQ("", stream_oracle::CompareWithReference(bytes, fed)) << "stream " << run;
        if (script.ReadsOneWay(stop)) {
            ++truthChecked;
            ASSERT_EQ("", stream_oracle::CompareWithTruth(script, stop, fed)) << "stream " << run;
        }
    }
    EXPECT_GT(truthChecked, Streams * 8 / 10) << "streams whose truth was checked";
}

// Any bytes at all, zeros and AA most of them: the reader and the reference cut agree.
TEST_P(StreamOracle, AnyBytesCutAsTheReferenceCutsThem)
{
    std::mt19937 random(static_cast<unsigned>(GetParam()) + 1000);
    const uint8_t common[] = {0x00, 0xAA, 0x00, 0xAA, 0x05, 0x01, 0xFF};
    for (int run = 0; run < 3000; ++run) {
        Bytes bytes(std::uniform_int_distribution<size_t>(0, 400)(random));
        for (uint8_t &b : bytes)
            b = std::uniform_int_distribution<int>(0, 3)(random) == 0
                    ? static_cast<uint8_t>(random())
                    : common[std::uniform_int_distribution<size_t>(0, 6)(random)];
        const std::vector<size_t> sizes = {std::uniform_int_distribution<size_t>(1, 80)(random)};
        const stream_oracle::Fed fed = stream_oracle::FeedInPieces(bytes, sizes, {1});
        ASSERT_EQ("", stream_oracle::CompareWithReference(bytes, fed)) << "stream " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Link, StreamOracle, testing::Values(1, 2, 3));

// Frames whose words are 170 (00 AA inside them) or whose last byte is 0, stopped at every
// byte: each whole frame once, the frame the stop cut into never, no frame twice (issue 24,
// point 1: a held frame was counted as received and the one before it written again).
TEST(Stream, AStopAtAnyByteGivesEachWholeFrameOnce)
{
    std::vector<Bytes> frames;
    for (uint16_t v = 1; v <= 6; ++v) {
        Bytes f = Frame(v % 2 ? 0x00AA : 0x0100); // 170, or words whose low byte is 0
        f[4] = static_cast<uint8_t>(v);           // which frame it is
        frames.push_back(f);
    }
    const Bytes all = Join(frames);
    for (size_t stop = 0; stop <= all.size(); ++stop) {
        for (const std::vector<size_t> &sizes :
             {std::vector<size_t>{1}, std::vector<size_t>{36}, std::vector<size_t>{500}}) {
            const Bytes bytes(all.begin(), all.begin() + static_cast<long>(stop));
            const stream_oracle::Fed fed = stream_oracle::FeedInPieces(bytes, sizes, {1});
            ASSERT_EQ(stop / FrameBytes, fed.frames.size()) << "stop at " << stop;
            for (size_t k = 0; k < fed.frames.size(); ++k)
                EXPECT_EQ(frames[k], fed.frames[k].bytes) << "stop at " << stop;
            EXPECT_EQ(0u, fed.malformed) << "stop at " << stop;
        }
    }
}

// Stray bytes before each good frame, all in one piece: each frame follows exactly one
// malformed run, however many frames the piece held (issue 24, point 4: the count of a whole
// batch was charged to its first frame, and 8 x (10 stray bytes + a frame) read as "5 in a
// row").
TEST(Stream, StrayBytesBeforeEachFrameAreChargedToThatFrameOnly)
{
    ResetStream();
    Bytes piece;
    for (uint16_t v = 1; v <= 8; ++v) {
        const Bytes stray = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1, 0x23, 0x45};
        piece.insert(piece.end(), stray.begin(), stray.end());
        const Bytes f = Frame(v % 2 ? 0x00AA : v);
        piece.insert(piece.end(), f.begin(), f.end());
    }
    StreamPut(piece.data(), static_cast<int>(piece.size()), 1);
    EXPECT_TRUE(StreamRelease());
    uint8_t frame[FrameBytes];
    int taken = 0;
    while (StreamFramesWaiting() > 0) {
        EXPECT_EQ(1u, StreamMalformedBeforeNext()) << "frame " << taken;
        ASSERT_TRUE(StreamTakeFrame(frame, nullptr));
        EXPECT_EQ(1u, StreamMalformedBeforeTaken()) << "frame " << taken;
        EXPECT_EQ(10u, StreamSkippedBeforeTaken()) << "frame " << taken;
        ++taken;
    }
    EXPECT_EQ(8, taken);
    EXPECT_EQ(8u, StreamMalformed);
    EXPECT_EQ(0u, StreamMalformedBeforeNext());
}

// A good frame with 00 AA inside followed by stray bytes is kept (the rule of the reader before
// lost it and cut a frame of its own out of its tail and the stray bytes).
TEST(Stream, AFrameWithAHeaderInsideFollowedByStrayBytesIsKept)
{
    const Bytes stray(10, 0x5C);
    const Bytes bytes = Join({Frame(0x00AA), stray, Frame(0x00AA), stray, Frame(7)});
    const stream_oracle::Fed fed = stream_oracle::FeedInPieces(bytes, {1}, {1});
    ASSERT_EQ(3u, fed.frames.size());
    EXPECT_EQ(Frame(0x00AA), fed.frames[0].bytes);
    EXPECT_EQ(Frame(0x00AA), fed.frames[1].bytes);
    EXPECT_EQ(Frame(7), fed.frames[2].bytes);
    EXPECT_EQ(2u, fed.malformed);
}

} // namespace
