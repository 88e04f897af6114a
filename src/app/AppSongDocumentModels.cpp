/*
 * Connects the application-wide models held in AppModels to whichever song document is active. On
 * activation, each model is filled from the song's own child trees: missing values get defaults
 * and out-of-range values are bounded. The content models are re-pointed at the song's trees with
 * its undo manager, and the document is registered as their listener. Deactivation pauses
 * playback, unhooks those listeners and gives back the undo manager. For saving, the models' trees
 * are handed back in the song's order. The nested StemsHost and SongInfoHost answer their models'
 * questions about the song through the weak m_activeDocument, so they return empty results when no
 * song is active.
 */
#include "app/AppSongDocumentModels.h"

#include "ui/document/SongInfoDialog.h"

#include "app/AppModels.h"
#include "app/AppSettings.h"
#include "audio/DspCommunicator.h"
#include "audio/SongAudioPlayer.h"
#include "core/Identifiers.h"
#include "document/SongDocument.h"
#include "document/SongFolders.h"
#include "models/RangeText.h"
#include "models/SongFileValues.h"
#include "models/theory/NoteNames.h"
#include "ui/document/SongInfoDialog.h"

#include <limits>

namespace
{
// The command that brings the waveform view to the front.
constexpr juce::CommandID showWaveformCommand = 0x200014;

// Writes the song's stored value, or the fallback when the song has none,
// through the model's cached value (which writes only a changed value).
template <typename T>
void copyValue(juce::CachedValue<T>& target, const juce::ValueTree& source, const juce::Identifier& id, T fallback)
{
    // VariantConverter turns the stored var into T. A song without the property gets the fallback,
    // so a missing loop region becomes the empty range rather than whatever the model held for the
    // previous song.
    target = source.hasProperty(id) ? juce::VariantConverter<T>::fromVar(source[id]) : fallback;
}

// Writes a property into the model's own tree when it differs or is missing there.
void writeIfChanged(juce::ValueTree& tree, const juce::Identifier& id, const juce::var& value)
{
    // Skipping equal values keeps the tree's listeners from hearing writes that change nothing.
    // reannounce, called after these writes, pushes every property to the model anyway.
    if (!tree.hasProperty(id) || tree[id] != value)
        tree.setProperty(id, value, nullptr);
}

// Lets every listener hear each property of the model's tree once more.
template <typename Model> void reannounce(Model& model)
{
    // The model's own valueTreePropertyChanged is called directly, once per property index. Values
    // the new song left unchanged therefore still reach whatever the model updates from them.
    auto tree = model.GetTree();
    for (int i = 0; i < tree.getNumProperties(); ++i)
        model.valueTreePropertyChanged(tree, tree.getPropertyName(i));
}

// Only the exact (0, 0) range counts as unset. A span like (0, 12.5) starts at zero but is kept.
bool isZeroRange(juce::Range<float> range)
{
    return range.getStart() == 0.0f && range.getEnd() == 0.0f;
}

// Pitch class of the key's tonic, plus 12 for a minor key; -1 without a key.
int keyIndex(const juce::String& key)
{
    // An empty key and "-" both mean "no key"; requestMissingAnalyses uses the same pair to
    // request key detection.
    if (key.isEmpty() || key == "-")
        return -1;
    // A negative result means the note name could not be read, which is treated like having no
    // key.
    const int pitchClass = pitchClassFromNoteName(key.toRawUTF8());
    if (pitchClass < 0)
        return -1;
    // Minor keys are marked only by a trailing "m". If the tonic's pitch class is 9, "…m" gives 21
    // and the major form gives 9.
    return key.endsWith("m") ? pitchClass + 12 : pitchClass;
}
} // namespace

// The constructor installs the two hosts on the song-info and stems models and makes the stems
// host a stems listener. The settings tree is passed on only when settings exist. The audio-file
// check asks the engine given by setPlayer, so every file counts as unreadable until then.
AppSongDocumentModels::AppSongDocumentModels(AppModels& models, AppSettings* settings,
                                             juce::ApplicationCommandManager* commands)
    : m_models(models)
    , m_settings(settings)
    , m_commands(commands)
    , m_transportDeviceListener(models.m_transportModel)
    , m_stemWriter(models.m_stemsDataModel)
{
    m_models.m_songInfoDataModel.setHost(&m_songInfoHost);
    auto& stems = m_models.m_stemsDataModel;
    stems.setHost(&m_stemsHost);
    stems.addListener(&m_stemsHost);
    if (m_settings != nullptr)
        stems.setSettingsTree(m_settings->m_settings);
    stems.setAudioFileCheck([this](const juce::File& file) { return isReadableAudioFile(file); });
}

AppSongDocumentModels::~AppSongDocumentModels()
{
    // Each host is cleared only if it is still this object's, so a host installed since by someone
    // else is left alone.
    if (m_models.m_songInfoDataModel.getHost() == &m_songInfoHost)
        m_models.m_songInfoDataModel.setHost(nullptr);
    m_models.m_stemsDataModel.removeListener(&m_stemsHost);
    if (m_models.m_stemsDataModel.getHost() == &m_stemsHost)
        m_models.m_stemsDataModel.setHost(nullptr);
    // The engine listener is removed only when an engine was registered by restoreTransport and is
    // still alive.
    if (auto* engine = m_engineWithTransport.get())
        engine->removeListener(&m_transportDeviceListener);
}

void AppSongDocumentModels::serve(SongDocumentContext& context)
{
    // This object fills five roles of the context itself, plus its member stem writer. Every call
    // appends it to the listener list again, so one call per context is expected.
    context.binding = this;
    context.playback = this;
    context.lyrics = this;
    context.saving = this;
    context.stemFiles = this;
    context.stemWriter = &m_stemWriter;
    context.listeners.push_back(this);
}

