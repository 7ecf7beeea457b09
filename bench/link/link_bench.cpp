// Round trips of ExchangeFrame against the simulated sensor, over a pty and loopback TCP, with
// and without the simulator's wire time at the sensor's baud rate (115200).
#include "connection/connection.h"
#include "link/codec.h"
#include "link/link.h"
#include "platform/serial.h"
#include "platform/tcp.h"
#include "platform/ui.h"
#include "tools/sim/sensor_sim.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

// The port index the simulator's pseudo-terminal is registered under with SetComDevice and that
// LinkSettings.ComPort then names.
constexpr int BenchComPort = 7;

void Exchange(benchmark::State &state)
{
    // The first argument picks TCP over the pty; the second makes the simulator add wire time to
    // each reply.
    const bool tcp = state.range(0) != 0;
    kestra::sim::Options options;
    options.latencyBaud = state.range(1) != 0;
    kestra::sim::SensorSim sensor(options);
    // Link state and settings are reset so each case starts from defaults, not from the previous
    // case's link.
    ResetLinkState();
    LinkSettings = LinkSettingsBlock{};
    if (tcp) {
        LinkSettings.CommunicationProtocol = 1;
        LinkSettings.Server = "127.0.0.1";
        LinkSettings.PortNumber = sensor.startTcp(0);
        ConnectTcpLink();
    } else {
        SetComDevice(BenchComPort, sensor.startPty());
        LinkSettings.ComPort = BenchComPort;
        LinkSettings.BaudIndex = 4;
        OpenSerialLink();
    }
    // LinkOpenResult is checked for both paths; a failed open skips the case with the link's error
    // text.
    if (LinkOpenResult < 0) {
        state.SkipWithError(LinkErrorText.c_str());
        return;
    }
    for (auto _ : state) {
        BuildRequest(CmdReadData, 0);
        ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
        // A non-zero RxRemaining means the reply arrived short, so the case stops rather than
        // timing partial exchanges.
        if (RxRemaining != 0) {
            state.SkipWithError("incomplete reply");
            break;
        }
    }
    // Iterations per real second, since UseRealTime makes wall time the measure.
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // All three are torn down whichever link was opened, so the next case finds no port or socket
    // left open.
    DisconnectTcpLink();
    ResetSerial();
    ResetTcp();
    ProcessSystemEvents(); // deletes the closed port and socket
}

BENCHMARK(Exchange)
    ->ArgNames({"tcp", "latency_baud"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    // Runs offscreen unless a Qt platform is already chosen, so no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!InitRunTime(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseRunTime();
    return 0;
}
