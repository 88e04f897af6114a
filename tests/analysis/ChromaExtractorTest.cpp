/*
 * Tests chroma extraction end to end. GaborConstQSpectrogram is checked for its power-of-two frame
 * step and for tuning shifts that move whole rows. ChromaExtractor is fed synthesised triads,
 * silence, a sine with beat times, damaged samples and unusable settings, and
 * ChromaParams::fromRecord reads a raw settings record. Two parameter sets drive most cases:
 * chordRecogniserParams, five weighted bands at 60 bins per octave, and sectionDetectorParams, one
 * band at 12 bins per octave with beat-synchronous segments.
 */
#include "analysis/ChromaExtractor.h"
#include "analysis/AnalysisAudio.h"
#include "analysis/GaborConstQSpectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>

namespace
{
ChromaParams chordRecogniserParams()
{
    ChromaParams p;
    p.useTuning = 1;
    p.sampleRate = 11025;
    p.hop = 1024;
    p.minFrequency = 32.703f;
    p.maxFrequency = 4186.0f;
    p.binsPerOctave = 60;
    p.gamma = 1000;
    p.threshold = 1e-4f;
    p.normMode = 2;
    p.numBands = 5;
    const double weights[] = { 0.8, 1.0, 1.2, 1.0, 1.0 };
    std::copy(std::begin(weights), std::end(weights), p.bandWeights);
    p.segmentMean = 1;
    p.segmentFraction = 1.0f;
    return p;
}

ChromaParams sectionDetectorParams()
{
    ChromaParams p;
    p.useTuning = 1;
    p.sampleRate = 11025;
    p.hop = 1024;
    p.minFrequency = 32.703f;
    p.maxFrequency = 4186.0f;
    p.binsPerOctave = 12;
    p.gamma = 1;
    p.applyThreshold = 1;
    p.threshold = 5e-4f;
    p.normMode = 4;
    p.numBands = 1;
    p.bandWeights[0] = 1.0;
    // With this set, computeFeatures also fills m_beatChroma from the beat times it is given.
    p.beatSync = 1;
    p.segmentMean = 1;
    p.segmentFraction = 0.6f;
    return p;
}

std::vector<double> sine(double hz, size_t count)
{
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = 0.5 * std::sin(2.0 * M_PI * hz / 11025.0 * static_cast<double>(i));
    return out;
}

// The three pitch classes with the largest mean over all rows of a band.
std::set<int> topThree(const ChromagramBand& band)
{
    std::vector<double> sums(12, 0.0);
    for (int f = 0; f < band.rows; ++f)
        for (int c = 0; c < 12; ++c)
            sums[static_cast<size_t>(c)] += band.at(f, c);
    std::vector<int> order(12);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return sums[static_cast<size_t>(a)] > sums[static_cast<size_t>(b)]; });
    return { order[0], order[1], order[2] };
}

TEST(GaborConstQSpectrogram, FramesFollowThePowerOfTwoStepAndShiftsMoveRows)
{
    const auto signal = sine(440.0, 30000);
    // 1103 is not a power of two; the frame step comes out as 1024, and 30000 samples give 29
    // frames (30000 / 1024 ≈ 29.3).
    GaborConstQSpectrogram odd(60, 32.703, 440.0, 1103, static_cast<int64_t>(signal.size()));
    EXPECT_EQ(odd.getHopSize(), 1024);
    EXPECT_EQ(odd.getMagnitudes().cols, 29);
    // Fewer samples than one step give no frames.
    GaborConstQSpectrogram tooShort(60, 32.703, 440.0, 1024, 1000);
    EXPECT_EQ(tooShort.getMagnitudes().cols, 0);

    GaborConstQSpectrogram plain(60, 32.703, 440.0, 1024, static_cast<int64_t>(signal.size()));
    plain.analyse(signal, 0.0);
    const auto& reference = plain.getMagnitudes();
    struct Case
    {
        double shift;
        int rows; // positive: bands move towards row 0
    };
    // Each row count is the shift times five (60 bins over 12 semitones) rounded half away from
    // zero: 0.3 → 1.5 → 2, −0.1 → −0.5 → −1, 0.05 → 0.25 → 0, −0.3 → −1.5 → −2.
    for (const Case c : { Case { 0.3, 2 }, Case { -0.1, -1 }, Case { 0.05, 0 }, Case { -0.3, -2 } })
    {
        SCOPED_TRACE(c.shift);
        GaborConstQSpectrogram shifted(60, 32.703, 440.0, 1024, static_cast<int64_t>(signal.size()));
        shifted.analyse(signal, c.shift);
        const auto& m = shifted.getMagnitudes();
        ASSERT_EQ(m.rows, reference.rows);
        for (int row = 0; row < m.rows; ++row)
        {
            const int band = row + c.rows;
            // Rows whose source band falls off either end must read 0; only column 14 is compared.
            const float expected = band >= 0 && band < m.rows ? reference.at(band, 14) : 0.0f;
            ASSERT_EQ(m.at(row, 14), expected) << "row " << row;
        }
    }
}