void AppSongDocumentModels::setPlayer(SongAudioPlayer* player, AudioEngine* engine)
{
    // Both may be null. The engine is registered with the transport at the next restoreTransport
    // and is used for every audio-file check.
    m_player = player;
    m_audioEngine = engine;
}

void AppSongDocumentModels::TransportDeviceListener::OnAudioDeviceChanged(juce::AudioIODevice* device)
{
    // Device changes from the engine reach the transport model unchanged.
    m_transport.OnAudioDeviceChanged(device);
}

float AppSongDocumentModels::getMasterVolume() const
{
    // The value is whatever restoreDsp read from the song, bounded to 0..maxVolume.
    return m_models.m_dspDataModel.masterVolume().get();
}

void AppSongDocumentModels::activate(SongDocument& document)
{
    // Before the audio starts loading: its tags are read as soon as its name is known.
    m_activeDocument = &document;
    // The view area comes first: bindSections reads its total range as the song's end when
    // normalising the section trees.
    restoreViewArea(document.getChildTree(IDs::WaveView));
    bindSections(document);
    bindChords(document);
    // The time-signature model is bound here, before bindBeats hands it to the beats model.
    bindContentModels(document);
    bindBeats(document);
    restoreMetronome(document.getChildTree(IDs::Metronome));
    restorePianoBar(document.getChildTree(IDs::Keyboard));
    // The stems are restored before loadAudio, so the waiting-for-stems flag is already set when
    // the audio arrives.
    restoreStems(document);
    restoreDsp(document.getChildTree(IDs::DspData));
    restoreTransport(document);
    restorePhraseTrainer(document.getChildTree(IDs::Trainers));
    restoreKeyTrainer(document.getChildTree(IDs::KeyTrainer));
    m_models.m_pitchDataModel.Activate(document.getChildTree(IDs::PitchViewer));
    // In this start mode the playhead saved with the song is overridden, and playback starts from
    // zero with looping off.
    if (document.getStartPlayMode() == SongDocument::StartPlayMode::audioFile)
        startFromBeginning();
    // This reads the beats, chords and key that the bindings above have just loaded, so it must
    // follow them.
    requestMissingAnalyses(document);
    // The lyric model is bound by now, so its tags belong to the new song.
    fillLyricTagsFromSong(document);
    focusMainWindowContent();
    bindSongSheet(document);
    document.updateSongSheetHint();
    document.loadAudio();
    // This is queued last, so it runs after all notifications the binding above has posted.
    postDeferredCleanUp(document);
}

void AppSongDocumentModels::deactivate(SongDocument& document)
{
    // A document that is not the active one leaves the active pointer untouched.
    if (m_activeDocument == &document)
        m_activeDocument = nullptr;
    auto& transport = m_models.m_transportModel;
    // Playback is paused before the listeners go, and is only set to NoAudio at the end.
    transport.SetPlayState(TransportModel::PlayState::Paused);

    // These seven match the listeners added by the bind steps. The three added by
    // addDocumentListener are removed by removeDocumentListener instead.
    m_models.m_sectionsDataModel.removeListener(&document);
    m_models.m_timeSignatureDataModel.removeListener(&document);
    m_models.m_chordsDataModel.removeListener(&document);
    m_models.m_notesDataModel.removeListener(&document);
    m_models.m_lyricDataModel.removeListener(&document);
    m_models.m_beatsDataModel.removeListener(&document);
    m_models.m_controllersDataModel.removeListener(&document);

    // Both the metronome and its count-in click are switched off, so neither sounds without a
    // song.
    m_models.m_metronomeDataModel.SetEnabled(false);
    m_models.m_metronomeDataModel.SetCountInClick(false);

    transport.SetLooping(false);
    transport.SetPlayState(TransportModel::PlayState::NoAudio);
    // The document and its undo manager may go away once it is left.
    if (transport.GetUndoManager() == &document.getUndoManager())
        transport.SetUndoManager(nullptr);
}

// ---- Application-wide models filled from the song

void AppSongDocumentModels::restoreViewArea(const juce::ValueTree& waveView)
{
    // All values are written between BeginBinding and EndBinding. Without settings, the
    // auto-scroll type is 1, the zoom reference point 3, the playhead constant 0.5 and the
    // mouse-wheel action 1.
    auto& view = m_models.m_viewAreaDataModel;
    auto* settings = m_settings;

    view.BeginBinding();
    copyValue(view.totalRange(), waveView, IDs::totalRange, {});
    copyValue(view.visibleRange(), waveView, IDs::visibleRange, {});

    view.autoScrollType() = settings != nullptr ? settings->getAutoScroll() : 1;
    view.zoomRefPoint() = settings != nullptr ? settings->getZoomRefPt() : 3;
    float playheadConstant = 0.5f;
    juce::Range<double> jumpScrollZone;
    if (settings != nullptr)
    {
        auto& file = settings->getPropertiesFile();
        playheadConstant = static_cast<float>(file.getDoubleValue(IDs::playheadConstant.toString(), 0.5));
        // The jump-scroll zone is kept as text in the settings file and turned back into a range
        // here.
        jumpScrollZone = RangeText::fromText(file.getValue(IDs::jumpScrollZone.toString()));
    }
    view.playheadConstant() = playheadConstant;
    view.jumpScrollZone() = jumpScrollZone;
    view.mouseWheelAction() = settings != nullptr ? settings->getMouseWheelAction() : 1;

    // An empty zone gets 0.1..0.9; this includes the case where no settings exist, since the range
    // then stays default-constructed.
    if (view.jumpScrollZone().get() == juce::Range<double>())
        view.jumpScrollZone() = juce::Range<double>(0.1, 0.9);

    // Works out the visible length and zoom factor, then announces everything.
    view.EndBinding();
}

