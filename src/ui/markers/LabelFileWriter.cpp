/*
 * Writes a marker list as lines of start, end and label, skipping non-markers and markers whose
 * sanitised end isn't after the start; chord labels are first rewritten into root:quality/bass
 * form.
 */
#include "ui/markers/LabelFileWriter.h"

#include "core/Identifiers.h"
#include "core/SafeFileReplace.h"
#include "models/theory/ChordSymbols.h"
#include "ui/markers/GenericMarker.h"

#include <cstdio>

// Quality mapping: m gives min, m7 min7, mm7 minmaj7, 6 maj6; maj7 stays, and a bass of 1 is left
// out.
juce::String labChordLabel(const juce::String& label)
{
    if (label == "N")
        return label;
    std::string root, quality, suffix, bass;
    std::vector<std::string> extensions;
    splitChordLabel(label.toStdString(), root, quality, suffix, bass, &extensions);
    juce::String q(quality);
    if (q == "m")
        q = "min";
    else if (q.startsWith("mm"))
        q = "minmaj" + q.substring(2);
    else if (q.startsWith("m") && q.length() > 1 && !juce::CharacterFunctions::isLetter(q[1]))
        q = "min" + q.substring(1);
    else if (q == "6")
        q = "maj6";
    juce::String result(root);
    if (q.isNotEmpty())
        result << ":" << q;
    if (!bass.empty() && bass != "1")
        result << "/" << juce::String(bass);
    return result;
}

juce::String labFileText(const juce::ValueTree& markerParent, bool chordTrack)
{
    juce::String out;
    for (const auto& child : markerParent)
    {
        if (!child.hasType(IDs::Marker))
            continue;
        const float start = GenericMarker::sanitiseTime(child[IDs::startTime]);
        const float end = GenericMarker::sanitiseTime(child[IDs::endTime]);
        if (!(start < end))
            continue;
        auto text = child[IDs::markerText].toString();
        if (chordTrack)
            text = labChordLabel(text);
        char times[64];
        // Times have five decimals, e.g. 1.5 gives 1.50000, followed by a space.
        std::snprintf(times, sizeof(times), "%.5f %.5f ", static_cast<double>(start), static_cast<double>(end));
        out << times << text << "\n";
    }
    return out;
}

bool writeLabFile(const juce::File& file, const juce::ValueTree& markerParent, bool chordTrack)
{
    const auto text = labFileText(markerParent, chordTrack);
    // True only when the file was reported written.
    return replaceFileSafely(
               file, [&](juce::OutputStream& stream) { stream.write(text.toRawUTF8(), text.getNumBytesAsUTF8()); })
        == SafeFileReplace::written;
}
