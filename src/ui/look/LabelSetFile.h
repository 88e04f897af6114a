#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Label-colour scheme files (".mset"): one scheme tree or the tree of all
// schemes, written as XML with the declaration, an empty line, two spaces of
// indentation per level and CR LF line ends.
class LabelSetFile
{
public:
    static constexpr const char* extension = ".mset";

    // The document text of the tree; empty for an invalid tree.
    static juce::String toText(const juce::ValueTree& tree);

    // Writes the document; the file is replaced only once the new text is complete.
    static juce::Result write(const juce::ValueTree& tree, const juce::File& file);

    // A file chosen without an extension gets ".mset".
    static juce::File withExtension(const juce::File& chosen);
};
