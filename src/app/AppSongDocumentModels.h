#pragma once

#include "document/SongDocumentModels.h"

class TheApp;

// Binds the application's data models to the song that becomes current. The
// content models (sections, chords, note markers, lyrics, controller markers,
// time signatures, beats, song sheet) are re-pointed at the song's children, so
// their edits land in the song tree; the application-wide models (view area,
// metronome, piano bar, stems, playback settings, transport, trainers) keep
// their own trees and are filled from the song's saved children, with a
// default for every missing value and a limit for some.
//
// The application owns one instance; documents reach it through their
// context. Message thread only.
class AppSongDocumentModels : public SongDocumentModels
{
public:
    explicit AppSongDocumentModels(TheApp& app);

    void activate(SongDocument& document) override;
    void deactivate(SongDocument& document) override;
    float getMasterVolume() const override;

private:
    // One method per model, in the order activation runs them.
    void restoreViewArea(const juce::ValueTree& waveView);
    void bindSections(SongDocument& document);
    void bindChords(SongDocument& document);
    void bindContentModels(SongDocument& document);
    void bindBeats(SongDocument& document);
    void restoreMetronome(const juce::ValueTree& metronome);
    void restorePianoBar(const juce::ValueTree& keyboard);
    void restoreStems(SongDocument& document);
    void restoreDsp(const juce::ValueTree& dspData);
    void restoreTransport(SongDocument& document);
    void restorePhraseTrainer(const juce::ValueTree& trainers);
    void restoreKeyTrainer(const juce::ValueTree& keyTrainer);
    void startFromBeginning();
    void requestMissingAnalyses(SongDocument& document);
    void fillLyricTagsFromSong(SongDocument& document);
    void bindSongSheet(SongDocument& document);
    static void postDeferredCleanUp(SongDocument& document);

    TheApp& m_app;

    JUCE_DECLARE_NON_COPYABLE(AppSongDocumentModels)
};
