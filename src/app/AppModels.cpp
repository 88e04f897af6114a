/*
 * Connects the models that AppModels holds as members; it creates none of them. registerNames
 * publishes each model's address under a store name. wire hands each model the others it reads,
 * makes models listeners of the ones they follow, and loads their settings from the application's
 * trees. The label-colour schemes feed the sections, pitch, stems and piano-bar models. The
 * destructor undoes the one link whose teardown order matters.
 */
#include "app/AppModels.h"

#include "app/AppSettings.h"
#include "core/DataModelStore.h"
#include "core/Identifiers.h"
#include "ui/look/MarkerLabelSets.h"

// Members go in reverse order of declaration, so the time-signature model is destroyed before the
// beats model that points at it.
AppModels::~AppModels()
{
    // The beats model leaves the time-signature model before that one goes.
    m_beatsDataModel.SetTimeSignatureModel(nullptr);
}

void AppModels::registerNames(DataModelStore& store)
{
    // The store receives raw addresses typed away as void*, valid only while this object lives.
    // Several names differ from the members: "Bars" is the beats model, "Markers" the notes model,
    // and "ControllerData" the controllers model.
    const std::pair<const char*, void*> entries[] = {
        { "Dsp", &m_dspDataModel },
        { "Transport", &m_transportModel },
        { "Metronome", &m_metronomeDataModel },
        { "Audio", &m_audioDataModel },
        { "AudioThumbnail", &m_audioThumbnailDataModel },
        { "Bars", &m_beatsDataModel },
        { "Chords", &m_chordsDataModel },
        { "Lyric", &m_lyricDataModel },
        { "Sections", &m_sectionsDataModel },
        { "TimeSignatures", &m_timeSignatureDataModel },
        { "Markers", &m_notesDataModel },
        { "ViewArea", &m_viewAreaDataModel },
        { "PhraseTrainer", &m_phraseTrainerDataModel },
        { "KeyTrainer", &m_keyTrainerDataModel },
        { "Stems", &m_stemsDataModel },
        { "SongInfo", &m_songInfoDataModel },
        { "Playlists", &m_playlistsDataModel },
        { "ControllerData", &m_controllersDataModel },
        { "Pitch", &m_pitchDataModel },
        { "SongSheet", &m_songSheetDataModel },
        { "PianoBar", &m_pianoBarDataModel },
        { "MultiMidiPlayer", &m_multiMidiTrackPlayer },
        // The slot itself: it is filled once the audio engine exists.
        { "SynthFactory", &m_synthFactory },
    };
    for (const auto& [name, model] : entries)
        store.Register(name, model);
}

