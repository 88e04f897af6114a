/*
 * Keeps a colour scheme for markers as a tree of Label children, each a name pattern with "*" and
 * "?" wildcards and a hex colour. A marker text takes the colour of the first label whose pattern
 * matches it, and a "<default>" label catches the rest. Labels are read and edited by index, and a
 * scheme can be replaced from an XML file after asking the user through a LabelSetPrompt. Bulk
 * edits set m_suppressNotifications to hold back the label-set notice and end with one
 * notifyReplaced. Marker colours are written straight into a tree or, for a track, as one undoable
 * step.
 */
#include "models/MarkerLabelSet.h"

#include "core/Identifiers.h"
#include "models/LabelColourableTrack.h"
#include "models/LabelSetPrompt.h"

#include <algorithm>
#include <stdexcept>

namespace
{
const juce::String defaultLabelName { "<default>" };

juce::String trimmedName(const juce::ValueTree& label)
{
    // Trimmed, so " <default> " still counts as the default label and stray spaces do not break a
    // pattern.
    return label[IDs::name].toString().trim();
}

juce::String writtenColourOf(const juce::ValueTree& label)
{
    // Parses and formats again, so different spellings of one colour come out as the same text:
    // "0xFFFF0000" becomes "ffff0000".
    return MarkerLabelSet::colourToText(MarkerLabelSet::colourFromText(label[IDs::color].toString()));
}

// The marker's colour value skips a write that would change nothing, so an
// unchanged marker adds no step to the undo history.
void setMarkerColour(juce::ValueTree marker, const juce::String& colourText, juce::UndoManager* undoManager)
{
    // Parsed colours are compared, not texts, so "0xFFFF0000" and "ffff0000" count as the same
    // colour.
    if (marker.hasProperty(IDs::markerColor)
        && MarkerLabelSet::colourFromText(marker[IDs::markerColor].toString())
            == MarkerLabelSet::colourFromText(colourText))
        return;
    marker.setProperty(IDs::markerColor, colourText, undoManager);
}
} // namespace

MarkerLabelSet::MarkerLabelSet(juce::ValueTree scheme)
    : m_tree(std::move(scheme))
{
    m_tree.addListener(this);
}

MarkerLabelSet::~MarkerLabelSet()
{
    m_tree.removeListener(this);
}

juce::String MarkerLabelSet::prepareText(const juce::String& text) const
{
    // Characters in m_charactersToRemove are stripped from the marker text before any match; the
    // patterns are left as they are.
    return m_charactersToRemove.isEmpty() ? text : text.removeCharacters(m_charactersToRemove);
}

juce::Colour MarkerLabelSet::findColourForText(const juce::String& text, juce::Colour fallback) const
{
    const auto prepared = prepareText(text);
    // Only the first default label counts, and only after the loop, so it loses to any matching
    // label wherever it stands in the list.
    juce::ValueTree defaultLabel;
    for (const auto& label : m_tree)
    {
        const auto pattern = trimmedName(label);
        if (isDefaultLabelName(pattern))
        {
            if (!defaultLabel.isValid())
                defaultLabel = label;
        }
        else if (patternMatches(pattern, prepared))
            return colourFromText(label[IDs::color].toString());
    }
    return defaultLabel.isValid() ? colourFromText(defaultLabel[IDs::color].toString()) : fallback;
}

int MarkerLabelSet::findLabelIndex(const juce::String& text) const
{
    const auto prepared = prepareText(text);
    // Here the default label is an ordinary pattern that matches only the text "<default>".
    // Returns -1 when no label matches.
    for (int i = 0; i < m_tree.getNumChildren(); ++i)
        if (patternMatches(trimmedName(m_tree.getChild(i)), prepared))
            return i;
    return -1;
}

void MarkerLabelSet::addLabel(const juce::String& name, const juce::String& colourText, bool replaceMatching,
                              int insertIndex)
{
    if (replaceMatching)
    {
        // The name is matched as text against the existing patterns: adding "Verse 2" recolours a
        // "Verse*" label instead of adding a new one.
        const auto index = findLabelIndex(name);
        if (index >= 0)
        {
            m_tree.getChild(index).setProperty(IDs::color, colourText, nullptr);
            return;
        }
    }
    juce::ValueTree label(IDs::Label);
    label.setProperty(IDs::name, name, nullptr);
    label.setProperty(IDs::color, colourText, nullptr);
    // An insertIndex below 0 or past the end appends the label.
    m_tree.addChild(label, insertIndex, nullptr);
}

