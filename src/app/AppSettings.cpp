/*
 * Loads the application's settings from one XML properties file into separate value trees, and
 * gives typed access to single values and folders. loadAtStartUp drives start-up: it builds the
 * object and, when the file is unreadable, sets it aside and retries. The constructor loads the
 * trees, seeds the theme and label-set folders, migrates older versions, checks the folders and
 * stores the trees back. storeTrees copies the trees into the properties object; saveAll and the
 * destructor write it to disk, both only once m_readyToSave is set. Some methods reach the running
 * application for its document, label-colour schemes and key mappings.
 */
#include "app/AppSettings.h"

#include "app/TheApp.h"
#include "core/Identifiers.h"
#include "document/SongDocument.h"
#include "document/SongFolders.h"
#include "models/ViewAreaDataModel.h"
#include "platform/Trash.h"
#include "ui/look/AppTheme.h"
#include "ui/look/BuiltInLabelSets.h"
#include "ui/look/MarkerLabelSets.h"

namespace
{
const juce::String recentFilesKey = "RecentFiles";
const juce::String recentPlaylistsKey = "RecentPlaylists";
const juce::String keyMappingsKey = "KeyMappings";

void log(const juce::String& message)
{
    juce::Logger::writeToLog(message);
}

// The tree stored under a key, or an invalid tree when the value is not an XML element.
juce::ValueTree treeFromValue(juce::PropertiesFile& file, const juce::Identifier& key)
{
    if (auto xml = file.getXmlValue(key.toString()))
        return juce::ValueTree::fromXml(*xml);
    return {};
}
} // namespace

AppSettings::AppSettings(const juce::PropertiesFile::Options& options)
    : m_settings(IDs::AppSettings)
    , m_uiState(IDs::UiState)
    , m_windowPos(IDs::WindowPos)
    , m_layout(IDs::Layout)
    , m_markerLabelSets(IDs::MarkerLabelSets)
    , m_externalConnections(IDs::ExternalConnections)
    , m_pianoBar(IDs::PianoBar)
    , m_songSheet(IDs::SongSheet)
    , m_audioSettings(IDs::AudioSettings)
    , m_theme(std::make_unique<AppTheme>())
{
    // Recent songs are capped at ten. The playlist cap set here is replaced by three inside
    // load(), before any playlist is restored.
    m_recentFiles.setMaxNumberOfItems(10);
    m_recentPlaylists.setMaxNumberOfItems(10);

    load(options);

    // A file without a version reads as 0, so a new settings file runs every seeding and migration
    // step.
    const int version = m_settings.getProperty(IDs::SettingsVersion, 0);
    seedUserFolders(version);
    if (version <= 9)
        migrate(version);

    // Folders are checked after migration and the trees are then stored, so the properties object
    // holds the corrected values from the start.
    checkFolders();
    storeTrees();

    log("  Song  Dir: " + getSongDir());
    log("  Audio Dir: " + getAudioDir());
    log("  Other Dir: " + getOtherDir());
    log("  Playl Dir: " + getPlaylistDir());

    // Listeners are attached last, so the changes made while loading, migrating and checking
    // folders reach no listener callback.
    for (auto* tree : listenedTrees())
        tree->addListener(this);
}

AppSettings::~AppSettings()
{
    for (auto* tree : listenedTrees())
        tree->removeListener(this);

    // Runs even when saving is not ready, so unlistened UiState and WindowPos changes are at least
    // placed into the properties object.
    storeTrees();
    // Before m_readyToSave is set, the destructor writes nothing to disk.
    if (m_readyToSave)
    {
        saveRecentFiles();
        saveRecentPlaylists();
        saveKeyMappings();
        m_propertiesFile->saveIfNeeded();
    }
}

// The array size must match the trees listed: seven, which is the nine stored trees less UiState
// and WindowPos.
std::array<juce::ValueTree*, 7> AppSettings::listenedTrees()
{
    // UiState and WindowPos change often (panel tabs, window moves); they reach
    // the file with the next change of another tree, or at exit.
    return { &m_settings, &m_layout,    &m_markerLabelSets, &m_externalConnections,
             &m_pianoBar, &m_songSheet, &m_audioSettings };
}

