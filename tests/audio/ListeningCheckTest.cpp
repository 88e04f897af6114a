#include "audio/CzSynth.h"
#include "audio/DspProcessor.h"
#include "audio/MetronomeAudioSource.h"
#include "audio/MultiMidiTrackPlayer.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Listening checks: what the metronome and the sampled piano render is written to WAV files in
// the build tree (kept there to be listened to) and measured by aubio's own onset and pitch
// detectors, which know nothing about how the sound was made.

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

juce::File listeningFolder()
{
    const auto folder = juce::File(CADENZO_TEST_FIXTURES).getSiblingFile("listening");
    folder.createDirectory();
    return folder;
}

juce::File writeWav(const juce::AudioBuffer<float>& buffer, const juce::String& name)
{
    const auto file = listeningFolder().getChildFile(name + ".wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        new juce::FileOutputStream(file), rate, static_cast<unsigned int>(buffer.getNumChannels()), 16, {}, 0));
    EXPECT_NE(writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    return file;
}

// The numbers aubio prints, line after line, in order.
std::vector<double> runAubio(const juce::StringArray& command)
{
    juce::ChildProcess process;
    EXPECT_TRUE(process.start(command, juce::ChildProcess::wantStdOut)) << command.joinIntoString(" ");
    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE(process.waitForProcessToFinish(60000));
    EXPECT_EQ(process.getExitCode(), 0u) << command.joinIntoString(" ");
    std::vector<double> values;
    for (const auto& token : juce::StringArray::fromTokens(output, " \t\r\n", ""))
        if (token.isNotEmpty())
            values.push_back(token.getDoubleValue());
    return values;
}

// The onset times aubio finds, with its analysis hop in samples (its default is 256).
std::vector<double> onsetsOf(const juce::File& file, int hop = 256)
{
    return runAubio({ "aubioonset", "-H", juce::String(hop), "-i", file.getFullPathName() });
}

// The median of the pitches aubio finds (in Hz), leaving out frames without a pitch. The
// multiple-comb detector follows the fundamental; the YIN ones read a piano's stretched upper
// partials as a pitch one to two percent sharp.
double medianPitchOf(const juce::File& file)
{
    const auto values = runAubio({ "aubiopitch", "-i", file.getFullPathName(), "-p", "mcomb", "-u", "Hz" });
    std::vector<double> pitches;
    for (size_t i = 1; i < values.size(); i += 2) // time, pitch pairs
        if (values[i] > 0.0)
            pitches.push_back(values[i]);
    if (pitches.empty())
        return 0.0;
    std::nth_element(pitches.begin(), pitches.begin() + static_cast<long>(pitches.size() / 2), pitches.end());
    return pitches[pitches.size() / 2];
}

// Every onset lies within 10 ms of one of count steps of `step` seconds, and each step has one.
void expectOnsetsEvery(const std::vector<double>& onsets, double step, int count)
{
    ASSERT_EQ(onsets.size(), static_cast<size_t>(count)) << "first onsets " << ::testing::PrintToString(onsets);
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(onsets[static_cast<size_t>(i)], i * step, 0.010) << i;
}

juce::AudioBuffer<float> renderBlocks(int numSamples, const std::function<void(juce::AudioBuffer<float>&)>& block)
{
    const int blocks = (numSamples + blockSize - 1) / blockSize;
    juce::AudioBuffer<float> output(2, blocks * blockSize);
    juce::AudioBuffer<float> one(2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        one.clear();
        block(one);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom(channel, b * blockSize, one, channel, 0, blockSize);
    }
    return output;
}

bool aubioIsThere()
{
    return juce::File("/usr/bin/aubioonset").existsAsFile() && juce::File("/usr/bin/aubiopitch").existsAsFile();
}
} // namespace

TEST(ListeningCheckTest, MetronomeClicksLandOnTheBeatFreeRunningAndOnTheGridAtHalfSpeed)
{
    ASSERT_TRUE(aubioIsThere()) << "scripts/setup installs aubio-tools";
    MetronomeAudioSource source;
    DspProcessor processor { nullptr };
    processor.setMetronomeSource(&source);
    processor.prepareToPlay(blockSize, rate);
    ReferenceCountedBuffer::Ptr song = new ReferenceCountedBuffer("song", rate, 2, 40 * 44100);
    song->buffer.clear();
    song->setNumSamplesLoaded(song->buffer.getNumSamples());
    ASSERT_TRUE(processor.getCommandChannel().trySend(
        DspCommand::makeSetSource(std::make_shared<ProgressableMemoryAudioSource>(song))));
    source.enabled = true;
    const auto render = [&](int numSamples)
    {
        return renderBlocks(numSamples,
                            [&](juce::AudioBuffer<float>& block)
                            { processor.getNextAudioBlock(juce::AudioSourceChannelInfo(block)); });
    };

    // Eight 4/4 bars at 120 BPM on their own: a click every 0.5 s.
    source.freeRunning = true;
    source.freeRunningBpm = 120.0f;
    source.beatsPerBar = 4;
    const auto freeFile = writeWav(render(static_cast<int>(16 * rate)), "metronome_free_120bpm");
    expectOnsetsEvery(onsetsOf(freeFile), 0.5, 32);

    // A 120-BPM song's bars (2 s each, 4 beats) played at half speed: a click every 1.0 s.
    source.freeRunning = false;
    auto bars = std::make_shared<BeatTimings>();
    for (int i = 0; i < 16; ++i)
        bars->push_back({ static_cast<float>(2.0 * i), i, 1, static_cast<int>(2.0 * i * rate) });
    ASSERT_TRUE(processor.getCommandChannel().trySend(DspCommand::makeBarList(bars)));
    ASSERT_TRUE(processor.getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::speed, 0.5f)));
    ASSERT_TRUE(processor.getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::seek, 0.0f)));
    ASSERT_TRUE(processor.getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f)));
    const auto gridFile = writeWav(render(static_cast<int>(16 * rate)), "metronome_grid_120bpm_half_speed");
    expectOnsetsEvery(onsetsOf(gridFile), 1.0, 16);
    processor.getCommandChannel().releaseReturned();
}

