#include "models/ChordsDataModel.h"

#include "core/Identifiers.h"
#include "models/MarkerListTimes.h"
#include "models/ViewAreaDataModel.h"
#include "models/theory/KeyTransposition.h"
#include "models/theory/NoteNames.h"

namespace
{

juce::String transposedKey(const juce::String& key, int semitones)
{
    return juce::String(transposeKeyName(key.toStdString(), semitones));
}

} // namespace

ChordsDataModel::ChordsDataModel(juce::ValueTree tonalTree)
    : m_tonalTree(tonalTree.isValid() ? std::move(tonalTree) : juce::ValueTree(IDs::Tonal))
{
    bindCachedValues();
    adoptChordsChild();
    m_tonalTree.addListener(this);
}

ChordsDataModel::~ChordsDataModel()
{
    // The DSP model is built before this one and outlives it.
    if (m_dspModel != nullptr)
        m_dspModel->removeListener(this);
    m_tonalTree.removeListener(this);
}

void ChordsDataModel::bindCachedValues()
{
    m_estimatedTuning.referTo(m_tonalTree, IDs::EstimatedTuning, nullptr, 440.0f);
    m_estimatedCentsOff.referTo(m_tonalTree, IDs::EstimatedCentsOff, nullptr, 0.0f);
    m_key.referTo(m_tonalTree, IDs::Key, nullptr, "-");
    m_realKey.referTo(m_tonalTree, IDs::RealKey, nullptr, "-");
    m_pitchTranspose.referTo(m_tonalTree, IDs::PitchTranspose, nullptr, 0);
    m_userTranspose.referTo(m_tonalTree, IDs::UserTranspose, nullptr, 0);
    m_octaveTranspose.referTo(m_tonalTree, IDs::OctaveTranspose, nullptr, 0);
    m_pitchChangesTranspose.referTo(m_tonalTree, IDs::PitchChangesTranspose, nullptr, true);
    m_beatSync.referTo(m_tonalTree, IDs::BeatSync, nullptr, true);
    m_analyzeBassRoot.referTo(m_tonalTree, IDs::AnalyzeBassRoot, nullptr, false);
    m_chordNotationFormat.referTo(m_tonalTree, IDs::ChordNotationFormat, nullptr, normalNotation);
    m_simplifyTo.referTo(m_tonalTree, IDs::SimplifyTo, nullptr, 3);
}

// Called while the model does not listen to the tree, so adding the missing
// list is not taken for a new chord list.
void ChordsDataModel::adoptChordsChild()
{
    m_chords = m_tonalTree.getChildWithName(IDs::Chords);
    if (!m_chords.isValid())
    {
        m_chords = juce::ValueTree(IDs::Chords);
        m_tonalTree.appendChild(m_chords, nullptr);
    }
}

DspDataModel* ChordsDataModel::findDspModel() const
{
    return m_dspSource;
}

double ChordsDataModel::songLength() const
{
    return m_viewAreaModel != nullptr ? m_viewAreaModel->totalRange().get().getEnd() : 0.0;
}

int ChordsDataModel::GetEffectiveTranspose() const
{
    return effectiveTranspose(m_pitchTranspose.get(), m_userTranspose.get(), m_pitchChangesTranspose.get());
}

void ChordsDataModel::BindToSong(juce::ValueTree tonalTree, juce::UndoManager* undoManager)
{
    // Once per run, not once per song: the DSP model is the same for every song.
    if (m_notListeningToDsp)
    {
        if (auto* dsp = findDspModel())
        {
            m_notListeningToDsp = false;
            m_dspModel = dsp;
            dsp->addListener(this);
        }
    }

    m_tonalTree.removeListener(this);
    m_tonalTree = tonalTree.isValid() ? std::move(tonalTree) : juce::ValueTree(IDs::Tonal);
    bindCachedValues();
    adoptChordsChild();
    m_tonalTree.addListener(this);

    NormaliseChordTimes(m_chords);
    // The song stores the key as it was shown; the real key follows from it
    // and the transposition in force now.
    juce::String displayedKey = m_key.get();
    SetKey(displayedKey, true, false, nullptr);
    SyncTransposeWithDsp();

    m_listeners.call([this, undoManager](Listener& l) { l.chordsChanged(m_chords, undoManager); });
    notifyKeyChanged();
    const float tuning = m_estimatedTuning.get();
    const float centsOff = m_estimatedCentsOff.get();
    m_listeners.call([tuning, centsOff](Listener& l) { l.estimatedTuningChanged(tuning, centsOff); });
    notifyTransposeChanged();
}

