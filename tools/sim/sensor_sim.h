#pragma once

#include "tools/sim/sensor_model.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A KESTRA sensor in software: it serves the sensor end of the wire over loopback TCP or a
// pseudo-terminal on its own thread, so a program under test can run its event loop meanwhile.
namespace kestra::sim {

constexpr std::size_t FrameBytes = 36;
constexpr std::uint16_t RequestHeader = 0x0055;
constexpr std::uint16_t ReplyHeader = 0x00AA;

enum Command : std::uint16_t {
    CmdWriteParams = 1,
    CmdReadParams = 3,
    CmdReadData = 5,
    CmdSaveEeprom = 6,
    CmdIdentify = 7,
    CmdLoadEeprom = 8,
    CmdStartTrigger = 50,
    CmdSetBaud = 190,
};

using Frame = std::array<std::uint8_t, FrameBytes>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<int, 5> BaudRates{9600, 19200, 38400, 57600, 115200};

// 36 bytes from a header word, a command word and up to 16 payload words, high byte first.
Frame makeFrame(std::uint16_t header, std::uint16_t command, const Words &payload = {});
std::uint16_t frameWord(const std::uint8_t *bytes, std::size_t word);

// A disturbance of the replies. Built with the factories and refined with the setters:
//   sim.addFault(Fault::silent().onCommand(CmdReadData).times(2));
struct Fault {
    enum class Kind {
        Silent,          // request ignored: not acted on, no reply
        Delay,           // reply sent `pause` late
        WrongHeader,     // reply word 0 is 0x00AB
        WrongCommand,    // reply word 1 has its low byte inverted
        Short,           // only the first `bytes` bytes of the reply
        Extra,           // `bytes` bytes of 0xEE after the reply
        Split,           // `bytes` bytes, then the rest after `pause`
        CloseConnection, // TCP connection closed instead of replying; the server keeps listening
        Vanish,          // the sensor disappears: pty master or TCP server closed for good
        Garbage,         // the reply's 36 bytes all replaced by the byte `bytes`
    };

    explicit Fault(Kind k) : kind(k) {}

    static Fault silent() { return Fault(Kind::Silent); }
    static Fault delay(std::chrono::milliseconds d) { return Fault(Kind::Delay).withPause(d); }
    static Fault wrongHeader() { return Fault(Kind::WrongHeader); }
    static Fault wrongCommand() { return Fault(Kind::WrongCommand); }
    static Fault shortReply(std::size_t n) { return Fault(Kind::Short).withBytes(n); }
    static Fault extraBytes(std::size_t n) { return Fault(Kind::Extra).withBytes(n); }
    static Fault split(std::size_t first, std::chrono::milliseconds pause)
    {
        return Fault(Kind::Split).withBytes(first).withPause(pause);
    }
    static Fault closeConnection() { return Fault(Kind::CloseConnection); }
    static Fault vanish() { return Fault(Kind::Vanish); }
    static Fault garbage(std::uint8_t fill) { return Fault(Kind::Garbage).withBytes(fill); }

    Fault &onCommand(std::uint16_t c)
    {
        command = c;
        return *this;
    }
    Fault &times(int n)
    {
        count = n;
        return *this;
    }
    Fault &always()
    {
        count = -1;
        return *this;
    }
    Fault &after(int n)
    {
        skip = n;
        return *this;
    }
    Fault &withBytes(std::size_t n)
    {
        bytes = n;
        return *this;
    }
    Fault &withPause(std::chrono::milliseconds d)
    {
        pause = d;
        return *this;
    }

    Kind kind;
    std::optional<std::uint16_t> command; // only requests with this command; others pass by
    int count = 1;                        // matching requests it hits; -1 = until cleared
    int skip = 0;                         // matching requests let through first
    std::size_t bytes = 0;
    std::chrono::milliseconds pause{0};
};

// One request as the sensor framed it.
struct LoggedRequest {
    std::chrono::steady_clock::time_point time;
    Frame bytes;
    std::uint16_t word(std::size_t i) const { return frameWord(bytes.data(), i); }
    std::uint16_t command() const { return word(1); }
};

struct Options {
    std::string identText = "KESTRA SIM V1.0 SN 000001";
    std::string eepromFile; // empty: factory defaults, nothing kept
    int baudIndex = 4;
    double triggerRateHz = 0.0; // 0: a triggered frame per OutputState edge
    bool latencyBaud = false;   // replies take their wire time at the current baud rate
    std::uint64_t seed = 1;
    bool ipv6 = false; // startTcp listens on ::1 instead of 127.0.0.1
    // Model time in microseconds; empty = steady clock since start.
    std::function<std::int64_t()> clock;
    // A partly received request is dropped after this long without a byte.
    std::chrono::milliseconds idleReset{100};

