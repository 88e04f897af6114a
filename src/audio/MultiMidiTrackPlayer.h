#pragma once

#include "models/DspDataModel.h"
#include "models/TransportModel.h"
#include "transcription/PitchDataModel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

// Plays the song's note tracks on sampled instruments as the player's MIDI
// source, following the transport, the note groups of the pitch model and the
// playback speed. Without tracks it plays silence. Prepared and released on
// the message thread; getNextAudioBlock runs on the audio thread.
class MultiMidiTrackPlayer : public juce::AudioSource,
                             public juce::ValueTree::Listener,
                             public TransportModel::Listener,
                             public PitchDataModel::Listener,
                             public DspDataModel::Listener
{
public:
    static constexpr int defaultBlockSize = 512;

    MultiMidiTrackPlayer();
    ~MultiMidiTrackPlayer() override;

    juce::ValueTree& GetTree() { return m_tree; }

    // ---- Start-up wiring (none owned)
    // The formats the instruments' sounds are read with.
    void setAudioFormatManager(juce::AudioFormatManager* formats) { m_formatManager = formats; }
    juce::AudioFormatManager* getAudioFormatManager() const { return m_formatManager; }
    void setTransportModel(TransportModel* transport) { m_transportModel = transport; }
    TransportModel* getTransportModel() const { return m_transportModel; }
    void setPitchModel(PitchDataModel* pitch) { m_pitchModel = pitch; }
    PitchDataModel* getPitchModel() const { return m_pitchModel; }

    // What the player was last prepared with: 512 and 0 until then.
    int getExpectedBlockSize() const { return m_expectedBlockSize; }
    double getSampleRate() const { return m_sampleRate; }

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill) override;

    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    juce::ValueTree m_tree;
    int m_expectedBlockSize = defaultBlockSize;
    double m_sampleRate = 0.0;
    juce::AudioFormatManager* m_formatManager = nullptr;
    TransportModel* m_transportModel = nullptr;
    PitchDataModel* m_pitchModel = nullptr;

    JUCE_DECLARE_NON_COPYABLE(MultiMidiTrackPlayer)
};
