#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The label-colour schemes built into the program: the document of all seven
// schemes that new settings start from (and that a reset restores), and the
// single-scheme files that seed the user's "marker_label_sets" folder.
class BuiltInLabelSets
{
public:
    // Path prefix of the scheme files among the built-in resources.
    static constexpr const char* folderName = "marker_label_sets";

    static juce::String getDefaultDocumentText();
    // The parsed default document; null only if the program was built without it.
    static std::unique_ptr<juce::XmlElement> parseDefaultDocument();

    struct InstallReport
    {
        int written = 0;
        int kept = 0;
        juce::Result result = juce::Result::ok();
    };

    // Copies the built-in scheme files into the folder (its "Chords",
    // "Sections" and "Stems" sub-folders), creating what is missing.
    //
    // Only missing files are written: a file of the same name may be a
    // scheme the user has edited, and a start-up seed must not overwrite it.
    // The explicit restore of the built-in schemes passes replaceExisting
    // after its caller has asked the user.
    static InstallReport installSchemeFiles(const juce::File& labelSetsFolder, bool replaceExisting);
};
