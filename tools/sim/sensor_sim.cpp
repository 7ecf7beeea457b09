/*
 * Simulates the sensor end of a serial link on a background thread. run() polls a wake pipe, an
 * optional TCP listener and the client or pty master, then passes incoming bytes to onBytes.
 * onBytes cuts them into 36-byte frames for handleRequest, which logs each one, applies matching
 * faults, executes it against RAM, EEPROM or the SensorModel and queues the reply as timed chunks
 * in pending_. flushDue moves due chunks into outBuf_ and writeOut sends them, optionally in set
 * piece sizes. All state is shared under mutex_, which run() releases only while polling; setters
 * call wake() when the loop must react early.
 */
#include "tools/sim/sensor_sim.h"

#include "tools/sim/sim_io.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kestra::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t OutBufMax = 1 << 20; // a program that stops reading loses stream frames
// Fill byte appended by the Extra fault, f.bytes copies of it after the reply.
constexpr std::uint8_t ExtraByte = 0xEE;

void closeFd(int &fd)
{
    io::close(fd);
}

// Time a frame takes on the wire at ten bits per byte. For example, 36 bytes at 9600 baud give
// 36*10*1e6/9600 = 37500 µs, and at 115200 baud 3125 µs.
Clock::duration wireTime(std::size_t bytes, int baudIndex)
{
    // The index is clamped to 0..4, so any value picks one of the five entries of BaudRates.
    const int baud = BaudRates[static_cast<std::size_t>(std::clamp(baudIndex, 0, 4))];
    return std::chrono::microseconds(static_cast<std::int64_t>(bytes) * 10 * 1'000'000 / baud);
}

} // namespace

// The frame starts zeroed, so payload words not given and any bytes after them stay 0. Words go in
// high byte first from byte 4: payload[0] = 0x1234 puts 0x12 at f[4] and 0x34 at f[5].
Frame makeFrame(std::uint16_t header, std::uint16_t command, const Words &payload)
{
    Frame f{};
    f[0] = static_cast<std::uint8_t>(header >> 8);
    f[1] = static_cast<std::uint8_t>(header);
    f[2] = static_cast<std::uint8_t>(command >> 8);
    f[3] = static_cast<std::uint8_t>(command);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        f[4 + 2 * i] = static_cast<std::uint8_t>(payload[i] >> 8);
        f[5 + 2 * i] = static_cast<std::uint8_t>(payload[i]);
    }
    return f;
}

// Reads big-endian word number `word`, so bytes 00 55 at offset 0 give 0x0055. The caller must
// supply at least 2*word+2 bytes.
std::uint16_t frameWord(const std::uint8_t *bytes, std::size_t word)
{
    return static_cast<std::uint16_t>(bytes[2 * word] << 8 | bytes[2 * word + 1]);
}

SensorSim::SensorSim(Options options)
    : options_(std::move(options)), startTime_(Clock::now()), model_(options_.seed)
{
    // Factory defaults stay in place unless the whole 32-byte file is read. A missing or shorter
    // file leaves them untouched.
    eeprom_ = factoryDefaults();
    pieceRandom_ = options_.seed;
    if (!options_.eepromFile.empty()) {
        std::ifstream in(options_.eepromFile, std::ios::binary);
        std::array<std::uint8_t, 32> raw{};
        if (in.read(reinterpret_cast<char *>(raw.data()), raw.size()))
            for (std::size_t i = 0; i < eeprom_.size(); ++i)
                eeprom_[i] = frameWord(raw.data(), i);
    }
    // RAM starts as a copy of EEPROM, as after a load, and the model is reset from that RAM.
    ram_ = eeprom_;
    baudIndex_ = options_.baudIndex;
    model_.reset(ram_);
}

SensorSim::~SensorSim()
{
    stop();
}

