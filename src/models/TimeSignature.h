#pragma once

// One time signature as a time-signature marker holds it.
struct TimeSignature
{
    double startTime = 0.0; // seconds from the start of the song
    int numerator = 4; // beats per bar
    int denominator = 4; // note value of one beat
    int barNumber = -1; // bar the signature starts on; -1 when not set
    bool addedBar = false; // placed where no bar line stood

    bool operator==(const TimeSignature&) const = default;
};