TEST(ChromaExtractor, AnATriadTopsItsRegisterWithEitherUsersSettings)
{
    AudioTestFolder folder;
    // 6 s at 11025 Hz gives 66150 samples; A, C♯ and E are pitch classes 9, 1 and 4 counting from
    // C.
    const auto triad = analysis_audio::readMono(
        analysis_audio::makeSynth(folder, "triad", 11025, 6.0, "sine 220 sine 277.18 sine 329.63", "gain -12"));
    ASSERT_EQ(triad.size(), 66150u);
    const std::set<int> aMajor = { 9, 1, 4 };

    ChromaExtractor chords(chordRecogniserParams(), 440.0, 0.0f);
    ASSERT_TRUE(chords.computeFeatures(triad, "triad", nullptr, {}, 440.0f, 0.0f));
    ASSERT_EQ(chords.m_chroma.size(), 5u);
    // 66150 / 1024 ≈ 64.6, so 64 frames, each a hop of 1024 / 11025 s.
    EXPECT_EQ(chords.m_chroma[0]->rows, 64);
    EXPECT_FLOAT_EQ(chords.m_chroma[0]->hop, 1024.0f / 11025.0f);
    // No beat times were passed, so there is no beat chroma.
    EXPECT_TRUE(chords.m_beatChroma.empty());
    for (int band : { 1, 2, 3 }) // centred on C3, C4, C5: the triad's register
    {
        SCOPED_TRACE(band);
        EXPECT_EQ(topThree(*chords.m_chroma[static_cast<size_t>(band)]), aMajor);
    }

    ChromaExtractor sections(sectionDetectorParams(), 440.0, 0.0f);
    auto beats = std::make_shared<const std::vector<double>>(std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 });
    ASSERT_TRUE(sections.computeFeatures(triad, "triad", beats, {}, 440.0f, 0.0f));
    ASSERT_EQ(sections.m_chroma.size(), 1u);
    EXPECT_EQ(topThree(*sections.m_chroma[0]), aMajor);
    ASSERT_EQ(sections.m_beatChroma.size(), 1u);
    EXPECT_EQ(sections.m_beatChroma[0]->rows, 7); // 0, 0.5, ..., 3.0, then to the end
    EXPECT_EQ(topThree(*sections.m_beatChroma[0]), aMajor);

    // The same triad played 0.3 semitone sharp, analysed with that tuning.
    const auto sharp = analysis_audio::readMono(
        analysis_audio::makeSynth(folder, "sharp", 11025, 6.0, "sine 223.83 sine 282.00 sine 335.36", "gain -12"));
    for (const auto& params : { chordRecogniserParams(), sectionDetectorParams() })
    {
        SCOPED_TRACE(params.binsPerOctave);
        ChromaExtractor tuned(params, 447.69, 0.3f);
        ASSERT_TRUE(tuned.computeFeatures(sharp, "sharp", beats, {}, 447.69f, 0.3f));
        // Band 2 in the five-band set, the only band in the other.
        EXPECT_EQ(topThree(*tuned.m_chroma[params.numBands == 5 ? 2 : 0]), aMajor);
    }
}

