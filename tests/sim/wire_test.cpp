/*
 * Drives an in-process SensorSim over TCP and a pseudo-terminal and checks the byte protocol:
 * 36-byte frames of big-endian words holding a header, a command and 16 payload words. TcpSim
 * starts a simulator on a system-chosen port and connects one WireClient. Tests restart it through
 * start when they need non-default Options such as an injected clock, a trigger rate or wire-time
 * latency. Faults added with addFault alter replies. The simulator's request log, discarded bytes,
 * RAM, EEPROM and trigger state are read back directly to confirm what crossed the wire.
 */
#include "tests/sim/sim_client.h"
#include "tools/sim/sensor_sim.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestra::sim;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const Words SomeParams{700, 1, 1000, 3000, 8, 1, 25, 2, 2, 60000, 0x8000, 1234, 250, 40, 1, 0xFFFF};
const Words FixedData{3000, 1, 2100, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1177};

// Replies to write, save and load echo the request except for the header. The expected reply is
// therefore the request with its first two bytes replaced, high byte first.
Bytes withHeader(Frame f, std::uint16_t header)
{
    f[0] = static_cast<std::uint8_t>(header >> 8);
    f[1] = static_cast<std::uint8_t>(header);
    return bytesOf(f);
}

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "kestra-sim-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the directory; the destructor removes
        // it with everything in it.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

class TcpSim : public testing::Test {
protected:
    // A test can call this again. The new simulator replaces the old one, and reset closes the
    // previous connection before storing the new descriptor. Port 0 lets the system choose, and
    // startTcp returns the port to connect to.
    void start(Options o = {})
    {
        sim = std::make_unique<SensorSim>(o);
        port = sim->startTcp(0);
        client.reset(WireClient::connectTcp(port));
        ASSERT_GE(client.fd(), 0);
    }
    void SetUp() override { start(); }

    std::unique_ptr<SensorSim> sim;
    std::uint16_t port = 0;
    WireClient client;
};

TEST_F(TcpSim, ParamsAreWrittenEchoedAndReadBack)
{
    const Frame write = request(CmdWriteParams, SomeParams);
    EXPECT_EQ(client.exchange(write), withHeader(write, ReplyHeader));
    EXPECT_EQ(client.exchange(request(CmdReadParams)),
              bytesOf(makeFrame(ReplyHeader, CmdReadParams, SomeParams)));
    EXPECT_EQ(sim->ram(), SomeParams);
}

TEST_F(TcpSim, PowersUpWithFactoryDefaults)
{
    EXPECT_EQ(client.exchange(request(CmdReadParams)),
              bytesOf(makeFrame(ReplyHeader, CmdReadParams, factoryDefaults())));
    const Words d = factoryDefaults();
    EXPECT_EQ(d[Power], 500);
    EXPECT_EQ(d[TeachValue], 2000);
    EXPECT_EQ(d[Tolerance], 300);
    EXPECT_EQ(d[Hysteresis], 50);
}

TEST_F(TcpSim, DataReplyCarriesTheFixedFrame)
{
    sim->setFixedData(FixedData);
    EXPECT_EQ(client.exchange(request(CmdReadData, SomeParams)),
              bytesOf(makeFrame(ReplyHeader, CmdReadData, FixedData)));
}

TEST_F(TcpSim, DataReplyFromTheModelFollowsTheScene)
{
    Scene sc;
    sc.signal = 1000.0; // below the factory threshold of 1700
    sim->setScene(sc);
    // syncModel and the short sleep let the model run on the new scene before the request. Raw
    // then already reads 1000 and the output is low, Ref stays at the factory teach value, and
    // Temp stays within its swing around the base.
    sim->syncModel();
    std::this_thread::sleep_for(5ms);
    const Bytes reply = client.exchange(request(CmdReadData));
    ASSERT_EQ(reply.size(), FrameBytes);
    EXPECT_EQ(frameWord(reply.data(), 0), ReplyHeader);
    EXPECT_EQ(frameWord(reply.data(), 1), CmdReadData);
    EXPECT_EQ(frameWord(reply.data(), 2 + Raw), 1000);
    EXPECT_EQ(frameWord(reply.data(), 2 + OutputState), 0);
    EXPECT_EQ(frameWord(reply.data(), 2 + Ref), 2000);
    EXPECT_NEAR(frameWord(reply.data(), 2 + Temp), Scene{}.tempBase, Scene{}.tempSwing + 1);
}

