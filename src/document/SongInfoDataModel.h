#pragma once

#include "audio/MusicTrackInfo.h"
#include "document/AudioDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

// What the application shows about the current song's audio file: its path
// and its track information (tags, cover and cover colours), none until a
// readable file has been reported. Listeners hear when that information is
// replaced. The "SongInfo" tree holds nothing; the model only listens to it.
// Message thread only.
class SongInfoDataModel : public juce::ValueTree::Listener, public AudioDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void songInfoChanged(SongInfoDataModel& model) { }
    };

    SongInfoDataModel();
    ~SongInfoDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    // Full path of the audio file last reported; empty before the first one.
    const juce::String& getAudioFilePath() const { return m_audioFilePath; }
    // None until a readable file was reported.
    MusicTrackInfo::Ptr getTrackInfo() const { return m_trackInfo; }

private:
    juce::ValueTree m_tree;
    juce::ListenerList<Listener> m_listeners;
    juce::String m_audioFilePath;
    MusicTrackInfo::Ptr m_trackInfo;

    JUCE_DECLARE_NON_COPYABLE(SongInfoDataModel)
};
