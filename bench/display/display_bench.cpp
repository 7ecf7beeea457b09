// Cost of one sample on the strip chart (offscreen), and live-loop turns per second against the
// simulated sensor over loopback TCP.
#include "app/shell.h"
#include "connection/connection.h"
#include "display/display.h"
#include "link/link.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "tools/sim/sensor_sim.h"

#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

bool loadPanels()
{
    ResetUi();
    ResetProgramState();
    SetProgramDir(KESTRA_SOURCE_DIR);
    if (!LoadPanels())
        return false;
    DisplayPanel(MAINP);
    DisplayPanel(DATAP);
    return true;
}

// ThresholdLines + UpdateStripChart per sample, with the fixed or the automatic range.
void ChartSample(benchmark::State &state)
{
    if (!loadPanels()) {
        state.SkipWithError("panels not loaded");
        return;
    }
    AutoZoom = static_cast<uint16_t>(state.range(0));
    SetCtrlVal(PARAP, "CBF_EditThresholdMode", 2);
    SetCtrlVal(PARAP, "CBF_EditTolerance", 300);
    SetCtrlVal(PARAP, "CBF_EditHysteresis", 50);
    uint16_t k = 0;
    for (auto _ : state) {
        SensorData[Raw] = static_cast<uint16_t>(1000 + (k * 37) % 2000);
        SensorData[Ref] = static_cast<uint16_t>(2000 + k % 50);
        ++k;
        ThresholdLines();
        UpdateStripChart();
        if (state.range(1) != 0)
            ProcessSystemEvents(); // lets the chart repaint, as the loop does each turn
    }
    Shutdown();
}

BENCHMARK(ChartSample)
    ->ArgNames({"auto_zoom", "repaint"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Whole GO runs of about a second each: turns per second of the live loop.
void LiveLoopTurns(benchmark::State &state)
{
    kestra::sim::SensorSim sensor;
    if (!loadPanels()) {
        state.SkipWithError("panels not loaded");
        return;
    }
    sensor.setFixedData({1234, 1, 1500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 321});
    LinkSettings.CommunicationProtocol = 1;
    LinkSettings.Server = "127.0.0.1";
    LinkSettings.PortNumber = sensor.startTcp(0);
    ConnectTcpLink();
    if (TcpConnected != 1) {
        state.SkipWithError(LinkErrorText.c_str());
        return;
    }
    size_t turns = 0;
    for (auto _ : state) {
        const size_t before = sensor.requestCount();
        QTimer::singleShot(1000, [] { RunFlag = 0; });
        LiveDataLoop();
        turns += sensor.requestCount() - before;
    }
    state.counters["turns_per_s"] =
        benchmark::Counter(static_cast<double>(turns), benchmark::Counter::kIsRate);
    DisconnectTcpLink();
    Shutdown();
}

BENCHMARK(LiveLoopTurns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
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
