/*
 * Drives an on-screen piano keyboard and the synth that sounds it. Options live in a "PianoBar"
 * tree, which is the model's own until attachSettingsTree moves them to the settings' tree, and
 * volume, pan and mute then live in the "Keyboard" tree. Property changes on either tree update
 * the synth, the pan gains and the listeners. The audio callback forwards each block to the
 * player, then applies mute and pan from values the message thread stores atomically. Chords are
 * queued as MIDI to the synth's collector, and keys are lit from the pitch model's notes of the
 * visible stems.
 */
#include "models/PianoBarDataModel.h"

#include "audio/CzSynth.h"
#include "core/Identifiers.h"
#include "models/theory/ChordLabelParsing.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String defaultSoundSet { "Piano" };
}

void PianoBarDataModel::Callback::audioDeviceIOCallbackWithContext(const float* const* inputChannelData,
                                                                   int numInputChannels,
                                                                   float* const* outputChannelData,
                                                                   int numOutputChannels, int numSamples,
                                                                   const juce::AudioIODeviceCallbackContext& context)
{
    // The player renders the block first; mute and pan are then applied to what it wrote.
    m_model.m_player.audioDeviceIOCallbackWithContext(inputChannelData, numInputChannels, outputChannelData,
                                                      numOutputChannels, numSamples, context);
    if (numOutputChannels <= 0)
        return;
    // Runs on the audio thread, so mute and pan are read from the stored flag and gains, never
    // from the trees.
    if (m_model.m_isMuted.load())
    {
        for (int channel = 0; channel < numOutputChannels; ++channel)
            if (outputChannelData[channel] != nullptr)
                juce::FloatVectorOperations::clear(outputChannelData[channel], numSamples);
        return;
    }
    // Only the first two channels get the pan gains; any further channel keeps the player's output
    // unchanged.
    for (int channel = 0; channel < std::min(numOutputChannels, 2); ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::multiply(outputChannelData[channel], m_model.m_panGains[channel].load(),
                                                  numSamples);
}

void PianoBarDataModel::Callback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    if (device != nullptr)
    {
        // The device's block size and sample rate are stored before the player is told the device
        // is starting.
        m_model.m_preparedBlockSize.store(device->getCurrentBufferSizeSamples());
        m_model.m_preparedSampleRate.store(device->getCurrentSampleRate());
    }
    m_model.m_player.audioDeviceAboutToStart(device);
}

void PianoBarDataModel::Callback::audioDeviceStopped()
{
    m_model.m_player.audioDeviceStopped();
}

PianoBarDataModel::PianoBarDataModel()
    : m_pianoBarTree(IDs::PianoBar)
    , m_keyboardTree(IDs::Keyboard)
{
    // Until start-up attaches the settings' tree, everything lives in the
    // model's own "PianoBar" tree.
    bindCachedValues();
    m_pianoBarTree.addListener(this);
    m_keyboardTree.addListener(this);
}

PianoBarDataModel::~PianoBarDataModel()
{
    // The audio callback is only registered while output is active, so it is removed only then.
    if (m_isOutputActive && m_deviceManager != nullptr)
        m_deviceManager->removeAudioCallback(&m_callback);
    // The player lets go of the synth here, before the synth member is destroyed.
    m_player.setSource(nullptr);
    m_keyboardTree.removeListener(this);
    m_pianoBarTree.removeListener(this);
}

void PianoBarDataModel::bindCachedValues()
{
    m_shown.referTo(m_pianoBarTree, IDs::PB_Shown, nullptr, false);
    m_useExtController.referTo(m_pianoBarTree, IDs::PB_UseExtController, nullptr, true);
    m_volume.referTo(m_pianoBarTree, IDs::PB_Volume, nullptr, 1.0f);
    m_pan.referTo(m_pianoBarTree, IDs::PB_Pan, nullptr, 0.0f);
    m_mute.referTo(m_pianoBarTree, IDs::PB_Mute, nullptr, false);
    m_tone.referTo(m_pianoBarTree, IDs::PB_Tone, nullptr, 1.0f);
    m_soundSet.referTo(m_pianoBarTree, IDs::PB_SoundSet, nullptr, defaultSoundSet);
    m_midiDeviceName.referTo(m_pianoBarTree, IDs::midiConnDeviceName, nullptr, juce::String());
    m_midiDeviceIdentifier.referTo(m_pianoBarTree, IDs::midiConnDeviceIdentifier, nullptr, juce::String());
}

