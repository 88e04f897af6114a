#pragma once

#include "audio/MultiMidiTrackPlayer.h"
#include "audio/SynthFactory.h"
#include "document/AudioDataModel.h"
#include "document/AudioThumbnailDataModel.h"
#include "document/SongInfoDataModel.h"
#include "library/PlaylistsDataModel.h"
#include "lyrics/LyricDataModel.h"
#include "models/BeatsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/DspDataModel.h"
#include "models/KeyTrainerDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/NotesDataModel.h"
#include "models/PhraseTrainerDataModel.h"
#include "models/PianoBarDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/TimeSignatureDataModel.h"
#include "models/TransportModel.h"
#include "models/ViewAreaDataModel.h"
#include "remote/ControllersDataModel.h"
#include "separation/StemsDataModel.h"
#include "songsheet/SongSheetDataModel.h"
#include "transcription/PitchDataModel.h"

#include <juce_audio_formats/juce_audio_formats.h>

class AppSettings;
class DataModelStore;
class MarkerLabelSets;

// The application-wide data models, for the whole run. The members are built
// top to bottom in this order and destroyed in reverse; wire() connects them to
// each other through typed references, so no model ever looks another up by
// name. The names in the data-model store are for remote control and scripts.
// Message thread only.
class AppModels
{
public:
    AppModels() = default;
    ~AppModels();

    // Connects the models to each other, to the settings and to the label-colour
    // schemes (which must already be bound to the settings).
    void wire(AppSettings& settings, const MarkerLabelSets& labelSets);
    // Adds the 23 names the models are found by.
    void registerNames(DataModelStore& store);

    TransportModel m_transportModel;
    MetronomeDataModel m_metronomeDataModel;
    StemsDataModel m_stemsDataModel;
    AudioDataModel m_audioDataModel;
    SongInfoDataModel m_songInfoDataModel;
    PlaylistsDataModel m_playlistsDataModel;
    DspDataModel m_dspDataModel;
    AudioThumbnailDataModel m_audioThumbnailDataModel;
    BeatsDataModel m_beatsDataModel;
    ChordsDataModel m_chordsDataModel;
    TimeSignatureDataModel m_timeSignatureDataModel;
    SectionsDataModel m_sectionsDataModel;
    NotesDataModel m_notesDataModel;
    LyricDataModel m_lyricDataModel;
    ControllersDataModel m_controllersDataModel;
    PitchDataModel m_pitchDataModel;
    SongSheetDataModel m_songSheetDataModel;
    ViewAreaDataModel m_viewAreaDataModel;
    PhraseTrainerDataModel m_phraseTrainerDataModel;
    KeyTrainerDataModel m_keyTrainerDataModel;
    // The chord markers as the piano bar plays them.
    ChordMarkerReader m_chordMarkerReader { m_chordsDataModel };
    PianoBarDataModel m_pianoBarDataModel;
    MultiMidiTrackPlayer m_multiMidiTrackPlayer;

    // Builds the sampled instruments; start-up gives it the audio engine's formats.
    SynthFactory m_synthFactory;

private:
    JUCE_DECLARE_NON_COPYABLE(AppModels)
};