void AppSettings::settingsFileOptions(juce::PropertiesFile::Options& options)
{
    options.applicationName = "Cadenzo";
    options.filenameSuffix = "settings.xml";
#if JUCE_MAC
    options.folderName = "Veltrano/Cadenzo Pro";
#else
    // The framework would put a relative folder name straight into the home
    // folder; the settings belong in the user's application-data folder.
    options.folderName = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                             .getChildFile("Veltrano/Cadenzo Pro")
                             .getFullPathName();
#endif
    // The framework uses this field only on macOS, where the relative folder name is placed under
    // the user's Library/Application Support folder.
    options.osxLibrarySubFolder = "Application Support";
}

juce::PropertiesFile::Options AppSettings::defaultFileOptions()
{
    juce::PropertiesFile::Options options;
    // Per-user settings with case-sensitive keys, stored as XML and written about three seconds
    // after a change. No process lock is set here; load() supplies its own.
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    settingsFileOptions(options);
    return options;
}

// Moves a settings file out of the way, keeping it beside the new one.
static void setAside(const juce::File& file)
{
    // Example: "A.settings.xml" becomes "A.settings.unreadable.xml" beside it. When that name is
    // taken, a numbered variant is used, so earlier backups are not overwritten.
    const auto backup
        = file.getSiblingFile(file.getFileNameWithoutExtension() + ".unreadable.xml").getNonexistentSibling();
    // When the move fails nothing is logged and the unreadable file stays where it is.
    if (file.moveFileTo(backup))
        log("  The previous settings file was kept as " + backup.getFullPathName());
}

std::unique_ptr<AppSettings> AppSettings::loadAtStartUp(const std::function<bool()>& askToImportOlderSettings)
{
    log("Loading AppSettings...");
    std::unique_ptr<AppSettings> settings;
    // At most two attempts. After a failed first one the file has been set aside, so the second
    // starts with no file, that is, from defaults. If both fail, the result is an object that did
    // not load, or null when both constructions threw.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const auto options = defaultFileOptions();
        const auto file = options.getDefaultFile();
        try
        {
            if (!file.existsAsFile())
            {
                // Only when no settings file exists yet, an earlier install is looked for: a
                // folder named by IDs::Cadenzo, beside the settings folder.
                const auto older = file.getParentDirectory().getParentDirectory().getChildFile(IDs::Cadenzo.toString());
                if (older.isDirectory())
                {
                    // The old settings file is copied only on a yes from the caller's question.
                    // Without a callback nothing is asked and nothing is copied.
                    if (askToImportOlderSettings != nullptr && askToImportOlderSettings())
                    {
                        const auto olderFile = older.getChildFile(file.getFileName());
                        if (olderFile.existsAsFile() && file.getParentDirectory().createDirectory())
                            olderFile.copyFileTo(file);
                    }
                    // The old label sets are copied whether or not the settings were imported.
                    const auto olderLabelSets = older.getChildFile("marker_label_sets");
                    if (olderLabelSets.isDirectory())
                    {
                        log("Migrating label sets from Cadenzo install...");
                        olderLabelSets.copyDirectoryTo(file.getSiblingFile("marker_label_sets"));
                    }
                }
            }

            // The previous attempt's object is destroyed before the next one is built, so the two
            // never exist at the same time.
            settings.reset();
            settings = std::make_unique<AppSettings>(options);
            if (settings->isLoaded())
                break;
        }
        catch (...)
        {
        }

        // Reached after an exception or a file that did not load; a successful load leaves the
        // loop through the break above.
        log("Error reading settings file. Setting to default values.");
        setAside(file);
    }
    log("    ...loaded");
    return settings;
}

void AppSettings::resetSettingsFile()
{
    // Only sets the file aside. The next start-up finds no file and begins from defaults.
    const auto file = defaultFileOptions().getDefaultFile();
    if (file.existsAsFile())
    {
        log("Resetting the settings file...");
        setAside(file);
    }
}

// A broken audio set-up must not cost the user every setting: only the audio
// device part is to blame, so only that part is reset.
void AppSettings::resetAudioDeviceState()
{
    log("Resetting the audio device settings...");
    // Clears both the flat AudioDeviceState value and the audio-settings tree. storeTrees then
    // overwrites the stored tree with the empty one, and the file is saved at once, without the
    // m_readyToSave check that saveAll makes.
    m_propertiesFile->removeValue(IDs::AudioDeviceState.toString());
    m_audioSettings.removeAllProperties(nullptr);
    m_audioSettings.removeAllChildren(nullptr);
    storeTrees();
    m_propertiesFile->saveIfNeeded();
}

