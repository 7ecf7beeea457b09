// Link diagnostics: round trips, rate, counts and the frame ring, on a hand-wound clock.
#include "link/diagnostics.h"
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class LinkDiagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock reads the fixture's now, so a test moves time by changing now. TearDown clears
        // the source before the fixture goes away.
        SetTimerSource([this] { return now; });
        ResetLinkDiagnostics();
    }
    void TearDown() override { SetTimerSource(nullptr); }

    // One request at `now`, its reply `rtt` seconds later.
    void exchange(double rtt)
    {
        // The request is stamped at now and the reply rtt later; now is left advanced by rtt.
        NoteRequestSent(request);
        now += rtt;
        NoteReplyReceived(reply, 36);
    }

    double now = 100.0;
    uint8_t request[36] = {0x00, 0x55, 0x00, 0x05};
    // 40 bytes, so a reply longer than the 36-byte frame can be reported.
    uint8_t reply[40] = {0x00, 0xAA, 0x00, 0x05, 0x07, 0xD0};
};

TEST_F(LinkDiagnostics, RoundTripsGiveLastMedianAndWorst)
{
    // Round trips of 5, 1, 9 and 3 ms, 10 ms apart. The last is 3, sorted they are 1 3 5 9 with
    // median (3+5)/2 = 4, and the worst is 9.
    for (double rtt : {0.005, 0.001, 0.009, 0.003}) {
        exchange(rtt);
        now += 0.010;
    }
    LinkDiagStats s = LinkDiagnosticsNow();
    EXPECT_NEAR(0.003, s.rttLast, 1e-9);
    EXPECT_NEAR(0.004, s.rttMedian, 1e-9); // even count: between 3 and 5 ms
    EXPECT_NEAR(0.009, s.rttWorst, 1e-9);
    EXPECT_EQ(4u, s.roundTrips);

    exchange(0.002);
    s = LinkDiagnosticsNow();
    EXPECT_NEAR(0.003, s.rttMedian, 1e-9); // 1 2 3 5 9
    EXPECT_EQ(5u, s.requests);
    EXPECT_EQ(5u, s.replies);
}

TEST_F(LinkDiagnostics, OnlyAReplyToAnOutstandingRequestIsARoundTrip)
{
    NoteReplyReceived(reply, 36); // a frame the sensor sent by itself
    uint8_t startStream[36] = {0x00, 0x55, 0x00, 50};
    NoteRequestSent(startStream);
    now += 0.2;
    NoteReplyReceived(reply, 36); // the stream's first frame answers nothing
    NoteRequestSent(request);
    now += 3.0;
    NoteTimeout(reply, 20); // the start of a reply, then nothing
    EXPECT_NE(std::string::npos,
              DiagFrameLine(DiagFrameCount() - 1).find("(20 bytes, then the time-out)"))
        << DiagFrameLine(DiagFrameCount() - 1);
    now += 0.5;
    NoteReplyReceived(reply, 36); // late: its request already timed out
    NoteMalformed();
    const LinkDiagStats s = LinkDiagnosticsNow();
    // All three replies count as replies, but none is a round trip: one came unasked, one followed
    // the stream start (command 50), and one came after its request had timed out.
    EXPECT_EQ(0u, s.roundTrips);
    EXPECT_EQ(0.0, s.rttWorst);
    EXPECT_EQ(1u, s.timeouts);
    EXPECT_EQ(1u, s.malformed);
    EXPECT_EQ(3u, s.replies);
    EXPECT_EQ(2u, s.requests);
}

TEST_F(LinkDiagnostics, RateCountsRepliesOfTheLastSecond)
{
    const double start = now;
    for (int i = 0; i < 10; ++i) {
        // Replies at 0.0 to 0.9 s. At 0.95 all ten lie within the last second; at 1.15 those at
        // 0.0 and 0.1 have dropped out, leaving 8.
        now = start + 0.1 * i;
        NoteReplyReceived(reply, 36);
    }
    now = start + 0.95;
    EXPECT_NEAR(10.0, LinkDiagnosticsNow().framesPerSecond, 1e-9);
    now = start + 1.15; // three steps of 0.1 s not yet passed
    EXPECT_NEAR(8.0, LinkDiagnosticsNow().framesPerSecond, 1e-9);
    now = start + 1.25; // more than three steps without a reply: stopped, not "7 per second"
    EXPECT_EQ(0.0, LinkDiagnosticsNow().framesPerSecond);
    now = start + 5.0;
    EXPECT_EQ(0.0, LinkDiagnosticsNow().framesPerSecond);
}

TEST_F(LinkDiagnostics, RateAboveTheRingIsTakenFromTheSpanItCovers)
{
    const double start = now;
    // 600 replies 0.5 ms apart span under 0.3 s, so the rate is 599 intervals over 0.2995 s, 2000
    // per second.
    for (int i = 0; i < 600; ++i) {
        now = start + 0.0005 * i; // 2000 frames per second
        NoteReplyReceived(reply, 36);
    }
    EXPECT_NEAR(2000.0, LinkDiagnosticsNow().framesPerSecond, 10.0);
}

TEST_F(LinkDiagnostics, KeepsTheLast32FramesOldestFirstWithDirectionAndHex)
{
    // 40 requests 0.25 s apart, each with its index as the command byte; the 32 slots keep
    // requests 8 to 39.
    for (int i = 0; i < 40; ++i) {
        request[3] = static_cast<uint8_t>(i);
        NoteRequestSent(request);
        now += 0.25;
    }
    ASSERT_EQ(DiagFrameSlots, DiagFrameCount());
    const std::string oldest = DiagFrameLine(0);
    // Times are seconds since the reset at 100.0: request 8 went out at 102.0, shown as 2.000 s.
    EXPECT_NE(std::string::npos, oldest.find("2.000 s  TX  00 55 00 08 00")) << oldest;
    EXPECT_NE(std::string::npos, DiagFrameLine(31).find("00 55 00 27")) << DiagFrameLine(31);
    // An index past the count gives an empty line.
    EXPECT_EQ("", DiagFrameLine(32));

    // Two replies push out the two oldest frames, so they sit at slots 30 and 31. The 40-byte
    // reply shows its frame and notes the 4 extra bytes.
    NoteReplyReceived(reply, 40);
    NoteReplyReceived(reply, 20);
    EXPECT_NE(std::string::npos, DiagFrameLine(30).find("RX  00 AA 00 05 07 D0"));
    EXPECT_NE(std::string::npos, DiagFrameLine(30).find("(+4 bytes)"));
    EXPECT_NE(std::string::npos, DiagFrameLine(31).find("(20 bytes)"));

    // The reset empties the frame ring and the counters alike.
    ResetLinkDiagnostics();
    EXPECT_EQ(0, DiagFrameCount());
    EXPECT_EQ(0u, LinkDiagnosticsNow().requests);
}

TEST(HexBytes, UpperCasePairsSeparatedByBlanks)
{
    const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ("00 0F A5 FF", HexBytes(bytes, 4));
    // Zero bytes give an empty string, with no blank.
    EXPECT_EQ("", HexBytes(bytes, 0));
}

} // namespace
