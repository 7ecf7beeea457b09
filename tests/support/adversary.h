// A sensor peer that tries to break the triggered recording: not the simulator (which never
// holds frames back, leaves bytes in the kernel at a stop or streams on after one), but a peer
// whose every stream frame carries its sequence number and a run tag, so that each row of a
// record file can be matched to the frame it came from.
//
// A stream frame: 00AA 0005, RAW = its sequence number (from 0 in each run), OutputState 1,
// then REF and eleven more words of `fill` (0x00AA by default: a header inside every frame),
// TEMP = the run tag (1 for the first start request, 2 for the next...). A data reply: RAW = its
// number, TEMP = DataReplyTag. So a row "RAW TEMP" names its frame: (tag, sequence number).
//
// It can hold frames (send part, pause, send the rest), burst (many frames in one write), put
// stray bytes before frames, stream on after the request that ends a stream, answer requests
// late (a slow link), and write while the program's reader is held, so that bytes lie in the
// kernel at the stop (the program side holds its reader: HoldLinkReaderForTest in-process,
// SIGSTOP for the command). It records every good stream frame it wrote and when the write
// returned. Over loopback TCP or a pseudo-terminal, on a thread of its own.
//
// Stray bytes are never 00 and never begin with AA, and their length should be odd: the frames'
// inner headers sit at even offsets, and stray bytes exactly as long as the offset of one read
// the same as a cut frame followed by a good one (link/stream.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace adversary {

using Clock = std::chrono::steady_clock;
constexpr uint16_t DataReplyTag = 65000;

struct Options {
    double rateHz = 320.0;  // stream frames a second while streaming (0: bursts only)
    uint16_t fill = 0x00AA; // REF and the unused words of every stream frame
    int latencyMs = 0;      // each request is acted on this late (the stream goes on)
    int streamOnFrames = 0; // frames still sent after the request that ends a stream
    int strayEvery = 0;     // stray bytes before every Nth frame (0: none)
    size_t strayBytes = 11;
    int holdEvery = 0; // every Nth frame is held: `holdAt` bytes, a pause, the rest
    size_t holdAt = 35;
    int holdMs = 30;
    std::string identText = "KESTRA ADVERSARY V1 SN 000024";
};

struct Sent {
    uint16_t tag;
    uint16_t seq;
    Clock::time_point at; // when the write of its last byte returned
};

class Peer {
public:
    explicit Peer(Options options = {});
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // Listens on 127.0.0.1 (a free port); a new connection replaces the old one.
    uint16_t startTcp();
    // A pseudo-terminal: the device path of the program's end (and a symlink `link` to it).
    std::string startPty(const std::string &link = {});
    void stop();

    // The rate stream stops sending (a frame with a header inside then stays held by the
    // reader, waiting for what follows it) or goes on.
    void pause(bool paused);
    // `frames` stream frames of the current run in one write, now, each after `strayBytes`
    // stray bytes when given. Also outside a stream (they are then nobody's).
    void burst(int frames, size_t strayBytes = 0);
    void sendRaw(const std::vector<uint8_t> &bytes);

    // Every good stream frame written, in order.
    std::vector<Sent> sent() const;
    uint16_t tag() const;
    bool streaming() const;
    bool clientConnected() const;
    // The command word of every request, in order.
    std::vector<uint16_t> commands() const;
    // Wait until that many good stream frames were written / the stream runs or not / that
    // many requests came; false after `timeout`.
    bool waitForSent(size_t frames, std::chrono::milliseconds timeout) const;
    bool waitForStreaming(bool on, std::chrono::milliseconds timeout) const;
    bool waitForCommands(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
        std::vector<Sent> frames; // good frames whose last byte is in this chunk
    };
    struct Request {
        Clock::time_point due;
        uint16_t command;
        std::vector<uint8_t> bytes;
    };

    void run();
    void wake();
    void onBytes(const uint8_t *data, size_t n);
    void act(const Request &r);
    void queueFrame(bool fromRate);
    void queueReply(uint16_t header, uint16_t command, const uint16_t *words, size_t count);
    void writeOut();
    void closeClient();
    std::vector<uint8_t> streamFrame(uint16_t seq) const;
    std::vector<uint8_t> stray(size_t n);

    Options options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread thread_;
    bool stopping_ = false;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int slaveFd_ = -1;
    bool pty_ = false;
    std::string link_;
    int wake_[2] = {-1, -1};

    std::vector<uint8_t> in_;
    std::deque<Request> requests_;
    std::deque<Chunk> out_;
    size_t outWritten_ = 0; // bytes of out_.front() written
    std::vector<Sent> sent_;
    std::vector<uint16_t> commands_;
    bool streaming_ = false;
    bool paused_ = false;
    int endingIn_ = -1; // frames left before the stream ends (-1: not ending)
    uint16_t tag_ = 0;
    uint16_t seq_ = 0;
    uint64_t frameCount_ = 0; // stream frames of this run, damaged or not
    uint16_t replies_ = 0;
    uint32_t strayRandom_ = 24;
    Clock::time_point nextFrame_;
};

} // namespace adversary