void AppSongDocumentModels::restoreMetronome(const juce::ValueTree& metronome)
{
    using namespace SongFileValues;
    auto& model = m_models.m_metronomeDataModel;
    auto& tree = model.GetTree();
    // Defaults for a song without a metronome tree: disabled, no auto-start, volume 1, centre pan
    // and 110 BPM. Each value is bounded by the model's limits.
    writeIfChanged(tree, IDs::MetronomeEnabled, readBool(metronome, IDs::MetronomeEnabled, false));
    writeIfChanged(tree, IDs::MetronomeAutoOnPlay, readBool(metronome, IDs::MetronomeAutoOnPlay, false));
    writeIfChanged(tree, IDs::MetronomeVolume,
                   clampedFloat(metronome, IDs::MetronomeVolume, 1.0f, 0.0f, MetronomeDataModel::maxVolume));
    writeIfChanged(tree, IDs::MetronomePan, clampedDouble(metronome, IDs::MetronomePan, 0.0, -1.0, 1.0));
    writeIfChanged(tree, IDs::MetronomeBPM,
                   floatInRange(metronome, IDs::MetronomeBPM, 110.0f, 0.0f, MetronomeDataModel::maxBpm));
    // After a second song with identical metronome values, nothing above was written, so this
    // re-announcement is what updates the model's listeners.
    reannounce(model);
}

void AppSongDocumentModels::restorePianoBar(const juce::ValueTree& keyboard)
{
    using namespace SongFileValues;
    auto& model = m_models.m_pianoBarDataModel;
    // Volume is bounded to 0..maxVolume, pan to -1..1, and mute defaults to false. These go
    // through the model's cached values, so they are not re-announced.
    model.volume() = clampedFloat(keyboard, IDs::PB_Volume, 1.0f, 0.0f, PianoBarDataModel::maxVolume);
    model.pan() = clampedFloat(keyboard, IDs::PB_Pan, 0.0f, -1.0f, 1.0f);
    model.mute() = readBool(keyboard, IDs::PB_Mute, false);
}

void AppSongDocumentModels::restoreStems(SongDocument& document)
{
    auto& model = m_models.m_stemsDataModel;
    // stemsEnabled is read after the tracks are restored from the song, so the waiting decision
    // uses the song's saved choice.
    model.RestoreTracksFromSong(document.getChildTree(IDs::Stems));
    // The stems load once the audio has: a song that plays them waits for them.
    document.setWaitingForStems(model.stemsEnabled().get() && songHasStemFiles(document));
    // Until then the song plays its full mix.
    model.enableStems(false, false, true);
}

void AppSongDocumentModels::restoreDsp(const juce::ValueTree& dspData)
{
    using namespace SongFileValues;
    using Dsp = DspDataModel;
    // This gives isoEQ no practical bound: any finite float the song stores is taken, with 0 as
    // the default.
    constexpr float anyFloat = std::numeric_limits<float>::max();
    auto& dsp = m_models.m_dspDataModel;
    // The tuning-update flag is cleared before any tuning value is written.
    dsp.SetTuningUpdateInProgress(false);
    dsp.speed() = floatInRange(dspData, IDs::speed, 1.0f, Dsp::minSpeed, Dsp::maxSpeed);
    dsp.pitchScale() = floatInRange(dspData, IDs::pitch_scale, 1.0f, Dsp::minPitchScale, Dsp::maxPitchScale);
    dsp.tuningSemitones()
        = clampedInt(dspData, IDs::tuning_semitones, 0, -Dsp::maxTuningSemitones, Dsp::maxTuningSemitones);
    dsp.tuningCents() = clampedInt(dspData, IDs::tuning_cents, 0, -Dsp::maxTuningCents, Dsp::maxTuningCents);
    dsp.tuningOctaves() = clampedInt(dspData, IDs::tuning_octaves, 0, -Dsp::maxTuningOctaves, Dsp::maxTuningOctaves);
    dsp.songVolume() = clampedFloat(dspData, IDs::songVolume, 1.0f, 0.0f, Dsp::maxVolume);
    dsp.songMuted() = readBool(dspData, IDs::songMuted, false);
    dsp.masterVolume() = clampedFloat(dspData, IDs::masterVolume, 1.0f, 0.0f, Dsp::maxVolume);
    dsp.isoPan() = clampedFloat(dspData, IDs::isoPan, 0.0f, -1.0f, 1.0f);
    dsp.isoEQ() = floatInRange(dspData, IDs::isoEQ, 0.0f, -anyFloat, anyFloat);
    dsp.centreFrequencyHz()
        = doubleInRange(dspData, IDs::centreFrequencyHz, 440.0, Dsp::minCentreFrequencyHz, Dsp::maxCentreFrequencyHz);
    dsp.isoEnabled() = readBool(dspData, IDs::isoEnabled, false);

    // The chord transposition is brought in line with the tuning values just restored.
    m_models.m_chordsDataModel.SyncTransposeWithDsp();
}