TEST_F(TcpSim, EepromSaveAndLoadMoveRamAndEcho)
{
    const Frame write = request(CmdWriteParams, SomeParams);
    client.exchange(write);
    const Frame save = request(CmdSaveEeprom, SomeParams);
    EXPECT_EQ(client.exchange(save), withHeader(save, ReplyHeader));
    EXPECT_EQ(sim->eeprom(), SomeParams);

    client.exchange(request(CmdWriteParams, factoryDefaults()));
    const Frame load = request(CmdLoadEeprom);
    EXPECT_EQ(client.exchange(load), withHeader(load, ReplyHeader));
    EXPECT_EQ(sim->ram(), SomeParams);
}

TEST_F(TcpSim, IdentifyAnswersZeroPaddedText)
{
    const Bytes reply = client.exchange(request(CmdIdentify));
    const std::string text = Options{}.identText;
    ASSERT_EQ(reply.size(), FrameBytes);
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + text.size()), text);
    EXPECT_TRUE(
        std::all_of(reply.begin() + text.size(), reply.end(), [](auto b) { return b == 0; }));
}

TEST_F(TcpSim, SetBaudEchoesThreeWordsAndRecordsTheIndex)
{
    // A ReadParams frame with its command byte overwritten keeps SomeParams in bytes 6..35. Bytes
    // 4..5 carry the first payload word, the baud index 2, and the reply's third word echoes it.
    Frame req = request(CmdReadParams, SomeParams); // the program leaves bytes 6..35 as they were
    req[3] = static_cast<std::uint8_t>(CmdSetBaud);
    req[4] = 0;
    req[5] = 2;
    const Bytes reply = client.exchange(req);
    ASSERT_EQ(reply.size(), FrameBytes);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0x00, 0xAA, 0x00, 0xBE, 0x00, 0x02}));
    EXPECT_EQ(sim->baudIndex(), 2);
}

TEST_F(TcpSim, UnknownCommandAndWrongHeaderGetNoReply)
{
    // Command 4 has a valid header and is ignored, while the frame with a changed header byte is
    // skipped as unframed input. Only the latter ends up in discardedData, and the next request
    // still gets a full reply.
    client.send(request(4));
    Frame wrong = request(CmdIdentify);
    wrong[1] = 0x56;
    client.send(wrong);
    EXPECT_TRUE(client.read(1, 200ms).empty());
    EXPECT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes) << "still in step";
    EXPECT_EQ(sim->discardedData(), bytesOf(wrong)) << "what the program sent stays visible";
}

TEST_F(TcpSim, GarbageBeforeARequestIsSkipped)
{
    client.send(Bytes{0x12, 0x00, 0x34, 0xFF, 0x55});
    EXPECT_EQ(client.exchange(request(CmdReadParams)),
              bytesOf(makeFrame(ReplyHeader, CmdReadParams, factoryDefaults())));
    // All five bytes count as discarded before the simulator finds a request header.
    EXPECT_EQ(sim->discardedBytes(), 5u);
    EXPECT_EQ(sim->discardedData(), (Bytes{0x12, 0x00, 0x34, 0xFF, 0x55}));
}

TEST_F(TcpSim, RequestLogHoldsEveryRequestWithItsTime)
{
    const auto before = std::chrono::steady_clock::now();
    const Frame a = request(CmdWriteParams, SomeParams);
    const Frame b = request(0x77, SomeParams); // logged although ignored
    client.exchange(a);
    client.send(b);
    // b gets no reply, so waiting on the log is the only way to know it arrived. The later wait
    // for a third entry must time out.
    ASSERT_TRUE(sim->waitForRequests(2, 2s));
    const auto log = sim->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, a);
    EXPECT_EQ(log[1].bytes, b);
    EXPECT_EQ(log[1].command(), 0x77);
    EXPECT_LE(before, log[0].time);
    EXPECT_LE(log[0].time, log[1].time);
    EXPECT_FALSE(sim->waitForRequests(3, 50ms));
}