void AppSettings::load(const juce::PropertiesFile::Options& givenOptions)
{
    auto options = givenOptions;
    // Several copies of the program may run at once: their writes must not interleave.
    options.processLock = &m_processLock;
    m_propertiesFile = std::make_unique<juce::PropertiesFile>(options);
    if (!m_propertiesFile->isValidFile())
    {
        // A file we could not read is never overwritten by the defaults: start-up sets it aside.
        options.doNotSave = true;
        m_propertiesFile = std::make_unique<juce::PropertiesFile>(options);
    }
    auto& file = *m_propertiesFile;

    // Each tree is replaced only when its stored element parses; otherwise it keeps the empty tree
    // of its type made by the constructor. Marker label sets go through their own checks.
    for (auto* tree : { &m_settings, &m_uiState, &m_windowPos, &m_layout, &m_pianoBar, &m_songSheet, &m_audioSettings,
                        &m_externalConnections })
        if (auto stored = treeFromValue(file, tree->getType()); stored.isValid())
            *tree = stored;

    loadMarkerLabelSets();

    m_songExportPdfOptions = file.getValue("SongExportPdfOptions");
    m_songExportTextOptions = file.getValue("SongExportTextOptions");
    m_musicXmlExport = file.getValue("MusicXmlExport");
    m_ignoreThisReleaseVersion = file.getValue(IDs::IgnoreThisReleaseVersion.toString());

    m_lastGeneratedStems.clear();
    m_lastGeneratedStems.addLines(file.getValue(IDs::LastGeneratedStems.toString()));

    m_recentFiles.restoreFromString(file.getValue(recentFilesKey));
    // Entries whose files no longer exist are dropped as the list loads.
    m_recentFiles.removeNonExistentFiles();
    m_recentPlaylists.setMaxNumberOfItems(3);
    m_recentPlaylists.restoreFromString(file.getValue(recentPlaylistsKey));
    m_recentPlaylists.removeNonExistentFiles();

    // Writes the audio folder back into the tree, so an absent property becomes the default folder
    // for later readers.
    m_settings.setProperty(IDs::AudioDir, getAudioDir(), nullptr);
}

void AppSettings::loadMarkerLabelSets()
{
    bool hadElement = false;
    if (auto stored = treeFromValue(*m_propertiesFile, IDs::MarkerLabelSets); stored.isValid())
    {
        hadElement = true;
        // A stored element is accepted only with a WaveformLabelSet child and a passing validity
        // check, and is then upgraded in place. Otherwise the tree is cleared, which makes it
        // invalid, so the defaults are created below.
        if (stored.getChildWithName(IDs::WaveformLabelSet).isValid() && MarkerLabelSets::isValidTree(stored))
        {
            m_markerLabelSets = stored;
            MarkerLabelSets::upgradeToCurrentVersion(m_markerLabelSets);
        }
        else
        {
            m_markerLabelSets = {};
        }
    }

    // Any one of the three conditions leads to the built-in defaults, so a tree of another type is
    // replaced as well.
    if (!hadElement || !m_markerLabelSets.isValid() || !m_markerLabelSets.hasType(IDs::MarkerLabelSets))
        createDefaultMarkerLabelSets();
}

void AppSettings::createDefaultMarkerLabelSets()
{
    auto element = BuiltInLabelSets::parseDefaultDocument();
    // Without a parsable built-in document, the tree is left as it was, possibly invalid.
    if (element == nullptr)
        return;

    // Once start-up has bound the application's label-colour schemes to this
    // tree, they must take the defaults over in place; replacing the tree would
    // leave them on a copy the settings no longer hold.
    auto* app = TheApp::getApp();
    // The running application counts as bound when it has an open document, or when its schemes
    // already share this very tree.
    if (app != nullptr && (app->getCurrentDocument() != nullptr || app->m_markerLabelSets.tree() == m_markerLabelSets))
    {
        app->m_markerLabelSets.loadFromTree(*element);
        return;
    }

    // Otherwise the defaults replace the tree only when both the root tag and the structure check
    // pass. The tree is then stamped with the current label-set version.
    if (!element->hasTagName(IDs::MarkerLabelSets.toString()))
        return;
    auto defaults = juce::ValueTree::fromXml(*element);
    if (!MarkerLabelSets::isValidTree(defaults))
        return;
    m_markerLabelSets = defaults;
    m_markerLabelSets.setProperty(IDs::version, MarkerLabelSets::currentVersion, nullptr);
}