void PianoBarDataModel::attachSettingsTree(juce::ValueTree settingsPianoBarTree)
{
    if (!settingsPianoBarTree.isValid())
        return;

    // The settings' values are read before the swap, because the cached values still refer to the
    // old tree until they are bound again below.
    const bool shownValue = settingsPianoBarTree.getProperty(IDs::PB_Shown, false);
    const bool useExtController = settingsPianoBarTree.getProperty(IDs::PB_UseExtController, true);
    const float toneValue = settingsPianoBarTree.getProperty(IDs::PB_Tone, 1.0f);
    const juce::String soundSetValue = settingsPianoBarTree.getProperty(IDs::PB_SoundSet).toString();
    const juce::String deviceName = settingsPianoBarTree.getProperty(IDs::midiConnDeviceName).toString();
    const juce::String deviceIdentifier = settingsPianoBarTree.getProperty(IDs::midiConnDeviceIdentifier).toString();

    m_pianoBarTree.removeListener(this);
    m_pianoBarTree = std::move(settingsPianoBarTree);
    m_pianoBarTree.addListener(this);

    m_useExtController.referTo(m_pianoBarTree, IDs::PB_UseExtController, nullptr, true);
    m_tone.referTo(m_pianoBarTree, IDs::PB_Tone, nullptr, 1.0f);
    m_soundSet.referTo(m_pianoBarTree, IDs::PB_SoundSet, nullptr, defaultSoundSet);
    m_midiDeviceName.referTo(m_pianoBarTree, IDs::midiConnDeviceName, nullptr, juce::String());
    m_midiDeviceIdentifier.referTo(m_pianoBarTree, IDs::midiConnDeviceIdentifier, nullptr, juce::String());
    // Volume, pan and mute belong to the song, not to the application.
    m_volume.referTo(m_keyboardTree, IDs::PB_Volume, nullptr, 1.0f);
    m_pan.referTo(m_keyboardTree, IDs::PB_Pan, nullptr, 0.0f);
    m_mute.referTo(m_keyboardTree, IDs::PB_Mute, nullptr, false);

    // m_shown is still bound to the model's own tree here, so SetShown compares against the old
    // value and shows or hides the bar if the settings differ.
    SetShown(shownValue);
    m_shown.referTo(m_pianoBarTree, IDs::PB_Shown, nullptr, false);

    // Written back so that the settings hold every option from now on.
    m_shown = shownValue;
    m_useExtController = useExtController;
    m_tone = toneValue;
    m_soundSet = soundSetValue;
    m_midiDeviceName = deviceName;
    m_midiDeviceIdentifier = deviceIdentifier;
}

void PianoBarDataModel::SetShown(bool shown)
{
    if (shown == m_shown.get())
        return;
    m_shown = shown;
    if (shown && !m_isOutputActive)
        LoadSoundSet();
    // With an external controller the output stays active while the bar is hidden, so the keyboard
    // can still be played.
    if (!shown && m_isOutputActive && !m_useExtController.get() && m_synth != nullptr && m_deviceManager != nullptr)
    {
        silenceKeyboard();
        m_synth->getSynth().allNotesOff(0, false);
        AttachExternalMidiInput(false);
        m_deviceManager->removeAudioCallback(&m_callback);
        m_isOutputActive = false;
    }
    m_listeners.call([shown](Listener& l) { l.shownChanged(shown); });
    // Forced, so the keys are lit at once even if the playhead has not moved since the last
    // update.
    if (shown)
        updateKeysAtTime(true, m_transportModel != nullptr ? m_transportModel->GetPlayheadTime() : 0.0);
}

void PianoBarDataModel::SetVolume(float volume)
{
    // The comparison is false for NaN, so NaN becomes 0; otherwise the value is held to 0 through
    // maxVolume.
    const float value = volume >= 0.0f ? std::min(volume, maxVolume) : 0.0f;
    // The property is also written when it is missing, so the tree gets an explicit entry even for
    // the default value.
    if (value != m_volume.get() || !m_volume.getValueTree().hasProperty(IDs::PB_Volume))
        m_volume = value;
}

void PianoBarDataModel::SetPan(float pan)
{
    const float value = pan >= -1.0f ? std::min(pan, 1.0f) : -1.0f;
    if (value != m_pan.get() || !m_pan.getValueTree().hasProperty(IDs::PB_Pan))
        m_pan = value;
}