void AppSongDocumentModels::restoreTransport(SongDocument& document)
{
    auto& transport = m_models.m_transportModel;
    auto songTransport = document.getChildTree(IDs::Transport);

    // A song never comes back playing.
    if (songTransport.isValid())
        songTransport.setProperty(IDs::playState, 0, nullptr);
    // The undo manager is set before binding. deactivate releases it only when it is still this
    // document's.
    transport.SetUndoManager(&document.getUndoManager());

    using namespace SongFileValues;
    using Transport = TransportModel;
    // A time must stay finite as the float the playhead is also kept in.
    constexpr double latestTime = std::numeric_limits<float>::max();
    transport.BeginBinding();
    // Both times are bounded to 0..FLT_MAX, with 0 as the default.
    transport.playheadTime() = doubleInRange(songTransport, IDs::playheadTime, 0.0, 0.0, latestTime);
    transport.lastPlayheadStartTime() = doubleInRange(songTransport, IDs::lastPlayheadStartTime, 0.0, 0.0, latestTime);
    transport.isLooping() = readBool(songTransport, IDs::isLooping, false);
    // The play state was forced to 0 above, so whenever the song has a transport tree this reads
    // 0.
    copyValue(transport.playState(), songTransport, IDs::playState, 0);
    transport.loopMode() = clampedInt(songTransport, IDs::loopMode, 0, 0, Transport::lastLoopMode);
    copyValue(transport.loopRegion(), songTransport, IDs::loopRegion, {});
    copyValue(transport.loopInnerRegion(), songTransport, IDs::loopInnerRegion, {});
    copyValue(transport.selectedRange(), songTransport, IDs::selectedRange, {});
    transport.looperNumRepeats()
        = clampedInt(songTransport, IDs::LooperNumRepeats, 0, 0, Transport::maxLooperNumRepeats);
    transport.looperBeatsToMove() = clampedInt(songTransport, IDs::LooperBeatsToMove, 8,
                                               Transport::minLooperBeatsToMove, Transport::maxLooperBeatsToMove);
    transport.looperPercentOfLoop() = clampedInt(songTransport, IDs::LooperPercentOfLoop, 100,
                                                 Transport::minLooperPercentOfLoop, Transport::maxLooperPercentOfLoop);
    transport.looperCurrentLoop()
        = clampedInt(songTransport, IDs::LooperCurrentLoop, 1, 0, Transport::maxLooperCurrentLoop);

    // Songs saved with only one of the two loop spans get the other from it.
    if (isZeroRange(transport.loopRegion().get()))
        transport.loopRegion() = transport.loopInnerRegion().get();
    // playheadJumpedToTime is the playhead rounded through float, matching how the playhead is
    // also kept. It sits between the two fills. Example: loopRegion (0, 0) with loopInnerRegion
    // (10, 20) gives loopRegion (10, 20), and the inner span stays (10, 20). If both are (0, 0),
    // both stay (0, 0).
    transport.playheadJumpedToTime() = static_cast<double>(static_cast<float>(transport.playheadTime().get()));
    if (isZeroRange(transport.loopInnerRegion().get()))
        transport.loopInnerRegion() = transport.loopRegion().get();

    // EndBinding receives the song's transport tree, the one whose play state was zeroed above.
    transport.EndBinding(songTransport);
    registerTransportWithAudioEngine();
}

void AppSongDocumentModels::registerTransportWithAudioEngine()
{
    auto* engine = m_audioEngine;
    // Each engine is registered once. Calling this again with the same engine adds no second
    // listener, and a null engine is skipped.
    if (engine == nullptr || engine == m_engineWithTransport.get())
        return;
    engine->addListener(&m_transportDeviceListener);
    m_engineWithTransport = engine;
    // The transport learns the current device at once rather than waiting for the next change; the
    // device may be null.
    m_transportDeviceListener.OnAudioDeviceChanged(engine->getCurrentDevice());
}

void AppSongDocumentModels::restorePhraseTrainer(const juce::ValueTree& trainers)
{
    auto& trainer = m_models.m_phraseTrainerDataModel;
    // The trainer is disabled while loading and re-enabled last, so its settings are written while
    // it is off. BPM values are bounded to 1..300, repeats to 0..100 (default 3) and pre-tempo to
    // 0.15..2.
    trainer.SetLoading(true);
    trainer.enabled() = false;

    using namespace SongFileValues;
    const bool enabled = readBool(trainers, IDs::PhraseTrainerEnabled, false);
    const auto startBpm = clampedFloat(trainers, IDs::PhraseStartBpm, 1.0f, 1.0f, 300.0f);
    const auto endBpm = clampedFloat(trainers, IDs::PhraseEndBpm, 1.0f, 1.0f, 300.0f);
    const auto incBpm = clampedFloat(trainers, IDs::PhraseIncBpm, 5.0f, 1.0f, 300.0f);
    const auto numRepeats = clampedFloat(trainers, IDs::PhraseNumRepeats, 3.0f, 0.0f, 100.0f);
    const auto preTempo = clampedFloat(trainers, IDs::PhrasePreTempo, 1.0f, 0.15f, 2.0f);

    trainer.SetBpmRange(startBpm, endBpm);
    trainer.incBpm() = incBpm;
    trainer.numRepeats() = numRepeats;
    trainer.preTempo() = preTempo;
    trainer.enabled() = enabled;

    // The run state is reset after the new values are in. Then the loading flag is dropped, the
    // reload is reported, and every property is re-announced.
    trainer.ResetRunState();
    trainer.SetLoading(false);
    trainer.NotifySettingsReloaded();
    reannounce(trainer);
}