void AppModels::wire(AppSettings& appSettings, const MarkerLabelSets& labelSets)
{
    auto& settings = appSettings.m_settings;
    // The length is read at call time through the captured this. The transport and sections
    // therefore see the audio loaded at that moment, not at wiring time.
    const std::function<double()> audioLength = [this] { return m_audioDataModel.getAudioLength(); };

    m_transportModel.SetBeatsModel(&m_beatsDataModel);
    m_transportModel.SetNotesModel(&m_notesDataModel);
    m_transportModel.SetSectionsModel(&m_sectionsDataModel);
    m_transportModel.SetAudioLengthSource(audioLength);

    m_transportModel.LoadSettings(settings);
    // A thumbnail model already attached to the audio model is kept; only an empty slot receives
    // the application's own.
    if (m_audioDataModel.getThumbnailModel() == nullptr)
        m_audioDataModel.setThumbnailModel(&m_audioThumbnailDataModel);
    m_beatsDataModel.SetTimeSignatureModel(&m_timeSignatureDataModel);
    m_songInfoDataModel.SetPlaylistsModel(&m_playlistsDataModel);
    m_audioDataModel.addListener(&m_songInfoDataModel);
    // The audio and stems models hold pointers to each other, one in each direction.
    m_audioDataModel.setStemsModel(&m_stemsDataModel);
    m_stemsDataModel.setAudioModel(&m_audioDataModel);

    m_metronomeDataModel.LoadSettings(settings);
    m_metronomeDataModel.SetBeatsModel(&m_beatsDataModel);
    m_metronomeDataModel.SetTransport(&m_transportModel);

    m_phraseTrainerDataModel.SetModels(&m_transportModel, &m_dspDataModel, &m_beatsDataModel);
    m_keyTrainerDataModel.SetDspModel(&m_dspDataModel);
    m_keyTrainerDataModel.SetChordsModel(&m_chordsDataModel);

    m_sectionsDataModel.SetBeatsModel(&m_beatsDataModel);
    m_sectionsDataModel.SetViewAreaModel(&m_viewAreaDataModel);
    m_sectionsDataModel.SetAudioLengthSource(audioLength);
    m_sectionsDataModel.SetSectionLabelSet(labelSets.getSectionLabelSet());

    m_chordsDataModel.SetDspModel(&m_dspDataModel);
    m_chordsDataModel.SetViewAreaModel(&m_viewAreaDataModel);
    m_viewAreaDataModel.SetTransport(&m_transportModel);

    m_controllersDataModel.SetSectionsModel(&m_sectionsDataModel);
    m_controllersDataModel.SetBeatsModel(&m_beatsDataModel);
    // The controllers model follows seven models through listeners: transport, stems, DSP,
    // metronome, chords, piano bar and playlists. It reads sections, beats and playlists through
    // pointers.
    m_transportModel.addListener(&m_controllersDataModel);
    m_stemsDataModel.addListener(&m_controllersDataModel);
    m_dspDataModel.addListener(&m_controllersDataModel);
    m_metronomeDataModel.addListener(&m_controllersDataModel);
    m_chordsDataModel.addListener(&m_controllersDataModel);
    m_pianoBarDataModel.addListener(&m_controllersDataModel);
    m_controllersDataModel.SetPlaylistsModel(&m_playlistsDataModel);
    m_playlistsDataModel.addListener(&m_controllersDataModel);
    // Seeds the controllers with the DSP speed as it stands at wiring time.
    m_controllersDataModel.SetDspSpeed(m_dspDataModel.speed().get());

    m_songSheetDataModel.initOptions();

    // The MIDI export options come from the settings tree, with 7 when the property is absent.
    m_pitchDataModel.setMidiExportOptions(settings.getProperty(IDs::MidiExpOptions, 7));
    m_audioDataModel.addListener(&m_pitchDataModel);
    m_stemsDataModel.addListener(&m_pitchDataModel);
    // The remembered stem algorithms are read from the raw properties-file value under
    // LastStemAlgos, not from the settings tree.
    m_pitchDataModel.setRememberedAlgorithms(PitchDataModel::parseRememberedAlgorithms(
        appSettings.getPropertiesFile().getValue(IDs::LastStemAlgos.toString())));
    m_pitchDataModel.setWaveformLabelSet(labelSets.getWaveformLabelSet());
    // The stem tracks are ordered and coloured by the waveform label set.
    m_stemsDataModel.setStemLabelSet(labelSets.getWaveformLabelSet());

    m_transportModel.addListener(&m_lyricDataModel);
    m_audioDataModel.addListener(&m_lyricDataModel);

    m_pianoBarDataModel.SetTransportModel(&m_transportModel);
    m_pianoBarDataModel.SetPitchModel(&m_pitchDataModel);
    m_pianoBarDataModel.SetChordMarkers(&m_chordMarkerReader);
    // The piano bar receives two trees: the main settings tree here, and its own piano-bar tree
    // just below.
    m_pianoBarDataModel.SetAppSettingsTree(settings);
    m_dspDataModel.addListener(&m_pianoBarDataModel);
    m_pianoBarDataModel.attachSettingsTree(appSettings.m_pianoBar);
    // Must follow setWaveformLabelSet above, because the colours are read from the pitch model's
    // waveform label set. Moving it earlier would hand over whatever set the pitch model held
    // before.
    m_pianoBarDataModel.SetStemColours(m_pitchDataModel.getWaveformLabelSet());
    m_pitchDataModel.addListener(&m_pianoBarDataModel);
    m_transportModel.addListener(&m_pianoBarDataModel);

    // The MIDI track player holds pointers to transport and pitch, and listens to transport, pitch
    // and DSP changes.
    m_multiMidiTrackPlayer.setTransportModel(&m_transportModel);
    m_multiMidiTrackPlayer.setPitchModel(&m_pitchDataModel);
    m_transportModel.addListener(&m_multiMidiTrackPlayer);
    m_pitchDataModel.addListener(&m_multiMidiTrackPlayer);
    m_dspDataModel.addListener(&m_multiMidiTrackPlayer);
}