void MarkerLabelSet::getLabelAt(int index, juce::String& name, juce::String& colourText) const
{
    // An index out of range gives an invalid child, whose name and colour read as empty.
    const auto label = m_tree.getChild(index);
    name = label[IDs::name].toString();
    colourText = label[IDs::color].toString();
}

void MarkerLabelSet::getLabelPatternAt(int index, juce::String& name, juce::String& colourText) const
{
    getLabelAt(index, name, colourText);
    // Wildcards are dropped for display: "Verse*" becomes "Verse".
    name = name.removeCharacters("*?");
}

juce::Colour MarkerLabelSet::getLabelColour(int index) const
{
    // An index out of range reads an empty colour, which parses to 0, transparent black.
    return colourFromText(m_tree.getChild(index)[IDs::color].toString());
}

void MarkerLabelSet::setLabelColour(int index, juce::Colour colour)
{
    auto label = m_tree.getChild(index);
    // An index out of range is ignored.
    if (label.isValid())
        label.setProperty(IDs::color, colourToText(colour), nullptr);
}

std::vector<juce::Colour> MarkerLabelSet::getLabelColours() const
{
    std::vector<juce::Colour> colours;
    for (const auto& label : m_tree)
        if (label.hasType(IDs::Label))
            colours.push_back(colourFromText(label[IDs::color].toString()));
    return colours;
}

void MarkerLabelSet::setLabelColours(const std::vector<juce::Colour>& colours)
{
    // Holds back the per-label notice. Surplus colours are ignored, and labels beyond the vector
    // keep their colours.
    m_suppressNotifications = true;
    const auto count = std::min(static_cast<int>(colours.size()), m_tree.getNumChildren());
    for (int i = 0; i < count; ++i)
        setLabelColour(i, colours[static_cast<size_t>(i)]);
    m_suppressNotifications = false;
    notifyReplaced();
}

std::vector<juce::String> MarkerLabelSet::getLabelNames(bool keepBracketed) const
{
    std::vector<juce::String> names;
    for (const auto& label : m_tree)
    {
        if (!label.hasType(IDs::Label))
            continue;
        // Wildcards are stripped, as in getLabelPatternAt.
        auto name = label[IDs::name].toString().removeCharacters("*?");
        // Bracketed names other than the default entry are placeholders that
        // lists and menus should not offer.
        if (!keepBracketed && name.startsWithChar('<') && name.endsWithChar('>') && !isDefaultLabelName(name))
            name = {};
        names.push_back(name);
    }
    return names;
}

void MarkerLabelSet::getFirstLabel(juce::String& name, juce::String& colourText) const
{
    if (m_tree.getNumChildren() == 0)
    {
        name = {};
        // An empty scheme gives no name and opaque white.
        colourText = "0xFFFFFFFF";
        return;
    }
    getLabelAt(0, name, colourText);
}

std::vector<juce::String> MarkerLabelSet::colourTextsFor(const juce::Array<juce::ValueTree>& markers) const
{
    // Labels are tried in order and the first match wins; the "<default>"
    // label colours whatever no other label matched.
    std::vector<juce::String> colours(static_cast<size_t>(markers.size()));
    // Each marker text is prepared once, not once per label.
    std::vector<juce::String> texts;
    for (const auto& marker : markers)
        texts.push_back(prepareText(marker[IDs::markerText].toString()));

    juce::ValueTree defaultLabel;
    for (const auto& label : m_tree)
    {
        const auto pattern = trimmedName(label);
        if (isDefaultLabelName(pattern))
        {
            if (!defaultLabel.isValid())
                defaultLabel = label;
            continue;
        }
        // Normalised once per label, so each marker gets the same spelling.
        const auto colourText = writtenColourOf(label);
        for (size_t i = 0; i < colours.size(); ++i)
            if (colours[i].isEmpty() && patternMatches(pattern, texts[i]))
                colours[i] = colourText;
    }

    if (defaultLabel.isValid())
    {
        const auto colourText = writtenColourOf(defaultLabel);
        // A marker that no label matched keeps an empty slot when there is no default label.
        for (auto& colour : colours)
            if (colour.isEmpty())
                colour = colourText;
    }
    return colours;
}

void MarkerLabelSet::applyColoursToMarkers(juce::ValueTree markersParent)
{
    juce::Array<juce::ValueTree> markers;
    for (const auto& marker : markersParent)
        markers.add(marker);

    const auto colours = colourTextsFor(markers);
    // An empty slot leaves that marker's colour as it is. No undo manager is used here.
    for (int i = 0; i < markers.size(); ++i)
        if (colours[static_cast<size_t>(i)].isNotEmpty())
            markers.getReference(i).setProperty(IDs::markerColor, colours[static_cast<size_t>(i)], nullptr);
}