void AppSongDocumentModels::restoreKeyTrainer(const juce::ValueTree& keyTrainer)
{
    auto& trainer = m_models.m_keyTrainerDataModel;
    // Key offsets and run state from the previous song are cleared before anything is read.
    trainer.ClearKeyOffsets();
    trainer.ResetRunState();
    trainer.enabled() = false;

    using namespace SongFileValues;
    const bool enabled = readBool(keyTrainer, IDs::KeyTrainerEnabled, false);
    trainer.repeatKey() = clampedInt(keyTrainer, IDs::KeyTrainerRepeatKey, 1, 0, 1000);
    trainer.repeatSequence() = clampedInt(keyTrainer, IDs::KeyTrainerRepeatSequence, 1, 0, 1000);
    trainer.preSemitones() = clampedInt(keyTrainer, IDs::KeyTrainerPreSemitones, 0, -12, 12);
    trainer.predefinedSequence() = clampedInt(keyTrainer, IDs::KeyTrainerPredefinedSeq, 1, 0, 7);

    const auto songKey = trainer.GetSongKey();
    juce::String sequence;
    // A sequence is built only when the song's key is readable. For key "-", keyIndex gives -1,
    // the sequence stays empty, and it is stored as is.
    if (keyIndex(songKey) >= 0)
    {
        sequence = keyTrainer[IDs::KeyTrainerSequence].toString();
        // A stored list is replaced by the predefined sequence for the song key when it is empty
        // or ValidateKeyList returns any text.
        if (sequence.isEmpty() || KeyTrainerDataModel::ValidateKeyList(sequence).isNotEmpty())
            sequence = trainer.MakePredefinedSequence(trainer.GetPredefinedSequence(), songKey);
    }
    // SetKeySequence refuses an empty list, which here means "no key".
    if (sequence.isEmpty())
        trainer.sequence() = sequence;
    else
        trainer.SetKeySequence(sequence);
    trainer.enabled() = enabled;

    trainer.ResetRunState();
    // SetKeySequence leaves the offsets alone when the text is the one stored
    // already (the same song again), so they are rebuilt here in every case.
    trainer.RefreshKeyList();
    trainer.ApplyCurrentKey();
    reannounce(trainer);
}

// ---- Content models re-pointed at the song

void AppSongDocumentModels::bindSections(SongDocument& document)
{
    // Sections are bound to the song's tree first; the migration and normalising below write into
    // it.
    auto& sections = m_models.m_sectionsDataModel;
    sections.SetTree(document.getChildTree(IDs::Sections));
    auto& tree = sections.GetTree();

    // Songs from before the section hierarchy: the main sections become the
    // first three levels, shown as main (0) and sub-sections (1).
    if (sections.GetSectionTimings().isValid() && sections.GetNumLevels() < 2)
    {
        // Each pass adds one level built from the section timings, until there are more than two.
        // Example: one level, then two passes, then three levels, then the indices are set. If a
        // pass adds nothing, the loop ends without setting the indices.
        for (;;)
        {
            const int levels = sections.GetNumLevels();
            if (levels > 2)
            {
                tree.setProperty(IDs::MainIndex, 0, nullptr);
                tree.setProperty(IDs::SubIndex, 1, nullptr);
                juce::ValueTree subSections(IDs::SubSectionTimings);
                // The sub-section markers are replaced only when level 1 could be turned into
                // markers.
                if (sections.LevelToMarkers(1, subSections))
                    sections.SetSubSectionTimings(subSections, nullptr);
                break;
            }
            sections.MarkersToLevel(levels, sections.GetSectionTimings());
            if (sections.GetNumLevels() == levels)
                break; // the level could not be added
        }
    }

    // Both tracks show one level: they share one marker tree.
    if (sections.GetMainIndex() == sections.GetSubIndex())
    {
        // Assigning one ValueTree to another makes both handles refer to the same tree. Whichever
        // side is valid becomes the shared one.
        if (sections.GetSectionTimings().isValid())
            sections.GetSubSectionTimings() = sections.GetSectionTimings();
        else
            sections.GetSectionTimings() = sections.GetSubSectionTimings();
    }

    // The song end comes from the view area restored at activation. setSongLength later fits the
    // sections again once the audio length is known.
    const double songEnd = m_models.m_viewAreaDataModel.totalRange().get().getEnd();
    SectionsDataModel::NormaliseSectionTree(true, sections.GetSectionTimings(), songEnd);
    SectionsDataModel::NormaliseSectionTree(false, sections.GetSubSectionTimings(), songEnd);
    sections.UpdateNumBars(sections.GetSectionTimings());

    // The document is made a listener only after the replacement has been announced.
    sections.NotifyTreesReplaced(&document.getUndoManager());
    sections.addListener(&document);
}

void AppSongDocumentModels::bindChords(SongDocument& document)
{
    auto& chords = m_models.m_chordsDataModel;
    const auto tonal = document.getChildTree(IDs::Tonal);
    // The chords are bound to the song's Tonal tree with the song's undo manager.
    chords.BindToSong(tonal, &document.getUndoManager());

    // The notation and the simplification follow the settings until the song
    // stores its own; a song with chords keeps showing them in full.
    juce::ValueTree settingsTree;
    if (auto* settings = m_settings)
        settingsTree = settings->m_settings;
    // Without settings, getChordNotationFormat receives an invalid tree.
    chords.chordNotationFormat().setDefault(AppSettings::getChordNotationFormat(settingsTree));
    const auto songChords = tonal.getChildWithName(IDs::Chords);
    // Example: a song with five chords defaults to 3. A song with none or one chord uses the
    // setting, which defaults to 2 and is bounded to 0..3, so a stored 7 becomes 3.
    const int simplifyTo = songChords.getNumChildren() > 1
        ? 3
        : juce::jlimit(0, 3, static_cast<int>(settingsTree.getProperty(IDs::SimplifyChords, 2)));
    chords.simplifyTo().setDefault(simplifyTo);

    chords.addListener(&document);
}

void AppSongDocumentModels::bindContentModels(SongDocument& document)
{
    auto* undoManager = &document.getUndoManager();

    // Every content model edits the song's trees through the song's undo manager, so each song
    // keeps its own undo history.
    m_models.m_notesDataModel.SetTree(document.getChildTree(IDs::Markers), undoManager);
    m_models.m_notesDataModel.addListener(&document);

    m_models.m_lyricDataModel.BindToSong(document.getChildTree(IDs::Lyric), undoManager);
    m_models.m_lyricDataModel.addListener(&document);

    m_models.m_controllersDataModel.BindToSong(document.getChildTree(IDs::ControllerData), undoManager);
    m_models.m_controllersDataModel.addListener(&document);

    m_models.m_timeSignatureDataModel.SetTree(document.getChildTree(IDs::TimeSigs), undoManager);
    m_models.m_timeSignatureDataModel.addListener(&document);
}