TEST_F(TcpSim, TriggerSendsAFramePerOutputEdgeUntilTheNextRequest)
{
    Words high = FixedData, low = FixedData;
    low[OutputState] = 0;
    low[Raw] = 900;
    sim->setFixedData(high);
    // Trigger mode sends one ReadData frame per change of OutputState, using the data at that
    // moment. The start request itself gets no reply, and any later request ends the mode.
    client.send(request(CmdStartTrigger));
    ASSERT_TRUE(sim->waitForRequests(1, 2s));
    EXPECT_TRUE(client.read(1, 100ms).empty()) << "no reply to the start";

    sim->setFixedData(low);
    EXPECT_EQ(client.read(36), bytesOf(makeFrame(ReplyHeader, CmdReadData, low)));
    sim->setFixedData(low); // no edge, no frame
    sim->setFixedData(high);
    EXPECT_EQ(client.read(36), bytesOf(makeFrame(ReplyHeader, CmdReadData, high)));

    EXPECT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes);
    EXPECT_FALSE(sim->triggerActive());
    sim->setFixedData(low);
    EXPECT_TRUE(client.read(1, 100ms).empty());
}

TEST_F(TcpSim, TriggerFollowsModelEdgesOnTheInjectedClock)
{
    ManualClock clock;
    Options o;
    // With the injected ManualClock, the model advances only when the test moves it, so the single
    // 5 ms step yields exactly one edge and one frame.
    o.clock = clock.function();
    start(o);
    Scene sc;
    sc.signal = 2000.0;
    sim->setScene(sc);
    client.send(request(CmdStartTrigger));
    ASSERT_TRUE(sim->waitForRequests(1, 2s));
    sc.signal = 1000.0;
    sim->setScene(sc);
    clock.advance(5ms);
    const Bytes frame = client.read(36);
    ASSERT_EQ(frame.size(), FrameBytes);
    EXPECT_EQ(frameWord(frame.data(), 2 + Raw), 1000);
    EXPECT_EQ(frameWord(frame.data(), 2 + OutputState), 0);
    EXPECT_TRUE(client.read(1, 50ms).empty()) << "one edge, one frame";
}

TEST_F(TcpSim, TriggerRateStreamsDataFrames)
{
    Options o;
    // At 2000 Hz frames stream without any edges; 20 frames at 0.5 ms each fit well within read's
    // default 2 s.
    o.triggerRateHz = 2000.0;
    start(o);
    sim->setFixedData(FixedData);
    client.send(request(CmdStartTrigger));
    const Bytes stream = client.read(36 * 20);
    ASSERT_EQ(stream.size(), 36u * 20);
    for (std::size_t i = 0; i < stream.size(); i += 36)
        EXPECT_EQ(Bytes(stream.begin() + i, stream.begin() + i + 36),
                  bytesOf(makeFrame(ReplyHeader, CmdReadData, FixedData)));
}

TEST_F(TcpSim, LatencyBaudDelaysRepliesByTheirWireTime)
{
    Options o;
    o.latencyBaud = true;
    // Each byte takes 10 bits on the wire, so 36 * 10 / 9600 = 37.5 ms. The check allows 37 ms for
    // rounding.
    o.baudIndex = 0; // 36 bytes at 9600 baud: 37.5 ms
    start(o);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 37ms);
}

struct ByteFault {
    const char *name;
    Fault fault;
    std::function<Bytes(Bytes)> expected;
};

class ByteFaultTest : public TcpSim, public testing::WithParamInterface<ByteFault> {};