std::uint16_t SensorSim::startTcp(std::uint16_t port)
{
    // Stops any running server first, so starting again replaces the old transport.
    stop();
    const int fd = io::listenLoopback(options_.ipv6, port);
    {
        std::lock_guard lock(mutex_);
        listenFd_ = fd;
        isPty_ = false;
    }
    startThread();
    return port;
}

std::string SensorSim::startPty(const std::string &link)
{
    stop();
    int master = -1;
    int slave = -1;
    std::string name;
    // If linking fails, both pty ends are closed and the error is rethrown before any state or
    // thread is set up.
    io::openPty(master, slave, name);
    if (!link.empty()) {
        try {
            io::makeLink(name, link);
        } catch (...) {
            io::close(master);
            io::close(slave);
            throw;
        }
    }
    {
        std::lock_guard lock(mutex_);
        clientFd_ = master;
        ptySlaveFd_ = slave;
        isPty_ = true;
        ptyLink_ = link;
    }
    startThread();
    return name;
}

void SensorSim::startThread()
{
    // The wake pipe is opened per start, and stop() closes it again.
    io::openWake(wakeFds_);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void SensorSim::stop()
{
    // Nothing to do unless a thread was started, which makes repeated calls and the destructor's
    // call harmless.
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The wake interrupts run() if it is blocked in poll, so it sees stopping_. Descriptors are
    // closed only after join because run() uses them while unlocked.
    wake();
    thread_.join();
    std::lock_guard lock(mutex_);
    closeClient();
    // closeClient leaves a pty master open, so the client descriptor is closed explicitly here.
    closeFd(clientFd_);
    closeFd(listenFd_);
    closeFd(ptySlaveFd_);
    closeFd(wakeFds_[0]);
    closeFd(wakeFds_[1]);
    if (!ptyLink_.empty())
        io::removeLink(ptyLink_);
    ptyLink_.clear();
}

bool SensorSim::running() const
{
    std::lock_guard lock(mutex_);
    // After vanish() both descriptors are -1, so this reports false even though the thread still
    // runs until stop().
    return thread_.joinable() && (listenFd_ >= 0 || clientFd_ >= 0);
}

bool SensorSim::clientConnected() const
{
    std::lock_guard lock(mutex_);
    return clientFd_ >= 0;
}

void SensorSim::wake()
{
    io::wake(wakeFds_);
}

std::int64_t SensorSim::modelNow() const
{
    // A supplied clock, such as ManualClock, replaces real time, so a test sets model time itself.
    // Otherwise time is counted in microseconds since construction.
    if (options_.clock)
        return options_.clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - startTime_).count();
}

void SensorSim::syncModel()
{
    std::lock_guard lock(mutex_);
    dataWordsLocked();
}

Words SensorSim::dataWordsLocked()
{
    const std::int64_t target = modelNow();
    // Edge-triggered streaming steps the model one scan at a time, which fixed data skips because
    // it has no model edges.
    if (trigger_ && options_.triggerRateHz <= 0.0 && !fixed_) {
        // Scan by scan, so that no edge between two wake-ups is lost.
        model_.advanceTo(target - 60'000'000, ram_);
        while (model_.now() + SensorModel::ScanMicros <= target) {
            model_.advanceTo(model_.now() + SensorModel::ScanMicros, ram_);
            if (model_.outputState() != lastOutput_) {
                lastOutput_ = model_.outputState();
                sendDataFrame();
            }
        }
    } else {
        model_.advanceTo(target, ram_);
    }
    return fixed_ ? *fixed_ : model_.dataWords();
}

