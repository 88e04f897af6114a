/*
 * Turns a scheme tree into XML text and writes it to a file, and gives a chosen file the scheme
 * extension when it has none.
 */
#include "ui/look/LabelSetFile.h"

juce::String LabelSetFile::toText(const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return {};
    // A tree that yields no XML also gives empty text.
    auto xml = tree.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

juce::Result LabelSetFile::write(const juce::ValueTree& tree, const juce::File& file)
{
    if (!tree.isValid())
        return juce::Result::fail("There is no label-colour scheme to write.");

    const auto text = toText(tree);
    if (!file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return juce::Result::fail("Could not write the file " + file.getFullPathName());
    return juce::Result::ok();
}

juce::File LabelSetFile::withExtension(const juce::File& chosen)
{
    return chosen.hasFileExtension({}) ? chosen.withFileExtension(extension) : chosen;
}