TEST_P(ByteFaultTest, ReplyIsDisturbedOnceThenNormal)
{
    // Each fault here affects only the next reply. The read asks for 64 bytes within 300 ms, so
    // extra bytes are caught and a short or missing reply ends by timeout. The following exchange
    // must then be unchanged.
    sim->addFault(GetParam().fault);
    const Bytes good = bytesOf(makeFrame(ReplyHeader, CmdReadParams, factoryDefaults()));
    const Bytes want = GetParam().expected(good);
    client.send(request(CmdReadParams));
    EXPECT_EQ(client.read(64, 300ms), want);
    EXPECT_EQ(client.exchange(request(CmdReadParams)), good);
}

INSTANTIATE_TEST_SUITE_P(Faults, ByteFaultTest,
                         testing::Values(ByteFault{"WrongHeader", Fault::wrongHeader(),
                                                   [](Bytes b) {
                                                       b[1] = 0xAB;
                                                       return b;
                                                   }},
                                         ByteFault{"WrongCommand", Fault::wrongCommand(),
                                                   [](Bytes b) {
                                                       b[3] = 0xFC;
                                                       return b;
                                                   }},
                                         ByteFault{"Short", Fault::shortReply(20),
                                                   [](Bytes b) {
                                                       b.resize(20);
                                                       return b;
                                                   }},
                                         ByteFault{"Extra", Fault::extraBytes(3),
                                                   [](Bytes b) {
                                                       b.insert(b.end(), 3, 0xEE);
                                                       return b;
                                                   }},
                                         ByteFault{"Silent", Fault::silent(),
                                                   [](Bytes) { return Bytes{}; }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TcpSim, SilentForOneCommandOnly)
{
    // onCommand limits the fault to ReadData, and always keeps it active on every match until
    // clearFaults removes it.
    sim->addFault(Fault::silent().onCommand(CmdReadData).always());
    client.send(request(CmdReadData));
    EXPECT_TRUE(client.read(1, 150ms).empty());
    EXPECT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes);
    client.send(request(CmdReadData));
    EXPECT_TRUE(client.read(1, 150ms).empty());
    sim->clearFaults();
    EXPECT_EQ(client.exchange(request(CmdReadData)).size(), FrameBytes);
}

TEST_F(TcpSim, SilentAfterSomeRequests)
{
    // after(2) lets two requests pass, and times(1) silences only the third.
    sim->addFault(Fault::silent().after(2).times(1));
    EXPECT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes);
    EXPECT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes);
    client.send(request(CmdReadParams));
    EXPECT_TRUE(client.read(1, 150ms).empty());
    EXPECT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes);
}

TEST_F(TcpSim, SilentWriteIsNotActedOn)
{
    sim->addFault(Fault::silent());
    client.send(request(CmdWriteParams, SomeParams));
    ASSERT_TRUE(sim->waitForRequests(1, 2s));
    // A silenced write is logged but changes nothing, so RAM still holds the factory defaults.
    EXPECT_EQ(sim->ram(), factoryDefaults());
}

TEST_F(TcpSim, DelayedReplyArrivesLate)
{
    sim->addFault(Fault::delay(300ms));
    client.send(request(CmdReadParams));
    EXPECT_TRUE(client.read(1, 150ms).empty());
    EXPECT_EQ(client.read(36, 2s).size(), FrameBytes);
}

TEST_F(TcpSim, SplitReplyComesInTwoChunks)
{
    // The first 10 bytes come at once and the other 26 only after the 500 ms pause. The last
    // read's 2 s default covers what remains of that pause.
    sim->addFault(Fault::split(10, 500ms));
    client.send(request(CmdReadParams));
    const Bytes first = client.read(10);
    EXPECT_EQ(first.size(), 10u);
    EXPECT_TRUE(client.read(1, 150ms).empty()) << "the rest waits for the pause";
    const Bytes rest = client.read(26);
    Bytes whole = first;
    whole.insert(whole.end(), rest.begin(), rest.end());
    EXPECT_EQ(whole, bytesOf(makeFrame(ReplyHeader, CmdReadParams, factoryDefaults())));
}

