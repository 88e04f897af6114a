/*
 * Turns a list of key names into semitone offsets from the song key and writes the current offset
 * into the playback semitones. The settings are cached values on the Trainers tree. Every change
 * there reaches settingsChanged through valueTreePropertyChanged, and a change of the enabled flag
 * also raises enabledChanged. The chords model's keyChanged sets the song key, which can rebuild a
 * predefined order and, while the trainer is on, the offsets. SetEnabled saves the playback
 * semitones before a run and writes them back when it ends.
 */
#include "models/KeyTrainerDataModel.h"

#include "core/Identifiers.h"
#include "core/RefreshAndNotify.h"
#include "models/DspDataModel.h"
#include "models/theory/NoteNames.h"

namespace
{

// The largest upward shift; a key further up is reached by going down instead.
constexpr int maxUpwardShift = 6;

// Pitch class of a key name in a list: a letter and at most one accidental.
int listKeyPitchClass(const juce::String& name)
{
    return pitchClassFromNoteName(name.toRawUTF8(), true, true);
}

// Tonic of a song key: trailing text such as the minor "m" is ignored; no
// letter A..G means no tonic.
int songKeyTonic(const juce::String& key)
{
    return pitchClassFromNoteName(key.toRawUTF8(), false, true);
}

juce::StringArray splitKeyList(const juce::String& text)
{
    // Splits on spaces only; removeEmptyStrings drops the empty pieces that runs of spaces or a
    // trailing space leave, so "C  G " gives "C" and "G".
    auto pieces = juce::StringArray::fromTokens(text, " ", "");
    pieces.removeEmptyStrings(false);
    return pieces;
}

bool isNoKey(const juce::String& key)
{
    return key.isEmpty() || key == "-";
}

} // namespace

// Each row starts at 0, so every predefined order opens in the song's own key, and each row holds
// all twelve offsets once.
const std::array<std::array<int, KeyTrainerDataModel::keysPerSequence>, KeyTrainerDataModel::numPredefinedSequences>
    KeyTrainerDataModel::keySequenceTables { {
        { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 },
        { 0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7 },
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
        { 0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 },
        { 0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11 },
        { 0, 10, 8, 6, 4, 2, 11, 9, 7, 5, 3, 1 },
    } };

const std::array<const char*, KeyTrainerDataModel::numPredefinedSequences> KeyTrainerDataModel::keySequenceNames {
    "Circle of 5ths",    "Circle of 4ths",    "Chromatic Ascent",
    "Chromatic Descent", "Whole-step Ascent", "Whole-step Descent",
};

// Defaults: one pass per key and per sequence, predefined order 1, switched off, empty list.
KeyTrainerDataModel::KeyTrainerDataModel()
    : m_tree(IDs::Trainers)
{
    m_repeatKey.referTo(m_tree, IDs::KeyTrainerRepeatKey, nullptr, 1);
    m_repeatSequence.referTo(m_tree, IDs::KeyTrainerRepeatSequence, nullptr, 1);
    m_preSemitones.referTo(m_tree, IDs::KeyTrainerPreSemitones, nullptr, 0);
    m_predefinedSequence.referTo(m_tree, IDs::KeyTrainerPredefinedSeq, nullptr, 1);
    m_enabled.referTo(m_tree, IDs::KeyTrainerEnabled, nullptr, false);
    m_sequence.referTo(m_tree, IDs::KeyTrainerSequence, nullptr, juce::String());
    m_tree.addListener(this);
}

KeyTrainerDataModel::~KeyTrainerDataModel()
{
    // Leaves the chords model first, so no key change reaches this object while it is torn down.
    if (m_chords != nullptr)
        m_chords->removeListener(this);
    m_listeners.clear();
    m_tree.removeListener(this);
}

void KeyTrainerDataModel::SetChordsModel(ChordsDataModel* chords)
{
    // Setting the same model again does nothing, so this object is never added to its listeners
    // twice.
    if (m_chords == chords)
        return;
    if (m_chords != nullptr)
        m_chords->removeListener(this);
    m_chords = chords;
    if (m_chords != nullptr)
        m_chords->addListener(this);
}

// ---------------------------------------------------------------------------------------------------------------
// Key lists

juce::String KeyTrainerDataModel::ValidateKeyList(const juce::String& text, const juce::String&)
{
    const auto pieces = splitKeyList(text);
    // No pieces at all (empty text or only spaces) has its own message, because there is no bad
    // piece to return.
    if (pieces.isEmpty())
        return noKeysMessage;
    for (const auto& piece : pieces)
        if (listKeyPitchClass(piece) < 0)
            return piece;
    return {};
}

std::vector<int> KeyTrainerDataModel::parseKeyOffsets(const juce::String& text, const juce::String& key)
{
    const int tonic = songKeyTonic(key);
    std::vector<int> offsets;
    for (const auto& piece : splitKeyList(text))
    {
        const int pitchClass = listKeyPitchClass(piece);
        // With tonic 9 and a piece of pitch class 0, the difference -9 wraps to 3. Without a
        // tonic, or for an unreadable piece, the entry is 0.
        offsets.push_back(tonic < 0 || pitchClass < 0 ? 0 : wrapToPitchClass(pitchClass - tonic));
    }
    return offsets;
}

