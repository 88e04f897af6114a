/*
 * The metronome's state: a ValueTree node holds enabled, auto-on-play, volume, pan and tempo
 * through cached values, while count-in, subdivisions and the per-beat sounds are read from a
 * separate settings tree handed to LoadSettings and written back to it. SetTransport subscribes to
 * the transport, whose play-state and playhead callbacks switch the click on or off, take each
 * bar's tempo from the beats model and tell listeners the run state. Setters change the in-memory
 * value, write it through when a settings tree is present, and notify listeners. Edits to the
 * node's own properties, from any source, reach listeners through valueTreePropertyChanged.
 */
#include "models/MetronomeDataModel.h"

#include "core/Identifiers.h"
#include "core/RefreshAndNotify.h"
#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <algorithm>
#include <cmath>

namespace
{

// The whole number at the start of a token, saturated so that a long run of
// digits cannot overflow; a token without digits reads as 0.
int leadingWholeNumber(const juce::String& token)
{
    auto p = token.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = p.getAndAdvance() == '-';

    long long value = 0;
    while (p.isDigit())
    {
        // Capping at 1000000 keeps value * 10 + 9 far inside long long, so a token such as
        // "99999999999999999999" cannot overflow; "12abc" reads as 12.
        value = std::min(value * 10 + (p.getAndAdvance() - '0'), 1000000LL);
    }
    // The value lies within ±1000000, so the cast to int is exact; callers clamp it further.
    return static_cast<int>(negative ? -value : value);
}

} // namespace

MetronomeDataModel::MetronomeDataModel()
    : m_tree(IDs::Metronome)
{
    // No undo manager is given, so none of these changes can be undone. A property that is missing
    // reads as the default shown.
    m_enabled.referTo(m_tree, IDs::MetronomeEnabled, nullptr, false);
    m_autoOnPlay.referTo(m_tree, IDs::MetronomeAutoOnPlay, nullptr, false);
    m_volume.referTo(m_tree, IDs::MetronomeVolume, nullptr, 1.0f);
    m_pan.referTo(m_tree, IDs::MetronomePan, nullptr, 1.0);
    m_bpm.referTo(m_tree, IDs::MetronomeBPM, nullptr, 110.0f);
    // The listener is added only after every cached value is bound.
    m_tree.addListener(this);
}

MetronomeDataModel::~MetronomeDataModel()
{
    // The transport outlives the metronome; it must not call a destroyed listener.
    if (m_transport != nullptr)
        m_transport->removeListener(this);
    m_listeners.clear();
    m_tree.removeListener(this);
}

// ---------------------------------------------------------------------------------------------------------------
// Start-up

MetronomeDataModel::BeatSounds MetronomeDataModel::ParseBeatSounds(const juce::String& text)
{
    BeatSounds sounds {};
    // Turning CRLF into LF first keeps a Windows line break from counting as two separators, which
    // would insert an empty token that reads as 0.
    const auto normalised = text.replace("\r\n", "\n");
    int position = 0;
    int tokenStart = 0;
    // The index runs one past the end and reads a virtual ',' there, so the last token is parsed
    // too. Parsing stops after numBeatPositions entries; any entry not reached stays 0. Example:
    // "1,0,2" gives 1, 0, 2, 0.
    for (int i = 0; i <= normalised.length() && position < numBeatPositions; ++i)
    {
        const auto c = i < normalised.length() ? normalised[i] : juce::juce_wchar(',');
        if (c != ',' && c != '\n' && c != '\r')
            continue;
        const int number = leadingWholeNumber(normalised.substring(tokenStart, i));
        sounds[static_cast<std::size_t>(position++)] = std::clamp(number, 0, maxBeatSound);
        tokenStart = i + 1;
    }
    return sounds;
}

juce::String MetronomeDataModel::BeatSoundsToText(const BeatSounds& sounds)
{
    // Each sound is followed by a comma, so {1,0,0,2} becomes "1,0,0,2,". ParseBeatSounds stops
    // after the fourth entry and never reads the empty token after the final comma.
    juce::String text;
    for (const int sound : sounds)
        text << sound << ",";
    return text;
}

