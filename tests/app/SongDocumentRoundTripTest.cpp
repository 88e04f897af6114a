// Song files written by hand or by other tools go through the program's own
// path: the document loads them, activation binds every model, the audio loads
// (or is missing), the song is saved and read back.

#include "analysis/Analyzers.h"
#include "app/AppAnalysis.h"
#include "app/AppSettings.h"
#include "app/AppSongDocumentModels.h"
#include "audio/AudioEngine.h"
#include "core/Identifiers.h"
#include "document/SongDocument.h"
#include "support/AppPieces.h"

#include "../analysis/AnalysisAudio.h"
#include "../audio/AudioTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <regex>

namespace
{
// Counts each song announcement and ignores its arguments. open() resets the count to zero before
// Activate and, when audio is expected, waits for it to rise, so the count marks the end of one
// activation.
struct AnnouncingModels : AppSongDocumentModels
{
    using AppSongDocumentModels::AppSongDocumentModels;
    void songLoaded(SongDocument&, const juce::String&, const juce::String&, float) override { ++announcements; }
    int announcements = 0;
};

// Answers the missing-audio question and the file chooser; records what was asked.
struct AudioPrompts : SongDocumentPrompts
{
    // This is the answer askToFindAudioFile returns: false works as Cancel on the missing-audio
    // question, and true leads on to chooseAudioFile.
    bool findFile = false;
    juce::File chosenAudio;
    juce::StringArray asked;

    // These three dialogs are answered with cancel, an empty file and no overwrite, so none of
    // them can move a song file during a test.
    SaveChoice askToSaveChanges(const juce::String&) override { return SaveChoice::cancel; }
    juce::File chooseSongFile(const juce::File&) override { return {}; }
    bool confirmOverwrite(const juce::File&) override { return false; }
    // An error is recorded with an "error " prefix, so any error breaks the exact prompt lists the
    // tests compare against.
    void showError(const juce::String& title, const juce::String&) override { asked.add("error " + title); }
    bool askToFindAudioFile(const juce::String& title, const juce::String&) override
    {
        // Titles are recorded in the order asked. Tests compare the whole list, for example
        // exactly {"Audio file not found", "choose"}.
        asked.add(title);
        return findFile;
    }
    juce::File chooseAudioFile(const juce::String&, const juce::File&, const juce::String&) override
    {
        // "choose" marks that the chooser was shown. The returned file is whatever the test put in
        // chosenAudio, and a default File when nothing was set.
        asked.add("choose");
        return chosenAudio;
    }
};

// Counts every reader it is asked for: the only AIFF files in these tests lie
// outside the song's folders, so any count is a file the user never chose.
struct CountingAiffFormat : juce::AiffAudioFormat
{
    // Keeps a reference to a counter owned by the fixture. The fixture declares the counter before
    // m_formats, so the counter outlives the format manager that owns this format.
    explicit CountingAiffFormat(std::atomic<int>& opens)
        : m_opens(opens)
    {
    }
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        // The count is taken before delegating, so an attempt that yields no reader still counts
        // as an open.
        ++m_opens;
        return AiffAudioFormat::createReaderFor(stream, deleteStreamIfOpeningFails);
    }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader(const juce::File& file) override
    {
        // The memory-mapped routes are counted too, so no way of reading an AIFF file escapes the
        // count.
        ++m_opens;
        return AiffAudioFormat::createMemoryMappedReader(file);
    }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader(juce::FileInputStream* stream) override
    {
        ++m_opens;
        return AiffAudioFormat::createMemoryMappedReader(stream);
    }
    std::atomic<int>& m_opens;
};

// Installs itself as JUCE's current logger for its lifetime and resets the logger to none when
// destroyed. One is created per loop iteration, so each case sees only its own lines.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        // logMessage and linesContaining share m_lock, so lines is never scanned while it is being
        // appended to.
        const juce::ScopedLock lock(m_lock);
        lines.add(message);
    }
    // Returns a copy of the matching lines. The match is a case-sensitive substring test.
    juce::StringArray linesContaining(const juce::String& text) const
    {
        const juce::ScopedLock lock(m_lock);
        juce::StringArray found;
        for (const auto& line : lines)
            if (line.contains(text))
                found.add(line);
        return found;
    }
    juce::CriticalSection m_lock;
    juce::StringArray lines;
};

using Spans = std::vector<std::pair<double, double>>;

