/*
 * Drives a StemsDataModel with three real stem files through AudioStemController into a
 * MultiMixer, and checks both what is heard and what is written. Each test first builds the song
 * with openSong, which restores a saved mix, switches the stems on and waits for the files to
 * load. render then pulls one 512-frame block, and expected rebuilds that block from each track's
 * own audio with the gains and pans the mix should have. Saving is checked by decoding the written
 * files with command-line audio tools and comparing them with the mixer's tracks. Dropped tracks
 * are checked through SongHost's reset count and IgnoreListener's record of ignore changes.
 */
#include "separation/StemsDataModel.h"

#include "audio/AudioStemController.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "models/DspDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/PianoBarDataModel.h"

#include "../audio/AudioTestFiles.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Frames per render; expected positions advance in steps of this size.
constexpr int block = 512;

struct SongHost : StemsDataModel::Host
{
    explicit SongHost(StemsDataModel& m)
        : model(m)
    {
    }
    juce::Array<juce::File> findSongStemFiles() override
    {
        return model.findStemFiles(model.getStemFolder(true),
                                   [this](const juce::File& f) { return model.isReadableAudioFile(f); });
    }
    void selectPlaybackSource(bool stems) override { selections.push_back(stems); }
    juce::File getSongFile() override { return songFile; }
    // The strings that the saved files' TITLE, ARTIST and ALBUM tags are checked against.
    juce::StringArray getSongTitleArtistAlbum() override
    {
        return { juce::String::fromUTF8("Title \xc3\xa9"), "The Artist", "An Album" };
    }
    // Counted so a test can see that dropping a track resets playback exactly once.
    void resetPlayback() override { ++resets; }

    StemsDataModel& model;
    juce::File songFile;
    std::vector<bool> selections;
    int resets = 0;
};

struct IgnoreListener : StemsDataModel::Listener
{
    // Each change is recorded as the track number plus t or f, so a run of drops and add-backs
    // compares as one string array; dropping track 1 gives "1t".
    void trackIgnoredChanged(int track, bool ignored) override
    {
        calls.add(juce::String(track) + (ignored ? "t" : "f"));
    }
    juce::StringArray calls;
};