void AppSettings::seedUserFolders(int version)
{
    const auto folder = m_propertiesFile->getFile().getParentDirectory();

    const auto themes = AppTheme::themesFolderBeside(m_propertiesFile->getFile());
    m_theme->setThemesFolder(themes);
    // Built-in themes are installed for any file older than version 10, or when the themes folder
    // is missing. A new file reads as version 0, so it receives both the themes and the label
    // sets.
    if (version < 10 || !themes.exists())
    {
        log("Copying default themes to user directory: " + themes.getFullPathName());
        AppTheme::installBuiltInThemes(themes);
    }

    const auto labelSets = folder.getChildFile("marker_label_sets");
    // Label sets follow the same rule with 7 as the threshold, and are installed only when the
    // folder could be made.
    if (version < 7 || !labelSets.exists())
    {
        log("Copying default marker label sets to user directory: " + labelSets.getFullPathName());
        labelSets.createDirectory();
        if (labelSets.isDirectory())
            BuiltInLabelSets::installSchemeFiles(labelSets, false);
    }
}

void AppSettings::migrate(int version)
{
    // The steps are cumulative. A file at version 5 skips the first two blocks, then runs every
    // block from "below 6" to the version stamp.
    if (version < 2)
    {
        // Files below version 2 kept these values as flat keys of the properties file; here they
        // move into the UiState and WindowPos trees.
        for (const char* key :
             { "CB.ShowTime", "CB.ShowBpm", "MirrorAudioDirForSongs", "AutoScroll", "ZoomRefPt", "MouseWheelAction",
               "SB.ActiveTab", "FB.ActiveDirTab", "OVR.ShowSections", "OVR.LargeText", "OVR.ShowWaveform" })
            moveLegacyKey(key, m_uiState);
        for (const char* key :
             { "BarRegionEditorPosition", "SettingsDlg", "SettingsDlg.ActiveTab", "MarkerEditorPosition",
               "LabelSetEditor", "LabelSetEditor.ApplyColors", "MainWindowPosition" })
            moveLegacyKey(key, m_windowPos);
    }

    if (version <= 2)
    {
        // This step clears only the exact old default theme name. The later step for version 6 and
        // below clears the name whatever it holds.
        if (m_settings[IDs::ThemeFilename].toString() == "Cadenzo.theme")
            m_settings.setProperty(IDs::ThemeFilename, juce::String(), nullptr);

        auto chords = m_markerLabelSets.getChildWithName(IDs::ChordLabelSet);
        for (auto label : chords)
        {
            const auto name = label[IDs::name].toString();
            // At most one matching chord label is removed. The loop stops right after the removal,
            // because the removal changes the children being walked.
            if (label.hasType(IDs::Label) && (name == "*:m*" || name == "*m"))
            {
                chords.removeChild(label, nullptr);
                break;
            }
        }
    }

    if (version < 6)
        clearDataCache();
    if (version <= 6)
        m_settings.setProperty(IDs::ThemeFilename, juce::String(), nullptr);
    if (version <= 7)
        m_settings.setProperty(IDs::UseOpenGL, false, nullptr);
    // Sets bit 0x200 in the MIDI export options; with the default of 7, the result is 0x207, that
    // is 519.
    if (version <= 8)
        m_settings.setProperty(IDs::MidiExpOptions, int(m_settings.getProperty(IDs::MidiExpOptions, 7)) | 0x200,
                               nullptr);
    // Always true when called from the constructor, which migrates only up to version 9. The stamp
    // keeps these steps from running on the next start.
    if (version <= 9)
        m_settings.setProperty(IDs::SettingsVersion, currentVersion, nullptr);
}

void AppSettings::clearDataCache()
{
    // The cache folder lies one level above the settings file's folder.
    const auto cache = m_propertiesFile->getFile().getParentDirectory().getParentDirectory().getChildFile("cache");
    // A missing cache folder is created first and then goes to the trash like an existing one.
    // Only a failed creation stops here.
    if (!cache.isDirectory() && !cache.createDirectory())
    {
        log("Failed: to create cache directory - " + cache.getFullPathName());
        return;
    }

    log("  Clearing data cache: " + cache.getFullPathName());
    if (cache.isDirectory() && !moveToTrash(cache))
        log("  Unable to delete Cache: " + cache.getFullPathName());
}