void PianoBarDataModel::SetMute(bool mute)
{
    if (mute != m_mute.get() || !m_mute.getValueTree().hasProperty(IDs::PB_Mute))
        m_mute = mute;
    // The flag is stored directly as well, because an unchanged tree value sends no property
    // change.
    m_isMuted.store(mute);
}

void PianoBarDataModel::SetSynth(std::unique_ptr<SynthBase> synth)
{
    // The player drops its source before the old synth is destroyed, so it never renders from a
    // synth that is gone.
    m_player.setSource(nullptr);
    m_synth = std::move(synth);
    m_player.setSource(m_synth.get());
    if (m_synth != nullptr)
        m_synth->setGain1(m_volume.get());
}

void PianoBarDataModel::applyPan(float pan)
{
    // Constant-power pan. 0.7853982 is pi/4, so pan -1 gives an angle of 0 (left 1, right 0), and
    // pan 0 gives pi/4 (both about 0.707). Pan 1 gives pi/2, where left is a tiny float residue.
    const float theta = pan * 0.7853982f + 0.7853982f;
    // Residues below 0.0001, negative ones included, become exactly 0, so the silent side is fully
    // cut.
    const auto gain = [](float value) { return value < 0.0001f ? 0.0f : value; };
    m_panGains[0].store(gain(std::cos(theta)));
    m_panGains[1].store(gain(std::sin(theta)));
}

void PianoBarDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Shown is handled only for the piano bar tree. Volume, pan and mute are taken from any tree
    // the model listens to.
    if (property == IDs::PB_Shown && tree == m_pianoBarTree)
    {
        SetShown(tree.getProperty(property));
    }
    else if (property == IDs::PB_Volume)
    {
        // Refreshed first, so the read below sees the new value whatever order the tree calls its
        // listeners in.
        m_volume.forceUpdateOfCachedValue();
        if (m_synth != nullptr)
            m_synth->setGain1(m_volume.get());
        const float volume = m_volume.get();
        m_listeners.call([volume](Listener& l) { l.volumeChanged(volume); });
    }
    else if (property == IDs::PB_Pan)
    {
        m_pan.forceUpdateOfCachedValue();
        const float pan = m_pan.get();
        applyPan(pan);
        m_listeners.call([pan](Listener& l) { l.panChanged(pan); });
    }
    else if (property == IDs::PB_Mute)
    {
        m_mute.forceUpdateOfCachedValue();
        const bool mute = m_mute.get();
        m_isMuted.store(mute);
        m_listeners.call([mute](Listener& l) { l.muteChanged(mute); });
    }
    else if (property == IDs::PB_UseExtController)
    {
        m_useExtController.forceUpdateOfCachedValue();
        // Turning the controller on attaches MIDI to an active output, or activates the output
        // through LoadSoundSet, which attaches it. Turning it off shuts the output down only while
        // the bar is hidden.
        if (m_useExtController.get())
        {
            if (m_isOutputActive)
                AttachExternalMidiInput(true);
            else
                LoadSoundSet();
        }
        else
        {
            AttachExternalMidiInput(false);
            if (!m_shown.get() && m_isOutputActive)
                DeactivateOutput();
        }
    }
}

void PianoBarDataModel::silenceKeyboard()
{
    m_keyboardState.allNotesOff(0);
    m_keyboardState.reset();
}

void PianoBarDataModel::LoadSoundSet()
{
    // Nothing happens without a synth, a device manager and an open audio device, or when output
    // is already active.
    if (m_synth == nullptr || m_isOutputActive || m_deviceManager == nullptr
        || m_deviceManager->getCurrentAudioDevice() == nullptr)
        return;
    // Only the CzSynth sampler gets the piano samples loaded; any other synth is started as it is.
    if (auto* sampler = dynamic_cast<CzSynth*>(m_synth.get()))
        loadSamplerSoundFromResource(*sampler, "piano", samplerZonesFor("piano"));
    m_deviceManager->addAudioCallback(&m_callback);
    if (m_useExtController.get())
        AttachExternalMidiInput(true);
    m_isOutputActive = true;
}