// A song "Song A" with three sox-made stereo stems of distinct tones in its stem cache folder,
// opened with its saved mix, its stems switched on and loaded; a stem controller carries the
// mix into the mixer.
class StemMixEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_formats.registerBasicFormats();
        m_settings.setProperty(IDs::StemCacheDir, m_files.folder().getChildFile("Stems").getFullPathName(), nullptr);
        m_settings.setProperty(IDs::SongDir, m_files.folder().getChildFile("Songs").getFullPathName(), nullptr);
        m_model.setSettingsTree(m_settings);
        m_model.setAudioFileCheck([this](const juce::File& f)
                                  { return m_formats.findFormatForFileExtension(f.getFileExtension()) != nullptr; });
        m_model.setHost(&m_host);
        m_model.setLoaderServices(m_pool, m_formats);
        m_model.setAudioModel(&m_audio);
        m_audio.setLoaderServices(m_pool, m_formats);
        m_audio.setStemsModel(&m_model);
        m_model.addListener(&m_ignores);
        m_host.songFile = m_files.folder().getChildFile("Songs/Song A.song");
        // The stem folder takes the song file's name with .stems in place of .song.
        m_stemFolder = m_files.folder().getChildFile("Stems/Song A.stems");
        m_stemFolder.createDirectory();
        const char* names[] = { "Drums", "Bass", "Vocals" };
        const int tones[] = { 220, 440, 880 };
        // Each stem is 1 s of stereo 16-bit sine at 44100 Hz, without dither and 12 dB down. The
        // distinct frequencies make a wrong gain or swapped track show in the sums.
        for (int i = 0; i < 3; ++i)
            AudioTestFolder::run("sox -D -n -r 44100 -c 2 -b 16 "
                                 + AudioTestFolder::quoted(m_stemFolder.getChildFile(juce::String(names[i]) + ".wav"))
                                 + " synth 1 sine " + juce::String(tones[i]) + " gain -12");
    }

    void TearDown() override
    {
        m_controller.reset();
        m_model.removeListener(&m_ignores);
        m_audio.setStemsModel(nullptr);
        m_pool.StopAllJobs({});
    }

    // Opens the song with its saved mix (Bass at 0.5, Vocals panned left) and switches the stems on.
    void openSong()
    {
        // Tracks are appended as Drums, Bass, Vocals, which the tests expect as mixer tracks 0, 1
        // and 2.
        juce::ValueTree stems(IDs::Stems);
        stems.setProperty(IDs::StemsEnabled, true, nullptr);
        for (const auto& [name, volume, pan] :
             { std::tuple { "Drums", 1.0, 0.0 }, std::tuple { "Bass", 0.5, 0.0 }, std::tuple { "Vocals", 1.0, -0.5 } })
        {
            juce::ValueTree track(IDs::StemTrack);
            track.setProperty(IDs::StemName, name, nullptr);
            track.setProperty(IDs::StemVolume, volume, nullptr);
            track.setProperty(IDs::StemPan, pan, nullptr);
            track.setProperty(IDs::StemMute, false, nullptr);
            stems.appendChild(track, nullptr);
        }
        m_model.RestoreTracksFromSong(stems);
        // Stems stay off while the song source is installed and are switched on only after the
        // controller exists, so the load that follows starts with the controller in place.
        m_model.enableStems(false, false, true);
        // The song source is one second of silent stereo at 44100 Hz.
        ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("song", 44100.0, 2, 44100);
        buffer->buffer.clear();
        buffer->setNumSamplesLoaded(44100);
        m_audio.setPrimaryAudioSource("song.wav", std::make_shared<ProgressableMemoryAudioSource>(buffer, 44100.0),
                                      false, AudioDataModel::statusFinished);
        m_controller = std::make_unique<AudioStemController>(m_model, m_dsp, m_metronome, m_pianoBar);
        m_model.enableStems(true, false, true);
        ASSERT_TRUE(pumpUntil([this] { return !m_model.isLoadingStems(); }));
        m_mixer = m_model.getMixer();
        ASSERT_NE(m_mixer, nullptr);
        ASSERT_EQ(m_mixer->getNumTracks(), 3);
        // The mixer is prepared for 512-frame blocks at 44100 Hz before the first render.
        m_mixer->prepareToPlay(block, 44100.0);
    }

    // Each call pulls the next 512 frames, so the mixer's read position moves on by one block per
    // call.
    juce::AudioBuffer<float> render()
    {
        juce::AudioBuffer<float> out(2, block);
        out.clear();
        m_mixer->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
        return out;
    }

    // What the tracks should sum to from a position: track t's own audio times gains[t] (left and
    // right by the linear balance law of pans[t]).
    juce::AudioBuffer<float> expected(juce::int64 position, const std::vector<float>& gains,
                                      const std::vector<float>& pans)
    {
        juce::AudioBuffer<float> sum(2, block), track(2, block);
        sum.clear();
        for (int t = 0; t < 3; ++t)
        {
            track.clear();
            m_mixer->copyTrackAudio(t, position, block, track, 0);
            // Worked example: Vocals at gain 1 with pan -0.5 gives left 1 and right 1 + (-0.5) =
            // 0.5; a pan of 0 leaves both sides at the gain.
            const float p = pans[static_cast<size_t>(t)];
            const float left = gains[static_cast<size_t>(t)] * (p > 0 ? 1 - p : 1);
            const float right = gains[static_cast<size_t>(t)] * (p < 0 ? 1 + p : 1);
            sum.addFrom(0, 0, track, 0, 0, block, left);
            sum.addFrom(1, 0, track, 1, 0, block, right);
        }
        return sum;
    }

    // Largest absolute sample difference over both channels of one block.
    static float maxDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                worst = std::max(worst, std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
        return worst;
    }

    AudioTestFolder m_files;
    juce::File m_stemFolder;
    juce::ValueTree m_settings { "AppSettings" };
    juce::AudioFormatManager m_formats;
    ProgressMonitoredThreadPool m_pool;
    AudioDataModel m_audio;
    StemsDataModel m_model;
    SongHost m_host { m_model };
    IgnoreListener m_ignores;
    DspDataModel m_dsp;
    MetronomeDataModel m_metronome;
    PianoBarDataModel m_pianoBar;
    std::unique_ptr<AudioStemController> m_controller;
    std::shared_ptr<MultiMixer> m_mixer;
};
} // namespace

