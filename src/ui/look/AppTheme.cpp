/*
 * Keeps a colour theme as a value tree of named colour children and hands it to a
 * ThemeColourTarget whenever the tree changes. The constructor fills the tree from the target's
 * current colours before it becomes a listener, so building applies nothing. Theme files are read
 * from a themes folder that is seeded from the built-in resources when nothing exists at its path.
 * loadFromXml merges properties with m_isLoading set, so the property callbacks stay quiet and one
 * apply runs at the end. getColourValue hands out Values bound to the tree, so writing one
 * recolours the target at once.
 */
#include "ui/look/AppTheme.h"

#include "core/BuiltInResources.h"
#include "core/Identifiers.h"
#include "ui/look/ThemeColourStore.h"

namespace
{
constexpr std::string_view builtInThemesPrefix = "themes/";
constexpr const char* builtInDefaultThemePath = "DefaultTheme.theme";

// ThemeFilename comes from the settings file and is joined to the themes
// folder: only a plain name may pass, never a path that leads elsewhere.
bool isPlainFileName(const juce::String& name)
{
    // Refuses empty names, the two dot entries, any slash or backslash, a leading tilde and
    // absolute paths, so getChildFile cannot leave the themes folder; "../x.theme" fails on its
    // slash.
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf("/\\") && !name.startsWithChar('~')
        && !juce::File::isAbsolutePath(name);
}

uint32_t colourFromText(const juce::String& text)
{
    // Every hex digit counts, in order; anything else is skipped, so six
    // digits give a transparent colour and "#" or "0x" prefixes do no harm.
    return (uint32_t)text.getHexValue32();
}
} // namespace

const juce::String AppTheme::themeFileExtension { ".theme" };
const juce::String AppTheme::defaultThemeFileName { "Prism.theme" };

AppTheme::AppTheme(ThemeColourTarget& target, juce::File themesFolder)
    : AppTheme(&target, nullptr, std::move(themesFolder))
{
}

// The private constructor keeps the ThemeColourStore only when applicationThemeColourTarget()
// yields null; otherwise the store is dropped.
AppTheme::AppTheme()
    : AppTheme(applicationThemeColourTarget(), std::make_unique<ThemeColourStore>(), {})
{
}

// m_ownTarget is declared before m_target, so it is already set when m_target binds to it; a
// non-null target makes the owned one null.
AppTheme::AppTheme(ThemeColourTarget* target, std::unique_ptr<ThemeColourTarget> ownTarget, juce::File themesFolder)
    : m_ownTarget(target == nullptr ? std::move(ownTarget) : nullptr)
    , m_target(target != nullptr ? *target : *m_ownTarget)
    , m_themesFolder(std::move(themesFolder))
    , m_themeTree(IDs::ColorTheme)
{
    m_themeTree.setProperty(IDs::UiFontName, getDefaultUiFont().toString(), nullptr);
    m_themeTree.setProperty(IDs::MarkerColorSchemeName, 1, nullptr);

    const auto current = m_target.getThemeColours();
    for (const auto& entry : ThemeColours::nameTable())
    {
        const auto argb = current[(size_t)ThemeColours::indexOf(entry.id)];
        // toHexString drops leading zeros, so 0x00ff0000 becomes "ff0000", which colourFromText
        // reads back as the same number; getColourValue appends the children in nameTable order.
        getColourValue(entry.name) = juce::String::toHexString((int)argb);
    }

    // Last, so that building the tree applies nothing.
    m_themeTree.addListener(this);
}

AppTheme::~AppTheme()
{
    m_themeTree.removeListener(this);
}

juce::File AppTheme::themesFolderBeside(const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile("themes");
}

juce::File AppTheme::getThemesFolder() const
{
    // An empty File means no folder has been set; only a path with nothing at it is seeded, so a
    // folder the user emptied is not refilled.
    if (m_themesFolder != juce::File() && !m_themesFolder.exists())
        installBuiltInThemes(m_themesFolder);
    return m_themesFolder;
}

void AppTheme::installBuiltInThemes(const juce::File& folder, bool replaceExisting)
{
    if (folder == juce::File())
        return;
    if (!folder.exists())
        folder.createDirectory();
    // Also stops when creation failed or the path is a plain file.
    if (!folder.isDirectory())
        return;

    for (const auto* entry : BuiltInResources::under(builtInThemesPrefix))
    {
        // Strips the prefix, so "themes/Prism.theme" gives "Prism.theme"; an entry in a deeper
        // sub-folder keeps a slash and the check below skips it.
        const auto name = juce::String(entry->path).substring((int)builtInThemesPrefix.size());
        if (!isPlainFileName(name))
            continue;

        // Seeding must not overwrite a theme the user saved over a built-in one.
        const auto file = folder.getChildFile(name);
        if (file.exists() && !replaceExisting)
            continue;
        file.replaceWithData(entry->data, entry->size); // a failed write just leaves that theme out
    }
}

void AppTheme::refreshThemeList()
{
    const auto folder = getThemesFolder();
    // Non-recursive; a missing folder or a plain file gives an empty list, not the previous one.
    m_themeFiles = folder.isDirectory() ? folder.findChildFiles(juce::File::findFiles, false, "*" + themeFileExtension)
                                        : juce::Array<juce::File>();
}