TEST(ListeningCheckTest, AScaleOnANoteTrackKeepsTheSongsTimeAtEachSpeed)
{
    ASSERT_TRUE(aubioIsThere()) << "scripts/setup installs aubio-tools";
    for (const double speed : { 1.0, 0.5 })
    {
        SCOPED_TRACE(speed);
        MultiMidiTrackPlayer player;
        player.prepareToPlay(blockSize, rate);
        player.setProcessorPosition([] { return 0.0; });
        auto synth = std::make_unique<CzSynth>(nullptr, &formats());
        loadSamplerSoundFromResource(*synth, "piano", samplerZonesFor("piano"));
        auto track = player.addTrack("scale", std::move(synth));
        // C major from C4 up, one crotchet each at 120 BPM from the second beat, each released
        // before the next.
        auto notes = std::make_shared<NoteEventList>();
        const int pitches[] = { 60, 62, 64, 65, 67, 69, 71, 72 };
        for (int i = 0; i < 8; ++i)
        {
            auto note = std::make_unique<NoteEvent>();
            note->pitch = pitches[i];
            note->volume = 0.8f;
            note->startTime = static_cast<float>(0.5 + 0.5 * i);
            note->endTime = static_cast<float>(0.9 + 0.5 * i);
            notes->insert(std::move(note));
        }
        player.setTrackNotes(*track, notes);
        player.setTrackEnabled("scale", true);
        track->state = MidiTrack::playing;
        player.setSpeed(speed);
        const auto output = renderBlocks(static_cast<int>(5.0 / speed * rate),
                                         [&](juce::AudioBuffer<float>& block)
                                         { player.getNextAudioBlock(juce::AudioSourceChannelInfo(block)); });
        const auto file = writeWav(output, "scale_120bpm_speed_" + juce::String(speed, 1));
        // The piano's attacks are softer than clicks: a finer hop places them closer.
        const auto onsets = onsetsOf(file, 64);
        ASSERT_EQ(onsets.size(), 8u) << ::testing::PrintToString(onsets);
        for (size_t i = 1; i < onsets.size(); ++i)
            EXPECT_NEAR(onsets[i] - onsets[i - 1], 0.5 / speed, 0.010) << i;
    }
}

TEST(ListeningCheckTest, PianoZonesAndMiddleCSoundAtTheirPitch)
{
    ASSERT_TRUE(aubioIsThere()) << "scripts/setup installs aubio-tools";
    const auto& zones = samplerZonesFor("piano");
    ASSERT_EQ(zones.size(), 4u);
    // The zones are recorded on F#2, F#3, F#4 and F#5.
    std::vector<double> found;
    for (const auto& zone : zones)
    {
        const auto file = listeningFolder().getChildFile(juce::String("piano_zone_") + zone.name + ".wav");
        ASSERT_TRUE(file.replaceWithData(zone.data, static_cast<size_t>(zone.size)));
        found.push_back(medianPitchOf(file));
    }
    std::sort(found.begin(), found.end());
    const double expected[] = { 92.5, 185.0, 370.0, 740.0 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(found[i], expected[i], expected[i] * 0.01) << i;

    CzSynth synth(nullptr, &formats());
    synth.prepareToPlay(blockSize, rate);
    loadSamplerSoundFromResource(synth, "piano", zones);
    juce::MidiBuffer start;
    start.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    bool first = true;
    const auto output
        = renderBlocks(static_cast<int>(2.0 * rate),
                       [&](juce::AudioBuffer<float>& block)
                       {
                           synth.getSynth().renderNextBlock(block, first ? start : juce::MidiBuffer(), 0, blockSize);
                           first = false;
                       });
    EXPECT_NEAR(medianPitchOf(writeWav(output, "piano_note_60")), 261.6, 2.616);
}
