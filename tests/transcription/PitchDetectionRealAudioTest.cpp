/*
 * Runs the built-in network through PitchDetectionProcessor on audio rendered at test time and
 * scores the notes it finds. render calls tools/pitch_fixtures.py with /usr/bin/python3 in a fresh
 * temporary folder. It reads back interleaved stereo floats and a JSON note list, which become a
 * mono signal and reference onsets with pitches. onsetFMeasure compares reference and found notes
 * by pitch and onset using a maximum matching. builtInProfile supplies the instrument profiles
 * that PitchDataModel defines.
 */
#include "transcription/PitchDataModel.h"
#include "transcription/PitchDetectionProcessor.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

// Pieces written as MIDI and rendered by fluidsynth with the FluidR3_GM
// soundfont at the test's run (tools/pitch_fixtures.py), transcribed with the
// built-in network.
namespace
{
struct Rendered
{
    std::vector<float> mono;
    struct Note
    {
        double onset;
        int pitch;
    };
    std::vector<Note> notes;
};

Rendered render(const juce::String& piece)
{
    // A random number in the folder name keeps repeated or concurrent renders from sharing files.
    const auto folder
        = juce::File::getSpecialLocation(juce::File::tempDirectory)
              .getChildFile("pitch-fixtures-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    const auto prefix = folder.getChildFile(piece).getFullPathName();
    const auto command = "/usr/bin/python3 '" + juce::String(CADENZO_SOURCE_DIR) + "/tools/pitch_fixtures.py' " + piece
        + " '" + prefix + "'";
    Rendered r;
    // A nonzero exit status records a failure and returns empty audio, at which the callers'
    // ASSERT_FALSE on mono stops the test.
    if (std::system(command.toRawUTF8()) != 0)
    {
        ADD_FAILURE() << "rendering failed: " << command;
        return r;
    }
    juce::MemoryBlock raw;
    juce::File(prefix + ".raw").loadFileAsData(raw);
    std::vector<float> stereo(raw.getSize() / sizeof(float));
    std::memcpy(stereo.data(), raw.getData(), stereo.size() * sizeof(float));
    // Samples arrive as left/right pairs. Each pair is averaged, and the i + 1 bound drops a
    // trailing odd sample.
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
        r.mono.push_back(0.5f * (stereo[i] + stereo[i + 1]));
    const auto json = juce::JSON::parse(juce::File(prefix + ".json"));
    // Each JSON note is an array whose element 0 is the onset in seconds and element 2 the MIDI
    // pitch.
    for (const auto& n : *json["notes"].getArray())
        r.notes.push_back({ static_cast<double>(n[0]), static_cast<int>(n[2]) });
    folder.deleteRecursively();
    return r;
}

// The onset F-measure as mir_eval counts it: a reference and an estimated note
// match when their pitches agree and their onsets are at most 50 ms apart,
// each note matching at most once, with the largest possible number of matches.
double onsetFMeasure(const std::vector<Rendered::Note>& reference, const NoteEventList& estimated)
{
    std::vector<Rendered::Note> est;
    for (const auto& n : estimated.byStart())
        est.push_back({ n->startTime, n->pitch });
    // No reference notes or no estimated notes gives 0 instead of dividing by zero below.
    if (reference.empty() || est.empty())
        return 0.0;
    std::vector<int> matchOfEstimate(est.size(), -1);
    // This is an augmenting-path search for a maximum matching. Reference r takes a compatible,
    // unvisited estimate that is either free or whose current reference can move to another
    // estimate. seen stops one path from visiting an estimate twice.
    const std::function<bool(size_t, std::vector<bool>&)> augment = [&](size_t r, std::vector<bool>& seen)
    {
        for (size_t e = 0; e < est.size(); ++e)
        {
            // The 50 ms bound is inclusive: notes exactly 0.05 s apart still match.
            if (seen[e] || est[e].pitch != reference[r].pitch || std::abs(est[e].onset - reference[r].onset) > 0.05)
                continue;
            seen[e] = true;
            if (matchOfEstimate[e] < 0 || augment(static_cast<size_t>(matchOfEstimate[e]), seen))
            {
                matchOfEstimate[e] = static_cast<int>(r);
                return true;
            }
        }
        return false;
    };
    int matches = 0;
    for (size_t r = 0; r < reference.size(); ++r)
    {
        // seen is reset for each reference, so each gets a full search, and earlier matches can
        // still be rearranged.
        std::vector<bool> seen(est.size(), false);
        matches += augment(r, seen) ? 1 : 0;
    }
    const double precision = static_cast<double>(matches) / static_cast<double>(est.size());
    const double recall = static_cast<double>(matches) / static_cast<double>(reference.size());
    // F is the harmonic mean of precision and recall. For example, 8 matches among 10 estimates
    // and 8 references give precision 0.8, recall 1.0 and F ≈ 0.889.
    return matches == 0 ? 0.0 : 2.0 * precision * recall / (precision + recall);
}

InstrumentProfile builtInProfile(const char* name)
{
    PitchDataModel model;
    // Returns a copy of the named profile; at() throws for a name the model does not define.
    return model.getInstrumentProfiles().at(name);
}
} // namespace

// The figure is the mean over the pieces, as per-piece scores are usually
// averaged; no piece may fall far below it.
TEST(PitchDetectionRealAudio, FindsThePianoNotesOfRenderedMelodiesAndChords)
{
    const auto piano = builtInProfile("piano");
    double sum = 0.0;
    int pieces = 0;
    for (const char* piece : { "melody", "chords" })
    {
        SCOPED_TRACE(piece);
        auto audio = render(piece);
        ASSERT_FALSE(audio.mono.empty());
        PitchDetectionProcessor processor;
        AAudioToPitch::OutputResults results;
        ASSERT_TRUE(processor.process(audio.mono.data(), static_cast<int>(audio.mono.size()), &piano, {}, results,
                                      22050.0, 120.0f));
        const double f = onsetFMeasure(audio.notes, *results.notes);
        RecordProperty(std::string("onset_f_") + piece, juce::String(f, 3).toStdString());
        std::cout << piece << ": onset F-measure " << f << " (" << results.notes->size() << " notes found, "
                  << audio.notes.size() << " played)" << std::endl;
        // Each piece must reach 0.7 on its own, and the mean over both pieces must reach 0.8.
        EXPECT_GE(f, 0.7);
        sum += f;
        ++pieces;
    }
    EXPECT_GE(sum / pieces, 0.8);
}

TEST(PitchDetectionRealAudio, AFluteBentAThirdOfASemitoneUpBendsByOneThenZero)
{
    auto profile = builtInProfile("piano");
    // profile is a copy, so setting showPitchbends affects only this run.
    profile.showPitchbends = true;
    auto audio = render("flute_bend");
    ASSERT_FALSE(audio.mono.empty());
    PitchDetectionProcessor processor;
    AAudioToPitch::OutputResults results;
    ASSERT_TRUE(processor.process(audio.mono.data(), static_cast<int>(audio.mono.size()), &profile, {}, results,
                                  22050.0, 120.0f));
    const NoteEvent* a4 = nullptr;
    // The loop keeps the last A4, in start order, that begins before 0.5 s.
    for (const auto& n : results.notes->byStart())
        if (n->pitch == 69 && n->startTime < 0.5f)
            a4 = n.get();
    ASSERT_NE(a4, nullptr) << "no A4 found";
    const auto& bends = a4->pitchBends;
    ASSERT_GE(bends.size(), 10u);
    EXPECT_EQ(bends.back(), 0) << "a note follows, so the bends end on 0";
    // Counts the 1s among every bend except the last; all of them must be 1.
    EXPECT_EQ(std::count(bends.begin(), bends.end() - 1, int8_t { 1 }), static_cast<long>(bends.size() - 1))
        << "every bend but the last is one third of a semitone up";
}