void SensorSim::sendDataFrame()
{
    // Fixed data, when set, replaces the model's words in stream frames, just as in data replies.
    const Words w = fixed_ ? *fixed_ : model_.dataWords();
    const Frame f = makeFrame(ReplyHeader, CmdReadData, w);
    Bytes bytes(f.begin(), f.end());
    // n counts stream frames from 1 across all streams, so streamShortEvery = 3 cuts frames 3, 6,
    // 9 and so on. Short is checked first and wins when both counts hit the same frame.
    const std::size_t n = ++streamSent_;
    auto every = [n](int k) { return k > 0 && n % static_cast<std::size_t>(k) == 0; };
    if (every(options_.streamShortEvery)) {
        bytes.resize(std::min(bytes.size(), options_.streamShortBytes));
    } else if (every(options_.streamWrongHeaderEvery)) {
        // Turns the header into 0x00AB. Only frames left undamaged count as good and get a
        // timestamp.
        bytes[1] = 0xAB;
    } else {
        ++streamGood_;
        goodFrameTimes_.push_back(Clock::now());
    }
    queueStreamBytes(std::move(bytes));
}

void SensorSim::queueStreamBytes(Bytes bytes)
{
    auto due = Clock::now();
    // Chunks never become due earlier than the last queued one, so bytes leave in queue order even
    // when replies carry delays.
    if (!pending_.empty())
        due = std::max(due, pending_.back().due);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t piece = bytes.size() - at;
        if (options_.streamRandomPieces > 0) {
            pieceRandom_ = pieceRandom_ * 6364136223846793005ULL + 1442695040888963407ULL;
            // A linear congruential step seeded from Options::seed, so runs repeat exactly. With
            // streamRandomPieces = 8, each piece is 1..8 bytes.
            piece = 1 + (pieceRandom_ >> 33) % options_.streamRandomPieces;
        } else if (!options_.streamPieces.empty()) {
            // pieceTurn_ is kept across frames. With {20, 16}, a 36-byte frame goes as 20 then 16,
            // but after a 20-byte short frame the next full frame starts with the 16.
            piece = options_.streamPieces[pieceTurn_++ % options_.streamPieces.size()];
        }
        // The last piece is cut to what remains, so every byte of the frame is queued exactly
        // once.
        piece = std::clamp<std::size_t>(piece, 1, bytes.size() - at);
        // All pieces share one due time; keeping them as separate chunks lets flushDue record
        // their sizes for writeOut.
        pending_.push_back({due, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + piece))});
        at += piece;
    }
}

Words SensorSim::ram() const
{
    std::lock_guard lock(mutex_);
    return ram_;
}

void SensorSim::setIdentText(const std::string &text)
{
    std::lock_guard lock(mutex_);
    options_.identText = text;
}

void SensorSim::setRam(const Words &w)
{
    std::lock_guard lock(mutex_);
    ram_ = w;
}

void SensorSim::setRamWord(std::size_t i, std::uint16_t v)
{
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an index past the RAM words.
    ram_.at(i) = v;
}

Words SensorSim::eeprom() const
{
    std::lock_guard lock(mutex_);
    return eeprom_;
}

void SensorSim::setEeprom(const Words &w)
{
    std::lock_guard lock(mutex_);
    eeprom_ = w;
    // Called with mutex_ held, so the file write happens inside the lock.
    saveEepromFile();
}

void SensorSim::saveEepromFile() const
{
    if (options_.eepromFile.empty())
        return;
    // Serialised through makeFrame, then written without its 4 header bytes, which gives the same
    // 32-byte big-endian layout the constructor reads back.
    const Frame f = makeFrame(0, 0, eeprom_);
    std::ofstream out(options_.eepromFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(f.data() + 4), 32);
}

Words SensorSim::dataWords()
{
    std::lock_guard lock(mutex_);
    return dataWordsLocked();
}

void SensorSim::setFixedData(const Words &w)
{
    {
        std::lock_guard lock(mutex_);
        // The edge is judged against the previous output before fixed_ is replaced. A frame goes
        // out only for an edge-triggered stream whose OutputState actually changes.
        const bool edge =
            trigger_ && options_.triggerRateHz <= 0.0 && w[OutputState] != lastOutput_;
        fixed_ = w;
        lastOutput_ = w[OutputState];
        if (edge)
            sendDataFrame();
    }
    // Woken after the lock is released, so run() flushes the queued frame without waiting for its
    // poll timeout.
    wake();
}