TEST_F(StemMixEndToEnd, StripGesturesSoloAndMuteAreHeardFromTheNextBlock)
{
    openSong();
    EXPECT_EQ(m_mixer->getTrackNames(), (std::vector<juce::String> { "Drums", "Bass", "Vocals" }));
    // The first render reads from 0, and each later render starts one block further on, which is
    // why the expected positions climb by block.
    EXPECT_LT(maxDifference(render(), expected(0, { 1, 0.5f, 1 }, { 0, 0, -0.5f })), 1e-6f) << "the saved mix";

    // Gestures with no mix panel on screen reach the mixer all the same.
    m_controller->trackVolumeChanged(0, 0.5f);
    // Only Drums changes, from 1 to 0.5; the others keep the saved mix.
    EXPECT_LT(maxDifference(render(), expected(block, { 0.5f, 0.5f, 1 }, { 0, 0, -0.5f })), 1e-6f);

    m_controller->trackSoloChanged(2, true);
    EXPECT_EQ(m_controller->getSoloTrack(), 2);
    // While track 2 is soloed the other gains read 0 in the expectation, so only the Vocals tone
    // is heard.
    EXPECT_LT(maxDifference(render(), expected(2 * block, { 0, 0, 1 }, { 0, 0, -0.5f })), 1e-6f) << "one tone";

    m_controller->trackSoloChanged(2, false);
    m_controller->trackMuteChanged(1, true);
    // Ending the solo brings Drums back at 0.5, the muted Bass counts as gain 0, and the mute is
    // also written into the model's tree.
    EXPECT_LT(maxDifference(render(), expected(3 * block, { 0.5f, 0, 1 }, { 0, 0, -0.5f })), 1e-6f);
    EXPECT_TRUE(static_cast<bool>(m_model.GetTree().getChild(1)[IDs::StemMute]));

    // The song's strip and out-of-range strips never touch the stems.
    m_controller->trackVolumeChanged(-1, 2.5f);
    // The song strip's 2.5 is expected to arrive as 2.0 in the song volume.
    EXPECT_FLOAT_EQ(m_dsp.songVolume().get(), 2.0f);
    // Track 3 does not exist and -1 is the song's strip, so the next block must still match the
    // previous mix.
    m_controller->trackVolumeChanged(3, 0.0f);
    m_controller->trackSoloChanged(-1, true);
    EXPECT_LT(maxDifference(render(), expected(4 * block, { 0.5f, 0, 1 }, { 0, 0, -0.5f })), 1e-6f);
}

