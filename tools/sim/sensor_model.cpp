/*
 * Simulates the sensor one 1 ms scan at a time. Each scan sets the emitter power, either fixed
 * from Power or nudged to keep the signal inside the dynamic window, and samples the beam light
 * plus Gaussian noise. It then averages the latest samples and feeds the result to a hysteresis
 * comparator around the reference. The reference may then trace the signal, and the output follows
 * the comparator only once the hold time has passed. The parameter words are passed into every
 * call and never stored, so changed parameters take effect at the next scan; advanceTo runs the
 * scans up to a given time and dataWords reads the state out.
 */
#include "tools/sim/sensor_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestra::sim {

namespace {

// The longest span advanceTo replays: 60 s, or 60000 scans.
constexpr std::int64_t MaxCatchUpMicros = 60'000'000;
constexpr double DynStepPerScan = 0.1; // slow enough that a passing object still shows
constexpr double TempDriftPerUnit = 0.0004;
// Matches the 256-sample window_, so an Average above 256 averages only 256 samples.
constexpr std::size_t AverageMax = 256;

int clampRaw(double v)
{
    // Rounds to the nearest count, then clamps into 0..RawMax.
    return static_cast<int>(std::clamp(std::lround(v), 0L, static_cast<long>(RawMax)));
}

} // namespace

Words factoryDefaults()
{
    Words w{};
    w[Power] = 500;
    w[PowerMode] = 0;
    w[DynWinLo] = 1800;
    w[DynWinHi] = 2200;
    w[Average] = 1;
    w[OutMode] = 0;
    w[Hold] = 10;
    w[ThresholdMode] = ModeLow;
    w[ThresholdTracing] = TracingOff;
    w[TtUp] = 1000;
    w[TtDown] = 1000;
    w[TeachValue] = 2000;
    w[Tolerance] = 300;
    w[Hysteresis] = 50;
    w[TempComp] = 0;
    w[Spare] = 0;
    return w;
}

ThresholdLines thresholdLines(std::uint16_t mode, int ref, int tolerance, int hysteresis)
{
    // With ref 2000, tolerance 300 and hysteresis 50, LOW gives {1700, 1700, 1750, 1750} and WIN
    // gives {2300, 1700, 2250, 1750}; the lines are clipped at 0 and RawMax.
    const int up = std::min(ref + tolerance, RawMax);
    const int down = std::max(ref - tolerance, 0);
    switch (mode) {
    case ModeLow: {
        const int h = std::min(down + hysteresis, RawMax);
        return {down, down, h, h};
    }
    case ModeHi: {
        const int h = std::max(up - hysteresis, 0);
        return {up, up, h, h};
    }
    default:
        return {up, down, std::max(up - hysteresis, 0), std::min(down + hysteresis, RawMax)};
    }
}

bool withinTolerance(bool was, int raw, std::uint16_t mode, const ThresholdLines &l)
{
    switch (mode) {
    case ModeLow:
        // With the LOW lines above, a signal that is inside stays inside down to 1700, but once
        // out it comes back only above 1750, so noise near one line does not toggle it.
        return was ? raw >= l.thresholdLower : raw > l.hysteresisLower;
    case ModeHi:
        return was ? raw <= l.thresholdUpper : raw < l.hysteresisUpper;
    default:
        return was ? raw >= l.thresholdLower && raw <= l.thresholdUpper
                   : raw > l.hysteresisLower && raw < l.hysteresisUpper;
    }
}

SensorModel::SensorModel(std::uint64_t seed) : rng_(seed)
{
    reset(factoryDefaults());
}

void SensorModel::reset(const Words &params)
{
    time_ = 0;
    window_.fill(0.0);
    windowFill_ = 0;
    windowPos_ = 0;
    power_ = std::min<double>(params[Power], 1000.0);
    raw_ = 0.0;
    ref_ = params[TeachValue];
    comparator_ = true;
    output_ = true;
    // Half the minimum keeps time_ - lastChange_ from overflowing while letting the first output
    // change pass the hold check at once.
    lastChange_ = std::numeric_limits<std::int64_t>::min() / 2;
}

void SensorModel::advanceTo(std::int64_t micros, const Words &params)
{
    // A jump from 0 to 100 s moves time_ to 40 s and runs the last 60000 scans; a remainder
    // shorter than one scan waits for the next call.
    if (micros - time_ > MaxCatchUpMicros)
        time_ = micros - MaxCatchUpMicros;
    while (time_ + ScanMicros <= micros) {
        time_ += ScanMicros;
        scan(params);
    }
}