TEST(ChromaExtractor, SilenceGivesZeroChromaInEveryMode)
{
    const std::vector<double> silence(20000, 0.0);
    // Each of the four normalisation modes must keep all-zero input at exactly zero.
    for (int mode = 1; mode <= 4; ++mode)
    {
        SCOPED_TRACE(mode);
        auto params = chordRecogniserParams();
        params.normMode = mode;
        ChromaExtractor extractor(params, 440.0, 0.0f);
        ASSERT_TRUE(extractor.computeFeatures(silence, "silence", nullptr, {}, 440.0f, 0.0f));
        for (const auto& band : extractor.m_chroma)
            for (float v : band->data)
                ASSERT_EQ(v, 0.0f);
    }
}

TEST(ChromaExtractor, BeatSegmentsProgressAndTheFrameRate)
{
    auto params = sectionDetectorParams();
    // 30720 samples are exactly 30 frames of 1024.
    const auto signal = sine(440.0, 30720);

    ChromaExtractor example(params, 440.0, 0.0f);
    auto beats = std::make_shared<const std::vector<double>>(std::vector<double> { 0.5, 1.0 });
    std::vector<int> reports;
    ASSERT_TRUE(example.computeFeatures(
        signal, "x", beats,
        [&](int p)
        {
            reports.push_back(p);
            return false;
        },
        440.0f, 0.0f));
    // Segment times start at 0 and then follow the beats.
    EXPECT_EQ(example.m_segmentTimes, (std::vector<double> { 0.0, 0.5, 1.0 }));
    // In frames, 0.5 s ≈ 5.38 and 1.0 s ≈ 10.77, which gives the boundaries 5 and 11.
    ASSERT_EQ(example.m_beatChroma[0]->rows, 3); // frames [0, 5), [5, 11), [11, 30)
    EXPECT_EQ(example.m_beatChroma[0]->times, example.m_segmentTimes);
    // The callback returns false to go on, so every progress value is reported; the last one, 40,
    // comes twice.
    EXPECT_EQ(reports, (std::vector<int> { 5, 10, 20, 30, 40, 40 }));

    // No beats at all: one segment over the whole signal.
    ChromaExtractor noBeats(params, 440.0, 0.0f);
    // A non-null but empty beat list still yields the single segment starting at 0.
    ASSERT_TRUE(noBeats.computeFeatures(signal, "x", std::make_shared<const std::vector<double>>(), {}, 440.0f, 0.0f));
    EXPECT_EQ(noBeats.m_segmentTimes, (std::vector<double> { 0.0 }));
    EXPECT_EQ(noBeats.m_beatChroma[0]->rows, 1);

    // The default hop of 1103 samples steps by 1024, and so does the frame rate.
    params.hop = 0;
    ChromaExtractor defaultHop(params, 440.0, 0.0f);
    EXPECT_EQ(defaultHop.m_params.hop, 1103);
    EXPECT_EQ(defaultHop.getFrameStep(), 1024);
    EXPECT_DOUBLE_EQ(defaultHop.getFrameRate(), 11025.0 / 1024.0);

    // Returning true at any of these reported values cancels, and computeFeatures then returns
    // false.
    for (int stopAt : { 10, 20, 30, 40 })
    {
        SCOPED_TRACE(stopAt);
        ChromaExtractor cancelled(sectionDetectorParams(), 440.0, 0.0f);
        EXPECT_FALSE(cancelled.computeFeatures(
            signal, "x", beats, [&](int p) { return p == stopAt; }, 440.0f, 0.0f));
    }
}

void put(std::vector<uint8_t>& record, size_t offset, const void* value, size_t size)
{
    // Copies raw bytes at a byte offset, so values land in the host's byte order.
    std::memcpy(record.data() + offset, value, size);
}

