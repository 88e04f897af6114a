/*
 * Reads the built-in label-set document from the resources and copies the scheme files stored
 * under the folderName prefix into a user folder. installSchemeFiles counts the files written and
 * kept and gathers every failed path into one failing Result instead of stopping at the first.
 */
#include "ui/look/BuiltInLabelSets.h"

#include "core/BuiltInResources.h"

namespace
{
constexpr const char* defaultDocumentPath = "DefaultMarkerLabelSets.xml";
}

juce::String BuiltInLabelSets::getDefaultDocumentText()
{
    const auto* entry = BuiltInResources::find(defaultDocumentPath);
    // A missing entry gives empty text, which parseDefaultDocument turns into null.
    if (entry == nullptr)
        return {};
    return juce::String::fromUTF8(reinterpret_cast<const char*>(entry->data), static_cast<int>(entry->size));
}

std::unique_ptr<juce::XmlElement> BuiltInLabelSets::parseDefaultDocument()
{
    return juce::XmlDocument::parse(getDefaultDocumentText());
}

BuiltInLabelSets::InstallReport BuiltInLabelSets::installSchemeFiles(const juce::File& labelSetsFolder,
                                                                     bool replaceExisting)
{
    InstallReport report;
    if (labelSetsFolder == juce::File())
    {
        report.result = juce::Result::fail("There is no folder for the label-colour schemes.");
        return report;
    }
    // Creating a folder that already exists succeeds, so only a real failure stops here.
    if (const auto created = labelSetsFolder.createDirectory(); created.failed())
    {
        report.result = juce::Result::fail("Could not create " + labelSetsFolder.getFullPathName() + ": "
                                           + created.getErrorMessage());
        return report;
    }

    const std::string prefix = std::string(folderName) + "/";
    juce::StringArray failures;
    for (const auto* entry : BuiltInResources::under(prefix))
    {
        // Strips the prefix but keeps sub-folders, so "marker_label_sets/Chords/a.xml" goes to
        // "Chords/a.xml" in the target folder.
        const auto relative = juce::String::fromUTF8(entry->path + prefix.size());
        const auto target = labelSetsFolder.getChildFile(relative);
        if (target.existsAsFile() && !replaceExisting)
        {
            ++report.kept;
            continue;
        }
        // Each file's own parent folder is created first; a failure of either step is recorded and
        // the loop goes on.
        if (target.getParentDirectory().createDirectory().failed() || !target.replaceWithData(entry->data, entry->size))
            failures.add(target.getFullPathName());
        else
            ++report.written;
    }
    // The counts are still reported when some writes failed.
    if (!failures.isEmpty())
        report.result = juce::Result::fail("Could not write " + failures.joinIntoString(", "));
    return report;
}
