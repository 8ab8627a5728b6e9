/*
 * Runs volumeToMillibels over a table of linear volumes: the result is 2000 log10 of the volume,
 * rounded and held between -10000 and 0. At 0.5 that is -602.06, so -602; NaN counts as silence.
 */
#include "engine/render/sound/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(VolumeToMillibels, Table)
{
    struct Case {
        float volume;
        LONG millibels;
    };
    const Case cases[] = {
        {0.0f, -10000},
        {-1.0f, -10000},
        {1e-5f, -10000},
        {std::nextafter(1e-5f, 1.0f), -10000}, // 2000 log10 just above 1e-5 rounds to -10000 too
        {2e-5f, -9398},
        {0.1f, -2000},
        {0.5f, -602},
        {1.0f, 0},
        {2.0f, 0},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), -10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Brak::volumeToMillibels(c.volume), c.millibels) << "volume " << c.volume;
}

} // namespace