void SensorSim::clearFixedData()
{
    std::lock_guard lock(mutex_);
    fixed_.reset();
    // Resynchronises to the model's state, so returning to model data does not count a change of
    // state as an edge.
    lastOutput_ = model_.outputState();
}

void SensorSim::setScene(const Scene &scene)
{
    std::lock_guard lock(mutex_);
    model_.setScene(scene);
}

void SensorSim::addFault(const Fault &f)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(f);
}

void SensorSim::clearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void SensorSim::sendRaw(const Bytes &bytes)
{
    {
        std::lock_guard lock(mutex_);
        Chunk c{Clock::now(), bytes};
        // Raw bytes are not sent ahead of replies already queued.
        if (!pending_.empty())
            c.due = std::max(c.due, pending_.back().due);
        pending_.push_back(std::move(c));
    }
    wake();
}

std::vector<LoggedRequest> SensorSim::requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t SensorSim::requestCount() const
{
    std::lock_guard lock(mutex_);
    return log_.size();
}

bool SensorSim::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Woken by handleRequest after each logged frame. Returns false if fewer than n requests have
    // arrived when the timeout ends.
    return logged_.wait_for(lock, timeout, [&] { return log_.size() >= n; });
}

void SensorSim::clearRequests()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::size_t SensorSim::discardedBytes() const
{
    std::lock_guard lock(mutex_);
    return discarded_;
}

Bytes SensorSim::discardedData() const
{
    std::lock_guard lock(mutex_);
    return discardedData_;
}

int SensorSim::baudIndex() const
{
    std::lock_guard lock(mutex_);
    return baudIndex_;
}

std::size_t SensorSim::streamFramesSent() const
{
    std::lock_guard lock(mutex_);
    return streamSent_;
}

std::vector<std::chrono::steady_clock::time_point> SensorSim::streamGoodFrameTimes() const
{
    std::lock_guard lock(mutex_);
    return goodFrameTimes_;
}

std::size_t SensorSim::streamGoodFramesSent() const
{
    std::lock_guard lock(mutex_);
    return streamGood_;
}

bool SensorSim::outputDrained() const
{
    std::lock_guard lock(mutex_);
    // Counts both stages, so bytes in chunks that are not yet due also keep this false.
    return pending_.empty() && outBuf_.empty();
}

bool SensorSim::triggerActive() const
{
    std::lock_guard lock(mutex_);
    return trigger_;
}

void SensorSim::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        // The poll waits at most 100 ms and is shortened to the next due chunk or trigger time.
        // ceil rounds up, so the loop never wakes before the time it waits for.
        auto timeout = std::chrono::milliseconds(100);
        auto until = [&](Clock::time_point t) {
            const auto d = std::chrono::ceil<std::chrono::milliseconds>(t - now);
            timeout = std::clamp(d, std::chrono::milliseconds(0), timeout);
        };
        if (!pending_.empty())
            until(pending_.front().due);
        if (trigger_)
            until(options_.triggerRateHz > 0.0 ? nextTrigger_ : now + std::chrono::milliseconds(1));

        // The descriptor is captured before unlocking, so data is read only if the client that was
        // polled is still the current one and not one accepted in between.
        const int polled = clientFd_;
        const bool wantWrite = !outBuf_.empty();
        lock.unlock();
        const io::Ready ready =
            io::poll(wakeFds_, listenFd_, polled, wantWrite, static_cast<int>(timeout.count()));
        lock.lock();
        if (stopping_)
            break;

        if (ready.wake)
            io::drainWake(wakeFds_);
        if (listenFd_ >= 0 && ready.listen) {
            const int fd = io::accept(listenFd_);
            if (fd >= 0) {
                // One program at a time, like a serial line behind a converter: the newest wins.
                closeClient();
                clientFd_ = fd;
            }
        }
        if (clientFd_ >= 0 && polled == clientFd_ && ready.client) {
            std::uint8_t buf[4096];
            const long n = io::read(clientFd_, isPty_, buf, sizeof buf);
            if (n > 0)
                onBytes(buf, static_cast<std::size_t>(n));
            else if (!isPty_ && n != -1)
                closeClient();
        }
        // Runs every round, whether woken by a timeout, data or a wake.
        pumpTrigger();
        flushDue();
        writeOut();
    }
}

