#pragma once

#include "models/DspDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class ChordRecognizer;
class ViewAreaDataModel;

// The song's tonal state: the chord markers, the key as recorded ("RealKey")
// and as displayed ("Key"), the estimated tuning, the transpositions that tie
// the displayed key to the playback pitch, the chord notation and the chord
// analysis options. It lives in a "Tonal" tree that is saved with the song.
//
// The displayed key is always the real key moved by the effective
// transposition: PitchTranspose + UserTranspose while PitchChangesTranspose is
// on, UserTranspose alone otherwise. PitchTranspose follows the playback
// pitch of the DSP model.
//
// The playback-settings and view-area models are handed to it at start-up. A
// model without them stands alone (the private copies of reference tracks): it
// treats the song length as unknown and has no playback pitch to follow. Message thread only.
class ChordsDataModel : public juce::ValueTree::Listener, public DspDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The chord list tree was replaced.
        virtual void chordsChanged(juce::ValueTree& chords, juce::UndoManager* undoManager) { }
        // The key or the real key changed; transpose is the effective transposition.
        virtual void keyChanged(const juce::String& realKey, int transpose, const juce::String& key) { }
        virtual void estimatedTuningChanged(float estimatedTuning, float estimatedCentsOff) { }
        virtual void transposeChanged(int pitchTranspose, int userTranspose, int octaveTranspose,
                                      bool pitchChangesTranspose)
        {
        }
        virtual void chordNotationChanged(int format) { }
    };

    enum NotationFormat : int
    {
        normalNotation = 0,
        nashvilleNotation = 1,
        romanNotation = 2,
    };

    // Binds to the tree (a fresh "Tonal" tree when it is invalid) and adopts
    // its "Chords" child, adding an empty one when there is none.
    explicit ChordsDataModel(juce::ValueTree tonalTree = {});
    ~ChordsDataModel() override;

    // The playback settings whose transposition the chords follow, and the
    // view whose whole range is the song length.
    void SetDspModel(DspDataModel* dsp) { m_dspSource = dsp; }
    void SetViewAreaModel(ViewAreaDataModel* viewArea) { m_viewAreaModel = viewArea; }

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tonalTree; }
    juce::ValueTree& GetChordsTree() { return m_chords; }
    const juce::ValueTree& GetTree() const { return m_tonalTree; }
    const juce::ValueTree& GetChordsTree() const { return m_chords; }

    // The properties. Key and transposition have setters below; the analysis
    // options and SimplifyTo are written through their cached values.
    juce::CachedValue<float>& estimatedTuning() { return m_estimatedTuning; }
    juce::CachedValue<float>& estimatedCentsOff() { return m_estimatedCentsOff; }
    juce::CachedValue<juce::String>& key() { return m_key; }
    juce::CachedValue<juce::String>& realKey() { return m_realKey; }
    juce::CachedValue<int>& pitchTranspose() { return m_pitchTranspose; }
    juce::CachedValue<int>& userTranspose() { return m_userTranspose; }
    juce::CachedValue<int>& octaveTranspose() { return m_octaveTranspose; }
    juce::CachedValue<bool>& pitchChangesTranspose() { return m_pitchChangesTranspose; }
    juce::CachedValue<bool>& beatSync() { return m_beatSync; }
    juce::CachedValue<bool>& analyzeBassRoot() { return m_analyzeBassRoot; }
    juce::CachedValue<int>& chordNotationFormat() { return m_chordNotationFormat; }
    juce::CachedValue<int>& simplifyTo() { return m_simplifyTo; }

    // The transposition from real to displayed chords and key.
    int GetEffectiveTranspose() const;

    // Song activation: joins the DSP model's listeners (once per run), moves
    // to the song's "Tonal" tree and its "Chords" child, normalises the chord
    // times, re-derives RealKey from the stored Key, follows the playback pitch
    // and tells every listener about chords, key, tuning and transposition
    // (the chord listeners get the song's undo manager for their edits).
    void BindToSong(juce::ValueTree tonalTree, juce::UndoManager* undoManager);

    // Installs a chord list (normalised first) in place of the current one.
    void SetChords(juce::ValueTree chords, juce::UndoManager* undoManager);
    // Drops chords without usable times and makes the list start at 0 and end
    // at the song's end (while that is unknown, the stored end when it is one,
    // else 1 s); an invalid tree becomes an empty "Chords" tree. No undo.
    void NormaliseChordTimes(juce::ValueTree& chords) const;
    // Replaces every chord by one no-chord marker over the whole song.
    void ClearChords(juce::UndoManager* undoManager);

    // Sets the key. Without pitchFollows, a real key sets RealKey and derives
    // Key; a displayed key sets Key and derives RealKey, and the argument is
    // replaced by that real key. With pitchFollows, RealKey moves to the new
    // key's mode and PitchTranspose becomes the shortest shift (-6..5) from the
    // real key to the new one. With an undo manager the change is named
    // "Change Key" (unless its transaction has a name) and closed.
    void SetKey(juce::String& key, bool isDisplayedKey, bool pitchFollows, juce::UndoManager* undoManager);

    // Nothing when unchanged; otherwise the displayed key is re-derived in the
    // same undo step.
    void SetPitchTranspose(int semitones, juce::UndoManager* undoManager);
    void SetOctaveTranspose(int octaves);
    // Derives PitchTranspose and OctaveTranspose from the DSP model's tuning.
    void SyncTransposeWithDsp();
    // Display-only transposition from the pitch controls (which round their
    // value half to even); no undo.
    void SetUserTranspose(int semitones);
    void SetPitchChangesTranspose(bool pitchChangesTranspose);
    // Tells every listener, also when the format did not change.
    void SetChordNotationFormat(int format);
    // The recogniser of the latest chord analysis, kept for later queries; the
    // chord job hands it over on the message thread.
    void SetRecognizer(std::shared_ptr<ChordRecognizer> recognizer) { m_recognizer = std::move(recognizer); }
    std::shared_ptr<ChordRecognizer> GetRecognizer() const { return m_recognizer; }

    // Stores a tuning analysis result and tells every listener.
    void SetEstimatedTuning(float estimatedTuning, float estimatedCentsOff, juce::UndoManager* undoManager);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { }
    void valueTreeParentChanged(juce::ValueTree&) override { }

    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    void bindCachedValues();
    void adoptChordsChild();
    DspDataModel* findDspModel() const;
    double songLength() const;
    void rederiveKey(juce::UndoManager* undoManager);
    void notifyKeyChanged();
    void notifyTransposeChanged();

    bool m_notListeningToDsp = true;
    // The DSP model handed over at start-up, and the one listened to since the
    // first song was bound.
    DspDataModel* m_dspSource = nullptr;
    DspDataModel* m_dspModel = nullptr;
    ViewAreaDataModel* m_viewAreaModel = nullptr;

    juce::ValueTree m_tonalTree;
    juce::ValueTree m_chords;

    juce::CachedValue<float> m_estimatedTuning;
    juce::CachedValue<float> m_estimatedCentsOff;
    juce::CachedValue<juce::String> m_key;
    juce::CachedValue<juce::String> m_realKey;
    juce::CachedValue<int> m_pitchTranspose;
    juce::CachedValue<int> m_userTranspose;
    juce::CachedValue<int> m_octaveTranspose;
    juce::CachedValue<bool> m_pitchChangesTranspose;
    juce::CachedValue<bool> m_beatSync;
    juce::CachedValue<bool> m_analyzeBassRoot;
    juce::CachedValue<int> m_chordNotationFormat;
    juce::CachedValue<int> m_simplifyTo;

    juce::ListenerList<Listener> m_listeners;
    std::shared_ptr<ChordRecognizer> m_recognizer;

    JUCE_DECLARE_NON_COPYABLE(ChordsDataModel)
};
