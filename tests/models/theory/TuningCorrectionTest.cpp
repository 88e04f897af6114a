/*
 * Tests for the tuning shift. wrapTuningShift clamps and normalises octaves, semitones and cents,
 * and pitchScaleForTuning turns the stored shift into a playback ratio. computeAutoPitchCents
 * gives the cents that bring a measured reference frequency back to a standard semitone.
 */
#include "models/theory/TuningCorrection.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{

TEST(TuningCorrectionTest, WrapsCentsOnceIntoSemitones)
{
    struct Case
    {
        TuningShift in;
        TuningShift stored;
    };
    // At most one semitone moves out of the cents, and only beyond ±50. So 51 becomes +1 and -49,
    // while 150 becomes +1 and 50.
    const Case cases[] = {
        { { 0, 2, 51 }, { 0, 3, -49 } },
        { { 0, 0, -51 }, { 0, -1, 49 } },
        { { 0, 0, 50 }, { 0, 0, 50 } },
        { { 0, 0, -50 }, { 0, 0, -50 } },
        { { 1, -2, 150 }, { 1, -1, 50 } },
        { { 0, 0, -150 }, { 0, -1, -50 } },
        // Values beyond the limits (a damaged song file, a remote command) are
        // clamped first.
        { { 0, 0, 1000 }, { 0, 1, 50 } },
        { { 100, 0, 0 }, { 3, 0, 0 } },
        { { -100, 0, 0 }, { -3, 0, 0 } },
        { { 0, INT_MAX, 60 }, { 0, 37, -40 } },
        { { INT_MIN, INT_MIN, INT_MIN }, { -3, -37, -50 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.in.octaves) + " " + std::to_string(c.in.semitones) + " "
                     + std::to_string(c.in.cents));
        const auto stored = wrapTuningShift(c.in.octaves, c.in.semitones, c.in.cents);
        EXPECT_EQ(stored.octaves, c.stored.octaves);
        EXPECT_EQ(stored.semitones, c.stored.semitones);
        EXPECT_EQ(stored.cents, c.stored.cents);
    }
}

TEST(TuningCorrectionTest, PitchScale)
{
    EXPECT_EQ(pitchScaleForTuning(wrapTuningShift(1, 0, 0)), 2.0f);
    EXPECT_EQ(pitchScaleForTuning(wrapTuningShift(0, 12, 0)), 2.0f);
    EXPECT_EQ(pitchScaleForTuning(wrapTuningShift(0, 0, 0)), 1.0f);
    EXPECT_EQ(pitchScaleForTuning(wrapTuningShift(-1, 0, 0)), 0.5f);
    EXPECT_FLOAT_EQ(pitchScaleForTuning(wrapTuningShift(0, 0, 60)), std::pow(2.0f, 60.0f / 1200.0f));
    // Each octave doubles the ratio and each semitone multiplies it by 2^(1/12), so 7 semitones
    // give about 1.4983.
    EXPECT_FLOAT_EQ(pitchScaleForTuning(wrapTuningShift(0, 7, 0)), 1.4983071f);

    // Because inputs are clamped, even INT_MAX everywhere gives a finite, positive ratio.
    const float extreme = pitchScaleForTuning(wrapTuningShift(INT_MAX, INT_MAX, INT_MAX));
    EXPECT_TRUE(std::isfinite(extreme));
    EXPECT_GT(extreme, 0.0f);
}

TEST(TuningCorrectionTest, AutoPitchCents)
{
    struct Case
    {
        float hz;
        int cents;
    };
    // The result is minus the deviation from the nearest semitone, in cents. 445 Hz is about 19.6
    // cents sharp and gives -20, and 441 Hz (3.9 cents) gives -4, while 440.7 Hz (2.75 cents)
    // gives 0.
    const Case cases[] = {
        { 440.0f, 0 },
        { 445.0f, -20 },
        { 435.0f, 20 },
        { 441.0f, -4 },
        { 440.7f, 0 },
        // Almost exactly a quarter tone sharp: down to A440, or up to the
        // semitone above.
        { 452.89f, -50 },
        { 453.08f, 49 },
        // Octaves and other semitones of standard tuning need no correction.
        { 880.0f, 0 },
        { 220.0f, 0 },
        { 466.1638f, 0 },
        { 27.5f, 0 },
        // Nothing to correct for a frequency that cannot be a tuning.
        { 0.0f, 0 },
        { -0.0f, 0 },
        { -440.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(computeAutoPitchCents(c.hz), c.cents);
    }
    // NaN and both infinities give no correction.
    EXPECT_EQ(computeAutoPitchCents(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(computeAutoPitchCents(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(computeAutoPitchCents(-std::numeric_limits<float>::infinity()), 0);
}

} // namespace