void MetronomeDataModel::LoadSettings(juce::ValueTree settingsTree)
{
    m_settingsTree = std::move(settingsTree);
    m_countInEnabled = static_cast<bool>(m_settingsTree.getProperty(IDs::CountIn, false));
    m_countInBars = static_cast<int>(m_settingsTree.getProperty(IDs::CountInNumBars, 1));
    m_subdivisions = std::clamp(static_cast<int>(m_settingsTree.getProperty(IDs::MetroSubdivisions, 1)),
                                minSubdivisions, maxSubdivisions);
    m_beatSounds = ParseBeatSounds(m_settingsTree.getProperty(IDs::MetroSnds, defaultBeatSoundsText).toString());
}

void MetronomeDataModel::SetTransport(TransportModel* transport)
{
    if (m_transport != nullptr)
        m_transport->removeListener(this);
    m_transport = transport;
    if (m_transport != nullptr)
    {
        m_transport->addListener(this);
        // Seeding the remembered state lets isTransportPlaying and the standalone check in
        // SetEnabled be right before the first playStateChanged arrives.
        m_lastPlayState = m_transport->GetPlayState();
    }
}

void MetronomeDataModel::writeSetting(const juce::Identifier& key, const juce::var& value)
{
    // Before LoadSettings the settings tree is invalid; setters then change only the in-memory
    // values.
    if (m_settingsTree.isValid())
        m_settingsTree.setProperty(key, value, nullptr);
}

bool MetronomeDataModel::isTransportPlaying() const
{
    // Without a transport the last play state seen is used.
    const auto state = m_transport != nullptr ? m_transport->GetPlayState() : m_lastPlayState;
    return state == TransportModel::PlayState::Playing;
}

double MetronomeDataModel::transportPlayheadTime() const
{
    return m_transport != nullptr ? m_transport->GetPlayheadTime() : 0.0;
}

// ---------------------------------------------------------------------------------------------------------------
// Operations

void MetronomeDataModel::NotifyBpmChanged()
{
    const float tempo = m_bpm.get();
    const float speed = m_playbackSpeed;
    // Tempo and speed are read once, so every listener receives the same pair.
    m_listeners.call([tempo, speed](Listener& l) { l.bpmChanged(tempo, speed); });
}

void MetronomeDataModel::SetEnabled(bool enabled)
{
    // Returning on no change keeps repeated calls, such as SetEnabled(false) on every pause, from
    // notifying listeners again.
    if (enabled == m_enabled.get())
        return;

    m_enabled = enabled;
    const bool value = m_enabled.get();
    m_listeners.call([value](Listener& l) { l.enabledChanged(value); });

    // This reads the remembered state, not the live one. When playStateChanged turns the click on
    // for a new Playing state, m_lastPlayState still holds the previous state, so this branch runs
    // and sends runStateChanged(true, true) before playStateChanged sends runStateChanged(true,
    // false).
    const bool standalone = m_lastPlayState != TransportModel::PlayState::Playing;
    if (standalone)
    {
        // Clicking on its own, the metronome accents the bars of the signature
        // at the playhead. Without a time-signature model that is 4/4.
        const auto* signatures = m_beatsModel != nullptr ? m_beatsModel->GetTimeSignatureModel() : nullptr;
        const TimeSignature signature
            = signatures != nullptr ? signatures->GetTimeSignatureAtTime(transportPlayheadTime()) : TimeSignature {};
        // The unit first, so listeners told of the new beats per bar get the
        // matching unit with it.
        m_beatUnit = signature.denominator;
        SetBeatsPerBar(signature.numerator);
    }
    m_listeners.call([value, standalone](Listener& l) { l.runStateChanged(value, standalone); });
}

void MetronomeDataModel::SetAutoOnPlay(bool autoOnPlay)
{
    // Assigning writes the tree property, and valueTreePropertyChanged then tells listeners
    // through autoOnPlayChanged.
    m_autoOnPlay = autoOnPlay;
    // Switching the option during playback switches the click at once.
    if (isTransportPlaying())
        SetEnabled(m_autoOnPlay.get());
}

void MetronomeDataModel::SetBeatsPerBar(int beatsPerBar)
{
    if (beatsPerBar == m_beatsPerBar)
        return;
    m_beatsPerBar = beatsPerBar;
    const int unit = m_beatUnit;
    m_listeners.call([beatsPerBar, unit](Listener& l) { l.beatsPerBarChanged(beatsPerBar, unit); });
}