void AppSettings::moveLegacyKey(const juce::String& key, juce::ValueTree& tree)
{
    // Absent keys are left alone, so migration also runs on files that never had them.
    if (!m_propertiesFile->containsKey(key))
        return;
    tree.setProperty(key, m_propertiesFile->getValue(key), nullptr);
    // The flat key is removed once its value sits in the tree, so it is moved rather than copied.
    m_propertiesFile->removeValue(key);
}

void AppSettings::checkFolders()
{
    // StemModelDir is not among the checked keys.
    for (const auto& key : { IDs::AudioDir, IDs::OtherDir, IDs::SongDir, IDs::PlaylistDir })
    {
        const auto path = m_settings.getProperty(key, getDefaultDir(key)).toString();
        // The default replaces a path that is empty, relative, or not an existing directory.
        if (path.isEmpty() || !juce::File::isAbsolutePath(path) || !juce::File(path).isDirectory())
            m_settings.setProperty(key, getDefaultDir(key), nullptr);
    }
}

void AppSettings::storeTrees()
{
    // Returns without writing when load() has not yet created the properties object.
    if (m_propertiesFile == nullptr)
        return;

    for (auto* tree : { &m_settings, &m_uiState, &m_windowPos, &m_layout, &m_externalConnections, &m_markerLabelSets,
                        &m_pianoBar, &m_songSheet, &m_audioSettings })
        if (auto xml = tree->createXml())
            m_propertiesFile->setValue(tree->getType().toString(), xml.get());
}

void AppSettings::saveRecentFiles()
{
    m_propertiesFile->setValue(recentFilesKey, m_recentFiles.toString());
}

void AppSettings::saveRecentPlaylists()
{
    m_propertiesFile->setValue(recentPlaylistsKey, m_recentPlaylists.toString());
}

void AppSettings::saveKeyMappings()
{
    // The old mappings are removed first. Without a running application or key mappings, the
    // stored set is dropped rather than kept.
    m_propertiesFile->removeValue(keyMappingsKey);
    if (auto* app = TheApp::getApp())
        if (auto* mappings = app->getCommandManager().getKeyMappings())
            if (auto xml = mappings->createXml(true))
                m_propertiesFile->setValue(keyMappingsKey, xml.get());
}

void AppSettings::addRecentSongFile(const juce::File& file)
{
    // Also registered with the platform's recent-documents list where JUCE supports it. saveAll
    // writes nothing until m_readyToSave is set.
    juce::RecentlyOpenedFilesList::registerRecentFileNatively(file);
    m_recentFiles.addFile(file);
    saveAll();
}

juce::File AppSettings::getLastSongFile() const
{
    // Index 0 is the most recently added file; an empty list gives the default file.
    return m_recentFiles.getNumFiles() > 0 ? m_recentFiles.getFile(0) : juce::File();
}

void AppSettings::forgetRecentSongFile(const juce::File& file)
{
    juce::RecentlyOpenedFilesList::forgetRecentFileNatively(file);
    m_recentFiles.removeFile(file);
    saveAll();
}

void AppSettings::saveAll()
{
    if (!m_readyToSave)
        return;
    saveRecentFiles();
    saveRecentPlaylists();
    saveKeyMappings();
    m_propertiesFile->saveIfNeeded();
}

juce::String AppSettings::getSongDir() const
{
    return m_settings.getProperty(IDs::SongDir, getDefaultDir(IDs::SongDir));
}

juce::String AppSettings::getAudioDir() const
{
    return m_settings.getProperty(IDs::AudioDir, getDefaultDir(IDs::AudioDir));
}

juce::String AppSettings::getOtherDir() const
{
    return m_settings.getProperty(IDs::OtherDir, getDefaultDir(IDs::OtherDir));
}

juce::String AppSettings::getPlaylistDir() const
{
    return m_settings.getProperty(IDs::PlaylistDir, getDefaultDir(IDs::PlaylistDir));
}

juce::String AppSettings::getDefaultDir(const juce::Identifier& key)
{
    // SongFolders decides first. Only when it has no default do the playlist and stem-model rules
    // apply, and any other key gives an empty string.
    if (const auto songFolder = SongFolders::defaultFolder(key); songFolder.isNotEmpty())
        return songFolder;
    if (key == IDs::PlaylistDir)
        return SongFolders::documentsFolder().getChildFile("Playlist").getFullPathName();
    if (key == IDs::StemModelDir)
        return getDefaultStemModelDir();
    return {};
}