bool AppTheme::loadThemeFile(const juce::String& fileName)
{
    if (!isPlainFileName(fileName))
        return false;

    const auto folder = getThemesFolder();
    if (folder == juce::File())
        return false;

    // withFileExtension replaces any extension, so "Dark" and "Dark.xml" both become "Dark.theme".
    const auto file = folder.getChildFile(fileName).withFileExtension(themeFileExtension);
    // A second guard: the resolved file must sit directly in the folder.
    if (file.getParentDirectory() != folder || !file.existsAsFile())
        return false;

    const auto xml = juce::parseXML(file);
    return xml != nullptr && loadFromXml(*xml);
}

bool AppTheme::loadFromXml(const juce::XmlElement& xml)
{
    if (!xml.getTagName().equalsIgnoreCase(IDs::ColorTheme.toString()))
        return false;

    {
        // While this is set, property callbacks do nothing, so the merge costs one apply after the
        // scope instead of one per property.
        const juce::ScopedValueSetter<bool> loading(m_isLoading, true);
        const auto loaded = juce::ValueTree::fromXml(xml);

        // The tree keeps its own type and children; only properties change.
        m_themeTree.copyPropertiesFrom(loaded, nullptr);
        // Walks the existing children backwards; an unnamed child is left alone and a loaded child
        // matching no name is ignored, so a document cannot add or remove colours.
        for (int i = m_themeTree.getNumChildren(); --i >= 0;)
        {
            auto child = m_themeTree.getChild(i);
            if (!child.hasProperty(IDs::name))
                continue;
            // getChildWithProperty gives the first match, so with duplicate names in the document
            // the first one wins.
            const auto match = loaded.getChildWithProperty(IDs::name, child[IDs::name]);
            if (match.isValid())
                child.copyPropertiesFrom(match, nullptr);
        }
    }

    applyToLookAndFeel();
    return true;
}

bool AppTheme::loadStartupTheme(const juce::String& themeFilename)
{
    refreshThemeList();
    if (loadThemeFile(themeFilename.isEmpty() ? defaultThemeFileName : themeFilename))
        return true;

    // The fallback is applied but the result stays false, since the named file did not load; if
    // the built-in document is absent or unparsable the tree keeps what it had.
    if (const auto fallback = createBuiltInDefaultTheme())
        loadFromXml(*fallback);
    return false;
}

std::unique_ptr<juce::XmlElement> AppTheme::createBuiltInDefaultTheme()
{
    const auto* entry = BuiltInResources::find(builtInDefaultThemePath);
    if (entry == nullptr)
        return nullptr;
    const auto text = entry->text();
    return juce::parseXML(juce::String::fromUTF8(text.data(), (int)text.size()));
}

bool AppTheme::saveToFile(const juce::File& file) const
{
    const auto xml = m_themeTree.createXml();
    // A parent folder that cannot be created fails the save before anything is written.
    if (xml == nullptr || !file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return xml->writeTo(file, format);
}

void AppTheme::applyToLookAndFeel()
{
    // Starts all zero, so a colour without a matching child goes as 0; slot i is matched by name
    // through idTable, and a child holding "ff303030" puts 0xff303030 in its slot.
    ThemeColourTarget::Colours colours {};
    for (size_t i = 0; i < colours.size(); ++i)
    {
        const auto child = m_themeTree.getChildWithProperty(IDs::name, juce::String(ThemeColours::idTable()[i]->name));
        if (child.isValid())
            colours[i] = colourFromText(child[IDs::color].toString());
    }
    m_target.applyThemeColours(colours);
}

juce::Value AppTheme::getColourValue(const juce::String& name)
{
    auto child = m_themeTree.getChildWithProperty(IDs::name, name);
    if (!child.isValid())
    {
        // Appending fires valueTreeChildAdded once the listener is registered, so asking for a new
        // name applies the theme.
        child = juce::ValueTree(IDs::COLOR);
        child.setProperty(IDs::name, name, nullptr);
        m_themeTree.appendChild(child, nullptr);
    }
    return child.getPropertyAsValue(IDs::color, nullptr);
}

juce::StringArray AppTheme::getColourNames() const
{
    juce::StringArray names;
    // Children of any other type are skipped.
    for (const auto& child : m_themeTree)
        if (child.hasType(IDs::COLOR))
            names.add(child[IDs::name].toString());
    return names;
}

juce::Font AppTheme::getDefaultUiFont()
{
    // The default style, not "Regular": only then does its text stay "Roboto; 13.0".
    return juce::Font("Roboto", juce::Font::getDefaultStyle(), 13.0f);
}

void AppTheme::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    // Only property changes are held back during a load; the structural callbacks below always
    // apply.
    if (!m_isLoading)
        applyToLookAndFeel();
}

void AppTheme::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    applyToLookAndFeel();
}

void AppTheme::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    applyToLookAndFeel();
}

void AppTheme::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    applyToLookAndFeel();
}

void AppTheme::valueTreeParentChanged(juce::ValueTree&)
{
    applyToLookAndFeel();
}

void AppTheme::valueTreeRedirected(juce::ValueTree&)
{
    applyToLookAndFeel();
}