void MarkerLabelSet::applyLabelColoursToTrack(LabelColourableTrack* track)
{
    if (track == nullptr)
        return;
    const auto markers = track->getMarkerStates();
    if (markers.isEmpty())
        return;

    auto* undoManager = track->getUndoManager();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction("Apply color scheme to track");

    const auto colours = colourTextsFor(markers);
    for (int i = 0; i < markers.size(); ++i)
        if (colours[static_cast<size_t>(i)].isNotEmpty())
            setMarkerColour(markers[i], colours[static_cast<size_t>(i)], undoManager);

    track->repaintMarkers();
    // Later edits must not join this step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

bool MarkerLabelSet::importLabelColourScheme(const juce::File& file, LabelSetPrompt& prompt)
{
    const juce::String errorTitle { "Error reading file" };
    const juce::String errorText { "An error occurred while reading the file:\n" };
    try
    {
        // An unreadable file says so rather than failing silently: the user
        // picked it and should learn why nothing changed.
        if (!file.existsAsFile())
        {
            prompt.tell(errorTitle, errorText + "There is no file " + file.getFullPathName(), "Ok");
            return false;
        }
        juce::XmlDocument document(file);
        auto root = document.getDocumentElement();
        if (root == nullptr)
        {
            auto reason = document.getLastParseError();
            if (reason.isEmpty())
                reason = "The file holds no XML.";
            prompt.tell(errorTitle, errorText + reason, "Ok");
            return false;
        }

        const auto ownType = m_tree.getType().toString();
        const auto tag = root->getTagName();
        // A scheme of this track's own kind is taken without a question.
        if (tag.equalsIgnoreCase(ownType))
            return replaceLabels(*root);

        // A single scheme of one of these kinds needs confirmation; its own kind was already
        // handled above.
        for (const auto& askingKind :
             { IDs::TimeSigLabelSet, IDs::SectionLabelSet, IDs::ChordLabelSet, IDs::NoteLabelSet })
        {
            if (!tag.equalsIgnoreCase(askingKind.toString()))
                continue;
            if (!prompt.askYesNo("This file contains the Label-Color scheme for a DIFFERENT track ",
                                 "It contains the " + tag + "\n\n" + "Do you still want to import it anyways?", "Yes",
                                 "No"))
                return false;
            // Retagged, so the type check in replaceLabels passes.
            root->setTagName(ownType);
            return replaceLabels(*root);
        }

        // A file of all schemes: the first child of this track's kind is offered, and later ones
        // are ignored.
        if (tag.equalsIgnoreCase(IDs::MarkerLabelSets.toString()))
        {
            for (auto* child : root->getChildIterator())
            {
                if (!child->getTagName().equalsIgnoreCase(ownType))
                    continue;
                if (!prompt.askYesNo("This file contains the Label-Color schemes for ALL tracks",
                                     "Do you want to import just the Label-Color scheme for this track?", "Yes", "No"))
                    return false;
                return replaceLabels(*child);
            }
            prompt.tell("Invalid data file",
                        "The selected file doesn't contain an individual Label-Color scheme for this track.", "Ok");
            return false;
        }
        // Any other root tag is refused without a message.
        return false;
    }
    catch (const std::exception& e)
    {
        // Errors while reading are shown to the user, not passed on to the caller.
        prompt.tell(errorTitle, errorText + e.what(), "Ok");
    }
    catch (...)
    {
        prompt.tell(errorTitle, "An unknown error occurred while reading the file.", "Ok");
    }
    return false;
}

bool MarkerLabelSet::replaceLabels(const juce::XmlElement& element)
{
    // Refuses XML whose tag is not this scheme's type; the tag is compared without case.
    if (!element.getTagName().equalsIgnoreCase(m_tree.getType().toString()))
        return false;
    copyFrom(juce::ValueTree::fromXml(element));
    notifyReplaced();
    return true;
}

void MarkerLabelSet::copyFrom(const juce::ValueTree& source)
{
    // A deep copy first, so that a source inside this very scheme survives the clearing.
    const auto copy = source.createCopy();
    // The label-set notice is held back while the tree is emptied and refilled; one notifyReplaced
    // follows.
    m_suppressNotifications = true;
    // This also removes properties that the source lacks.
    m_tree.copyPropertiesFrom(copy, nullptr);
    m_tree.removeAllChildren(nullptr);
    for (const auto& child : copy)
        m_tree.appendChild(child.createCopy(), nullptr);
    m_suppressNotifications = false;
    notifyReplaced();
}

bool MarkerLabelSet::confirmOverwrite(const juce::String& path, LabelSetPrompt& prompt)
{
    // True only when "Overwrite" is chosen.
    return prompt.askYesNo("File already exists",
                           "There's already a file called: " + path + "\n\n" + "Are you sure you want to overwrite it?",
                           "Overwrite", "Cancel");
}

bool MarkerLabelSet::isDefaultLabelName(const juce::String& name)
{
    // Case does not matter, so "<DEFAULT>" counts too.
    return name.equalsIgnoreCase(defaultLabelName);
}

bool MarkerLabelSet::patternMatches(const juce::String& pattern, const juce::String& text)
{
    const auto wild = pattern.trim();
    std::u32string p, t;
    // Both strings become lower-case UTF-32, so case is ignored and each wildcard stands for one
    // code point. Only the pattern is trimmed.
    for (auto c = wild.getCharPointer(); !c.isEmpty();)
        p.push_back(static_cast<char32_t>(juce::CharacterFunctions::toLowerCase(c.getAndAdvance())));
    for (auto c = text.getCharPointer(); !c.isEmpty();)
        t.push_back(static_cast<char32_t>(juce::CharacterFunctions::toLowerCase(c.getAndAdvance())));

    // Greedy match that backtracks only to the last "*": linear for typical labels.
    size_t pi = 0, ti = 0;
    size_t starAt = std::u32string::npos, resumeAt = 0;
    while (ti < t.size())
    {
        // "?" matches any single character; any other character except "*" must equal the text
        // character.
        if (pi < p.size() && (p[pi] == U'?' || (p[pi] != U'*' && p[pi] == t[ti])))
        {
            ++pi;
            ++ti;
        }
        else if (pi < p.size() && p[pi] == U'*')
        {
            // Remembers the star and first lets it match nothing.
            starAt = pi++;
            resumeAt = ti;
        }
        else if (starAt != std::u32string::npos)
        {
            // After a mismatch the star takes one more text character and matching retries from
            // there. With "v*e" and "verse", the star grows past "e", "r" and "s" until the final
            // "e" matches.
            pi = starAt + 1;
            ti = ++resumeAt;
        }
        else
            return false;
    }
    // Trailing stars match the empty rest, so "Verse*" matches "Verse".
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    // An empty pattern matches only empty text.
    return pi == p.size();
}

juce::Colour MarkerLabelSet::colourFromText(const juce::String& text)
{
    // Every hex digit is shifted in and other characters are skipped, so the "x" of "0x" is
    // ignored. With more than eight digits only the last eight remain; empty text gives 0.
    juce::uint32 argb = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty();)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue(c.getAndAdvance());
        if (digit >= 0)
            argb = (argb << 4) | static_cast<juce::uint32>(digit);
    }
    return juce::Colour(argb);
}