// A complete song, so activation asks for no analysis: bar lines every 2 s up
// to 32 s, five chords, three sections and no saved view. Each hostile value of
// a case goes where its model reads it.
struct SongCase
{
    // The label SCOPED_TRACE attaches to every failure of the case.
    const char* what;
    // Each extra string is pasted raw into the song text at one spot. The empty defaults leave the
    // song plain.
    const char* extraBarBeats = "";
    const char* extraChords = "";
    const char* extraSections = "";
    const char* extraTimeSigs = "";
    // The settings strings become the attribute list of an otherwise empty element, as in
    // "<DspData " + dsp + "/>".
    const char* dsp = "";
    const char* transport = "";
    const char* trainers = "";
    const char* keyTrainer = "";
    const char* metronome = "";
    const char* keyboard = "";
    // What the models hold once activated, as saved: child, attribute, value.
    std::vector<std::tuple<const char*, const char*, double>> expected = {};
};

// Five one-second chords on even seconds. The last ends at 9 s, while the audio is 30 s, so with
// audio the tests expect that end to become 30.
const Spans songChords { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 }, { 8, 9 } };
// Sections run 0–10, 10–20 and 20–25 s. With audio only the last end is expected to move, from 25
// to 30.
const Spans songSections { { 0, 10 }, { 10, 20 }, { 20, 25 } };

// Builds the song file text around audioName. It holds bar lines, chords, sections, one time
// signature of 4 at time 0, the settings elements and analysis flags that are all off.
juce::String songText(const SongCase& c, const juce::String& audioName)
{
    juce::String beats;
    // bar runs 0..16 inclusive, so 17 bar lines at 0, 2, … 32 s, each on beat 1. The first test
    // checks that at least these 17 survive.
    for (int bar = 0; bar <= 16; ++bar)
        beats << "<BarBeat time=\"" << bar * 2 << ".0\" bar=\"" << bar << "\" beat=\"1\"/>";
    juce::String chords;
    for (size_t i = 0; i < songChords.size(); ++i)
    {
        chords << "<Marker markerText=\"C\" startTime=\"" << songChords[i].first << ".0\" endTime=\""
               << songChords[i].second << ".0\"/>";
        // The extra chord goes after the second chord, so a broken marker sits between valid ones
        // rather than at an end.
        if (i == 1)
            chords << c.extraChords;
    }
    juce::String sections;
    for (size_t i = 0; i < songSections.size(); ++i)
    {
        // Section names come from 'A' + i, giving A, B and C.
        sections << "<Marker markerText=\"" << juce::String::charToString(static_cast<juce::juce_wchar>('A' + i))
                 << "\" startTime=\"" << songSections[i].first << ".0\" endTime=\"" << songSections[i].second
                 << ".0\"/>";
        // The extra section follows the first section.
        if (i == 0)
            sections << c.extraSections;
    }

    // Every compute flag is 0, which the table's comment relies on for activation asking for no
    // analysis. The same uuid is written for every case.
    return juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<SongData audioFilename=\"" + audioName
        + "\" uuid=\"Abc123\">" + "<Sections><SectionTimings>" + sections + "</SectionTimings></Sections>"
        + "<Tonal Key=\"C\"><Chords>" + chords + "</Chords></Tonal>"
        + "<TimeSigs><Marker markerText=\"4\" startTime=\"0.0\" endTime=\"0.0\" addedBar=\"0\" barNumber=\"0\"/>"
        + c.extraTimeSigs + "</TimeSigs>" + "<Beats><BeatTimings>" + beats + c.extraBarBeats + "</BeatTimings></Beats>"
        + "<DspData " + c.dsp + "/>" + "<Transport " + c.transport + "/>" + "<Metronome " + c.metronome + "/>"
        + "<Keyboard " + c.keyboard + "/>" + "<Trainers " + c.trainers + "/>" + "<KeyTrainer " + c.keyTrainer + "/>"
        + "<Analyzers computeTuning=\"0\" computeBeats=\"0\" computeChords=\"0\" computeSections=\"0\" "
          "computeKey=\"0\"/>"
        + "</SongData>\n";
}