juce::String AppSettings::getDefaultStemModelDir()
{
    // The program's resources folder lies beside the executable.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile("resources")
        .getFullPathName();
}

juce::File AppSettings::getMarkerLabelSetsDir(const juce::File& settingsFile)
{
    // Creates the folder when it is missing. Returns an empty file when the folder neither exists
    // nor can be made.
    auto folder = settingsFile.getParentDirectory().getChildFile("marker_label_sets");
    if (folder.isDirectory() || folder.createDirectory())
        return folder;
    return {};
}

juce::Identifier AppSettings::getTipSuppressedId(const juce::String& tipName)
{
    // Example: the tip name "Loop" gives the id "Tip.Loop.Suppressed".
    return "Tip." + tipName + ".Suppressed";
}

void AppSettings::setUseGpu(juce::ValueTree settingsTree, bool flag)
{
    // Only a true flag is written; false leaves the property as it is.
    if (flag)
        settingsTree.setProperty(IDs::UseGpu, true, nullptr);
}

int AppSettings::getAutoScroll() const
{
    // AutoScroll, MouseWheelAction and ZoomRefPt default to 1, 1 and 3 when absent.
    return m_uiState.getProperty(IDs::AutoScroll, 1);
}

void AppSettings::setAutoScroll(int value)
{
    m_uiState.setProperty(IDs::AutoScroll, value, nullptr);
    // The view-area model, when attached, takes the new value at once.
    if (m_viewAreaModel != nullptr)
        m_viewAreaModel->autoScrollType() = value;
}

int AppSettings::getMouseWheelAction() const
{
    return m_uiState.getProperty(IDs::MouseWheelAction, 1);
}

int AppSettings::getZoomRefPt() const
{
    return m_uiState.getProperty(IDs::ZoomRefPt, 3);
}

int AppSettings::getChordNotationFormat(const juce::ValueTree& tree)
{
    return tree.getProperty(IDs::ChordNotationFormat, 0);
}

bool AppSettings::getAutoTidyChords() const
{
    return m_settings.getProperty(IDs::AutoTidyChords, true);
}

bool AppSettings::getAutoPitchNewSongs() const
{
    return m_settings.getProperty(IDs::AutoPitchNewSongs, true);
}

juce::File AppSettings::getSongProjectFolder(bool create)
{
    auto* app = TheApp::getApp();
    // An empty file when there is no running application or no open document.
    auto document = app != nullptr ? app->getCurrentDocument() : nullptr;
    if (document == nullptr)
        return {};
    return getSongProjectFolder(document->getSongFile(), create);
}

juce::File AppSettings::getSongProjectFolder(const juce::File& songFile, bool create)
{
    const auto parent = songFile.getParentDirectory();
    // A song already inside a project folder returns that folder. Otherwise the folder is named
    // after the song and lies beside it: "Tune.song" in "Songs" gives "Songs/Tune" plus
    // SongFolders::projectExtension. A failed creation is not reported.
    if (parent.getFileExtension().equalsIgnoreCase(juce::String(SongFolders::projectExtension)))
        return parent;

    auto folder
        = parent.getChildFile(songFile.getFileNameWithoutExtension() + juce::String(SongFolders::projectExtension));
    if (create)
        folder.createDirectory();
    return folder;
}

juce::String AppSettings::getLastExportMusicXmlDir() const
{
    // Falls back to SongFolders::documentsFolder() until an export has stored a folder.
    return m_settings.getProperty(IDs::LastExportMusicXmlDir, SongFolders::documentsFolder().getFullPathName());
}

void AppSettings::setLastExportMusicXmlDir(const juce::String& path)
{
    m_settings.setProperty(IDs::LastExportMusicXmlDir, path, nullptr);
}

juce::String AppSettings::getLyricExpLrcDir() const
{
    // The lyric export folders fall back to the default audio folder, not the audio folder the
    // user set.
    return m_settings.getProperty(IDs::LyricExpLrcDir, getDefaultDir(IDs::AudioDir));
}

void AppSettings::setLyricExpLrcDir(const juce::String& path)
{
    m_settings.setProperty(IDs::LyricExpLrcDir, path, nullptr);
}

juce::String AppSettings::getLyricExpTextDir() const
{
    return m_settings.getProperty(IDs::LyricExpTextDir, getDefaultDir(IDs::AudioDir));
}

void AppSettings::setLyricExpTextDir(const juce::String& path)
{
    m_settings.setProperty(IDs::LyricExpTextDir, path, nullptr);
}