void AppSongDocumentModels::bindBeats(SongDocument& document)
{
    auto& beats = m_models.m_beatsDataModel;
    // The time-signature model must be set before SetTree rebuilds the bar list.
    beats.SetTimeSignatureModel(&m_models.m_timeSignatureDataModel);
    // Also rounds to 44100 Hz, rebuilds the bar list and announces the tempo.
    beats.SetTree(document.getChildTree(IDs::Beats), &document.getUndoManager());
    beats.addListener(&document);
}

// Keys go to the main window, whatever had the focus before the song changed.
void AppSongDocumentModels::focusMainWindowContent()
{
    // Nothing happens if the accessor is unset or returns no component.
    if (m_mainWindowContent)
        if (auto* content = m_mainWindowContent())
            content->grabKeyboardFocus();
}

void AppSongDocumentModels::bindSongSheet(SongDocument& document)
{
    // The song sheet receives the audio length the beats model holds at this point.
    m_models.m_songSheetDataModel.BindToSong(document.getSongTree(), m_models.m_beatsDataModel.GetAudioLength());
}

// ---- Song-level steps

void AppSongDocumentModels::startFromBeginning()
{
    // Looping is turned off before the playhead moves to zero, and the last start time is reset
    // with it.
    auto& transport = m_models.m_transportModel;
    transport.SetLooping(false);
    transport.lastPlayheadStartTime() = 0.0;
    transport.SetPlayheadTime(true, 0.0);
}

void AppSongDocumentModels::requestMissingAnalyses(SongDocument& document)
{
    // Without an analyzers tree, nothing is requested.
    auto analyzers = document.getChildTree(IDs::Analyzers);
    if (!analyzers.isValid())
        return;
    const auto request = [&analyzers](const juce::Identifier& flag) { analyzers.setProperty(flag, true, nullptr); };

    const auto& beatTimings = m_models.m_beatsDataModel.GetBeatTimings();
    // A missing or empty beat list requests beats.
    if (beatTimings == nullptr || beatTimings->empty())
        request(IDs::computeBeats);
    // The flag is read back, so a beat request already stored in the song also counts. New beats
    // then force sections, chords and key to be redone. Example: with beats, sections and chords
    // present but key "-", only the key is requested.
    const bool needsBeats = document.isAnalysisRequested(IDs::computeBeats);

    const auto sectionsTree = document.getChildTree(IDs::Sections);
    if (needsBeats || sectionsTree.getNumChildren() == 0)
        request(IDs::computeSections);
    if (needsBeats || m_models.m_chordsDataModel.GetChordsTree().getNumChildren() == 0)
        request(IDs::computeChords);
    const auto realKey = m_models.m_chordsDataModel.realKey().get();
    if (needsBeats || realKey.isEmpty() || realKey == "-")
        request(IDs::computeKey);
}

void AppSongDocumentModels::fillLyricTagsFromSong(SongDocument& document)
{
    auto& lyric = m_models.m_lyricDataModel;
    const auto& song = document.getSongTree();
    // Only empty tags are filled, so lyric tags already stored with the song win over the song's
    // names.
    if (lyric.title().get().isEmpty())
        lyric.title() = song[IDs::songName].toString();
    if (lyric.album().get().isEmpty())
        lyric.album() = song[IDs::albumNameMeta].toString();
    if (lyric.artist().get().isEmpty())
        lyric.artist() = song[IDs::artistNameMeta].toString();
}

// Binding wrote into the song tree; once the notifications it queued have
// run, the song counts as unchanged and none of it can be undone. The document
// may be gone by then, hence the weak reference.
void AppSongDocumentModels::postDeferredCleanUp(SongDocument& document)
{
    juce::MessageManager::callAsync(
        [weakDocument = juce::WeakReference<SongDocument>(&document)]
        {
            if (auto* doc = weakDocument.get())
            {
                doc->setChangedFlag(false);
                doc->getUndoManager().clearUndoHistory();
            }
        });
}

// ---- Saving

juce::Result AppSongDocumentModels::savePitchCaches(const juce::File& pitchFolder)
{
    // Saving the pitch caches is left to the pitch model.
    return m_models.m_pitchDataModel.savePitchCaches(pitchFolder);
}

// The reverse of the restoring at activation, in the order the song keeps them.
std::vector<std::pair<juce::Identifier, juce::ValueTree>> AppSongDocumentModels::getSettingsTreesToSave()
{
    // Nine entries are returned. All are the models' live trees except the transport, which may be
    // a copy.
    return {
        { IDs::DspData, m_models.m_dspDataModel.GetTree() },
        { IDs::Metronome, m_models.m_metronomeDataModel.GetTree() },
        { IDs::Keyboard, m_models.m_pianoBarDataModel.GetKeyboardTree() },
        { IDs::Stems, m_models.m_stemsDataModel.GetTree() },
        { IDs::PitchViewer, m_models.m_pitchDataModel.GetTree() },
        { IDs::Transport, transportTreeToSave() },
        { IDs::WaveView, m_models.m_viewAreaDataModel.GetTree() },
        { IDs::Trainers, m_models.m_phraseTrainerDataModel.GetTree() },
        { IDs::KeyTrainer, m_models.m_keyTrainerDataModel.GetTree() },
    };
}