double SensorModel::temperature(double seconds) const
{
    if (scene_.tempPeriod <= 0.0)
        return scene_.tempBase;
    return scene_.tempBase +
           scene_.tempSwing * std::sin(2.0 * std::numbers::pi * seconds / scene_.tempPeriod);
}

double SensorModel::light(const Words &params, double seconds) const
{
    double clear = scene_.gain * power_;
    if (params[TempComp] == 0)
        clear *= 1.0 + TempDriftPerUnit * (temperature(seconds) - scene_.tempBase);
    double blocked = 0.0;
    if (scene_.dipPeriod > 0.0 && scene_.dipWidth > 0.0) {
        // Objects pass at the middle of each period.
        const double phase = std::fmod(seconds, scene_.dipPeriod) - scene_.dipPeriod / 2.0;
        if (std::abs(phase) < scene_.dipWidth / 2.0)
            blocked = scene_.dipDepth * 0.5 *
                      (1.0 + std::cos(2.0 * std::numbers::pi * phase / scene_.dipWidth));
    }
    return clear * (1.0 - blocked);
}

void SensorModel::scan(const Words &params)
{
    const double seconds = static_cast<double>(time_) / 1e6;

    if (params[PowerMode] == 1) {
        // Dynamic power moves 0.1 per scan toward the window, so it changes by at most 100 units
        // per second.
        if (raw_ > params[DynWinHi])
            power_ -= DynStepPerScan;
        else if (raw_ < params[DynWinLo])
            power_ += DynStepPerScan;
        power_ = std::clamp(power_, 0.0, 1000.0);
    } else {
        power_ = std::min<double>(params[Power], 1000.0);
    }

    const double sample =
        scene_.signal ? *scene_.signal : light(params, seconds) + scene_.noise * gauss_(rng_);
    window_[windowPos_] = sample;
    // window_ is a ring buffer: the newest sample sits just before windowPos_, and windowFill_
    // limits the average to samples taken since reset.
    windowPos_ = (windowPos_ + 1) % AverageMax;
    windowFill_ = std::min(windowFill_ + 1, AverageMax);
    const std::size_t n =
        std::min<std::size_t>(std::clamp<std::size_t>(params[Average], 1, AverageMax), windowFill_);
    double sum = 0.0;
    for (std::size_t i = 1; i <= n; ++i)
        sum += window_[(windowPos_ + AverageMax - i) % AverageMax];
    raw_ = sum / static_cast<double>(n);
    const int raw = clampRaw(raw_);

    const std::uint16_t mode = params[ThresholdMode];
    const auto lines = thresholdLines(mode, clampRaw(ref_), params[Tolerance], params[Hysteresis]);
    comparator_ = withinTolerance(comparator_, raw, mode, lines);

    const std::uint16_t tracing = params[ThresholdTracing];
    const bool tracks = tracing == TracingOn || (tracing == TracingOnTol && comparator_);
    if (tracks) {
        const double steps = raw > ref_ ? params[TtUp] : params[TtDown];
        const double tau = steps * 10.0; // microseconds
        // TtUp 1000 gives tau 10000 µs and alpha = 1 − e^−0.1 ≈ 0.095 per scan; a value of 0 makes
        // the reference jump straight to the signal.
        const double alpha = tau <= 0.0 ? 1.0 : 1.0 - std::exp(-ScanMicros / tau);
        ref_ += alpha * (raw - ref_);
    } else if (tracing != TracingExt && tracing != TracingOnTol) {
        // EXT would trace on an input edge the simulator has no input for: REF holds.
        ref_ = params[TeachValue];
    }

    if (comparator_ != output_ &&
        time_ - lastChange_ >= static_cast<std::int64_t>(params[Hold]) * 1000) {
        output_ = comparator_;
        lastChange_ = time_;
    }
}

Words SensorModel::dataWords() const
{
    Words w{};
    w[Raw] = static_cast<std::uint16_t>(clampRaw(raw_));
    w[OutputState] = outputState();
    w[Ref] = static_cast<std::uint16_t>(clampRaw(ref_));
    for (std::size_t i = 3; i < Temp; ++i)
        w[i] = static_cast<std::uint16_t>(0x0100 + i);
    w[Temp] =
        static_cast<std::uint16_t>(std::lround(temperature(static_cast<double>(time_) / 1e6)));
    return w;
}

} // namespace kestra::sim