// Drops the first n buffered bytes, keeping them for the log: a malformed request is still
// something the program sent.
void SensorSim::discard(std::size_t n)
{
    // n must not exceed inBuf_.size().
    discarded_ += n;
    discardedData_.insert(discardedData_.end(), inBuf_.begin(),
                          inBuf_.begin() + static_cast<std::ptrdiff_t>(n));
    inBuf_.erase(inBuf_.begin(), inBuf_.begin() + static_cast<std::ptrdiff_t>(n));
}

void SensorSim::onBytes(const std::uint8_t *data, std::size_t n)
{
    const auto now = Clock::now();
    // A request is sent in one go; a fragment left over from long ago is noise.
    if (!inBuf_.empty() && now - lastByte_ > options_.idleReset) {
        discard(inBuf_.size());
    }
    lastByte_ = now;
    inBuf_.insert(inBuf_.end(), data, data + n);
    for (;;) {
        // Resynchronise on the request header: whatever precedes 00 55 is dropped.
        std::size_t drop = 0;
        // A 00 as the last buffered byte is kept, because it may be the start of a header whose 55
        // has not arrived yet. For example, 12 00 drops only 12, and 00 00 55 drops the first 00.
        while (drop < inBuf_.size() &&
               !(inBuf_[drop] == 0x00 && (drop + 1 == inBuf_.size() || inBuf_[drop + 1] == 0x55)))
            ++drop;
        discard(drop);
        if (inBuf_.size() < FrameBytes)
            return;
        Frame req;
        std::copy_n(inBuf_.begin(), FrameBytes, req.begin());
        inBuf_.erase(inBuf_.begin(), inBuf_.begin() + FrameBytes);
        handleRequest(req);
        // The request may have closed the client, which also clears inBuf_. Parsing stops there.
        if (clientFd_ < 0)
            return;
    }
}

void SensorSim::handleRequest(const Frame &req)
{
    log_.push_back({Clock::now(), req});
    logged_.notify_all();

    const std::uint16_t cmd = frameWord(req.data(), 1);
    std::vector<Fault> hits;
    for (auto &f : faults_) {
        // Spent faults, those with count 0, are passed over and erased just below. A fault with
        // count -1 is never decremented, so it stays until clearFaults.
        if (f.count == 0 || (f.command && *f.command != cmd))
            continue;
        // skip is spent only on requests that match, so after(2) lets two matching requests
        // through and hits the third.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // The copy is taken before the count is decremented, so the effects use the fault as it
        // stood.
        hits.push_back(f);
        if (f.count > 0)
            --f.count;
    }
    std::erase_if(faults_, [](const Fault &f) { return f.count == 0; });
    auto hit = [&](Fault::Kind k) {
        return std::any_of(hits.begin(), hits.end(), [k](const Fault &f) { return f.kind == k; });
    };
    // Silent returns before trigger_ is cleared, so an ignored request leaves a running stream
    // going.
    if (hit(Fault::Kind::Silent))
        return;
    // closeClient leaves a pty master open, so on a pty CloseConnection acts as Vanish.
    if (hit(Fault::Kind::Vanish) || (isPty_ && hit(Fault::Kind::CloseConnection))) {
        vanish();
        return;
    }
    if (hit(Fault::Kind::CloseConnection)) {
        closeClient();
        return;
    }

    // Any request ends a trigger stream; the sensor then answers it as usual.
    trigger_ = false;
    // A baud change takes effect after its echo, which still goes out at the old rate.
    const auto wire = options_.latencyBaud ? wireTime(FrameBytes, baudIndex_) : Clock::duration{};
    // Commands that return no reply, such as start trigger and unknown commands, queue nothing.
    if (auto reply = execute(req))
        queueReply(std::move(*reply), hits, wire);
}