TEST(ChromaParams, ReadsTheStoredRecordAndRefusesUnusableSettings)
{
    // The chord recogniser's record as the model data stores it.
    std::vector<uint8_t> record(192, 0);
    record[0] = 1;
    // Pairs of byte offset and value; every other byte stays 0.
    const int32_t ints[][2] = { { 36, 11025 }, { 40, 1024 }, { 52, 60 }, { 56, 1000 }, { 76, 2 }, { 80, 5 } };
    for (const auto& i : ints)
        put(record, static_cast<size_t>(i[0]), &i[1], 4);
    const float floats[][2] = { { 44, 32.703f }, { 48, 4186.0f }, { 72, 1e-4f }, { 176, 1.0f } };
    for (const auto& f : floats)
        put(record, static_cast<size_t>(f[0]), &f[1], 4);
    const double weights[] = { 0.8, 1.0, 1.2, 1.0, 1.0 };
    put(record, 88, weights, sizeof(weights));
    record[171] = 1;
    record[182] = 1;

    ChromaParams read;
    ASSERT_TRUE(ChromaParams::fromRecord(record.data(), record.size(), read));
    const auto expected = chordRecogniserParams();
    EXPECT_EQ(read.hop, expected.hop);
    EXPECT_EQ(read.minFrequency, expected.minFrequency);
    EXPECT_EQ(read.numBands, 5);
    EXPECT_EQ(read.bandWeights[2], 1.2);
    EXPECT_EQ(read.segmentMean, 1);
    EXPECT_EQ(read.debugDumps, 1);
    // One byte short of the 192-byte record is refused.
    EXPECT_FALSE(ChromaParams::fromRecord(record.data(), 191, read));

    struct Case
    {
        const char* name;
        void (*spoil)(ChromaParams&);
    };
    const Case cases[] = {
        { "eleven bands", [](ChromaParams& p) { p.numBands = 11; } },
        { "negative bands", [](ChromaParams& p) { p.numBands = -1; } },
        { "50 bands per octave", [](ChromaParams& p) { p.binsPerOctave = 50; } },
        { "132 bands per octave", [](ChromaParams& p) { p.binsPerOctave = 132; } },
        { "rate 0", [](ChromaParams& p) { p.sampleRate = 0; } },
        { "negative hop", [](ChromaParams& p) { p.hop = -5; } },
        { "lowest above highest",
          [](ChromaParams& p)
          {
              p.minFrequency = 5000.0f;
              p.maxFrequency = 4000.0f;
          } },
        { "negative lowest", [](ChromaParams& p) { p.minFrequency = -1.0f; } },
        { "lowest not a number", [](ChromaParams& p) { p.minFrequency = NAN; } },
        { "weights adding up to 0", [](ChromaParams& p) { std::fill(p.bandWeights, p.bandWeights + 10, 0.0); } },
    };
    // Each case spoils a single field of otherwise usable settings; the constructor accepts them,
    // and the refusal shows only in computeFeatures.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = chordRecogniserParams();
        c.spoil(params);
        ChromaExtractor extractor(params, 440.0, 0.0f);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(extractor.computeFeatures(sine(440.0, 11025), "bad", nullptr, {}, 440.0f, 0.0f));
        // rfind with position 0 is a starts-with test: stderr must begin with "ERROR: ".
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR: ", 0), 0u);
        EXPECT_TRUE(extractor.m_chroma.empty());
        // No spectrogram is left behind after a refusal.
        EXPECT_EQ(extractor.m_spectrogram, nullptr);
    }
}

