#pragma once

// The vocabulary of every data tree: node types and property names of the song
// file, the settings file, the models' trees and the label-colour schemes. Names
// are stored in files, so each is spelled exactly as it is written there, odd
// spellings (largeThumnail) included. Nothing else spells these names as literals.

#include "core/ConnectionIdentifiers.h"

// clang-format off
#define CADENZO_CORE_IDENTIFIERS(X) \
    /* Files and roots */ \
    X(SettingsVersion) \
    X(Cadenzo) \
    X(SongData) \
    /* A song child of older versions (the phrase trainer's) */ \
    X(TempoAdvance) \
    /* The song's lyrics were looked up online once */ \
    X(AttDwnLyrics) \
    /* Song metadata */ \
    X(SongMetaData) \
    X(songName) \
    X(bandName) \
    X(picture) \
    X(songNameMeta) \
    X(albumNameMeta) \
    X(artistNameMeta) \
    /* Loaded audio */ \
    X(AudioData) \
    X(audioSource) \
    X(audioBufferMono11k) \
    X(sampleRate) \
    X(audioLength) \
    X(audioFilename) \
    X(externalStem) \
    X(isPlayingStems) \
    /* Audio settings */ \
    X(AudioSettings) \
    X(mainOutChannels) \
    X(metroOutChannels) \
    X(songBPM) \
    /* Analyses to run */ \
    X(Analyzers) \
    X(computeTuning) \
    X(computeBeats) \
    X(computeChords) \
    X(computeSections) \
    X(computeKey) \
    /* Workspace and timeline view */ \
    X(Workspace) \
    X(WaveView) \
    X(totalRange) \
    X(visibleRange) \
    X(autoScrollType) \
    X(mouseWheelAction) \
    X(jumpScrollZone) \
    X(playheadConstant) \
    X(zoomRefPoint) \
    X(IsBottomPanelVisible) \
    X(BottomPanelActiveTab) \
    X(IsSidePanelDocked) \
    X(SidePanelWidth) \
    X(SidePanelActiveTab) \
    X(SidePanelActiveDirTab) \
    X(IsTimeSignatureTrackVisible) \
    X(IsSectionTrackVisible) \
    X(IsSubSectionTrackVisible) \
    X(IsChordTrackVisible) \
    X(IsNoteTrackVisible) \
    X(IsLyricTrackVisible) \
    X(IsControllerTrackVisible) \
    X(MainViewerDisplaying) \
    X(ShowStereoAsMono) \
    /* Settings-file entries */ \
    X(Layout) \
    X(MarkerEditorPosition) \
    X(MainWindowPosition) \
    X(AudioDeviceState) \
    X(RecentFiles) \
    X(RecentPlaylists) \
    X(KeyMappings) \
    X(BarRegionEditorPosition) \
    X(LastGeneratedStems) \
    X(SongExportPdfOptions) \
    X(SongExportTextOptions) \
    X(LastStemAlgos) \
    X(StemQuality) \
    X(StemModelId) \
    /* Song sheet */ \
    X(SongSheet) \
    /* Type of the song sheet's stand-in song tree; lower case, so never a song file's root */ \
    X(songData) \
    X(ShowStaff) \
    X(ShowLyrics) \
    X(BarWidth) \
    X(Notation) \
    X(ChordEveryBar) \
    X(HideNcAtStart) \
    X(ShowBeatSlashes) \
    X(ChordHeight) \
    X(ChordHeightPdf) \
    X(ZoomLevel) \
    /* Markers */ \
    X(MasterTracks) \
    X(Markers) \
    X(Marker) \
    X(startTime) \
    X(endTime) \
    X(markerText) \
    X(markerColor) \
    X(LabFilename) \
    X(MARKER_SELECTION) \
    /* Beats and bars */ \
    X(Beats) \
    X(Bpm) \
    X(AvgBpm) \
    X(BarOneOffset) \
    X(BeatsPerBar) \
    X(BeatTimings) \
    X(BeatsConfidence) \
    X(BarBeat) \
    X(time) \
    X(bar) \
    X(beat) \
    /* Key, tuning and chords */ \
    X(Tonal) \
    X(Key) \
    X(RealKey) \
    X(EstimatedTuning) \
    X(EstimatedCentsOff) \
    X(Mode) \
    X(Chords) \
    X(ChordTimings) \
    X(PitchTranspose) \
    X(UserTranspose) \
    X(OctaveTranspose) \
    X(PitchChangesTranspose) \
    X(BeatSync) \
    X(AnalyzeBassRoot) \
    X(ChordNotationFormat) \
    X(SimplifyTo) \
    /* Time signatures */ \
    X(addedBar) \
    X(barNumber) \
    X(prevTime) \
    X(TimeSigs) \
    X(TimeSigTimings) \
    /* Sections */ \
    X(Sections) \
    X(SectionTimings) \
    X(SubSectionTimings) \
    X(numBars) \
    X(MainIndex) \
    X(SubIndex) \
    X(RestoreCollapsed) \
    X(AutoExpand) \
    X(Hierarchy) \
    X(Level) \
    X(Id) \
    X(Times) \
    X(Labels) \
    X(Colors) \
    X(collapsed) \
    X(NotesNumTextLines) \
    /* Lyrics */ \
    X(Lyric) \
    X(Title) \
    X(Artist) \
    X(Album) \
    X(LyricAuthor) \
    X(Length) \
    X(Offset) \
    /* Controller data */ \
    X(ControllerData) \
    X(sendingMessagesEnabled) \
    /* Transport */ \
    X(Transport) \
    X(playheadTime) \
    X(playheadJumpedToTime) \
    X(timeDisplayUnits) \
    X(lastPlayheadStartTime) \
    X(playState) \
    X(loopRegion) \
    X(loopInnerRegion) \
    X(isLooping) \
    X(playRange) \
    X(selectedRange) \
    X(Snapping) \
    /* Metronome */ \
    X(Metronome) \
    X(MetronomeEnabled) \
    X(MetronomeAutoOnPlay) \
    X(MetronomeBPM) \
    X(MetronomeTimeSigTop) \
    X(MetronomeTimeSigBottom) \
    X(MetronomeVolume) \
    X(MetronomeBeep1) \
    X(MetronomeBeep2) \
    X(CountInEnabled) \
    X(CountInNumBars) \
    X(MetroSubdivisions) \
    X(MetroSnds) \
    X(MetronomePan) \
    /* Trainers */ \
    X(Trainers) \
    X(PhraseTrainerEnabled) \
    X(PhraseStartBpm) \
    X(PhraseEndBpm) \
    X(PhraseIncBpm) \
    X(PhraseNumRepeats) \
    X(PhrasePreTempo) \
    X(LooperNumLoops) \
    X(KeyTrainer) \
    X(KeyTrainerEnabled) \
    X(KeyTrainerRepeatKey) \
    X(KeyTrainerRepeatSequence) \
    X(KeyTrainerSequence) \
    X(KeyTrainerPreSemitones) \
    X(KeyTrainerPredefinedSeq) \
    /* Stems */ \
    X(Stems) \
    X(StemsEnabled) \
    X(StemsNumStems) \
    X(StemTrack) \
    X(StemName) \
    X(StemVolume) \
    X(StemPan) \
    X(StemMute) \
    X(StemHeightScale) \
    X(StemOrder) \
    X(StemDisplayName) \
    X(StemRightOrder) \
    X(StemIgnore) \
    /* Pitch viewer and note groups */ \
    X(PitchViewer) \
    X(ShowPiano) \
    X(ShowBgKeys) \
    X(ShowGrid) \
    X(EditingInstrument) \
    X(SaveMidiRegion) \
    X(VisibleArea) \
    X(MidiExpOptions) \
    X(MidiEditMode) \
    X(ExportMidiTrack) \
    X(ExportMidiMeta) \
    X(PitchGroup) \
    X(GroupName) \
    X(ShowSpectrogram) \
    X(ShowNotes) \
    X(ShowMidi) \
    X(ShowOnsets) \
    X(ColorLyricsBG) \
    X(ColorNotesBG) \
    X(NotesAboveBar) \
    X(Profile) \
    X(NoteStart) \
    X(NoteEnd) \
    X(NoteAmp) \
    X(ShowPitchbends) \
    X(PlayMidi) \
    X(MidiVol) \
    X(MidiPan) \
    X(NotesEdited) \
    X(PitchAlgoName) \
    /* Song audio playback */ \
    X(AudioPlayVol) \
    X(AudioPlayPan) \
    X(PlayAudio) \
    /* Piano bar */ \
    X(PianoBar) \
    X(PB_Shown) \
    X(PB_PlaySnds) \
    X(PB_UseExtController) \
    X(PB_Tone) \
    X(PB_SoundSet) \
    X(Keyboard) \
    X(PB_Volume) \
    X(PB_Pan) \
    X(PB_Mute) \
    /* MIDI track player and looper */ \
    X(MultiMidiTrackPlayer) \
    X(LooperControlEnabled) \
    X(LooperNumRepeats) \
    X(LooperAtEndAction) \
    X(LooperBeatsToMove) \
    X(LooperPercentOfLoop) \
    X(LooperCurrentLoop) \
    /* Playback processing */ \
    X(DspData) \
    X(speed) \
    X(pitch_scale) \
    X(tuning_combined) \
    X(tuning_semitones) \
    X(tuning_cents) \
    X(tuning_octaves) \
    X(masterVolume) \
    X(songVolume) \
    X(songMuted) \
    X(Isolator) \
    X(isoEnabled) \
    X(isoPan) \
    X(isoEQ) \
    /* Waveform thumbnails and related view values */ \
    X(AudioThumbnails) \
    X(largeThumnail) \
    X(smallThumbnail) \
    X(stemsThumbnail) \
    X(sampleReader) \
    X(centreFrequencyHz) \
    X(loopMode) \
    /* Application settings (properties of the `AppSettings` settings tree) */ \
    X(AppSettings) \
    X(AudioDir) \
    X(SongDir) \
    X(PlaylistDir) \
    X(OtherDir) \
    X(ScrollingMethod) \
    X(UseAudioDirForSongFiles) \
    X(ThemeFilename) \
    X(UseOpenGL) \
    X(MirrorAudioDirForSongs) \
    X(DownloadLyrics) \
    X(AutoPitchNewSongs) \
    X(CountIn) \
    X(DevMode) \
    X(StemCacheDir) \
    X(CacheStems) \
    X(StemAudioFormat) \
    X(StemFormatQ) \
    X(AudioExportFormat) \
    X(AudioExportQ) \
    X(StemsAutoSave) \
    X(StemsAutoGenerate) \
    X(StemModelDir) \
    X(SpacebarPlaysFromLast) \
    X(OnAudioSongLoadedShowTab) \
    X(OnAudioSongLoadedStartPlaying) \
    X(OnPlaylistLoadedShowTab) \
    X(OnPlaylistLoadedStartPlaying) \
    X(ShowNumBarsInSection) \
    X(LogOscMessages) \
    X(BottomPanelScaleFactor) \
    X(MarkerTracksScaleFactor) \
    X(AutoTidyChords) \
    X(AutoPlayChords) \
    X(ClickPlaysChords) \
    X(ChordModel) \
    X(LoadLastSong) \
    X(ASD_KeysControlNotes) \
    X(LastExportAudioDir) \
    X(LastExportMusicXmlDir) \
    X(LimitExportToLoop) \
    X(ExportResolution) \
    X(LastSaveMidiDir) \
    X(ReverseMouseWheel) \
    X(StemsAsMono) \
    X(StemsColorBg) \
    X(LyricImpLrcDir) \
    X(LyricImpTextDir) \
    X(LyricExpLrcDir) \
    X(LyricExpTextDir) \
    X(KaraokeShown) \
    X(PromptToSave) \
    X(SimplifyChords) \
    X(SimplifyChordsShowBass) \
    X(LastMidiMapDev) \
    X(UseGpu) \
    X(SaveStemsToSongFolder) \
    X(CopyAudioToSongFolder) \
    X(PLAutoAdvance) \
    X(PLRandomize) \
    /* Label-colour schemes */ \
    X(MarkerLabelSets) \
    X(TimeSigLabelSet) \
    X(SectionLabelSet) \
    X(ChordLabelSet) \
    X(NoteLabelSet) \
    X(Label) \
    X(ExtControllersLabelSet) \
    X(WaveformLabelSet) \
    X(LyricLabelSet) \
    /* Remote-control options */ \
    X(ExtControllers) \
    X(OSC_Controller) \
    X(oscEnabled) \
    X(oscCZ_IP) \
    X(oscCZ_Port) \
    X(oscDev_IP) \
    X(oscDev_Port) \
    /* Shared attribute names and the remaining settings trees */ \
    X(songFormatVersion) \
    X(color) \
    X(name) \
    X(UiFontName) \
    X(MarkerColorSchemeName) \
    X(uuid) \
    X(version) \
    X(DontAskIfAutoUpdate) \
    X(IgnoreThisReleaseVersion) \
    /* The update service (settings-file values, empty until the user sets them) */ \
    X(UpdateServiceAddress) \
    X(UpdateProductTag) \
    X(UpdatePlatformTag) \
    X(UpdateServiceToken) \
    X(UpdateDownloadPage) \
    X(UpdateReleaseNotesPage) \
    X(SongInfo) \
    X(UiState) \
    X(WindowPos) \
    /* User-interface state (properties of the `UiState` settings tree) */ \
    X(AutoScroll) \
    X(MouseWheelAction) \
    X(ZoomRefPt) \
    /* Colour themes */ \
    X(ColorTheme) \
    X(COLOR)
// clang-format on

namespace IDs
{
#define CADENZO_DECLARE_ID(name) inline const juce::Identifier name { #name };
CADENZO_CORE_IDENTIFIERS(CADENZO_DECLARE_ID)
#undef CADENZO_DECLARE_ID
} // namespace IDs
