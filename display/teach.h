// Teach assistant: how far the raw signal sits from the switching lines, graded against its own
// noise over the last samples of a live run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Samples the noise is taken over: the stretch the strip chart shows.
constexpr int TeachWindowSamples = 100;
// Fewer samples than this give no grade: one or two readings say nothing about noise.
constexpr int TeachMinSamples = 20;
// A pause longer than this between two samples starts a new window (a new GO).
constexpr double TeachGapSeconds = 1.0;
constexpr double TeachFullScale = 4095.0;

// Grades by the switching margin in units of the noise's standard deviation. With Gaussian
// noise a 3-sigma margin is crossed by about one sample in 700 (a false switch every few
// seconds at the loop's rate), 5 sigma by one in 3.5 million (days), and 10 sigma leaves room
// for the drift of temperature and soiling on top of the noise.
constexpr double TeachExcellentSigmas = 10.0;
constexpr double TeachGoodSigmas = 5.0;
constexpr double TeachLowSigmas = 3.0;
// The converter resolves one count: a quieter signal is taken as one count of noise, so a flat
// signal one count from the threshold is not graded excellent.
constexpr double TeachNoiseFloor = 1.0;

enum TeachGrade { TEACH_NONE, TEACH_EXCELLENT, TEACH_GOOD, TEACH_LOW, TEACH_UNRELIABLE };

struct TeachAssessment {
    int samples = 0;
    double mean = 0.0;
    double sigma = 0.0; // standard deviation of RAW over the window
    int minRaw = 0, maxRaw = 0;
    int peakToPeak = 0;
    // Lines as the strip chart draws them: threshold and hysteresis, upper and lower in WIN.
    std::array<int32_t, 4> lines{};
    bool window = false; // WIN mode: two bands
    // Signed margins of the mean RAW to each line (RAW minus line), in counts.
    std::array<double, 4> margins{};
    // Distance from the mean to the line whose crossing switches the output, in counts.
    double switchMargin = 0.0;
    bool insideBand = false;       // the mean sits between a threshold and its hysteresis
    bool noiseOverBand = false;    // peak-to-peak noise at least the hysteresis band's width
    bool samplesInBand = false;    // some sample of the window lay within a hysteresis band
    bool switchedInWindow = false; // some sample crossed the switching line
    TeachGrade grade = TEACH_NONE;
};

// Pure assessment of `count` RAW samples against the lines of a threshold mode.
TeachAssessment AssessTeach(const uint16_t *raw, int count, uint16_t mode, uint16_t ref,
                            uint16_t tolerance, uint16_t hysteresis);
// "excellent", "good", "low", "unreliable", or "no grade" before TeachMinSamples.
const char *TeachGradeText(TeachGrade grade);
// A margin in percent of the full scale 0..4095.
double TeachPercent(double counts);
// The warnings of an assessment, one per line ("" when there are none).
std::string TeachWarnings(const TeachAssessment &a);

// Per sample of a live run, after the lines were computed: takes Raw and Ref of SensorData and
// ThresholdMode, Tolerance and Hysteresis of SensorParams into the window.
void TeachAssistantSample();
// The current window assessed.
TeachAssessment TeachAssistantNow();
// Shows TeachAssistantNow in the teach window.
void RefreshTeachWindow();
void ResetTeachState();