void PianoBarDataModel::AttachExternalMidiInput(bool on)
{
    if (m_deviceManager == nullptr || m_synth == nullptr)
        return;
    const auto identifier = m_midiDeviceIdentifier.get();
    if (on)
    {
        m_deviceManager->setMidiInputDeviceEnabled(identifier, true);
        m_deviceManager->addMidiInputDeviceCallback(identifier, &m_synth->getMidiCollector());
        return;
    }
    if (m_isOutputActive)
    {
        silenceKeyboard();
        // Voices are released with tail-off here; DeactivateOutput cuts them at once because it
        // removes the audio callback right after.
        m_synth->getSynth().allNotesOff(0, true);
    }
    m_deviceManager->removeMidiInputDeviceCallback(identifier, &m_synth->getMidiCollector());
}

void PianoBarDataModel::DeactivateOutput()
{
    if (m_synth == nullptr || m_deviceManager == nullptr || !m_isOutputActive)
        return;
    silenceKeyboard();
    m_synth->getSynth().allNotesOff(0, false);
    AttachExternalMidiInput(false);
    m_deviceManager->removeAudioCallback(&m_callback);
    m_isOutputActive = false;
}

void PianoBarDataModel::PlayChord(const juce::String& label, int transpose, bool onlyWhenActive, double timeOffset)
{
    if (onlyWhenActive && !m_isOutputActive)
        return;
    // Timestamps are in seconds on the high-resolution millisecond counter, the clock the MIDI
    // collector expects.
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const auto queue = [this](const juce::MidiMessage& message)
    {
        if (m_synth != nullptr)
            m_synth->getMidiCollector().addMessageToQueue(message);
    };
    // The previous chord is released with the transpose it was played with. The double modulo
    // keeps notes in 0..127 even when negative: note 5 with transpose -7 gives -2, which becomes
    // 126.
    for (const int note : m_chordNotes)
    {
        auto off
            = juce::MidiMessage::noteOff(1, ((note + m_chordTranspose) % 128 + 128) % 128, static_cast<juce::uint8>(0));
        off.setTimeStamp(now);
        queue(off);
    }
    m_chordNotes.clear();
    m_chordTranspose = transpose;
    // An empty label only releases the sounding chord.
    if (label.isEmpty())
        return;
    parseChordLabel(label, m_chordNotes);
    bool first = true;
    for (const int note : m_chordNotes)
    {
        auto on = juce::MidiMessage::noteOn(1, ((note + transpose) % 128 + 128) % 128,
                                            static_cast<juce::uint8>(first ? 81 : 102));
        on.setTimeStamp(now + timeOffset);
        queue(on);
        first = false;
    }
}

void PianoBarDataModel::playStateChanged(TransportModel::PlayState state)
{
    // Any state but Playing releases the chord, and only while output is active.
    if (state != TransportModel::PlayState::Playing)
        PlayChord({}, m_chordTranspose, true);
}

void PianoBarDataModel::updateKeysAtTime(bool force, double seconds)
{
    // Unforced calls at the same time as the last update do nothing.
    if (!force && seconds == m_lastKeyUpdateTime)
        return;
    m_lastKeyUpdateTime = seconds;
    for (auto& [group, lit] : m_followedStems)
    {
        for (const int note : lit)
            m_keyColours[static_cast<size_t>(note)] = 0;
        std::set<int> sounding;
        const auto notes = m_pitchModel != nullptr ? m_pitchModel->getGroupNotes(group) : nullptr;
        if (notes != nullptr && notes->size() > 0)
        {
            // The scan starts where the last one found the first sounding note, unless that
            // look was at a later time.
            auto& position = m_pitchModel->scanPositionFor(group);
            const auto& byStart = notes->byStart();
            // A saved position is reused only if it was taken at or before this time. The clamp
            // keeps it in range if the group's note list has shrunk.
            int start = position.time <= seconds ? std::clamp(position.index, 0, notes->size()) : 0;
            int index = start;
            bool found = false;
            // Notes sorted by start: those ended before the time are skipped, and the first that
            // starts after it stops the scan. With notes 0-2, 1-5 and 3-4 at time 3.5, index 0 is
            // skipped, indexes 1 and 3.5's overlap 3-4 both sound, and position 1 is saved. Notes
            // before the saved index had ended before an earlier time, so they cannot sound later.
            for (int i = start; i < notes->size(); ++i)
            {
                const auto& note = *byStart[static_cast<size_t>(i)];
                if (note.endTime < seconds)
                    continue;
                if (note.startTime > seconds)
                    break;
                if (note.pitch >= 0 && note.pitch <= 127)
                    sounding.insert(note.pitch);
                if (!found)
                    index = i;
                found = true;
            }
            position.time = seconds;
            position.index = index;
        }
        // Each group lights its keys in its stem colour, or in the default key colour without a
        // colour table.
        const auto colour = m_stemColours != nullptr
            ? m_stemColours->findColourForText(group, juce::Colour(defaultKeyColour)).getARGB()
            : defaultKeyColour;
        for (const int note : sounding)
            m_keyColours[static_cast<size_t>(note)] = colour;
        lit = std::move(sounding);
    }
    m_listeners.call([this](Listener& l) { l.keyColoursChanged(*this, m_keyColours); });
}