TEST_F(StemMixEndToEnd, ADroppedTrackFallsSilentAndComesBackSampleAligned)
{
    openSong();
    // One render first moves the read position to 512, so the later add-back has a non-zero
    // position to line up with.
    render();
    m_model.setSoloTrack(1);
    // Dropping the soloed track ends the solo, resets playback once and empties the mixer slot at
    // once, with no pumping.
    m_model.loadIgnoredTrackAudioSource(1, true);
    EXPECT_EQ(m_model.getSoloTrack(), -1) << "dropping the solo track ends the solo";
    EXPECT_EQ(m_host.resets, 1);
    EXPECT_EQ(m_mixer->getTrack(1), nullptr);
    EXPECT_TRUE(static_cast<bool>(m_model.GetTree().getChild(1)[IDs::StemIgnore]));
    EXPECT_EQ(m_ignores.calls, juce::StringArray { "1t" });
    const auto silent = render();
    // Track 1 has no audio now: the expectation reads none for it.
    EXPECT_LT(maxDifference(silent, expected(block, { 1, 0.5f, 1 }, { 0, 0, -0.5f })), 1e-6f);

    // The last track in the mix stays.
    m_model.loadIgnoredTrackAudioSource(0, true);
    // With 0 and 1 dropped, track 2 is the last one left, so this drop is refused and no "2t" is
    // recorded.
    m_model.loadIgnoredTrackAudioSource(2, true);
    EXPECT_NE(m_mixer->getTrack(2), nullptr);
    EXPECT_FALSE(static_cast<bool>(m_model.GetTree().getChild(2)[IDs::StemIgnore]));

    // Back: track 0 loads at once from its file, a second add-back of track 1 while it runs is refused.
    m_model.loadIgnoredTrackAudioSource(0, false);
    // Adding track 0 back runs as a background load; while it runs, the request for track 1 is
    // refused, not queued.
    EXPECT_TRUE(m_model.isTrackLoadRunning());
    m_model.loadIgnoredTrackAudioSource(1, false);
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isTrackLoadRunning(); }));
    EXPECT_NE(m_mixer->getTrack(0), nullptr);
    EXPECT_EQ(m_mixer->getTrack(1), nullptr) << "refused while the other load ran";

    // Another block moves the position on before track 1 returns, so its alignment is tested at a
    // later position than before.
    render();
    m_model.loadIgnoredTrackAudioSource(1, false);
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isTrackLoadRunning(); }));
    ASSERT_NE(m_mixer->getTrack(1), nullptr);
    EXPECT_FLOAT_EQ(m_mixer->getTrackGain(1), 0.5f) << "its saved volume";
    EXPECT_FALSE(static_cast<bool>(m_model.GetTree().getChild(1)[IDs::StemIgnore]));
    // The record reads drop 1, drop 0, add-back 0, add-back 1; the refused drop of 2 and the
    // refused add-back of 1 left no entries.
    EXPECT_EQ(m_ignores.calls, juce::StringArray({ "1t", "0t", "0f", "1f" }));

    // In step with the others: the mix equals the original three-track mix.
    const auto position = m_mixer->getNextReadPosition();
    ReferenceCountedBuffer::Ptr reference;
    const auto back = render();
    EXPECT_LT(maxDifference(back, expected(position, { 1, 0.5f, 1 }, { 0, 0, -0.5f })), 1e-6f);
    // The re-added track is a memory source whose read position must equal track 0's, so it joined
    // at the mixer's current position.
    const auto* memory = dynamic_cast<const ProgressableMemoryAudioSource*>(m_mixer->getTrack(1).get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->getNextReadPosition(), m_mixer->getTrack(0)->getNextReadPosition());
}

TEST_F(StemMixEndToEnd, AStaleTrackLoadIsIgnored)
{
    openSong();
    m_model.loadIgnoredTrackAudioSource(1, true);
    // Dropping and then adding back track 1 starts a background load meant for the current mixer.
    m_model.loadIgnoredTrackAudioSource(1, false);
    ASSERT_TRUE(m_model.isTrackLoadRunning());
    // A new song's stems arrive meanwhile: the load for the old mixer must not deliver into it.
    auto other = std::make_shared<MultiMixer>(44100.0);
    // A second mixer with three empty slots, named like the current tracks, is installed as the
    // new stems while that load runs.
    other->setTracks(MultiMixer::TrackList(3), { 2, 2, 2 });
    for (int i = 0; i < 3; ++i)
        other->setTrackName(i, m_mixer->getTrackNames()[static_cast<size_t>(i)]);
    m_model.setupStemTracks(other, true);
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isTrackLoadRunning(); }));
    // Neither the new mixer nor the old one receives the finished load.
    EXPECT_EQ(other->getTrack(1), nullptr);
    EXPECT_EQ(m_mixer->getTrack(1), nullptr);
}

