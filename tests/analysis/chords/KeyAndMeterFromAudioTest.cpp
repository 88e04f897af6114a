/*
 * Renders a MIDI waltz to audio with fluidsynth, decodes it into a mono analysis buffer and runs
 * chord estimation with the built-in models on it. The resulting chord tree feeds key estimation,
 * which must name G. It also feeds meter estimation over an evenly spaced beat list, which must
 * choose 3/4 and put the bar lines after the one-beat pickup. Only the key, the signature text and
 * the bar times are checked; the chords found are added to the failure trace.
 */
#include "../../audio/AudioTestFiles.h"
#include "analysis/chords/BuiltInChordModels.h"
#include "analysis/chords/ChordEstimatorJob.h"
#include "analysis/chords/KeyEstimation.h"
#include "analysis/chords/MeterEstimation.h"
#include "core/Identifiers.h"
#include "document/MonoAnalysisBuffer.h"
#include "models/BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::File fixtures = juce::File(CADENZO_SOURCE_DIR).getChildFile("tests/fixtures/chords");

// waltz.mid: 90 BPM in 3/4, G major, one pickup beat, then eight one-bar chords.
constexpr double waltzBeat = 2.0 / 3.0;
// 25 beats of 2/3 s each, so the beat list runs from 0 s to 24 × 2/3 = 16 s.
constexpr int waltzBeats = 1 + 8 * 3;

// Returns null when no registered format can read the file, so the caller can turn an unrendered
// fixture into an assertion failure instead of a crash.
MonoAnalysisBuffer::Ptr loadAnalysisBuffer(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return nullptr;
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), length);
    reader->read(&buffer, 0, length, 0, true, true);
    return MonoAnalysisBuffer::build(buffer, length, reader->sampleRate);
}

TEST(KeyAndMeterFromAudio, RenderedWaltzGivesGMajorInThreeWithAPickup)
{
    AudioTestFolder folder;
    const auto rendered = folder.file("waltz.wav");
    // -F names the WAV written into the temporary folder, and -r renders it at 44.1 kHz; the MIDI
    // fixture is the last argument.
    AudioTestFolder::run("fluidsynth -ni -q -g 0.6 -r 44100 -F " + AudioTestFolder::quoted(rendered)
                         + " /usr/share/sounds/sf2/FluidR3_GM.sf2 "
                         + AudioTestFolder::quoted(fixtures.getChildFile("waltz.mid")));
    const auto audio = loadAnalysisBuffer(rendered);
    ASSERT_NE(audio, nullptr);

    float tuning = 0.0f;
    float deviation = 0.0f;
    const auto outcome
        = ChordEstimatorJob::computeChords(*audio, nullptr, loadBuiltInChordModels(), tuning, deviation, {});
    ASSERT_EQ(outcome.status, ChordEstimatorTask::finished);
    const auto chords = ChordEstimatorJob::makeChordsTree(outcome.segments);
    std::string found;
    for (const auto& s : outcome.segments)
        found += juce::String(s.start, 2).toStdString() + " " + s.label + "  ";
    SCOPED_TRACE("chords: " + found);

    // Key index 7 is G major, as the name table in the key estimation tests shows.
    EXPECT_EQ(keyIndexToName(estimateKeyFromChords(chords)), "G");

    std::vector<double> beats;
    for (int k = 0; k < waltzBeats; ++k)
        beats.push_back(k * waltzBeat);
    // The song lasts one second past the last beat and starts with a 4/4 marker, so passing
    // requires the estimate to overwrite that marker with 3/4.
    beatgrid::Song song(waltzBeats * waltzBeat + 1.0);
    song.addMarker(0.0, 4, 4, 0);
    ASSERT_TRUE(estimateMeterAndDownbeats(beats, { 3, 4 }, chords, song.beats, song.timeSignatures, &song.undoManager));
    EXPECT_EQ(song.timeSigsTree.getChild(0)[IDs::markerText].toString(), "3/4");

    // The first bar line at or after the first beat is on the second beat, then
    // one every three beats.
    std::vector<float> barLines;
    for (const auto& bar : song.bars())
        if (bar.time >= 0.0f && bar.time <= static_cast<float>(beats.back()))
            barLines.push_back(bar.time);
    ASSERT_EQ(barLines.size(), 8u);
    for (std::size_t i = 0; i < barLines.size(); ++i)
        EXPECT_FLOAT_EQ(barLines[i], static_cast<float>(beats[1 + 3 * i])) << "bar " << i + 1;
}

} // namespace