// Built once as a function-local static and shared by the with-audio and without-audio tests. Each
// case differs from the plain song only in its extra strings.
const std::vector<SongCase>& songCases()
{
    // Each expected entry is a value the test requires after loading and saving. For example,
    // songVolume 1e308 must come back as 2.0, isoPan -7 as -1.0 and speed 0 as 1.0. Values not
    // listed are only checked for being plausible numbers.
    static const std::vector<SongCase> cases {
        { .what = "a plain song without a saved view" },
        { .what = "a bar line at a time no float holds",
          .extraBarBeats = R"(<BarBeat time="1e308" bar="17" beat="1"/>)" },
        { .what = "a beat no int holds", .extraBarBeats = R"(<BarBeat time="34.0" bar="17" beat="-2147483649"/>)" },
        { .what = "a chord without usable times",
          .extraChords = R"(<Marker markerText="X" startTime="nan" endTime="1e308"/>)" },
        { .what = "a section starting at infinity",
          .extraSections = R"(<Marker markerText="X" startTime="inf" endTime="12.0"/>)" },
        { .what = "time signatures at no usable time or bar",
          .extraTimeSigs = R"(<Marker markerText="3/4" startTime="1e308" prevTime="nan" barNumber="4"/>)"
                           R"(<Marker markerText="6/8" startTime="8.0" prevTime="inf" barNumber="-2147483649"/>)" },
        { .what = "playback settings out of range",
          .dsp = R"(speed="0" pitch_scale="nan" tuning_semitones="-2147483649" tuning_cents="99" )"
                 R"(tuning_octaves="1e308" songVolume="1e308" isoPan="-7" isoEQ="inf" centreFrequencyHz="-1")",
          .expected = { { "DspData", "speed", 1.0 },
                        { "DspData", "centreFrequencyHz", 440.0 },
                        { "DspData", "songVolume", 2.0 },
                        { "DspData", "isoPan", -1.0 },
                        { "DspData", "isoEQ", 0.0 } } },
        { .what = "transport values out of range",
          .transport = R"(LooperNumRepeats="-2147483648" LooperBeatsToMove="1e308" LooperPercentOfLoop="0" )"
                       R"(LooperCurrentLoop="nan" loopMode="99" playheadTime="1e308" lastPlayheadStartTime="-5" )"
                       R"(loopRegion="1e39|1e40" loopInnerRegion="2.000000|1e39" selectedRange="nan|inf")",
          .expected = { { "Transport", "LooperNumRepeats", 0.0 },
                        { "Transport", "LooperBeatsToMove", 20.0 },
                        { "Transport", "LooperPercentOfLoop", 10.0 },
                        { "Transport", "LooperCurrentLoop", 1.0 },
                        { "Transport", "loopMode", 5.0 } } },
        { .what = "trainer values out of range",
          .trainers = R"(PhraseStartBpm="nan" PhraseEndBpm="1e308" PhraseNumRepeats="inf" PhrasePreTempo="-inf")",
          .keyTrainer
          = R"(KeyTrainerRepeatKey="-2147483649" KeyTrainerRepeatSequence="1e308" KeyTrainerPreSemitones="nan")",
          .expected = { { "Trainers", "PhraseNumRepeats", 3.0 },
                        { "Trainers", "PhrasePreTempo", 1.0 },
                        { "KeyTrainer", "KeyTrainerRepeatKey", 0.0 },
                        { "KeyTrainer", "KeyTrainerRepeatSequence", 1000.0 },
                        { "KeyTrainer", "KeyTrainerPreSemitones", 0.0 } } },
        // The metronome's tempo follows the bar grid once the audio is in.
        { .what = "metronome and keyboard values out of range",
          .metronome = R"(MetronomeBPM="inf" MetronomeVolume="1e308" MetronomePan="nan")",
          .keyboard = R"(PB_Volume="-1" PB_Pan="1e308")",
          .expected = { { "Metronome", "MetronomeVolume", 2.0 },
                        { "Metronome", "MetronomePan", 0.0 },
                        { "Keyboard", "PB_Volume", 0.0 },
                        { "Keyboard", "PB_Pan", 1.0 } } },
    };
    return cases;
}

// A null list yields no spans. A marker without startTime or endTime reads as 0.0, the
// getDoubleAttribute default.
Spans spansOf(const juce::XmlElement* list)
{
    Spans spans;
    if (list != nullptr)
        for (const auto* marker : list->getChildIterator())
            spans.emplace_back(marker->getDoubleAttribute("startTime"), marker->getDoubleAttribute("endTime"));
    return spans;
}