namespace
{
// Reads a whole audio file with the framework (FLAC, Ogg Vorbis, WAV).
std::unique_ptr<juce::AudioFormatReader> openReader(juce::AudioFormatManager& formats, const juce::File& file)
{
    // createReaderFor gives null when no registered format reads the file, which the caller
    // ASSERTs against.
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

juce::String commandOutput(const juce::StringArray& command)
{
    // Returns everything the command printed, or an empty string when it cannot start; the output
    // is read to the end before waiting up to 10000 ms for exit.
    juce::ChildProcess process;
    if (!process.start(command))
        return {};
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(10000);
    return text;
}
} // namespace

TEST_F(StemMixEndToEnd, SavedFlacStemsAreTheMixersTracksWithTheSongsTags)
{
    openSong();
    m_model.setStemsSaved(false);
    // Saving starts in the background, so on return isSavingStems is already true and the saved
    // flag is still false.
    m_model.saveCurrentStems();
    EXPECT_TRUE(m_model.isSavingStems());
    EXPECT_FALSE(m_model.areStemsSaved()) << "saved only once every file is written";
    m_model.saveCurrentStems(); // refused while one runs
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isSavingStems(); }));
    EXPECT_TRUE(m_model.areStemsSaved()) << m_model.getLastSaveError();

    for (int t = 0; t < 3; ++t)
    {
        const auto name = m_mixer->getTrackNames()[static_cast<size_t>(t)];
        SCOPED_TRACE(name);
        // No format is set in this test, and the stems are expected as FLAC files that replace the
        // original WAV files.
        const auto flac = m_stemFolder.getChildFile(name + ".flac");
        ASSERT_TRUE(flac.existsAsFile());
        EXPECT_FALSE(m_stemFolder.getChildFile(name + ".wav").exists()) << "the old stem is replaced";

        // An independent decoder gives the track back within one 16-bit step.
        const auto decoded = m_files.file(name + "-decoded.wav");
        // flac decodes quietly (-s) and overwrites (-f) into a WAV file that the framework can
        // read.
        ASSERT_TRUE(AudioTestFolder::run("flac -d -s -f -o " + AudioTestFolder::quoted(decoded) + " "
                                         + AudioTestFolder::quoted(flac)));
        auto reader = openReader(m_formats, decoded);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, 44100.0);
        EXPECT_EQ(reader->numChannels, 2u);
        // The file must hold exactly as many frames as the track, so a truncated or padded write
        // fails here.
        ASSERT_EQ(reader->lengthInSamples, m_mixer->getTrack(t)->getTotalLength());
        juce::AudioBuffer<float> file(2, static_cast<int>(reader->lengthInSamples));
        juce::AudioBuffer<float> track(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&file, 0, file.getNumSamples(), 0, true, true);
        ASSERT_TRUE(m_mixer->copyTrackAudio(t, 0, track.getNumSamples(), track, 0));
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < file.getNumSamples(); ++i)
                worst = std::max(worst, std::abs(file.getSample(ch, i) - track.getSample(ch, i)));
        EXPECT_LE(worst, 1.0f / 32768.0f);

        // metaflac prints one NAME=value tag per line; the bytes are read back as UTF-8 so the
        // title compares with the UTF-8 string the host supplies.
        const auto tags = juce::String::fromUTF8(
            commandOutput({ "metaflac", "--export-tags-to=-", flac.getFullPathName() }).toRawUTF8());
        EXPECT_TRUE(tags.contains(juce::String::fromUTF8("TITLE=Title \xc3\xa9"))) << tags;
        EXPECT_TRUE(tags.contains("ARTIST=The Artist")) << tags;
        EXPECT_TRUE(tags.contains("ALBUM=An Album")) << tags;
    }
    // No temporary .saving- file may remain after a successful save.
    EXPECT_TRUE(m_stemFolder.findChildFiles(juce::File::findFiles, false, ".saving-*").isEmpty());

    // Saved: a second save does nothing.
    const auto written = m_stemFolder.getChildFile("Drums.flac").getLastModificationTime();
    m_model.saveCurrentStems();
    EXPECT_FALSE(m_model.isSavingStems());
    EXPECT_EQ(m_stemFolder.getChildFile("Drums.flac").getLastModificationTime(), written);
}

TEST_F(StemMixEndToEnd, OggAndWavStemsAreWrittenInTheirFormatsAndReopenWithTheirSettings)
{
    for (const auto* format : { "ogg", "wav" })
    {
        SCOPED_TRACE(format);
        m_settings.setProperty(IDs::StemAudioFormat, format, nullptr);
        // The second pass reuses the song opened in the first pass and changes only the format
        // setting.
        if (m_mixer == nullptr)
            openSong();
        m_model.setStemsSaved(false);
        m_model.saveCurrentStems();
        ASSERT_TRUE(pumpUntil([this] { return !m_model.isSavingStems(); }));
        ASSERT_TRUE(m_model.areStemsSaved()) << m_model.getLastSaveError();
        const auto file = m_stemFolder.getChildFile(juce::String("Bass.") + format);
        ASSERT_TRUE(file.existsAsFile());
        // soxi reports the encoding and rate; Vorbis identifies the Ogg file and WAV the wave
        // file.
        const auto info = commandOutput({ "soxi", file.getFullPathName() });
        EXPECT_TRUE(info.containsIgnoreCase(format == juce::String("ogg") ? "Vorbis" : "WAV")) << info;
        EXPECT_TRUE(info.contains("44100")) << info;
    }

    // Reopening the song loads the saved stems with the song's settings.
    m_controller.reset();
    m_audio.clearAudio();
    m_model.setupStemTracks(nullptr, true);
    m_mixer.reset();
    openSong();
    // Bass at 0.5 and Vocals at -0.5 are the values openSong restores, checked here on stems
    // loaded from the saved files.
    EXPECT_FLOAT_EQ(m_mixer->getTrackGain(1), 0.5f);
    EXPECT_FLOAT_EQ(m_mixer->getTrackPan(2), -0.5f);
}

