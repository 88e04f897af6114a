#pragma once

#include "document/SongDocumentSettings.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>
#include <memory>

class AppTheme;
class ViewAreaDataModel;

// The settings store: one settings file per user holding nine trees of
// application-wide state, a few texts and lists, and the key mappings. It reads
// the file at start-up, brings older versions up to date, seeds the "themes"
// and "marker_label_sets" folders beside it, and copies every change of its
// trees back into the file.
//
// Parts read and write the trees directly; the accessors below are for the
// settings several parts share or whose change must reach a model.
class AppSettings : public juce::ValueTree::Listener, public SongDocumentSettings
{
public:
    static constexpr int currentVersion = 10;

    explicit AppSettings(const juce::PropertiesFile::Options& options);
    ~AppSettings() override;

    // The file's place and format (the four texts that name it).
    static void settingsFileOptions(juce::PropertiesFile::Options& options);
    // Framework defaults plus settingsFileOptions: what start-up and the reset use.
    static juce::PropertiesFile::Options defaultFileOptions();

    // Puts the XML text of all nine trees into the file's values.
    void storeTrees();
    void saveRecentFiles();
    void saveRecentPlaylists();
    void saveKeyMappings();
    // Stores the lists and key mappings and writes the file at once, once
    // start-up has completed; before that it does nothing.
    void saveAll();
    // A song file heads the recent songs (also the system's list), or leaves
    // them; either is stored at once.
    void addRecentSongFile(const juce::File& file) override;
    void forgetRecentSongFile(const juce::File& file) override;
    juce::File getLastSongFile() const override;
    juce::ValueTree getSettingsTree() const override { return m_settings; }

    // Start-up: reads the settings file, offering first to import an older
    // installation's settings when there is no file yet. An unreadable file is
    // set aside (never deleted) and the settings start from their defaults.
    static std::unique_ptr<AppSettings> loadAtStartUp(const std::function<bool()>& askToImportOlderSettings);

    // Sets the settings file aside, so that the next start begins from the defaults.
    static void resetSettingsFile();
    // Forgets the audio device set-up only (the saved device state and the
    // audio settings tree) and writes the file at once; every other setting
    // stays. What a failed player start-up resets.
    void resetAudioDeviceState();

    // Replaces the label-colour schemes by the built-in ones.
    void createDefaultMarkerLabelSets();

    juce::PropertiesFile& getPropertiesFile() { return *m_propertiesFile; }
    juce::File getSettingsFile() const { return m_propertiesFile->getFile(); }
    // False when the file exists but could not be read.
    bool isLoaded() const { return m_propertiesFile->isValidFile(); }

    void setReadyToSave(bool ready) { m_readyToSave = ready; }
    AppTheme& getTheme() { return *m_theme; }

    // Folders, each with its default when unset.
    juce::String getSongDir() const;
    juce::String getAudioDir() const;
    juce::String getOtherDir() const;
    juce::String getPlaylistDir() const;
    static juce::String getDefaultDir(const juce::Identifier& key);
    static juce::String getDefaultStemModelDir();
    static juce::File getMarkerLabelSetsDir(const juce::File& settingsFile);

    static juce::Identifier getTipSuppressedId(const juce::String& tipName);
    static void setUseGpu(juce::ValueTree settingsTree, bool flag);

    int getAutoScroll() const;
    // Also sets the view-area model's auto-scroll type, once one is given.
    void setAutoScroll(int value);
    void setViewAreaModel(ViewAreaDataModel* viewArea) { m_viewAreaModel = viewArea; }
    int getMouseWheelAction() const;
    int getZoomRefPt() const;
    static int getChordNotationFormat(const juce::ValueTree& tree);

    bool getAutoTidyChords() const;
    bool getAutoPitchNewSongs() const;

    // The project folder of the current song; empty when no song is open.
    static juce::File getSongProjectFolder(bool create);
    // The project folder of a song file: its parent when that is a ".czsong"
    // folder, else the ".czsong" folder beside it (created when asked).
    static juce::File getSongProjectFolder(const juce::File& songFile, bool create);

    juce::String getLastExportMusicXmlDir() const;
    void setLastExportMusicXmlDir(const juce::String& path);
    juce::String getLyricExpLrcDir() const;
    void setLyricExpLrcDir(const juce::String& path);
    juce::String getLyricExpTextDir() const;
    void setLyricExpTextDir(const juce::String& path);

    juce::ValueTree m_settings;
    juce::ValueTree m_uiState;
    juce::ValueTree m_windowPos;
    juce::ValueTree m_layout;
    juce::ValueTree m_markerLabelSets;
    juce::ValueTree m_externalConnections;
    juce::ValueTree m_pianoBar;
    juce::ValueTree m_songSheet;
    juce::ValueTree m_audioSettings;
    juce::StringArray m_lastGeneratedStems;
    juce::RecentlyOpenedFilesList m_recentFiles;
    juce::RecentlyOpenedFilesList m_recentPlaylists;
    juce::String m_songExportPdfOptions;
    juce::String m_songExportTextOptions;
    juce::String m_musicXmlExport;
    juce::String m_ignoreThisReleaseVersion;

private:
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { storeTrees(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { storeTrees(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { storeTrees(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { storeTrees(); }
    void valueTreeParentChanged(juce::ValueTree&) override { storeTrees(); }

    void load(const juce::PropertiesFile::Options& options);
    void loadMarkerLabelSets();
    void migrate(int fromVersion);
    void clearDataCache();
    void moveLegacyKey(const juce::String& key, juce::ValueTree& tree);
    void seedUserFolders(int version);
    void checkFolders();
    std::array<juce::ValueTree*, 7> listenedTrees();

    // Serialises writes of several running copies of the program; it must
    // outlive the properties file that uses it.
    juce::InterProcessLock m_processLock { "Cadenzo.settings." + juce::SystemStats::getLogonName() };
    std::unique_ptr<juce::PropertiesFile> m_propertiesFile;
    std::unique_ptr<AppTheme> m_theme;
    bool m_readyToSave = false;
    ViewAreaDataModel* m_viewAreaModel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AppSettings)
};