// Every attribute that is a number must be one the program could have written:
// finite, and far from the limits of the types it is read into.
void expectOnlyPlausibleNumbers(const juce::String& text)
{
    // The raw text is searched first because the number pattern below does not match "inf" or
    // "nan". Those values would otherwise be skipped as non-numbers. The search ignores case, so
    // "NaN" and "-Inf" are caught too.
    static const std::regex nonFinite(R"(="[-+]?(inf|nan))", std::regex::icase);
    EXPECT_FALSE(std::regex_search(text.toStdString(), nonFinite)) << text;

    // Only plain decimals with an optional exponent count as numbers. Values such as "C" or
    // "0.000000|25.000000" fail regex_match and are skipped.
    static const std::regex number(R"([-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?)");
    const auto xml = juce::parseXML(text);
    // Inside this void helper, a failed ASSERT returns from the helper only, not from the calling
    // test.
    ASSERT_NE(xml, nullptr);
    // Wrapped in std::function so the lambda can call itself on each child.
    std::function<void(const juce::XmlElement&)> walk = [&](const juce::XmlElement& element)
    {
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto value = element.getAttributeValue(i).toStdString();
            if (!std::regex_match(value, number))
                continue;
            // strtod turns "1e308" into a finite number far above 1e9, which fails below.
            // Something like "1e400" overflows to HUGE_VAL, which is not finite.
            const double parsed = std::strtod(value.c_str(), nullptr);
            EXPECT_TRUE(std::isfinite(parsed) && std::abs(parsed) < 1e9)
                << element.getTagName() << " " << element.getAttributeName(i) << "=" << value;
        }
        for (const auto* child : element.getChildIterator())
            walk(*child);
    };
    walk(*xml);
}

class SongDocumentRoundTripTest : public ::testing::Test
{
protected:
    // The engine must exist before setPlayer is handed its pointer. WAV is registered as the
    // default format, and AIFF only through the counting format, so every AIFF open is counted.
    void SetUp() override
    {
        m_app.m_audioEngine = std::make_unique<AudioEngine>();
        m_models.setPlayer(nullptr, m_app.m_audioEngine.get());
        m_formats.registerFormat(new juce::WavAudioFormat(), true);
        m_formats.registerFormat(new CountingAiffFormat(m_outsideOpens), false);
        // The audio and stems models read files through m_formats, so they both go through the
        // counting AIFF reader.
        m_app.models.m_audioDataModel.setLoaderServices(m_app.getJobPool(), m_formats);
        m_app.models.m_stemsDataModel.setLoaderServices(m_app.getJobPool(), m_formats);

        // Anything left from an earlier run is removed before the folders are recreated.
        m_root.deleteRecursively();
        auto& settings = m_app.getAppSettings()->m_settings;
        // Creates four folders under m_root and stores their full paths in the settings, for
        // example AudioDir → ~/round-trip/Music.
        for (const auto& [key, name] : { std::pair { IDs::SongDir, "S" }, std::pair { IDs::AudioDir, "Music" },
                                         std::pair { IDs::OtherDir, "Other" }, std::pair { IDs::StemCacheDir, "C" } })
        {
            m_root.getChildFile(name).createDirectory();
            settings.setProperty(key, m_root.getChildFile(name).getFullPathName(), nullptr);
        }
        // The song's 30 s of audio, by its name in the audio folder.
        ASSERT_TRUE(m_audio.makeTone("song.wav", 44100, 1, 30.0).copyFileTo(m_root.getChildFile("Music/song.wav")));
    }

    void TearDown() override
    {
        // Every document is deactivated before the list is cleared. Then the audio is dropped and
        // the folders are deleted.
        for (auto& document : m_documents)
            document->Deactivate();
        m_documents.clear();
        m_app.models.m_audioDataModel.clearAudio();
        m_root.deleteRecursively();
    }