std::optional<Bytes> SensorSim::execute(const Frame &req)
{
    Words payload{};
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = frameWord(req.data(), i + 2);
    // Most commands reply with the request echoed back under the reply header.
    Frame echo = req;
    echo[0] = static_cast<std::uint8_t>(ReplyHeader >> 8);
    echo[1] = static_cast<std::uint8_t>(ReplyHeader);

    Frame reply{};
    switch (frameWord(req.data(), 1)) {
    case CmdWriteParams:
        ram_ = payload;
        reply = echo;
        break;
    case CmdReadParams:
        reply = makeFrame(ReplyHeader, CmdReadParams, ram_);
        break;
    case CmdReadData:
        reply = makeFrame(ReplyHeader, CmdReadData, dataWordsLocked());
        break;
    case CmdSaveEeprom:
        eeprom_ = ram_;
        saveEepromFile();
        reply = echo;
        break;
    case CmdLoadEeprom:
        ram_ = eeprom_;
        reply = echo;
        break;
    case CmdIdentify:
        // The identify reply is the text itself, cut or zero-padded to 36 bytes and without a
        // header word.
        std::copy_n(options_.identText.begin(), std::min(options_.identText.size(), FrameBytes),
                    reply.begin());
        break;
    case CmdStartTrigger:
        // The model is brought up to date first, so lastOutput_ is the current state and the first
        // edge is measured from now.
        dataWordsLocked();
        trigger_ = true;
        lastOutput_ = fixed_ ? (*fixed_)[OutputState] : model_.outputState();
        if (options_.triggerRateHz > 0.0)
            nextTrigger_ = Clock::now();
        return std::nullopt;
    case CmdSetBaud:
        // An out-of-range index leaves the rate unchanged, but the request is still echoed.
        if (payload[0] < BaudRates.size())
            baudIndex_ = payload[0];
        reply = echo;
        break;
    default:
        return std::nullopt;
    }
    return Bytes(reply.begin(), reply.end());
}

void SensorSim::queueReply(Bytes reply, const std::vector<Fault> &faults, Clock::duration wire)
{
    // Fault effects are applied in the order the faults were added and combine: two Delays add up,
    // and Garbage fills only the bytes the reply has at that point.
    auto due = Clock::now() + wire;
    std::optional<std::pair<std::size_t, std::chrono::milliseconds>> split;
    for (const auto &f : faults) {
        switch (f.kind) {
        case Fault::Kind::Delay:
            due += f.pause;
            break;
        case Fault::Kind::WrongHeader:
            reply[1] = 0xAB;
            break;
        case Fault::Kind::WrongCommand:
            reply[3] = static_cast<std::uint8_t>(~reply[3]);
            break;
        case Fault::Kind::Short:
            reply.resize(std::min(reply.size(), f.bytes));
            break;
        case Fault::Kind::Extra:
            reply.insert(reply.end(), f.bytes, ExtraByte);
            break;
        case Fault::Kind::Split:
            split = {f.bytes, f.pause};
            break;
        case Fault::Kind::Garbage:
            std::fill(reply.begin(), reply.end(), static_cast<std::uint8_t>(f.bytes));
            break;
        default:
            break;
        }
    }
    // As in queueStreamBytes, a reply never becomes due before bytes already queued.
    if (!pending_.empty())
        due = std::max(due, pending_.back().due);
    // A split point at or past the reply's end sends the reply whole. For split(10, 50ms) on 36
    // bytes, 10 bytes go at due and 26 bytes 50 ms later.
    if (split && split->first < reply.size()) {
        Bytes rest(reply.begin() + static_cast<std::ptrdiff_t>(split->first), reply.end());
        reply.resize(split->first);
        pending_.push_back({due, std::move(reply)});
        pending_.push_back({due + split->second, std::move(rest)});
    } else {
        pending_.push_back({due, std::move(reply)});
    }
}