juce::ValueTree AppSongDocumentModels::transportTreeToSave() const
{
    // A lost (or never found) audio device is a state of this machine, not of the song: the
    // song keeps the state the transport has with a device, paused.
    auto& transport = m_models.m_transportModel;
    // The copy keeps the live model in its DeviceLost state while the song stores Paused.
    if (transport.GetPlayState() != TransportModel::PlayState::DeviceLost)
        return transport.GetTree();
    auto copy = transport.GetTree().createCopy();
    copy.setProperty(IDs::playState, static_cast<int>(TransportModel::PlayState::Paused), nullptr);
    return copy;
}

std::vector<juce::ValueTree> AppSongDocumentModels::getContentTreesToSave()
{
    // The beat timings are written into the tree first, so the returned tree holds them.
    m_models.m_beatsDataModel.WriteBeatTimingsToTree();
    return { m_models.m_chordsDataModel.GetTree(), m_models.m_beatsDataModel.GetTree() };
}

void AppSongDocumentModels::rewindPlayheadIfAtEnd()
{
    const auto* player = m_player;
    // Without a player or a source, the playhead rewinds. It also rewinds when the read position
    // is at or past the end: 441000 of 441000 samples gives time 0.
    const auto& source = player != nullptr ? player->getCurrentSource() : AudioDataModel::SourcePtr();
    if (source == nullptr || source->getNextReadPosition() >= source->getTotalLength())
        m_models.m_transportModel.SetPlayheadTime(true, 0.0);
}

juce::File AppSongDocumentModels::getStemCacheFolder(const juce::File& songFile) const
{
    auto* settings = m_settings;
    // Without settings, the folders are read from an invalid tree.
    const auto folders = SongFolders::fromSettings(settings != nullptr ? settings->m_settings : juce::ValueTree());
    return StemsDataModel::getStemCacheFolder(songFile, folders.stemCacheDir, folders.songDir);
}

juce::Array<juce::File> AppSongDocumentModels::findStemFiles(const juce::File& folder) const
{
    // Stem files go through the same engine-based audio check that the constructor gives the stems
    // model.
    return m_models.m_stemsDataModel.findStemFiles(
        folder, [this](const juce::File& file) { return isReadableAudioFile(file); });
}

bool AppSongDocumentModels::isReadableAudioFile(const juce::File& file) const
{
    auto* engine = m_audioEngine;
    // Without an engine, no file is readable.
    return engine != nullptr && engine->findFormatForFile(file) != nullptr;
}

juce::Array<juce::File> AppSongDocumentModels::findSongStemFiles(const SongDocument& document) const
{
    // A song never saved (empty file) has no stems.
    if (document.getSongFile() == juce::File())
        return {};
    // Stems in the project win when it holds a set of audio files; else the stem cache.
    return findStemFiles(m_models.m_stemsDataModel.getStemFolder(true));
}

void AppSongDocumentModels::loadSongStems()
{
    auto& stems = m_models.m_stemsDataModel;
    // When this call starts no loading, the wait ends at once instead of waiting for a notice.
    stems.enableStems(true, false, true);
    // The stems are in already, or their files have gone since the song was opened.
    if (!stems.isLoadingStems())
        stopWaitingForStems();
}

void AppSongDocumentModels::stopWaitingForStems()
{
    // This runs only while the active song is waiting for stems.
    auto* document = m_activeDocument.get();
    if (document == nullptr || !document->isWaitingForStems())
        return;
    auto& stems = m_models.m_stemsDataModel;
    // The mixer counts only while stems are enabled. Without one, the player stays on the full mix
    // and the document receives a null mixer.
    const auto mixer = stems.stemsEnabled().get() ? stems.getMixer() : StemsDataModel::MixerPtr();
    selectPlaybackSource(mixer != nullptr);
    document->onStemsLoaded(mixer);
}

juce::Array<juce::File> AppSongDocumentModels::StemsHost::findSongStemFiles()
{
    // Each host method goes through the weak active-document pointer and returns an empty result
    // when no song is active.
    const auto* document = m_owner.m_activeDocument.get();
    return document != nullptr ? m_owner.findSongStemFiles(*document) : juce::Array<juce::File>();
}

juce::File AppSongDocumentModels::StemsHost::getSongFile()
{
    const auto* document = m_owner.m_activeDocument.get();
    return document != nullptr ? document->getSongFile() : juce::File();
}