juce::String KeyTrainerDataModel::MakePredefinedSequence(int id, const juce::String& key) const
{
    // An explicit key wins over the stored song key.
    const int tonic = songKeyTonic(key.isEmpty() ? m_songKey : key);
    if (tonic < 0)
        return {};

    // Ids outside 1..6 read the first row instead of indexing past the table.
    const auto& steps = keySequenceTables[id >= 1 && id <= numPredefinedSequences ? id - 1 : 0];
    // Minor keys are spelled as the major key on the same tonic.
    const auto& spelling = keySpellingTable[tonic];
    juce::String text;
    for (const int step : steps)
        text << spelling[wrapToPitchClass(tonic + step)] << " ";
    return text;
}

void KeyTrainerDataModel::SetKeySequence(const juce::String& text)
{
    // Unchanged or invalid text leaves the list, the offsets and the run untouched.
    if (text == m_sequence.get() || ValidateKeyList(text).isNotEmpty())
        return;

    // Without a song key only the text is stored, and the old offsets stay. RefreshKeyList
    // rebuilds them when the trainer is switched on, or in keyChanged while it is on.
    if (m_songKey.isNotEmpty())
    {
        m_currentIndex = 0;
        m_keyOffsets = parseKeyOffsets(text, m_songKey);
    }
    // Written last, so settingsChanged listeners see offsets that are already new.
    m_sequence = text;
}

void KeyTrainerDataModel::RefreshKeyList()
{
    if (m_songKey.isEmpty())
        return;

    // A picked predefined order (id above 0) replaces the typed list; id 0 keeps what was typed.
    if (m_predefinedSequence.get() > 0 && songKeyTonic(m_songKey) >= 0)
        m_sequence = MakePredefinedSequence(m_predefinedSequence.get(), m_songKey);

    m_currentIndex = 0;
    m_keyOffsets = parseKeyOffsets(m_sequence.get(), m_songKey);
    // Folds to the smaller shift: offsets 7..11 go down an octave, so 7 becomes -5 and the range
    // is -5..6.
    for (auto& offset : m_keyOffsets)
        if (offset > maxUpwardShift)
            offset -= 12;
}

// ---------------------------------------------------------------------------------------------------------------
// Run

void KeyTrainerDataModel::ApplyCurrentKey()
{
    if (!m_enabled.get() || m_dsp == nullptr)
        return;

    // An index outside the list, for example after the list shrank, plays the song unshifted
    // instead of reading past the vector.
    const bool inList = m_currentIndex >= 0 && m_currentIndex < GetNumKeys();
    // Only the semitones part is written. The DSP model's change handler then recomputes the ratio
    // from it and the octaves and cents it already holds.
    m_dsp->tuningSemitones() = inList ? m_keyOffsets[static_cast<std::size_t>(m_currentIndex)] : 0;
}

void KeyTrainerDataModel::ResetRunState()
{
    m_finished = false;
    m_keyRepeatCount = 1;
    m_sequenceRepeatCount = 1;
    m_currentIndex = 0;
}

void KeyTrainerDataModel::SetEnabled(bool enabled)
{
    if (enabled == m_enabled.get())
        return;

    if (enabled)
    {
        // Saved before the run changes the semitones, so switching off can put them back.
        if (m_dsp != nullptr)
            m_preSemitones = m_dsp->tuningSemitones().get();
        ResetRunState();
        // The list is rebuilt before the flag is set, so the listeners that apply the first key
        // read the new offsets.
        RefreshKeyList();
        // The listeners of enabledChanged apply the first key.
        m_enabled = true;
    }
    else
    {
        if (m_dsp != nullptr)
            m_dsp->setTuning(m_dsp->tuningOctaves().get(), m_preSemitones.get(), m_dsp->tuningCents().get());
        m_enabled = false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Callbacks

void KeyTrainerDataModel::keyChanged(const juce::String& realKey, int, const juce::String& key)
{
    // The displayed key is stored even when the recorded key has not changed.
    m_displayedKey = key;

    // "-" and the empty text both mean no key, so a repeated "-" is no change.
    const juce::String newKey = isNoKey(realKey) ? juce::String() : realKey;
    if (newKey == m_songKey)
        return;

    m_songKey = newKey;
    // A new key rebuilds a predefined order even while the trainer is off, so the stored list
    // always starts on the current song key.
    if (m_songKey.isNotEmpty() && m_predefinedSequence.get() > 0 && songKeyTonic(m_songKey) >= 0)
        m_sequence = MakePredefinedSequence(m_predefinedSequence.get(), m_songKey);

    // Copied first, so every listener in the round gets the same text even if one of them changes
    // the song key.
    const juce::String announced = m_songKey;
    m_listeners.call([&announced](Listener& l) { l.songKeyChanged(announced); });

    // While off, the offsets go stale; switching on rebuilds them.
    if (m_enabled.get())
        RefreshKeyList();
}

void KeyTrainerDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != m_tree)
        return;

    // Only the enabled flag has a callback of its own; every property, this one too, then goes to
    // settingsChanged.
    if (property == IDs::KeyTrainerEnabled)
        refreshAndNotify(m_enabled, m_listeners, &Listener::enabledChanged);
    m_listeners.call([&tree, &property](Listener& l) { l.settingsChanged(tree, property); });
}