void SensorSim::pumpTrigger()
{
    // A stream needs a connected client. Without one, no frames are produced and the model is not
    // advanced here.
    if (!trigger_ || clientFd_ < 0)
        return;
    if (options_.triggerRateHz <= 0.0) {
        dataWordsLocked(); // emits a frame per edge on the way
        return;
    }
    // The period is 1/rate, for example 10 ms at 100 Hz.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / options_.triggerRateHz));
    const auto now = Clock::now();
    if (now - nextTrigger_ > std::chrono::seconds(1))
        nextTrigger_ = now; // fell far behind (machine busy): do not burst a second's worth
    while (trigger_ && nextTrigger_ <= now) {
        dataWordsLocked();
        sendDataFrame();
        nextTrigger_ += period;
        // streamSent_ is not reset when a stream starts, so the burst limit compares the total of
        // all stream frames sent so far.
        if (options_.triggerBurst > 0 && streamSent_ >= options_.triggerBurst)
            trigger_ = false;
    }
}

void SensorSim::flushDue()
{
    const auto now = Clock::now();
    while (!pending_.empty() && pending_.front().due <= now) {
        Chunk c = std::move(pending_.front());
        pending_.pop_front();
        // Chunks that come due with no client connected are dropped, not kept for the next
        // connection.
        if (clientFd_ < 0)
            continue;
        // A chunk that would take the buffer over OutBufMax is dropped whole, and its size is not
        // recorded.
        if (outBuf_.size() + c.bytes.size() <= OutBufMax) {
            outBuf_.insert(outBuf_.end(), c.bytes.begin(), c.bytes.end());
            outPieces_.push_back(c.bytes.size());
        }
    }
}

void SensorSim::writeOut()
{
    const bool inPieces = !options_.streamPieces.empty() || options_.streamRandomPieces > 0;
    while (clientFd_ >= 0 && !outBuf_.empty()) {
        // With piece sizes configured, each write is limited to the front recorded piece, so the
        // program receives separate writes. Otherwise the whole buffer is offered at once.
        const std::size_t size = inPieces && !outPieces_.empty()
                                     ? std::min(outPieces_.front(), outBuf_.size())
                                     : outBuf_.size();
        const long n = io::write(clientFd_, isPty_, outBuf_.data(), size);
        if (n <= 0) {
            // -1 leaves the buffer for a later round. Any other non-positive result drops a TCP
            // client.
            if (n == -1)
                return;
            if (!isPty_)
                closeClient();
            return;
        }
        outBuf_.erase(outBuf_.begin(), outBuf_.begin() + n);
        // Written bytes are deducted from the piece sizes in order: pieces {20, 16} and 12 bytes
        // written leave {8, 16}.
        for (auto left = static_cast<std::size_t>(n); left > 0 && !outPieces_.empty();) {
            const std::size_t take = std::min(left, outPieces_.front());
            left -= take;
            if ((outPieces_.front() -= take) == 0)
                outPieces_.pop_front();
        }
    }
}

void SensorSim::closeClient()
{
    // A pty master stays open, and only its buffers and queue are reset. Any stream in progress
    // ends.
    if (!isPty_)
        closeFd(clientFd_);
    inBuf_.clear();
    outBuf_.clear();
    outPieces_.clear();
    pending_.clear();
    trigger_ = false;
}

void SensorSim::vanish()
{
    // Link and listener go first, so that whoever sees the hang-up finds them gone too.
    if (!ptyLink_.empty())
        io::removeLink(ptyLink_);
    ptyLink_.clear();
    // With the listener closed no new client can connect, and run() keeps polling only its wake
    // pipe until stop().
    closeFd(listenFd_);
    closeFd(ptySlaveFd_);
    closeClient();
    // Closes the pty master, which closeClient left open.
    closeFd(clientFd_);
}

} // namespace kestra::sim