void MetronomeDataModel::SetBeatSound(int position, int sound)
{
    // The position indexes a four-entry list and reaches here from remote
    // control too: one outside 0..3 would write out of bounds. Refuse it.
    if (position < 0 || position >= numBeatPositions)
    {
        // The request is logged and dropped; the sound list and settings stay unchanged.
        juce::Logger::writeToLog("ERROR: metronome beat position " + juce::String(position)
                                 + " is outside 0..3; the beat sound was not changed.");
        return;
    }
    // The sound indexes the built-in sounds; keep it inside them as loading does.
    sound = std::clamp(sound, 0, maxBeatSound);

    m_beatSounds[static_cast<std::size_t>(position)] = sound;
    writeSetting(IDs::MetroSnds, BeatSoundsToText(m_beatSounds));
    m_listeners.call([position, sound](Listener& l) { l.beatSoundChanged(position, sound); });
}

void MetronomeDataModel::SetVolume(float volume)
{
    // Volume listeners are told through the tree's property-changed callback, not here.
    if (volume != m_volume.get())
        m_volume = volume;
}

void MetronomeDataModel::SetPan(double pan)
{
    if (pan != m_pan.get())
        m_pan = pan;
}

void MetronomeDataModel::SetCountInEnabled(bool enabled)
{
    m_countInEnabled = enabled;
    writeSetting(IDs::CountIn, enabled);
    m_listeners.call([enabled](Listener& l) { l.countInEnabledChanged(enabled); });
}

void MetronomeDataModel::SetSubdivisions(int subdivisions)
{
    subdivisions = std::clamp(subdivisions, minSubdivisions, maxSubdivisions);
    m_subdivisions = subdivisions;
    m_listeners.call([subdivisions](Listener& l) { l.subdivisionsChanged(subdivisions); });
    writeSetting(IDs::MetroSubdivisions, subdivisions);
}

// ---------------------------------------------------------------------------------------------------------------
// Transport

void MetronomeDataModel::playheadTimeChanged(double time)
{
    if (m_beatsModel == nullptr)
        return;
    int bar = 0;
    int beat = 1;
    float barBpm = 0.0f;
    m_beatsModel->GetBarAndBeatAtTime(time, bar, beat, barBpm);
    // Where the grid has no tempo (no bars yet, a zero-length bar) it reports
    // 0; passed on, the audio side would divide by it. Keep the last tempo.
    if (!std::isfinite(barBpm) || barBpm <= 0.0f)
        return;
    // Writing m_bpm sets the tree property, and valueTreePropertyChanged then sends bpmChanged.
    // ValueTree reports only real changes, so a playhead moving within one bar does not notify
    // again.
    m_bpm = barBpm;
}

void MetronomeDataModel::playStateChanged(TransportModel::PlayState state)
{
    if (state == TransportModel::PlayState::Playing)
    {
        // A new playback starts with the count-in flag cleared.
        m_countInClick = false;
        if (m_transport != nullptr)
            playheadTimeChanged(m_transport->GetPlayheadTime());
        if (m_autoOnPlay.get())
            SetEnabled(true);
        if (m_enabled.get())
            m_listeners.call([](Listener& l) { l.runStateChanged(true, false); });
    }
    else if (state == TransportModel::PlayState::Paused)
    {
        // Pausing always turns the click off, even one switched on by hand. States other than
        // Playing and Paused are only remembered.
        SetEnabled(false);
        m_countInClick = false;
        m_listeners.call([](Listener& l) { l.runStateChanged(false, false); });
    }
    m_lastPlayState = state;
}

void MetronomeDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears changes in child trees; only the metronome node's own properties
    // matter here.
    if (tree != m_tree)
        return;

    if (property == IDs::MetronomeAutoOnPlay)
        refreshAndNotify(m_autoOnPlay, m_listeners, &Listener::autoOnPlayChanged);
    else if (property == IDs::MetronomeBPM)
    {
        // Refreshing the cached value first means NotifyBpmChanged reads the new tempo, whatever
        // order the tree calls its listeners in.
        m_bpm.forceUpdateOfCachedValue();
        NotifyBpmChanged();
    }
    else if (property == IDs::MetronomeVolume)
        refreshAndNotify(m_volume, m_listeners, &Listener::volumeChanged);
    else if (property == IDs::MetronomePan)
        refreshAndNotify(m_pan, m_listeners, &Listener::panChanged);
}
