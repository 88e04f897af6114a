#pragma once

#include "library/PlaylistsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/DspDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/PianoBarDataModel.h"
#include "models/TransportModel.h"
#include "remote/OscConnectionManager.h"
#include "separation/StemsDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class BeatsDataModel;
class Cadenzo_OscReceiver;
class MidiConnectionManager;
class SectionsDataModel;

// The song's controller markers (MIDI and OSC messages sent at their times
// during playback) in the song's "ControllerData" tree, and the reporting of
// the application's state to the remote-control connections: the model hears
// the transport, stems, playback, metronome, chord, piano-bar and playlist
// models and sends through the MIDI and OSC connection managers. The model is
// pointed at the song's own tree when a song is activated. Message thread only.
class ControllersDataModel : public juce::ValueTree::Listener,
                             public TransportModel::Listener,
                             public StemsDataModel::Listener,
                             public DspDataModel::Listener,
                             public MetronomeDataModel::Listener,
                             public ChordsDataModel::Listener,
                             public PianoBarDataModel::Listener,
                             public PlaylistsDataModel::Listener,
                             public OscConnectionManager::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The controller markers now live in this tree.
        virtual void controllerTreeReplaced(juce::ValueTree& tree, juce::UndoManager* undoManager) { }
    };

    ControllersDataModel();
    ~ControllersDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    juce::CachedValue<bool>& sendingMessagesEnabled() { return m_sendingMessagesEnabled; }

    // Song activation: moves to the song's "ControllerData" tree (a fresh one
    // when it is invalid) and tells every listener.
    void BindToSong(juce::ValueTree controllerTree, juce::UndoManager* undoManager);

    // ---- Start-up wiring (none owned; each none until set)
    void SetSectionsModel(SectionsDataModel* sections) { m_sectionsModel = sections; }
    SectionsDataModel* GetSectionsModel() const { return m_sectionsModel; }
    void SetBeatsModel(BeatsDataModel* beats) { m_beatsModel = beats; }
    BeatsDataModel* GetBeatsModel() const { return m_beatsModel; }
    void SetPlaylistsModel(PlaylistsDataModel* playlists) { m_playlistsModel = playlists; }
    PlaylistsDataModel* GetPlaylistsModel() const { return m_playlistsModel; }
    void SetMidiConnectionManager(MidiConnectionManager* manager) { m_midiConnectionManager = manager; }
    MidiConnectionManager* GetMidiConnectionManager() const { return m_midiConnectionManager; }
    void SetOscConnectionManager(OscConnectionManager* manager) { m_oscConnectionManager = manager; }
    OscConnectionManager* GetOscConnectionManager() const { return m_oscConnectionManager; }
    // The receiver of OSC commands, owned by the model; none until start-up builds it.
    void SetOscReceiver(std::unique_ptr<Cadenzo_OscReceiver> receiver);
    Cadenzo_OscReceiver* GetOscReceiver() const { return m_oscReceiver.get(); }
    // The playback speed as the playback settings last reported it.
    void SetDspSpeed(float speed) { m_dspSpeed = speed; }
    float GetDspSpeed() const { return m_dspSpeed; }

    // The OSC receiver follows the receive connection: it listens on its port while it is active.
    void oscReceiveConnectionChanged(const OscConnectionInfo& connection) override;

    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    juce::ValueTree m_tree;
    juce::CachedValue<bool> m_sendingMessagesEnabled;
    float m_dspSpeed = 1.0f;
    SectionsDataModel* m_sectionsModel = nullptr;
    BeatsDataModel* m_beatsModel = nullptr;
    PlaylistsDataModel* m_playlistsModel = nullptr;
    MidiConnectionManager* m_midiConnectionManager = nullptr;
    OscConnectionManager* m_oscConnectionManager = nullptr;
    juce::ListenerList<Listener> m_listeners;
    std::unique_ptr<Cadenzo_OscReceiver> m_oscReceiver;

    JUCE_DECLARE_NON_COPYABLE(ControllersDataModel)
};
