#pragma once

#include <juce_data_structures/juce_data_structures.h>

class BeatsDataModel;
class ChordsDataModel;
class SectionsDataModel;
class TimeSignatureDataModel;

// The timeline fixture song: 60 s of audio written by sox, 30 bars at 120 BPM
// in 4/4 (a bar line every 2 s from 0 to 60 s), the sections A, Chorus, B,
// Chorus (bars 1–8, 9–16, 17–24, 25–30) and one chord per bar.
namespace TimelineFixtureSong
{
constexpr double lengthSeconds = 60.0;
constexpr int numBars = 30;
constexpr double barSeconds = 2.0;

// A stereo 44.1 kHz WAV of the song (a sine per channel under a slow
// tremolo) in the folder; an invalid file when sox failed.
juce::File writeAudio(const juce::File& folder, const juce::String& name = "timeline-fixture.wav");
// Fills the models' bars, one 4/4 time signature, sections and chords (no undo).
void fillModels(BeatsDataModel& beats, TimeSignatureDataModel& signatures, SectionsDataModel& sections,
                ChordsDataModel& chords);
} // namespace TimelineFixtureSong