TEST(ChromaExtractor, NonFiniteSamplesInAFloatWavGiveFiniteFeatures)
{
    AudioTestFolder folder;
    auto wav = analysis_audio::makeSynth(folder, "tone", 11025, 3.0, "sine 440", "gain -6");
    auto samples = analysis_audio::readMono(wav);
    // 3 s at 11025 Hz.
    ASSERT_EQ(samples.size(), 33075u);
    samples[1000] = NAN;
    samples[5000] = INFINITY;
    samples[9000] = -INFINITY;
    for (size_t i = 20000; i < 20100; ++i)
        samples[i] = NAN;
    {
        // Through a real float WAV, as a damaged file would come in.
        auto damaged = folder.file("damaged.wav");
        juce::AudioBuffer<float> buffer(1, static_cast<int>(samples.size()));
        for (size_t i = 0; i < samples.size(); ++i)
            buffer.setSample(0, static_cast<int>(i), static_cast<float>(samples[i]));
        // The raw output stream is handed to createWriterFor; at 32 bits per sample NaN survives
        // the round trip, as the check below confirms.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(damaged.createOutputStream().release(), 11025.0, 1, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        // Resetting the writer finishes the file before it is read back.
        writer.reset();
        samples = analysis_audio::readMono(damaged);
        ASSERT_TRUE(std::isnan(samples[1000]));
    }
    for (const auto& params : { chordRecogniserParams(), sectionDetectorParams() })
    {
        ChromaExtractor extractor(params, 440.0, 0.0f);
        ASSERT_TRUE(extractor.computeFeatures(samples, "damaged", nullptr, {}, 440.0f, 0.0f));
        // Both the plain and the beat chroma must be finite for both parameter sets.
        for (const auto* bands : { &extractor.m_chroma, &extractor.m_beatChroma })
            for (const auto& band : *bands)
                for (float v : band->data)
                    ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(ChromaExtractor, DumpsOnlyWhenSwitchedOnIntoTheGivenFolder)
{
    const auto signal = sine(440.0, 30720);
    // A temporary path that does not exist yet; the dumps have to create it.
    const auto folder = juce::File::createTempFile("chroma-dumps");
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    const auto scratch = juce::File::createTempFile("cwd");
    scratch.createDirectory();
    // A fresh, empty working folder reveals any dump written to a relative path.
    scratch.setAsCurrentWorkingDirectory();

    auto params = sectionDetectorParams();
    params.debugDumps = 1;
    params.debugFolder = folder.getFullPathName().toStdString();
    ChromaExtractor on(params, 440.0, 0.0f);
    auto beats = std::make_shared<const std::vector<double>>(std::vector<double> { 0.5, 1.0 });
    ASSERT_TRUE(on.computeFeatures(signal, "song", beats, {}, 440.0f, 0.0f));
    for (const char* name : { "song.spec", "song.pspec", "song_0.chroma", "song_0.beatchroma" })
        EXPECT_TRUE(folder.getChildFile(name).existsAsFile()) << name;
    juce::MemoryBlock beatChroma;
    folder.getChildFile("song_0.beatchroma").loadFileAsData(beatChroma);
    EXPECT_EQ(beatChroma.getSize(), 192u); // 3 segments of 12 with 3 times

    // A relative folder and an empty one, with dumps on: the analysis still succeeds, and the
    // check on scratch below shows neither wrote into the working folder.
    for (const std::string& relative : { std::string("_testOutput"), std::string() })
    {
        params.debugFolder = relative;
        ChromaExtractor noFolder(params, 440.0, 0.0f);
        ASSERT_TRUE(noFolder.computeFeatures(signal, "song", beats, {}, 440.0f, 0.0f));
    }
    params.debugFolder = folder.getFullPathName().toStdString();
    // Dumps off: nothing may be written for "other", even into a usable folder.
    params.debugDumps = 0;
    ChromaExtractor off(params, 440.0, 0.0f);
    ASSERT_TRUE(off.computeFeatures(signal, "other", beats, {}, 440.0f, 0.0f));
    EXPECT_EQ(scratch.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE(folder.getChildFile("other.spec").exists());

    // A folder that cannot be made: one error line per file, the analysis goes on.
    const auto blocker = folder.getChildFile("blocker");
    // A plain file where a folder is needed makes blocker/sub impossible to create.
    blocker.replaceWithText("x");
    params.debugDumps = 1;
    params.debugFolder = blocker.getChildFile("sub").getFullPathName().toStdString();
    ChromaExtractor blocked(params, 440.0, 0.0f);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(blocked.computeFeatures(signal, "song", beats, {}, 440.0f, 0.0f));
    const auto errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: WritePitchSpectrum failed to write file: " + params.debugFolder + "/song.spec\n"),
              std::string::npos);
    EXPECT_NE(errors.find("ERROR: WriteChroma failed to write file: " + params.debugFolder + "/song_0.beatchroma\n"),
              std::string::npos);
    // Despite the write errors, the beat chroma is still produced.
    EXPECT_EQ(blocked.m_beatChroma.size(), 1u);

    // The working folder is restored before scratch is deleted.
    workingFolder.setAsCurrentWorkingDirectory();
    scratch.deleteRecursively();
    folder.deleteRecursively();
}
} // namespace
