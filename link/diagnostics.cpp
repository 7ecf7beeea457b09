/*
 * Keeps a running record of link traffic for display. Frames go into a ring of DiagFrameSlots
 * entries, and reply times and round-trip times go into rings of DiagStampSlots entries. Counters
 * are kept in totals. The request and reply hooks share requestTime and requestOutstanding, so
 * each request is paired with at most one reply. LinkDiagnosticsNow and DiagFrameLine only read
 * this state, and ResetLinkDiagnostics clears it and restarts the frame clock.
 */
#include "link/diagnostics.h"

#include "link/codec.h"
#include "platform/clock.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

struct FrameSlot {
    double time;
    bool sent;
    bool timedOut; // the start of a reply that never came whole
    int length;    // bytes the link carried; at most DiagFrameBytes of them are kept
    uint8_t bytes[DiagFrameBytes];
};

FrameSlot frames[DiagFrameSlots];
int frameNext = 0; // slot the next frame goes to
int frameCount = 0;

double replyTimes[DiagStampSlots];
int replyNext = 0;
int replyCount = 0;

double roundTrips[DiagStampSlots];
int tripNext = 0;
int tripCount = 0;

double startTime = 0.0;
double requestTime = 0.0;
bool requestOutstanding = false;
LinkDiagStats totals;

// Overwrites the oldest slot once the ring is full. A negative n is stored as length 0, and bytes
// beyond DiagFrameBytes count toward length but are not copied.
void keepFrame(bool sent, const uint8_t *bytes, int n)
{
    FrameSlot &slot = frames[frameNext];
    slot.time = Timer() - startTime;
    slot.sent = sent;
    slot.timedOut = false;
    slot.length = std::max(n, 0);
    std::copy_n(bytes, std::min(slot.length, DiagFrameBytes), slot.bytes);
    frameNext = (frameNext + 1) % DiagFrameSlots;
    // frameCount stops growing at DiagFrameSlots, so DiagFrameLine can find the oldest slot from
    // frameNext.
    frameCount = std::min(frameCount + 1, DiagFrameSlots);
}

} // namespace

void NoteRequestSent(const uint8_t *frame)
{
    keepFrame(true, frame, DiagFrameBytes);
    ++totals.requests;
    requestTime = Timer();
    // The sensor answers every request but the one that starts its own stream of frames.
    requestOutstanding = FrameWord(frame, 1) != CmdStartTrigger;
}

void NoteReplyReceived(const uint8_t *frame, int n)
{
    const double now = Timer();
    keepFrame(false, frame, n);
    ++totals.replies;
    replyTimes[replyNext] = now;
    replyNext = (replyNext + 1) % DiagStampSlots;
    replyCount = std::min(replyCount + 1, DiagStampSlots);
    // A frame the sensor sends by itself answers no request: no round trip.
    if (!requestOutstanding)
        return;
    // Cleared before the round trip is measured, so a second reply to the same request adds no
    // round trip.
    requestOutstanding = false;
    const double rtt = now - requestTime;
    totals.rttLast = rtt;
    totals.rttWorst = std::max(totals.rttWorst, rtt);
    ++totals.roundTrips;
    roundTrips[tripNext] = rtt;
    tripNext = (tripNext + 1) % DiagStampSlots;
    tripCount = std::min(tripCount + 1, DiagStampSlots);
}

void NoteTimeout(const uint8_t *partial, int n)
{
    if (partial && n > 0) {
        keepFrame(false, partial, n);
        // The frame just kept sits one slot behind frameNext: with frameNext 0, that is slot
        // DiagFrameSlots - 1.
        frames[(frameNext - 1 + DiagFrameSlots) % DiagFrameSlots].timedOut = true;
    }
    ++totals.timeouts;
    // A reply that arrives after the time-out is then not measured as a round trip.
    requestOutstanding = false;
}

void NoteMalformed()
{
    ++totals.malformed;
}