// A stem file that cannot be written (the place of its new file is taken by a folder, which even
// the superuser cannot write as a file; a read-only folder fails the same way for other users).
TEST_F(StemMixEndToEnd, AFolderThatRefusesANewStemKeepsTheOldStemsAndSaysWhy)
{
    openSong();
    m_settings.setProperty(IDs::StemAudioFormat, "wav", nullptr);
    const auto blocker = m_stemFolder.getChildFile(".saving-Vocals.wav");
    // A file inside makes .saving-Vocals.wav a non-empty folder, so writing a file at that path
    // fails.
    blocker.getChildFile("inside").create();
    // Reads the Bass stem's bytes so the test can show that the failed save left them untouched.
    const auto bytes = [this]
    {
        juce::MemoryBlock data;
        m_stemFolder.getChildFile("Bass.wav").loadFileAsData(data);
        return data;
    };
    const auto before = bytes();
    m_model.setStemsSaved(false);
    m_model.saveCurrentStems();
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isSavingStems(); }));
    // The blocker is removed before the checks, so the file count below sees only stems.
    blocker.deleteRecursively();

    EXPECT_FALSE(m_model.areStemsSaved());
    EXPECT_TRUE(m_model.getLastSaveError().isNotEmpty());
    EXPECT_EQ(bytes(), before);
    // Exactly three files remain, so the failed save left no partial new file beside the old
    // stems.
    EXPECT_EQ(m_stemFolder.getNumberOfChildFiles(juce::File::findFiles), 3);
}

TEST_F(StemMixEndToEnd, ADroppedTracksFileIsKeptWhenTheOthersAreSaved)
{
    openSong();
    // Vocals is dropped, so it is not written again; its WAV must survive while the other stems
    // are saved as FLAC.
    m_model.loadIgnoredTrackAudioSource(2, true);
    m_model.setStemsSaved(false);
    m_model.saveCurrentStems();
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isSavingStems(); }));
    ASSERT_TRUE(m_model.areStemsSaved()) << m_model.getLastSaveError();
    EXPECT_TRUE(m_stemFolder.getChildFile("Vocals.wav").existsAsFile());
    EXPECT_TRUE(m_stemFolder.getChildFile("Drums.flac").existsAsFile());
    EXPECT_TRUE(m_model.hasStemFiles());
}

TEST_F(StemMixEndToEnd, AnUnreadableStemFileRaisesTheLoaderWarningAndTheRestLoad)
{
    juce::StringArray warnings;
    // The warning is collected as "title: text" instead of being shown.
    m_model.setStemLoaderWarning([&warnings](const juce::String& title, const juce::String& text)
                                 { warnings.add(title + ": " + text); });
    // 4000 random bytes replace the Vocals stem, so no format can read it, while Drums and Bass
    // stay valid.
    m_files.makeRandomBytes("noise.bin", 4000).copyFileTo(m_stemFolder.getChildFile("Vocals.wav"));
    openSong();
    EXPECT_EQ(warnings, juce::StringArray { "Audio Stem Loader: Unable to read all audio files" });
    EXPECT_NE(m_mixer->getTrack(0), nullptr);
    EXPECT_NE(m_mixer->getTrack(1), nullptr);
    // Only the unreadable Vocals slot is empty, and the warning was raised once for the whole
    // load.
    EXPECT_EQ(m_mixer->getTrack(2), nullptr);
}
