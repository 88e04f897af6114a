/*
 * Keeps the song sheet bound to one song's value trees and registered as a listener on six of its
 * children, though not on the song root itself. A timer is wired to buildSongSheet, and
 * buildSongSheet for now only stops that timer. Binding drops the old listeners, points at the new
 * children, resets the length and chord flag, tells listeners, rebuilds, then listens again.
 */
#include "songsheet/SongSheetDataModel.h"

#include "core/Identifiers.h"

SongSheetDataModel::SongSheetDataModel()
    : m_refreshTimer([this] { buildSongSheet(); })
    , m_songTree(IDs::songData)
{
}

SongSheetDataModel::~SongSheetDataModel()
{
    m_refreshTimer.stopTimer();
    // The timer is stopped first, so no rebuild can fire while the trees are being detached.
    watchSongTrees(false);
}

void SongSheetDataModel::initOptions() { }

void SongSheetDataModel::buildSongSheet()
{
    m_refreshTimer.stopTimer();
}

void SongSheetDataModel::watchSongTrees(bool watch)
{
    for (auto* tree : { &m_sectionsTree, &m_timeSigsTree, &m_chordsTree, &m_notesTree, &m_lyricTree, &m_beatsTree })
    {
        if (watch)
            tree->addListener(this);
        else
            tree->removeListener(this);
    }
}

void SongSheetDataModel::BindToSong(juce::ValueTree songTree, double songLength)
{
    // Listening resumes only at the end, so no tree callback arrives while the trees are swapped,
    // the listeners are told and the chart is rebuilt.
    watchSongTrees(false);

    m_songTree = std::move(songTree);
    m_sectionsTree = m_songTree.getChildWithName(IDs::Sections);
    m_timeSigsTree = m_songTree.getChildWithName(IDs::TimeSigs);
    m_chordsTree = m_songTree.getChildWithName(IDs::Tonal);
    m_notesTree = m_songTree.getChildWithName(IDs::Markers);
    m_lyricTree = m_songTree.getChildWithName(IDs::Lyric);
    m_beatsTree = m_songTree.getChildWithName(IDs::Beats);

    m_songLength = songLength;
    m_hasChords = false;

    m_listeners.call([this](Listener& l) { l.songSheetReset(*this); });
    buildSongSheet();
    watchSongTrees(true);
}
