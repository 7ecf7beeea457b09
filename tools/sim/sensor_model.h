#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>

// The sensor's physics and switching logic, free of any I/O, stepped one scan at a time so
// that tests can drive it deterministically.
namespace kestra::sim {

using Words = std::array<std::uint16_t, 16>;

// Parameter words, in wire order.
enum ParamWord : std::size_t {
    Power,
    PowerMode,
    DynWinLo,
    DynWinHi,
    Average,
    OutMode,
    Hold,
    ThresholdMode,
    ThresholdTracing,
    TtUp,
    TtDown,
    TeachValue,
    Tolerance,
    Hysteresis,
    TempComp,
    Spare,
};

// Measurement words, in wire order; 3..14 carry fixed filler.
enum DataWord : std::size_t { Raw = 0, OutputState = 1, Ref = 2, Temp = 15 };

enum ThresholdModes : std::uint16_t { ModeLow = 0, ModeHi = 1, ModeWin = 2 };
enum TracingModes : std::uint16_t {
    TracingOff = 0,
    TracingOnTol = 1,
    TracingOn = 2,
    TracingExt = 3
};

constexpr int RawMax = 4095;

Words factoryDefaults();

// The switching lines: in LOW and HI only thresholdUpper/hysteresisUpper are meaningful and the
// lower pair repeats them; in WIN the pairs are the upper and lower lines.
struct ThresholdLines {
    int thresholdUpper;
    int thresholdLower;
    int hysteresisUpper;
    int hysteresisLower;
};

ThresholdLines thresholdLines(std::uint16_t mode, int ref, int tolerance, int hysteresis);

// One step of the hysteresis comparator: whether the signal is within the tolerance after
// seeing `raw`, given whether it was before.
bool withinTolerance(bool was, int raw, std::uint16_t mode, const ThresholdLines &lines);

// What the beam sees. Defaults give a signal near the factory teach value with an object
// crossing the switching threshold every few seconds.
struct Scene {
    double gain = 4.0;        // Raw counts per unit of Power with a clear beam
    double noise = 6.0;       // standard deviation of one scan, in counts
    double dipPeriod = 4.0;   // seconds between objects; 0 = no objects
    double dipWidth = 0.5;    // seconds an object takes to pass the beam
    double dipDepth = 0.6;    // fraction of the light an object blocks at its centre
    double tempBase = 1200.0; // sensor units
    double tempSwing = 25.0;
    double tempPeriod = 600.0;    // seconds
    std::optional<double> signal; // forces the scanned signal, bypassing light and noise
};

class SensorModel {
public:
    static constexpr std::int64_t ScanMicros = 1000;

    explicit SensorModel(std::uint64_t seed = 1);

    // Restores power-up state for the given parameters (RAM).
    void reset(const Words &params);

    void setScene(const Scene &scene) { scene_ = scene; }
    const Scene &scene() const { return scene_; }

    // Runs scans until the model time reaches `micros`; a jump of more than a minute skips the
    // time in between, as nothing the program can see depends on it.
    void advanceTo(std::int64_t micros, const Words &params);
    std::int64_t now() const { return time_; }

    Words dataWords() const;
    std::uint16_t outputState() const { return output_ ? 1 : 0; }
    int effectivePower() const { return static_cast<int>(power_ + 0.5); }

private:
    void scan(const Words &params);
    double light(const Words &params, double seconds) const;
    double temperature(double seconds) const;

    Scene scene_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    std::int64_t time_ = 0;
    std::array<double, 256> window_{};
    std::size_t windowFill_ = 0;
    std::size_t windowPos_ = 0;
    double raw_ = 0.0;
    double ref_ = 0.0;
    double power_ = 0.0;
    bool comparator_ = true;
    bool output_ = true;
    std::int64_t lastChange_ = 0;
};

} // namespace kestra::sim