    // Triggered stream (with triggerRateHz): it ends by itself after this many frames; 0: only
    // a request ends it.
    std::size_t triggerBurst = 0;
    // Damaged stream frames: every Nth frame (counting from 1; 0: none) cut to
    // streamShortBytes, or sent with header 0x00AB. A frame both would hit is cut short.
    int streamShortEvery = 0;
    std::size_t streamShortBytes = 20;
    int streamWrongHeaderEvery = 0;
    // Stream frames leave in separate writes of these sizes in turn (e.g. {20, 16}); empty:
    // whole frames.
    std::vector<std::size_t> streamPieces;
    // Writes of random size 1..N instead (seeded by `seed`); 0: off.
    std::size_t streamRandomPieces = 0;
};

// A hand-wound clock for Options::clock.
class ManualClock {
public:
    void advance(std::chrono::microseconds d) { micros_ += d.count(); }
    std::int64_t now() const { return micros_.load(); }
    std::function<std::int64_t()> function()
    {
        return [this] { return now(); };
    }

private:
    std::atomic<std::int64_t> micros_{0};
};

class SensorSim {
public:
    explicit SensorSim(Options options = {});
    ~SensorSim();
    SensorSim(const SensorSim &) = delete;
    SensorSim &operator=(const SensorSim &) = delete;

    // Listens on 127.0.0.1 (::1 with Options::ipv6); returns the port (a free one for 0).
    // Throws std::system_error.
    std::uint16_t startTcp(std::uint16_t port = 0);
    // Creates a pty pair and serves its master; returns the device path of the program's end
    // and, with `link`, makes a symlink of that name to it. Throws std::system_error.
    std::string startPty(const std::string &link = {});
    void stop();
    bool running() const;
    bool clientConnected() const;

    // The identification text of the next identify requests (a sensor swapped in).
    void setIdentText(const std::string &text);

    Words ram() const;
    void setRam(const Words &w);
    void setRamWord(std::size_t i, std::uint16_t v);
    Words eeprom() const;
    void setEeprom(const Words &w); // also written to the EEPROM file, if any

    // The measurement words a data reply would carry now.
    Words dataWords();
    // Fixed-frame mode: data replies and triggered frames carry exactly these words.
    void setFixedData(const Words &w);
    void clearFixedData();
    void setScene(const Scene &scene);
    // Advances the model to the clock now (the server does so before every frame).
    void syncModel();

    void addFault(const Fault &f);
    void clearFaults();
    // Bytes to the program as they are, now.
    void sendRaw(const Bytes &bytes);

    std::vector<LoggedRequest> requests() const;
    std::size_t requestCount() const;
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    void clearRequests();
    std::size_t discardedBytes() const; // bytes dropped while resynchronising
    Bytes discardedData() const;        // those bytes, in the order they arrived

    int baudIndex() const;
    bool triggerActive() const;
    // Frames of triggered streams queued for sending so far: all, and those left undamaged.
    std::size_t streamFramesSent() const;
    std::size_t streamGoodFramesSent() const;
    // When each undamaged stream frame was handed to the transport, in order: what a stamp's
    // delay is measured from.
    std::vector<std::chrono::steady_clock::time_point> streamGoodFrameTimes() const;
    // True once every queued byte has been handed to the transport.
    bool outputDrained() const;

private:
    struct Chunk {
        std::chrono::steady_clock::time_point due;
        Bytes bytes;
        bool closeAfter = false;
        bool vanishAfter = false;
    };

    void startThread();
    void run();
    void wake();
    void onBytes(const std::uint8_t *data, std::size_t n);
    void discard(std::size_t n);
    void handleRequest(const Frame &req);
    std::optional<Bytes> execute(const Frame &req);
    void queueReply(Bytes reply, const std::vector<Fault> &faults,
                    std::chrono::steady_clock::duration wire);
    void sendDataFrame();
    void queueStreamBytes(Bytes bytes);
    void pumpTrigger();
    void flushDue();
    void writeOut();
    void closeClient();
    void vanish();
    void saveEepromFile() const;
    std::int64_t modelNow() const;
    Words dataWordsLocked();

    Options options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    std::thread thread_;
    bool stopping_ = false;

    int listenFd_ = -1;
    int clientFd_ = -1; // TCP client, or the pty master
    int ptySlaveFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    bool isPty_ = false;
    std::string ptyLink_;
    std::chrono::steady_clock::time_point startTime_;

    Words ram_{};
    Words eeprom_{};
    SensorModel model_;
    std::optional<Words> fixed_;
    std::vector<Fault> faults_;
    std::vector<LoggedRequest> log_;
    std::size_t discarded_ = 0;
    Bytes discardedData_;
    int baudIndex_ = 4;

    Bytes inBuf_;
    std::chrono::steady_clock::time_point lastByte_;
    std::deque<Chunk> pending_;
    Bytes outBuf_;
    std::deque<std::size_t> outPieces_; // sizes of the writes outBuf_ is to leave in
    std::size_t streamSent_ = 0;
    std::size_t streamGood_ = 0;
    std::vector<std::chrono::steady_clock::time_point> goodFrameTimes_;
    std::size_t pieceTurn_ = 0;
    std::uint64_t pieceRandom_ = 0;
    bool trigger_ = false;
    std::uint16_t lastOutput_ = 0;
    std::chrono::steady_clock::time_point nextTrigger_;
};

} // namespace kestra::sim