void PianoBarDataModel::playheadTimeChanged(double seconds)
{
    if (m_shown.get())
        updateKeysAtTime(false, seconds);
    // Keys follow the playhead only while shown; chords follow only with the AutoPlayChords
    // setting on and the transport playing.
    if (static_cast<bool>(m_appSettings.getProperty(IDs::AutoPlayChords, false)) && m_transportModel != nullptr
        && m_transportModel->GetPlayState() == TransportModel::PlayState::Playing)
        followChordsAtTime(seconds);
}

void PianoBarDataModel::followChordsAtTime(double seconds)
{
    constexpr double sameTime = 0.00001;
    // Without markers the last index is reset, so the chord at a marker plays again once markers
    // return.
    if (m_chordMarkers == nullptr || m_chordMarkers->getMarkers().empty())
    {
        m_lastChordIndex = -1;
        return;
    }
    const auto& markers = m_chordMarkers->getMarkers();
    const int count = static_cast<int>(markers.size());
    const auto startOf = [&markers](int index) { return markers[static_cast<size_t>(index)].startTime; };

    // Playback moves forward: the search goes on from the marker played last unless the time went back.
    const int first = m_lastChordIndex >= 0 && m_lastChordIndex < count && seconds >= startOf(m_lastChordIndex)
        ? m_lastChordIndex
        : 0;
    int current = -1;
    // In time order the result is the marker matching the time, else the one before the first
    // later start, else the last. With starts 0, 2, 4 at time 3 this gives 1; a time before the
    // first start gives -1.
    if (m_chordMarkers->areMarkersInTimeOrder())
    {
        current = count - 1;
        for (int i = first; i < count; ++i)
        {
            if (std::abs(startOf(i) - seconds) <= sameTime)
            {
                current = i;
                break;
            }
            if (startOf(i) > seconds)
            {
                current = i - 1;
                break;
            }
        }
    }
    else
    {
        // Out of order, the result is the marker with the latest start at or before the time,
        // unless one matches it exactly.
        for (int i = first; i < count; ++i)
        {
            if (std::abs(startOf(i) - seconds) <= sameTime)
            {
                current = i;
                break;
            }
            if (startOf(i) <= seconds && (current < 0 || startOf(i) > startOf(current)))
                current = i;
        }
    }

    // Each chord plays once as playback crosses its marker; staying on the same marker plays
    // nothing.
    if (current == m_lastChordIndex)
        return;
    m_lastChordIndex = current;
    if (current >= 0)
        PlayChord(markers[static_cast<size_t>(current)].label, m_chordMarkers->getTransposition(), false);
}

void PianoBarDataModel::pitchGroupsCleared()
{
    silenceKeyboard();
    m_followedStems.clear();
    m_keyColours.fill(0);
}

void PianoBarDataModel::layerVisibilityChanged(const juce::String& group, int layer, bool visible)
{
    // Only the MIDI layer (2) lights keys.
    if (layer != 2)
        return;
    if (visible)
    {
        // try_emplace keeps the keys already lit for a group that is shown again.
        m_followedStems.try_emplace(group);
    }
    else if (const auto found = m_followedStems.find(group); found != m_followedStems.end())
    {
        for (const int note : found->second)
            m_keyColours[static_cast<size_t>(note)] = 0;
        m_followedStems.erase(found);
    }
    updateKeysAtTime(true, m_transportModel != nullptr ? m_transportModel->GetPlayheadTime() : 0.0);
}

void PianoBarDataModel::dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // The master volume goes to the synth's second gain, with 1 when the property is missing.
    if (property == IDs::masterVolume)
    {
        if (m_synth != nullptr)
            m_synth->setGain2(static_cast<float>(static_cast<double>(tree.getProperty(property, 1.0))));
    }
    else if (property == IDs::tuning_semitones || property == IDs::tuning_octaves)
    {
        // A tuning change releases the sounding chord, while output is active.
        PlayChord({}, m_chordTranspose, true);
    }
}
