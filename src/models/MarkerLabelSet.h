#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

class LabelColourableTrack;
class LabelSetPrompt;

// One label-colour scheme: a view over one kind's child of the label-sets
// tree. Its children are labels, each a wildcard pattern ("name") and a colour
// ("color"); a marker text gets the colour of the first label whose pattern
// matches it, else that of the "<default>" label.
class MarkerLabelSet : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Something in the scheme changed.
        virtual void labelSetChanged(const juce::ValueTree& scheme) { }
        // The scheme was replaced or recoloured as a whole.
        virtual void labelColoursChanged(const juce::ValueTree& scheme) { }
    };

    // Binds to the scheme tree (the shared node, not a copy) and listens to it.
    explicit MarkerLabelSet(juce::ValueTree scheme);
    ~MarkerLabelSet() override;

    juce::ValueTree tree() const { return m_tree; }

    // Characters taken out of a marker text before it is matched (the chord
    // scheme drops ":" so that "C:maj" and "Cmaj" match alike). Empty at first.
    void setCharactersToRemove(const juce::String& characters) { m_charactersToRemove = characters; }
    const juce::String& getCharactersToRemove() const { return m_charactersToRemove; }

    // Matching
    juce::Colour findColourForText(const juce::String& text, juce::Colour fallback) const;
    // The first label, default entry included, whose pattern matches; -1 when none.
    int findLabelIndex(const juce::String& text) const;

    // Labels (indices count all children; out of range reads as an empty label)
    void addLabel(const juce::String& name, const juce::String& colourText, bool replaceMatching, int insertIndex = -1);
    void getLabelAt(int index, juce::String& name, juce::String& colourText) const;
    void getLabelPatternAt(int index, juce::String& name, juce::String& colourText) const;
    juce::Colour getLabelColour(int index) const;
    void setLabelColour(int index, juce::Colour colour);
    std::vector<juce::Colour> getLabelColours() const;
    void setLabelColours(const std::vector<juce::Colour>& colours);
    std::vector<juce::String> getLabelNames(bool keepBracketed) const;
    void getFirstLabel(juce::String& name, juce::String& colourText) const;

    // Colouring
    void applyColoursToMarkers(juce::ValueTree markersParent);
    // All colour changes form one undo step of the track's undo manager.
    void applyLabelColoursToTrack(LabelColourableTrack* track);

    // Replacing the labels
    // Imports a ".mset" file, asking when it holds another kind's scheme or all
    // schemes; true when the labels were replaced.
    bool importLabelColourScheme(const juce::File& file, LabelSetPrompt& prompt);
    // Takes the labels of an element of this scheme's type; false otherwise.
    bool replaceLabels(const juce::XmlElement& element);
    void copyFrom(const juce::ValueTree& source);

    // The export's question before it replaces a file; true to overwrite.
    static bool confirmOverwrite(const juce::String& path, LabelSetPrompt& prompt);

    static bool isDefaultLabelName(const juce::String& name);
    // "*" matches any run of characters, "?" any one, everything else itself in
    // any case; the pattern is trimmed, the text is not.
    static bool patternMatches(const juce::String& pattern, const juce::String& text);
    // Every hexadecimal digit in order, other characters skipped, low 32 bits.
    static juce::Colour colourFromText(const juce::String& text);
    // Lower-case hexadecimal ARGB without leading zeros.
    static juce::String colourToText(juce::Colour colour);

    // Tells the listeners that the label colours may have changed.
    void notifyLabelColoursChanged();

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

private:
    juce::String prepareText(const juce::String& text) const;
    // The colour text each marker gets (empty when no label applies).
    std::vector<juce::String> colourTextsFor(const juce::Array<juce::ValueTree>& markers) const;
    void notifyLabelSetChanged();
    void notifyReplaced();
    template <typename Call> void callListeners(Call&& call);

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { notifyLabelSetChanged(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { notifyLabelSetChanged(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { notifyLabelSetChanged(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { notifyLabelSetChanged(); }
    void valueTreeParentChanged(juce::ValueTree&) override { notifyLabelSetChanged(); }
    void valueTreeRedirected(juce::ValueTree&) override { notifyLabelSetChanged(); }

    juce::ValueTree m_tree;
    juce::String m_charactersToRemove;
    bool m_suppressNotifications = false;
    std::vector<Listener*> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(MarkerLabelSet)
};
