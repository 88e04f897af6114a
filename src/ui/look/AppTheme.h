#pragma once

#include "ui/look/ThemeColourTarget.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

// The current colour theme: a "ColorTheme" tree with one "COLOR" child per
// theme colour (name and AARRGGBB text) and two carried attributes. Any change
// to the tree goes straight to the look and feel, so the theme editor can edit
// colours live through getColourValue. Theme files (".theme") live in the
// "themes" folder beside the settings file, seeded with the built-in themes.
class AppTheme : private juce::ValueTree::Listener
{
public:
    static const juce::String themeFileExtension; // ".theme"
    static const juce::String defaultThemeFileName; // "Prism.theme"

    // Starts with the colours the target holds now (at start-up the look and
    // feel's built-in defaults); applies nothing. themesFolder is the "themes"
    // folder beside the settings file (themesFolderBeside).
    AppTheme(ThemeColourTarget& target, juce::File themesFolder);

    // The application's look and feel as target (without a running
    // application, colours are only kept); no themes folder until
    // setThemesFolder.
    AppTheme();
    ~AppTheme() override;

    static juce::File themesFolderBeside(const juce::File& settingsFile);
    void setThemesFolder(const juce::File& folder) { m_themesFolder = folder; }

    // The themes folder; created and seeded with the built-in themes when
    // nothing exists at its path.
    juce::File getThemesFolder() const;

    // Writes the built-in theme files into the folder (created when missing).
    // A file that is already there is kept unless replaceExisting is set (an
    // explicit restore); other files of the folder are never touched.
    static void installBuiltInThemes(const juce::File& folder, bool replaceExisting = false);

    // Lists the "*.theme" files directly in the themes folder, in folder order.
    void refreshThemeList();
    const juce::Array<juce::File>& getThemeFiles() const { return m_themeFiles; }

    // Loads the named file of the themes folder, its extension forced to
    // ".theme". Only a plain file name is accepted. False, with nothing
    // changed, when the name is refused or the file is missing, unreadable
    // or not a colour theme.
    bool loadThemeFile(const juce::String& fileName);

    // Merges a theme document into the tree and applies it once. Properties
    // change, children never: colours are matched by name, a colour the
    // document lacks keeps its value. False, with nothing changed, when the
    // root is not "ColorTheme" (in any letter case).
    bool loadFromXml(const juce::XmlElement& xml);

    // The start-up choice: refreshes the list and loads the settings' theme
    // file name ("Prism.theme" when empty); when that fails, loads the
    // built-in default theme. True when the named file was loaded.
    bool loadStartupTheme(const juce::String& themeFilename);

    // The built-in default theme document, for when no theme file loads.
    static std::unique_ptr<juce::XmlElement> createBuiltInDefaultTheme();

    // Writes the tree as a ".theme" file: XML declaration, CR LF lines, two
    // spaces of indent, attributes wrapped past 60 characters.
    bool saveToFile(const juce::File& file) const;

    // Hands the tree's 26 colours to the target; a colour without a child of
    // its name, or without hex digits, goes as 0 (transparent).
    void applyToLookAndFeel();

    // The "color" property of the named colour's child (appended when there is
    // none). Writing the value recolours the look and feel at once.
    juce::Value getColourValue(const juce::String& name);

    // The name of every "COLOR" child, in tree order.
    juce::StringArray getColourNames() const;

    static juce::Font getDefaultUiFont();

    // The theme tree itself: the Themes page saves it, the theme editor reads
    // and restores UiFontName in it.
    juce::ValueTree getThemeTree() const { return m_themeTree; }

private:
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override;
    void valueTreeParentChanged(juce::ValueTree&) override;
    void valueTreeRedirected(juce::ValueTree&) override;

    AppTheme(ThemeColourTarget* target, std::unique_ptr<ThemeColourTarget> ownTarget, juce::File themesFolder);

    std::unique_ptr<ThemeColourTarget> m_ownTarget;
    ThemeColourTarget& m_target;
    juce::File m_themesFolder;
    juce::ValueTree m_themeTree;
    bool m_isLoading = false;
    juce::Array<juce::File> m_themeFiles;

    JUCE_DECLARE_NON_COPYABLE(AppTheme)
};