void ChordsDataModel::SetChords(juce::ValueTree chords, juce::UndoManager* undoManager)
{
    // A list that belongs to another tree is copied rather than taken from it.
    const auto parent = chords.getParent();
    if (parent.isValid() && parent != m_tonalTree)
        chords = chords.createCopy();

    NormaliseChordTimes(chords);

    if (m_tonalTree.isValid())
        m_tonalTree.removeChild(m_tonalTree.indexOf(m_chords), undoManager);

    // Set before appending, so the child-added callback sees the current list.
    m_chords = chords;
    // A list adopted from the tree itself (undo, redo) is already in place.
    if (m_chords.getParent() != m_tonalTree)
        m_tonalTree.appendChild(m_chords, undoManager);

    m_listeners.call([this, undoManager](Listener& l) { l.chordsChanged(m_chords, undoManager); });
}

void ChordsDataModel::NormaliseChordTimes(juce::ValueTree& chords) const
{
    if (!chords.isValid())
        chords = juce::ValueTree(IDs::Chords);

    MarkerListTimes::normalise(chords, songLength());
}

void ChordsDataModel::ClearChords(juce::UndoManager* undoManager)
{
    double length = songLength();
    if (!(length > 0.0))
        length = 1.0;

    juce::ValueTree marker(IDs::Marker);
    marker.setProperty(IDs::startTime, 0.0, nullptr);
    marker.setProperty(IDs::endTime, length, nullptr);
    // "N", no chord: a cleared song has no chord, not an A chord over its whole length.
    marker.setProperty(IDs::markerText, "N", nullptr);

    juce::ValueTree chords(IDs::Chords);
    chords.appendChild(marker, nullptr);
    SetChords(chords, undoManager);
}

void ChordsDataModel::SetKey(juce::String& key, bool isDisplayedKey, bool pitchFollows, juce::UndoManager* undoManager)
{
    if (!pitchFollows)
    {
        const int transpose = GetEffectiveTranspose();
        const juce::String given = key;
        if (isDisplayedKey)
        {
            const auto real = transposedKey(given, -transpose);
            m_realKey.setValue(real, undoManager);
            m_key.setValue(given, undoManager);
            key = real;
        }
        else
        {
            m_realKey.setValue(given, undoManager);
            m_key.setValue(transposedKey(given, transpose), undoManager);
        }
    }
    else
    {
        // The audio moves to the new key: a change of mode goes to the relative
        // key, so C major shown as A minor needs no shift at all.
        const juce::String newKey = key;
        m_realKey.setValue(relativeKeyInMode(m_realKey.get(), isMinorKeyName(newKey)), undoManager);
        SetPitchTranspose(keyChangeSemitones(newKey, m_realKey.get()), undoManager);
    }

    if (undoManager != nullptr)
    {
        // Checked after the edits: while a new transaction is still empty the
        // undo manager reports the name of the step before it.
        if (undoManager->getNumActionsInCurrentTransaction() > 0 && undoManager->getCurrentTransactionName().isEmpty())
            undoManager->setCurrentTransactionName("Change Key");
        undoManager->beginNewTransaction();
    }
}

void ChordsDataModel::SetPitchTranspose(int semitones, juce::UndoManager* undoManager)
{
    if (m_pitchTranspose.get() == semitones)
        return;

    m_pitchTranspose.setValue(semitones, undoManager);
    // The displayed key is re-derived in the same undo step: derived without
    // undo, an undone key change left the old displayed key over the restored
    // pitch.
    rederiveKey(undoManager);
    notifyTransposeChanged();
}

void ChordsDataModel::SetOctaveTranspose(int octaves)
{
    m_octaveTranspose.forceUpdateOfCachedValue();
    if (m_octaveTranspose.get() == octaves)
        return;

    m_octaveTranspose.setValue(octaves, nullptr);
    notifyTransposeChanged();
}