    static bool pumpUntil(const std::function<bool()>& condition)
    {
        // Runs the message loop in 10 ms slices for up to 20 s. The condition is evaluated once
        // more at the end, so a timeout returns false and the caller's EXPECT fails.
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (!condition() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return condition();
    }

    static void pump(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    // Opens and activates the song file; with audio, waits until the song has been announced.
    SongDocument& open(const juce::File& file, bool withAudio)
    {
        // Earlier documents are deactivated so that only the new one is bound to the shared
        // models. They stay in m_documents, so references returned earlier remain valid until
        // TearDown.
        for (auto& document : m_documents)
            document->Deactivate();
        SongDocument::Context context;
        context.settings = m_app.getAppSettings();
        // serve fills the context's model pointers. The prompts, audio model and engine are then
        // set explicitly.
        m_models.serve(context);
        context.prompts = m_prompts;
        context.audioModel = &m_app.models.m_audioDataModel;
        context.audioEngine = m_app.m_audioEngine.get();
        // Analysis services are passed only when a test sets m_withAnalyses. Otherwise the
        // context's analysis field stays as constructed.
        if (m_withAnalyses)
            context.analysis = &m_analyses;
        // The document starts with no file and no play mode, and loadFrom reads the song. The
        // check is an EXPECT, so a failed load still returns a reference.
        auto document = std::make_unique<SongDocument>(juce::File(), SongDocument::StartPlayMode::none, context);
        EXPECT_TRUE(document->loadFrom(file).wasOk());
        m_documents.push_back(std::move(document));
        auto& song = *m_documents.back();

        // Zeroed before Activate so that only this activation's announcement ends the wait.
        m_models.announcements = 0;
        song.Activate();
        // With audio, the wait ends once the song has been announced and no audio load is pending.
        // Without audio, 50 ms of pumping lets the missing-audio prompt happen.
        if (withAudio)
            EXPECT_TRUE(pumpUntil([&] { return m_models.announcements > 0 && song.getPendingAudioLoad() == nullptr; }));
        else
            pump(50);
        return song;
    }

    // Saves the song where it is and returns what was written.
    static juce::String save(SongDocument& song)
    {
        // Saves over the song's own file, then reads that file back so callers compare the exact
        // text written.
        EXPECT_TRUE(song.saveDocument(song.getFile()).wasOk());
        return song.getFile().loadFileAsString();
    }

    juce::File writeSong(const juce::String& name, const juce::String& text) const
    {
        // Songs live at S/<name>.czsong/<name>.song inside the song folder. The parent folder is
        // created first.
        const auto file = m_root.getChildFile("S/" + name + ".czsong/" + name + ".song");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    AppPieces m_app;
    // Built on the app's own models and settings, so the tests read results straight from
    // m_app.models.
    AnnouncingModels m_models { m_app.models, m_app.getAppSettings(), nullptr };
    // The same object is placed in every context, so a test reads back what any document asked.
    std::shared_ptr<AudioPrompts> m_prompts = std::make_shared<AudioPrompts>();
    std::atomic<int> m_outsideOpens { 0 };
    juce::AudioFormatManager m_formats;
    AudioTestFolder m_audio;
    // The root sits in the home folder and is deleted in both SetUp and TearDown.
    const juce::File m_root { juce::File("~/round-trip") };
    std::vector<std::unique_ptr<SongDocument>> m_documents;
    bool m_withAnalyses = false;
    // The analysis services are built with the fixture even when no test enables them.
    AlgoServices m_analyses = makeAppAnalysisServices(m_app.models, *m_app.getAppSettings(), m_app.getJobPool());
};

// Beat-tracking F-measure with a 70 ms window, each reference beat matched once.
double beatFMeasure(const std::vector<double>& found, const std::vector<double>& reference)
{
    // With nothing found or nothing to find, the score is 0.
    if (found.empty() || reference.empty())
        return 0.0;
    // Greedy matching: each found beat takes the first unused reference within 0.07 s, in list
    // order, so one reference beat can never count twice.
    std::vector<bool> used(reference.size(), false);
    int hits = 0;
    for (const double t : found)
        for (std::size_t i = 0; i < reference.size(); ++i)
            if (!used[i] && std::abs(reference[i] - t) <= 0.07)
            {
                used[i] = true;
                ++hits;
                break;
            }
    const double precision = static_cast<double>(hits) / static_cast<double>(found.size());
    const double recall = static_cast<double>(hits) / static_cast<double>(reference.size());
    // The harmonic mean of precision and recall. For example, 100 found, 120 reference and 90 hits
    // give P = 0.9 and R = 0.75, so F = 1.35 / 1.65 ≈ 0.818.
    return hits == 0 ? 0.0 : 2.0 * precision * recall / (precision + recall);
}
} // namespace

TEST_F(SongDocumentRoundTripTest, WithItsAudioASongSavesOnlyValuesItsModelsCanHoldAndEndsAtTheSongsEnd)
{
    // Numbers the song files song1, song2, … so each case writes a fresh folder.
    int index = 0;
    // One case at a time: a failed assertion ends its case, not the table.
    const auto check = [&](const SongCase& c)
    {
        const auto file = writeSong("song" + juce::String(++index), songText(c, "song.wav"));

        // With the audio in the Music folder, the song must load 30 s of audio without a single
        // prompt.
        auto& first = open(file, true);
        EXPECT_NEAR(m_app.models.m_audioDataModel.getAudioLength(), 30.0, 0.01);
        EXPECT_TRUE(m_prompts->asked.isEmpty()) << m_prompts->asked.joinIntoString(", ");
        const auto saved = save(first);
        expectOnlyPlausibleNumbers(saved);

        const auto xml = juce::parseXML(saved);
        ASSERT_NE(xml, nullptr);
        const auto* sections = xml->getChildByName("Sections");
        ASSERT_NE(sections, nullptr);
        const auto* tonal = xml->getChildByName("Tonal");
        ASSERT_NE(tonal, nullptr);
        // SubSectionTimings must exist even though the input has none. Every list must be
        // non-empty, have no span ending before it starts, and end at the 30 s audio length.
        for (const auto* list : { tonal->getChildByName("Chords"), sections->getChildByName("SectionTimings"),
                                  sections->getChildByName("SubSectionTimings") })
        {
            ASSERT_NE(list, nullptr);
            const auto spans = spansOf(list);
            ASSERT_FALSE(spans.empty()) << list->getTagName();
            for (const auto& [start, end] : spans)
                EXPECT_GE(end, start) << list->getTagName();
            EXPECT_DOUBLE_EQ(spans.back().second, 30.0) << list->getTagName() << " ends at the song's end";
        }
        // The dropped markers aside, every marker is as the song had it.
        auto chords = songChords;
        // Only the last end moves to 30. Equality with the five original spans also means every
        // extra marker from a case was dropped.
        chords.back().second = 30.0;
        EXPECT_EQ(spansOf(tonal->getChildByName("Chords")), chords);
        auto mainSections = songSections;
        mainSections.back().second = 30.0;
        EXPECT_EQ(spansOf(sections->getChildByName("SectionTimings")), mainSections);

        // Bar lines and time signatures: finite times, beats within a bar.
        const auto* beatTimings = xml->getChildByName("Beats")->getChildByName("BeatTimings");
        ASSERT_NE(beatTimings, nullptr);
        // At least the 17 bar lines written must survive. A kept extra line is allowed as long as
        // its values pass the checks below.
        EXPECT_GE(beatTimings->getNumChildElements(), 17);
        for (const auto* barBeat : beatTimings->getChildIterator())
        {
            // A bound of 40 s lies past the last valid bar line at 32 s, so a bar line kept at
            // 1e308 fails here.
            EXPECT_LE(barBeat->getDoubleAttribute("time"), 40.0);
            // Beats must stay within 1..16, so "-2147483649" must not survive as some wrapped
            // integer.
            EXPECT_GE(barBeat->getIntAttribute("beat"), 1);
            EXPECT_LE(barBeat->getIntAttribute("beat"), 16);
        }
        for (const auto* marker : xml->getChildByName("TimeSigs")->getChildIterator())
        {
            // Time signatures must start between 0 and 32 s with bar numbers of 0 or more. This
            // covers the 1e308, nan and -2147483649 inputs.
            EXPECT_GE(marker->getDoubleAttribute("startTime"), 0.0);
            EXPECT_LE(marker->getDoubleAttribute("startTime"), 32.0);
            EXPECT_GE(marker->getIntAttribute("barNumber"), 0);
        }

        for (const auto& [child, attribute, value] : c.expected)
        {
            // Each expected value must be present and written back, not just left out of the saved
            // file.
            const auto* element = xml->getChildByName(child);
            ASSERT_NE(element, nullptr) << child;
            ASSERT_TRUE(element->hasAttribute(attribute)) << child << " " << attribute;
            EXPECT_DOUBLE_EQ(element->getDoubleAttribute(attribute), value) << child << " " << attribute;
        }

        // What was saved is what the next save writes again.
        auto& second = open(first.getFile(), true);
        // The saved file is opened again, and its next save must match byte for byte. Any value
        // normalised on the first load must therefore stay as it is.
        EXPECT_EQ(save(second), saved);
    };
    for (const auto& c : songCases())
    {
        // Each failure carries the case's label. Because check is a lambda, a failed ASSERT ends
        // only that case.
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// The saved view covers 25 s, while the audio now runs 30 s. Stretching the last chord and section
// must not count as an edit.
TEST_F(SongDocumentRoundTripTest, ASavedViewOfAnotherLengthFollowsTheAudioWithoutAnEdit)
{
    // Saved when the song was 25 s long; its audio is now 30 s.
    auto text = songText(SongCase { .what = "plain" }, "song.wav");
    // The Workspace element is inserted just before the closing tag, after the settings elements.
    text = text.replace("</SongData>",
                        "<Workspace><WaveView totalRange=\"0.000000|25.000000\" "
                        "visibleRange=\"0.000000|5.000000\"/></Workspace></SongData>");
    auto& song = open(writeSong("longer", text), true);

    const auto& chords = m_app.models.m_chordsDataModel.GetChordsTree();
    ASSERT_EQ(chords.getNumChildren(), 5);
    // The fifth chord, which ended at 9 s in the file, must now end at 30 s.
    EXPECT_DOUBLE_EQ(static_cast<double>(chords.getChild(4)[IDs::endTime]), 30.0);
    const auto& sections = m_app.models.m_sectionsDataModel.GetSectionTimings();
    ASSERT_EQ(sections.getNumChildren(), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(sections.getChild(2)[IDs::endTime]), 30.0);
    // Neither a change flag nor an undo step may result from following the new audio length.
    EXPECT_FALSE(song.hasChangedSinceSaved());
    EXPECT_FALSE(song.getUndoManager().canUndo());
}

TEST_F(SongDocumentRoundTripTest, WithoutItsAudioASongKeepsTheEndsItWasSavedWith)
{
    int index = 0;
    const auto check = [&](const SongCase& c)
    {
        // missing.wav does not exist in the audio folder. The fixture's findFile is still false,
        // so the missing-audio question is answered as Cancel.
        const auto file = writeSong("lost" + juce::String(++index), songText(c, "missing.wav"));
        m_prompts->asked.clear();

        auto& first = open(file, false);
        // Exactly one question is asked, with no chooser and no error.
        EXPECT_EQ(m_prompts->asked, juce::StringArray { "Audio file not found" }) << "and answered Cancel";
        const auto saved = save(first);
        expectOnlyPlausibleNumbers(saved);

        const auto xml = juce::parseXML(saved);
        ASSERT_NE(xml, nullptr);
        // Without audio, the ends stay as written: the last chord ends at 9 s and the last section
        // at 25 s.
        EXPECT_EQ(spansOf(xml->getChildByName("Tonal")->getChildByName("Chords")), songChords);
        EXPECT_EQ(spansOf(xml->getChildByName("Sections")->getChildByName("SectionTimings")), songSections);
        // The sub-sections, made from the section starts, end where their last one starts.
        const auto subSections = spansOf(xml->getChildByName("Sections")->getChildByName("SubSectionTimings"));
        ASSERT_FALSE(subSections.empty());
        // With no audio length to end on, the last sub-section has zero length, ending where it
        // starts.
        EXPECT_DOUBLE_EQ(subSections.back().second, subSections.back().first);
    };
    for (const auto& c : songCases())
    {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

TEST_F(SongDocumentRoundTripTest, AudioNamesThatClimbOutOfTheirFoldersAreNotFound)
{
    // Real audio outside every folder of the program: opening it would succeed.
    const auto outside = m_root.getChildFile("outside");
    // The AIFF file outside every configured folder can only be read through the counting format.
    // Any open of it therefore shows in m_outsideOpens.
    outside.createDirectory();
    ASSERT_TRUE(m_audio.makeTone("secret.aiff", 44100, 1, 5.0).copyFileTo(outside.getChildFile("secret.aiff")));
    // The replacement is a copy of the 30 s song audio in the Music folder, so a successful pick
    // gives the same length.
    const auto replacement = m_root.getChildFile("Music/replacement.wav");
    ASSERT_TRUE(m_root.getChildFile("Music/song.wav").copyFileTo(replacement));

    struct Case
    {
        const char* what;
        const char* audioName;
        bool externalStems;
    };
    // Each audio name climbs out of its folder through "..". The last case marks the song's stems
    // as external, so the stems path is exercised too.
    const Case cases[] = {
        { "one folder up from the audio folder", "../outside/secret.aiff", false },
        { "up to the root", "../../../../../../../../../../etc/passwd", false },
        { "from the song's folder by its last part", "../..", false },
        { "a stem folder beside the audio folder", "../outside", true },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh capture per case keeps earlier cases' "Loading Audio" lines out of the checks.
        LogCapture log;
        m_prompts->asked.clear();
        // This time the user agrees to look for the file and picks the replacement.
        m_prompts->findFile = true;
        m_prompts->chosenAudio = replacement;
        auto text = songText(SongCase { .what = "plain" }, c.audioName);
        if (c.externalStems)
            text = text.replace("<SongData ", "<SongData externalStem=\"1\" ");
        const auto file = writeSong("climb" + juce::String(++index), text);

        auto& song = open(file, true);
        EXPECT_EQ(m_prompts->asked, (juce::StringArray { "Audio file not found", "choose" }));
        // The counter is never reset, so 0 after every case means no outside file has been opened
        // in any case so far.
        EXPECT_EQ(m_outsideOpens.load(), 0) << "no file outside the folders was opened";
        for (const auto& line : log.linesContaining("Loading Audio: "))
        {
            // No load may name the outside folder, /etc/, or the root folder itself. A name ending
            // in "round-trip" is what a climb reaching m_root would log.
            EXPECT_FALSE(line.contains("outside") || line.contains("/etc/") || line.endsWith("round-trip")) << line;
        }
        // The chosen replacement is loaded exactly once.
        EXPECT_EQ(log.linesContaining("Loading Audio: " + replacement.getFullPathName()).size(), 1);

        // The song plays on with the file the user chose.
        EXPECT_EQ(song.getAudioFilePath(false), "replacement.wav");
        EXPECT_NEAR(m_app.models.m_audioDataModel.getAudioLength(), 30.0, 0.01);
        EXPECT_NE(m_app.models.m_transportModel.GetPlayState(), TransportModel::PlayState::NoAudio);
        EXPECT_TRUE(song.hasChangedSinceSaved());
    }
}

TEST_F(SongDocumentRoundTripTest, AnOpenedSongAnalysesItselfAndKeepsTheResultsOnceSaved)
{
    // A minute of a 120 BPM song in 4/4, played 30 cents sharp (A = 447.7 Hz).
    const double seconds = 60.0;
    // A 60 s render at 44.1 kHz, pitched 30 cents sharp.
    const auto rendered = analysis_audio::renderSong(m_audio, "sharp", seconds, 44100, "pitch 30");
    ASSERT_TRUE(rendered.copyFileTo(m_root.getChildFile("Music/sharp.wav")));
    // The song holds only its audio name, so every analysis has to run.
    const auto file = writeSong("sharp", R"(<SongData audioFilename="sharp.wav"/>)");

    m_withAnalyses = true;
    auto& song = open(file, true);
    // Waits for the document's analysis to finish, then checks that the global analyzer is idle
    // too.
    ASSERT_TRUE(pumpUntil([&] { return !song.isAnalysisRunning(); }));
    EXPECT_FALSE(Analyzers::isAnalysisRunning());
    // Pumps past AlgoController::notDirtyDelayMs with a 200 ms margin, so any delayed marking as
    // changed would already have happened.
    pump(AlgoController::notDirtyDelayMs + 200);
    EXPECT_FALSE(song.hasChangedSinceSaved()) << "an automatic run is no edit";
    EXPECT_FALSE(song.getUndoManager().canUndo());
    // The tuning correction is −30 cents, which cancels the +30 cents the song was rendered with.
    EXPECT_EQ(m_app.models.m_dspDataModel.tuningCents().get(), -30);

    const auto saved = save(song);
    EXPECT_TRUE(saved.contains("tuning_cents=\"-30\"")) << "the correction is kept with the song";
    const auto xml = juce::parseXML(saved);
    ASSERT_NE(xml, nullptr);
    EXPECT_NEAR(xml->getChildByName("Tonal")->getDoubleAttribute("EstimatedTuning"), 447.7, 1.0);
    // The bar lines from the first load are held for comparison after reopening.
    const auto bars = m_app.models.m_beatsDataModel.GetBeatTimings();
    ASSERT_NE(bars, nullptr);

    // After the run, no analysis remains requested, so a reopened song must not start one.
    for (const auto& flag : { IDs::computeBeats, IDs::computeChords, IDs::computeSections, IDs::computeKey })
        EXPECT_FALSE(song.isAnalysisRequested(flag)) << flag.toString();
    // Opened again, the song keeps its bars and is not analysed.
    auto& again = open(song.getFile(), true);
    EXPECT_FALSE(again.isAnalysisRunning());
    EXPECT_EQ(*m_app.models.m_beatsDataModel.GetBeatTimings(), *bars);
    std::vector<double> reference;
    // At 120 BPM there is a beat every 0.5 s, giving 120 reference beats in 60 s.
    for (double t = 0.0; t < seconds; t += 0.5)
        reference.push_back(t);
    const auto beats = m_app.models.m_beatsDataModel.GetBeatTimesVector();
    std::vector<double> found;
    // Beats outside the rendered minute are ignored so they do not lower precision.
    for (const double t : *beats)
        if (t >= 0.0 && t < seconds)
            found.push_back(t);
    const double f = beatFMeasure(found, reference);

    std::cout << "beat F-measure " << f << ", " << found.size() << " beats, " << bars->size() << " bar lines"
              << std::endl;
    // Scoring 0.85 or more means most tracked beats fall within 70 ms of the true grid.
    EXPECT_GE(f, 0.85);
}