void ResetLinkDiagnostics()
{
    frameNext = frameCount = 0;
    replyNext = replyCount = 0;
    tripNext = tripCount = 0;
    startTime = Timer();
    requestTime = 0.0;
    requestOutstanding = false;
    totals = LinkDiagStats{};
}

LinkDiagStats LinkDiagnosticsNow()
{
    LinkDiagStats stats = totals;
    const double now = Timer();
    int recent = 0;
    double oldestRecent = now;
    // Walks back from the newest reply and stops at the first one older than DiagRateWindow. For
    // example, if all 256 stamps fall within 0.5 s, the rate is 255 / 0.5 = 510 per second.
    for (int i = 0; i < replyCount; ++i) {
        const double t = replyTimes[(replyNext - 1 - i + DiagStampSlots) % DiagStampSlots];
        if (now - t > DiagRateWindow)
            break;
        ++recent;
        oldestRecent = t;
    }
    // More replies than the ring holds came within the window: rate from the span it covers.
    if (recent == DiagStampSlots && now > oldestRecent)
        stats.framesPerSecond = (recent - 1) / (now - oldestRecent);
    else
        stats.framesPerSecond = recent / DiagRateWindow;
    // Nothing for three of the usual steps: the flow has stopped, whatever the window still holds.
    if (recent >= 2) {
        const double newest = replyTimes[(replyNext - 1 + DiagStampSlots) % DiagStampSlots];
        // The average spacing of the recent replies. With replies every 0.1 s the limit is
        // max(0.3, DiagQuietMin) = 0.3 s, so a newest reply 0.4 s old reads as zero frames per
        // second.
        const double step = (newest - oldestRecent) / (recent - 1);
        if (now - newest > std::max(3.0 * step, DiagQuietMin))
            stats.framesPerSecond = 0.0;
    }

    if (tripCount > 0) {
        std::array<double, DiagStampSlots> sorted;
        std::copy_n(roundTrips, tripCount, sorted.begin());
        const auto end = sorted.begin() + tripCount;
        const auto mid = sorted.begin() + tripCount / 2;
        // Afterwards, mid holds the upper middle value and only smaller or equal values come
        // before it. For {1,2,3,4}, mid is 3 and the largest before it is 2, giving a median of
        // 2.5.
        std::nth_element(sorted.begin(), mid, end);
        stats.rttMedian = *mid;
        if (tripCount % 2 == 0)
            stats.rttMedian = (*mid + *std::max_element(sorted.begin(), mid)) / 2.0;
    }
    return stats;
}

int DiagFrameCount()
{
    return frameCount;
}

std::string DiagFrameLine(int index)
{
    if (index < 0 || index >= frameCount)
        return {};
    // With a full ring and frameNext 5, the oldest slot is 5, so index 0 reads slot 5 and index 31
    // reads slot 4.
    const int oldest = (frameNext - frameCount + DiagFrameSlots) % DiagFrameSlots;
    const FrameSlot &slot = frames[(oldest + index) % DiagFrameSlots];
    char head[48];
    std::snprintf(head, sizeof head, "%10.3f s  %s  ", slot.time, slot.sent ? "TX" : "RX");
    std::string line = head + HexBytes(slot.bytes, std::min(slot.length, DiagFrameBytes));
    // A frame of exactly DiagFrameBytes bytes gets no suffix.
    if (slot.length > DiagFrameBytes)
        line += "  (+" + std::to_string(slot.length - DiagFrameBytes) + " bytes)";
    else if (slot.length < DiagFrameBytes)
        line += "  (" + std::to_string(slot.length) + " bytes" +
                (slot.timedOut ? ", then the time-out)" : ")");
    return line;
}

std::string HexBytes(const uint8_t *bytes, int n)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Three characters per byte: two hex digits and the separating blank.
    text.reserve(static_cast<size_t>(std::max(n, 0)) * 3);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