void ChordsDataModel::SyncTransposeWithDsp()
{
    auto* dsp = findDspModel();
    if (dsp == nullptr)
        return;

    SetPitchTranspose(pitchTransposeFromTuning(dsp->tuningSemitones().get(), dsp->tuningCents().get()), nullptr);
    SetOctaveTranspose(dsp->tuningOctaves().get());
}

void ChordsDataModel::SetUserTranspose(int semitones)
{
    m_userTranspose.setValue(semitones, nullptr);
    m_userTranspose.forceUpdateOfCachedValue();
    rederiveKey(nullptr);
    notifyTransposeChanged();
}

void ChordsDataModel::SetPitchChangesTranspose(bool pitchChangesTranspose)
{
    m_pitchChangesTranspose.setValue(pitchChangesTranspose, nullptr);
    m_pitchChangesTranspose.forceUpdateOfCachedValue();
    rederiveKey(nullptr);
    notifyTransposeChanged();
}

void ChordsDataModel::SetChordNotationFormat(int format)
{
    m_chordNotationFormat.setValue(format, nullptr);
    const int stored = m_chordNotationFormat.get();
    m_listeners.call([stored](Listener& l) { l.chordNotationChanged(stored); });
}

void ChordsDataModel::SetEstimatedTuning(float estimatedTuning, float estimatedCentsOff, juce::UndoManager* undoManager)
{
    m_estimatedTuning.setValue(estimatedTuning, undoManager);
    m_estimatedCentsOff.setValue(estimatedCentsOff, undoManager);
    const float tuning = m_estimatedTuning.get();
    const float centsOff = m_estimatedCentsOff.get();
    m_listeners.call([tuning, centsOff](Listener& l) { l.estimatedTuningChanged(tuning, centsOff); });
}

// The real key as it stands, shown through the current transposition: what
// SetKey does for a real key, without closing a transaction.
void ChordsDataModel::rederiveKey(juce::UndoManager* undoManager)
{
    const juce::String real = m_realKey.get();
    m_realKey.setValue(real, undoManager);
    m_key.setValue(transposedKey(real, GetEffectiveTranspose()), undoManager);
}

void ChordsDataModel::notifyKeyChanged()
{
    const juce::String real = m_realKey.get();
    const juce::String displayed = m_key.get();
    const int transpose = GetEffectiveTranspose();
    m_listeners.call([&real, &displayed, transpose](Listener& l) { l.keyChanged(real, transpose, displayed); });
}

void ChordsDataModel::notifyTransposeChanged()
{
    const int pitch = m_pitchTranspose.get();
    const int user = m_userTranspose.get();
    const int octave = m_octaveTranspose.get();
    const bool pitchChanges = m_pitchChangesTranspose.get();
    m_listeners.call([=](Listener& l) { l.transposeChanged(pitch, user, octave, pitchChanges); });
}

void ChordsDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Undo and redo of key and transposition changes reach the listeners here.
    if (tree != m_tonalTree)
        return;

    if (property == IDs::Key || property == IDs::RealKey)
    {
        m_key.forceUpdateOfCachedValue();
        m_realKey.forceUpdateOfCachedValue();
        notifyKeyChanged();
    }
    else if (property == IDs::PitchTranspose)
    {
        m_pitchTranspose.forceUpdateOfCachedValue();
        notifyTransposeChanged();
    }
    else if (property == IDs::OctaveTranspose)
    {
        m_octaveTranspose.forceUpdateOfCachedValue();
        notifyTransposeChanged();
    }
}

void ChordsDataModel::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    // A chord list put back into the tree (by undo or redo) becomes the list.
    if (parent == m_tonalTree && child.hasType(IDs::Chords) && child != m_chords)
        SetChords(child, nullptr);
}

void ChordsDataModel::dspParameterChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // The DSP model writes the ratio last, so the tuning parts are new by now.
    if (property == IDs::pitch_scale)
        SyncTransposeWithDsp();
    else if (property == IDs::tuning_octaves)
    {
        if (auto* dsp = findDspModel())
            SetOctaveTranspose(dsp->tuningOctaves().get());
    }
}
