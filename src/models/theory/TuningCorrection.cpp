#include "models/theory/TuningCorrection.h"

#include "models/theory/KeyTransposition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TuningShift wrapTuningShift(int octaves, int semitones, int cents)
{
    // A song file may hold any integer; unclamped, the ratio overflows a float
    // and the carry below can overflow an int.
    TuningShift shift { std::clamp(octaves, -maxTuningOctaves, maxTuningOctaves),
                        std::clamp(semitones, -maxTuningSemitones, maxTuningSemitones),
                        std::clamp(cents, -maxTuningCents, maxTuningCents) };

    if (shift.cents > 50)
    {
        shift.cents -= 100;
        ++shift.semitones;
    }
    else if (shift.cents < -50)
    {
        shift.cents += 100;
        --shift.semitones;
    }
    return shift;
}

float pitchScaleForTuning(const TuningShift& shift)
{
    const double totalCents = 1200.0 * shift.octaves + 100.0 * shift.semitones + shift.cents;
    return static_cast<float>(std::pow(2.0, totalCents * 0.0008333333333333334));
}

int computeAutoPitchCents(float estimatedTuningHz)
{
    // A tuning read from a damaged song file must not reach the logarithm and
    // the integer conversion: there is nothing to correct.
    if (!std::isfinite(estimatedTuningHz) || estimatedTuningHz <= 0.0f)
        return 0;

    // Fractional note number with A3 = 57 (the factor is 1 / 219.99987 Hz).
    const auto noteNumber = static_cast<float>(
        57.0 + 17.31234049066756 * std::log(static_cast<double>(estimatedTuningHz) * 0.004545457256032974));

    // The tolerance makes a value a hair below a whole note count as that note.
    const float fraction = noteNumber - std::trunc(noteNumber + 0.00001f);
    float deviation = 100.0f * fraction;
    if (deviation >= 50.0f)
        deviation = 100.0f * fraction - 100.0f;

    const int cents = roundHalfToEven(deviation);
    return std::abs(cents) <= 3 ? 0 : -cents;
}
