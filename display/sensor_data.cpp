/*
 * Copies a reply's data words into SensorData and derives the output LED and the four threshold
 * and hysteresis lines from them; the clamps keep every line within 0..4095.
 */
#include "display/sensor_data.h"

#include "link/codec.h"
#include "params/param_words.h"

#include <algorithm>

uint16_t SensorData[DataWordCount];

namespace {

int32_t lowered(int32_t v)
{
    return std::min<int32_t>(v, LineClampMax);
}
int32_t raised(int32_t v)
{
    return std::max<int32_t>(v, 0);
}

} // namespace

void DecodeSensorData()
{
    // Reply words 0 and 1 are skipped; words 2..17 fill the 16 entries.
    for (int i = 0; i < DataWordCount; ++i)
        SensorData[i] = ReplyWords[i + 2];
}

bool OutputLit()
{
    const bool within = SensorData[OutputState] != 0;
    return SensorParams[OutMode] == 0 ? within : !within;
}

std::array<int32_t, 4> ThresholdLineValues(uint16_t mode, uint16_t ref, uint16_t tolerance,
                                           uint16_t hysteresis)
{
    // Sums and differences of unsigned words need room on both sides of the 16-bit range.
    const int32_t r = ref, tol = tolerance, hyst = hysteresis;
    // LOW with ref 100, tolerance 150, hysteresis 50 gives threshold 0 (raised from -50) and
    // hysteresis 50. WIN with ref 2000, tolerance 100, hysteresis 30 gives 2100, 1900, 2070, 1930.
    switch (mode) {
    case 0: {
        const int32_t t = raised(r - tol);
        const int32_t h = lowered(t + hyst);
        return {t, t, h, h};
    }
    case 1: {
        const int32_t t = lowered(r + tol);
        const int32_t h = raised(t - hyst);
        return {t, t, h, h};
    }
    default: {
        const int32_t upper = lowered(r + tol);
        const int32_t lower = raised(r - tol);
        return {upper, lower, raised(upper - hyst), lowered(lower + hyst)};
    }
    }
}