juce::File AppSongDocumentModels::StemsHost::getAudioFile()
{
    const auto* document = m_owner.m_activeDocument.get();
    const auto path = document != nullptr ? document->getAudioFilePath(true) : juce::String();
    // A relative path gives no file, e.g. "song.mp3" gives File().
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

bool AppSongDocumentModels::StemsHost::isExternalStemSong()
{
    const auto* document = m_owner.m_activeDocument.get();
    return document != nullptr && document->isExternalStem();
}

juce::StringArray AppSongDocumentModels::StemsHost::getSongTitleArtistAlbum()
{
    const auto info = m_owner.m_models.m_songInfoDataModel.getTrackInfo();
    // Without track info, three empty texts are returned, keeping the title, artist, album
    // positions.
    if (info == nullptr)
        return { {}, {}, {} };
    return { info->tags.title, info->tags.artist, info->tags.album };
}

bool AppSongDocumentModels::StemsHost::isPlaying()
{
    return m_owner.getPlayState() == TransportModel::PlayState::Playing;
}

bool AppSongDocumentModels::StemsHost::isCountInRunning()
{
    return m_owner.m_models.m_metronomeDataModel.IsCountInRunning();
}

void AppSongDocumentModels::StemsHost::resetPlayback()
{
    // The reset is sent only when both a player and its communicator exist.
    if (m_owner.m_player != nullptr)
        if (auto* communicator = m_owner.m_player->getCommunicator())
            communicator->send(DspCommand::reset, DspCommand::none);
}

void AppSongDocumentModels::StemsHost::rebuildStemWaveforms()
{
    m_owner.m_models.m_audioDataModel.refreshStemsDisplay();
}

void AppSongDocumentModels::StemsHost::stemsLoadingChanged(int state)
{
    // Only a failed load ends the wait here; loadSongStems covers loading that never starts.
    if (state == StemsDataModel::loadFailed)
        m_owner.stopWaitingForStems();
}

// ---- The song's audio

void AppSongDocumentModels::addDocumentListener(SongDocument& document)
{
    // removeDocumentListener takes these three away in reverse order.
    m_models.m_stemsDataModel.addListener(&document);
    m_models.m_songInfoDataModel.addListener(&document);
    m_models.m_pitchDataModel.addListener(&document);
}

void AppSongDocumentModels::removeDocumentListener(SongDocument& document)
{
    m_models.m_pitchDataModel.removeListener(&document);
    m_models.m_songInfoDataModel.removeListener(&document);
    m_models.m_stemsDataModel.removeListener(&document);
}

void AppSongDocumentModels::setSongLength(double seconds)
{
    // Example: 180 seconds gives a total range of (0, 180), and the beats model receives the same
    // length.
    m_models.m_viewAreaDataModel.totalRange() = juce::Range<double>(0.0, seconds);
    m_models.m_beatsDataModel.SetAudioLength(seconds);
    // The last chord and section end at the song's end, now that it is known.
    auto& chords = m_models.m_chordsDataModel;
    chords.NormaliseChordTimes(chords.GetChordsTree());
    m_models.m_sectionsDataModel.FitToSongLength();
}

double AppSongDocumentModels::getVisibleLength() const
{
    return m_models.m_viewAreaDataModel.visibleRange().get().getLength();
}

void AppSongDocumentModels::setVisibleRange(double start, double end)
{
    // A null undo manager means scrolling never enters the song's undo history.
    m_models.m_viewAreaDataModel.SetVisibleRange(start, end, nullptr);
}

void AppSongDocumentModels::newSongAudioArrived(SongDocument&)
{
    // Without a command manager, the waveform view is not brought forward.
    if (m_commands != nullptr)
        m_commands->invokeDirectly(showWaveformCommand, true);
}

void AppSongDocumentModels::selectPlaybackSource(bool stems)
{
    // Without a player, the choice is dropped.
    if (m_player != nullptr)
        m_player->selectPlaybackSource(stems);
}

TransportModel::PlayState AppSongDocumentModels::getPlayState() const
{
    return m_models.m_transportModel.GetPlayState();
}

void AppSongDocumentModels::setPlayState(TransportModel::PlayState state)
{
    // The transport model decides what the new state does.
    m_models.m_transportModel.SetPlayState(state);
}

// What starting playback from the main window comes down to.
void AppSongDocumentModels::startPlaying()
{
    // Only the transport's play state changes; the playhead stays where it is.
    m_models.m_transportModel.SetPlayState(TransportModel::PlayState::Playing);
}

void AppSongDocumentModels::movePlayheadToStart()
{
    // The playhead jumps to zero, with the same flag startFromBeginning uses.
    m_models.m_transportModel.SetPlayheadTime(true, 0.0);
}

bool AppSongDocumentModels::importLrc(const juce::String& lrcText, double lengthSeconds)
{
    // The lyric model parses the LRC text against the given song length.
    return m_models.m_lyricDataModel.importLrc(lrcText, lengthSeconds);
}

void AppSongDocumentModels::downloadLyrics(const juce::String& title, const juce::String& artist,
                                           const juce::String& album, double lengthSeconds)
{
    // Fetching and importing are left entirely to the lyric model.
    m_models.m_lyricDataModel.FetchAndImportLyrics(title, artist, album, lengthSeconds, false, false);
}

// ---- The song information model's host

std::optional<SongInfoDataModel::OpenSong> AppSongDocumentModels::SongInfoHost::getOpenSong()
{
    // Example: a song file "Intro.xyz" gives the name "Intro" next to the song's title, album and
    // artist.
    auto* document = m_owner.m_activeDocument.get();
    if (document == nullptr)
        return std::nullopt;
    return SongInfoDataModel::OpenSong { { document->getSongName(), document->getAlbumNameMeta(),
                                           document->getArtistNameMeta() },
                                         document->getFile().getFileNameWithoutExtension() };
}

void AppSongDocumentModels::SongInfoHost::tellOpenSong(SongInfoDataModel& model)
{
    auto* document = m_owner.m_activeDocument.get();
    // Without an active song, the change is dropped.
    if (document != nullptr)
        document->songInfoChanged(model);
}

void AppSongDocumentModels::SongInfoHost::setOpenSongNames(const SongInfoDataModel::SongNames& names)
{
    auto* document = m_owner.m_activeDocument.get();
    // The names are applied only to the active song.
    if (document != nullptr)
        document->setSongNames(names.title, names.album, names.artist, false);
}

void AppSongDocumentModels::SongInfoHost::showSongInfoDialog(const juce::String& windowTitle,
                                                             const SongInfoDataModel::SongNames& names,
                                                             SongInfoDataModel::DialogCallback onClose)
{
    // The dialog is parented to the main window's top-level component when one is available. Its
    // position comes from the window-position settings, or from an invalid tree when no settings
    // exist.
    auto* content = m_owner.m_mainWindowContent ? m_owner.m_mainWindowContent() : nullptr;
    SongInfoDialog::ShowDialog(windowTitle, names.title, names.album, names.artist, std::move(onClose),
                               m_owner.m_settings != nullptr ? m_owner.m_settings->m_windowPos : juce::ValueTree(),
                               content != nullptr ? content->getTopLevelComponent() : nullptr);
}
