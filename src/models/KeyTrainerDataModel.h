#pragma once

#include "models/ChordsDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

class DspDataModel;

// The key trainer: the loop is played in one key after another. The user types
// a list of keys ("C G D A") or picks one of six predefined 12-key orders built
// from the song key; each key becomes a pitch shift of the song, in semitones
// from the song's own key. This model keeps the settings in a "Trainers" tree
// that travels with the song, the semitone offsets of the list and the run
// state, and applies the current key to the playback pitch. The practice
// controller moves on to the next key at the end of loop passes.
//
// The song key is the recorded key the chords model reports, not the displayed
// one: the displayed key follows the playback pitch, which this model changes
// itself. Message thread only.
class KeyTrainerDataModel : public juce::ValueTree::Listener, public ChordsDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void enabledChanged(bool enabled) { }
        // Any property of the settings tree changed (the enabled flag too).
        virtual void settingsChanged(juce::ValueTree& tree, const juce::Identifier& property) { }
        // The song key changed; empty when the song has no key.
        virtual void songKeyChanged(const juce::String& key) { }
    };

    static constexpr int numPredefinedSequences = 6;
    static constexpr int keysPerSequence = 12;
    // The predefined orders as semitones above the key; ids 1..6 are rows 0..5.
    static const std::array<std::array<int, keysPerSequence>, numPredefinedSequences> keySequenceTables;
    static const std::array<const char*, numPredefinedSequences> keySequenceNames;

    static constexpr const char* noKeysMessage = "Must enter at least ONE Key";

    KeyTrainerDataModel();
    ~KeyTrainerDataModel() override;

    // ---- Start-up. None of the models is owned.
    void SetDspModel(DspDataModel* dsp) { m_dsp = dsp; }
    // Joins the chords model's listeners (leaving the one set before); the
    // destructor leaves the list again.
    void SetChordsModel(ChordsDataModel* chords);

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // ---- Settings
    juce::ValueTree& GetTree() { return m_tree; }
    // The song binding and the settings dialog write through these.
    juce::CachedValue<bool>& enabled() { return m_enabled; }
    juce::CachedValue<juce::String>& sequence() { return m_sequence; }
    juce::CachedValue<int>& repeatKey() { return m_repeatKey; }
    juce::CachedValue<int>& repeatSequence() { return m_repeatSequence; }
    juce::CachedValue<int>& predefinedSequence() { return m_predefinedSequence; }
    juce::CachedValue<int>& preSemitones() { return m_preSemitones; }

    bool IsEnabled() const { return m_enabled.get(); }
    juce::String GetSequence() const { return m_sequence.get(); }
    int GetRepeatKey() const { return m_repeatKey.get(); }
    int GetRepeatSequence() const { return m_repeatSequence.get(); }
    int GetPredefinedSequence() const { return m_predefinedSequence.get(); }
    int GetPreSemitones() const { return m_preSemitones.get(); }

    // Switching on saves the playback semitones, resets the run and rebuilds
    // the list; switching off puts the saved semitones back. Nothing when
    // unchanged.
    void SetEnabled(bool enabled);
    // Stores a valid list that differs from the stored one; with a song key the
    // offsets are rebuilt (0..11) and the run goes back to the first key. An
    // invalid list is ignored: callers show ValidateKeyList's error first.
    void SetKeySequence(const juce::String& text);
    // Empty when every space-separated piece is a key name (a letter A..G,
    // optionally "b" or "#"); otherwise the first bad piece, or noKeysMessage
    // when there is none. The key plays no part in the check.
    static juce::String ValidateKeyList(const juce::String& text, const juce::String& key = {});
    // The 12 keys of predefined order id (other ids read as 1) from the key
    // (the song key when empty), each followed by a space and spelled as in
    // the major key on the key's tonic. Empty when the key has no tonic.
    juce::String MakePredefinedSequence(int id, const juce::String& key) const;
    // With a song key: a predefined order is rebuilt from it, the run goes back
    // to the first key, and the offsets become the smaller shift (-5..6).
    void RefreshKeyList();
    // While on: the playback semitones become the current key's offset (0 when
    // the index is outside the list).
    void ApplyCurrentKey();

    // Semitones (0..11) from the key's tonic to each key of the list. A key
    // without a tonic (such as "N") gives no shift for any entry.
    static std::vector<int> parseKeyOffsets(const juce::String& text, const juce::String& key);

    // ---- Run state, read and written by the practice controller
    const juce::String& GetSongKey() const { return m_songKey; }
    const juce::String& GetDisplayedKey() const { return m_displayedKey; }
    const std::vector<int>& GetKeyOffsets() const { return m_keyOffsets; }
    int GetNumKeys() const { return static_cast<int>(m_keyOffsets.size()); }
    int GetCurrentIndex() const { return m_currentIndex; }
    void SetCurrentIndex(int index) { m_currentIndex = index; }
    int GetKeyRepeatCount() const { return m_keyRepeatCount; }
    void SetKeyRepeatCount(int count) { m_keyRepeatCount = count; }
    int GetSequenceRepeatCount() const { return m_sequenceRepeatCount; }
    void SetSequenceRepeatCount(int count) { m_sequenceRepeatCount = count; }
    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished) { m_finished = finished; }

    // ---- Song binding
    // First key, both pass counters 1, not finished (as switching on does).
    void ResetRunState();
    void ClearKeyOffsets() { m_keyOffsets.clear(); }

    // ---- Callbacks
    void keyChanged(const juce::String& realKey, int transpose, const juce::String& key) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    juce::ValueTree m_tree;
    juce::CachedValue<bool> m_enabled;
    juce::CachedValue<juce::String> m_sequence;
    juce::CachedValue<int> m_repeatKey;
    juce::CachedValue<int> m_repeatSequence;
    juce::CachedValue<int> m_predefinedSequence;
    juce::CachedValue<int> m_preSemitones;

    juce::String m_songKey { "C" };
    juce::String m_displayedKey;
    std::vector<int> m_keyOffsets;
    int m_currentIndex = 0;
    int m_keyRepeatCount = 0;
    int m_sequenceRepeatCount = 0;
    bool m_finished = false;

    DspDataModel* m_dsp = nullptr;
    ChordsDataModel* m_chords = nullptr;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(KeyTrainerDataModel)
};
