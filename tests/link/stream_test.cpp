// Cutting a triggered run's bytes into frames: any piece sizes, damaged frames among good ones,
// arrival times, frames held back for the bytes after them.
#include "link/stream.h"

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

// A header inside a frame may be the start of the next one: the frame waits for the bytes
// after it, and is given out as it stands when none come.
TEST_P(StreamPieces, AFrameWithAHeaderInsideWaitsForWhatFollows)
{
    feed(Join({Frame(0x00AA), Frame(0x00AA), Cut(Frame(9), 20), Frame(9), Frame(0x00AA)}));
    EXPECT_EQ((std::vector<uint16_t>{0x00AA, 0x00AA, 9}), Taken());
    EXPECT_EQ(36, StreamPartialBytes());
    StreamRelease();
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
    const Bytes held = Frame(0x00AA), next = Frame(3);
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

} // namespace