juce::String MarkerLabelSet::colourToText(juce::Colour colour)
{
    // Lower-case hex without a prefix or leading zeros: ARGB 0x00FF0000 gives "ff0000", which
    // colourFromText reads back as the same colour.
    return juce::String::toHexString(static_cast<juce::int64>(colour.getARGB()));
}

void MarkerLabelSet::addListener(Listener* listener)
{
    // Null and duplicate listeners are ignored.
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void MarkerLabelSet::removeListener(Listener* listener)
{
    // Removes every entry equal to the listener.
    std::erase(m_listeners, listener);
}

// A listener may add or remove listeners from its callback; one removed
// during the round is not called any more.
template <typename Call> void MarkerLabelSet::callListeners(Call&& call)
{
    // Runs over a copy of the list; listeners added during the round are first called in the next
    // one.
    const auto round = m_listeners;
    for (auto* listener : round)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            call(*listener);
}

void MarkerLabelSet::notifyLabelSetChanged()
{
    // Silent while a bulk edit holds notices back.
    if (!m_suppressNotifications)
        callListeners([this](Listener& l) { l.labelSetChanged(m_tree); });
}

void MarkerLabelSet::notifyLabelColoursChanged()
{
    // Never held back.
    callListeners([this](Listener& l) { l.labelColoursChanged(m_tree); });
}

void MarkerLabelSet::notifyReplaced()
{
    // Always sends both notices, label set first, whatever the suppression flag says.
    callListeners([this](Listener& l) { l.labelSetChanged(m_tree); });
    callListeners([this](Listener& l) { l.labelColoursChanged(m_tree); });
}