TEST_F(TcpSim, CloseConnectionDropsTheClientButKeepsListening)
{
    sim->addFault(Fault::closeConnection().onCommand(CmdReadData));
    client.send(request(CmdReadData));
    // The server closes only this connection. The read sees end of file and marks closedByPeer,
    // and a fresh connection on the same port is answered.
    EXPECT_TRUE(client.read(1, 2s).empty());
    EXPECT_TRUE(client.closedByPeer());
    client.reset(WireClient::connectTcp(port));
    ASSERT_GE(client.fd(), 0);
    EXPECT_EQ(client.exchange(request(CmdReadData)).size(), FrameBytes);
}

TEST_F(TcpSim, VanishClosesTheServer)
{
    // Vanish stops the whole server: the open connection is closed and new connects fail with -1.
    sim->addFault(Fault::vanish());
    client.send(request(CmdIdentify));
    EXPECT_TRUE(client.read(1, 2s).empty());
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(WireClient::connectTcp(port), -1);
    EXPECT_FALSE(sim->running());
}

TEST(EepromFile, SurvivesARestart)
{
    TempDir dir;
    Options o;
    o.eepromFile = (dir / "eeprom.bin").string();
    {
        SensorSim sim(o);
        WireClient c(WireClient::connectTcp(sim.startTcp(0)));
        c.exchange(request(CmdWriteParams, SomeParams));
        c.exchange(request(CmdSaveEeprom, SomeParams));
    }
    std::ifstream in(o.eepromFile, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Frame f = makeFrame(0, 0, SomeParams);
    // The file holds only the 32 payload bytes of a frame, so the 4 bytes of header and command
    // words are cut from a frame built with zeros there.
    EXPECT_EQ(file, Bytes(f.begin() + 4, f.end())) << "16 words, high byte first";

    SensorSim again(o);
    EXPECT_EQ(again.eeprom(), SomeParams);
    WireClient c(WireClient::connectTcp(again.startTcp(0)));
    EXPECT_EQ(c.exchange(request(CmdReadParams)),
              bytesOf(makeFrame(ReplyHeader, CmdReadParams, SomeParams)))
        << "RAM starts from the EEPROM";
}

class PtySim : public testing::Test {
protected:
    void SetUp() override
    {
        link = dir / "ttyKESTRA";
        // startPty creates link as a symlink to the pseudo-terminal device and returns the device
        // path. O_NOCTTY keeps the test process from taking the device as its controlling
        // terminal.
        device = sim.startPty(link.string());
        client.reset(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_GE(client.fd(), 0);
    }

    // Members are destroyed in reverse order: client closes first, then sim, and dir, declared
    // before sim, is removed last.
    TempDir dir;
    fs::path link;
    std::string device;
    SensorSim sim;
    WireClient client;
};

TEST_F(PtySim, AnswersOverThePseudoTerminal)
{
    EXPECT_EQ(fs::read_symlink(link).string(), device);
    const Frame write = request(CmdWriteParams, SomeParams);
    EXPECT_EQ(client.exchange(write), withHeader(write, ReplyHeader));

    // Setting baud index 1 is recorded, and the following exchange checks that frames still pass
    // unchanged.
    Frame baud = request(CmdSetBaud);
    baud[5] = 1;
    const Bytes reply = client.exchange(baud);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0x00, 0xAA, 0x00, 0xBE, 0x00, 0x01}));
    EXPECT_EQ(sim.baudIndex(), 1);
    EXPECT_EQ(client.exchange(request(CmdReadParams)),
              bytesOf(makeFrame(ReplyHeader, CmdReadParams, SomeParams)))
        << "bytes unaffected by the baud change";
}

TEST_F(PtySim, SurvivesTheProgramReopeningThePort)
{
    // The device path itself is reopened, not the link, and the simulator must still answer.
    client.close();
    client.reset(::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    EXPECT_EQ(client.exchange(request(CmdReadParams)).size(), FrameBytes);
}

TEST_F(PtySim, VanishHangsUpTheProgramsEnd)
{
    // Vanish hangs up the pseudo-terminal, which the open client sees as an empty or failed read,
    // and removes the link.
    sim.addFault(Fault::vanish());
    client.send(request(CmdReadParams));
    EXPECT_TRUE(client.read(1, 2s).empty());
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

} // namespace
