/*
 * Turns the beats model's bars and time signatures into text, one beat per line as its time and
 * its number joined by a tab, and writes that text through the safe file replacement.
 */
#include "ui/timeline/BeatsFile.h"

#include "core/SafeFileReplace.h"
#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <vector>

juce::String BeatsFile::makeText(const BeatsDataModel& beats)
{
    const auto bars = beats.GetBeatTimings();
    // With no bars or only one bar line there is no span to subdivide, so the text is empty.
    if (bars == nullptr || bars->size() < 2)
        return {};
    std::vector<TimeSignature> signatures;
    if (const auto* model = beats.GetTimeSignatureModel())
        signatures = model->GetTimeSignatures();
    std::vector<double> times;
    std::vector<int> changes;
    std::vector<int> numbers;
    BeatsDataModel::SubdivideBeats(*bars, signatures, times, changes, &numbers);
    juce::String text;
    text.preallocateBytes(times.size() * 12);
    // Stops at the shorter vector, e.g. 40 times and 39 numbers give 39 lines.
    for (size_t i = 0; i < times.size() && i < numbers.size(); ++i)
        text << juce::String(times[i], 3) << '\t' << numbers[i] << '\n';
    return text;
}

juce::Result BeatsFile::write(const juce::File& file, const BeatsDataModel& beats)
{
    const auto text = makeText(beats);
    const auto outcome
        = replaceFileSafely(file, [&text](juce::OutputStream& out) { out.writeText(text, false, false, nullptr); });
    if (outcome != SafeFileReplace::written)
        return juce::Result::fail("Couldn't write to the file");
    return juce::Result::ok();
}

juce::File BeatsFile::withDefaultExtension(const juce::File& file)
{
    // E.g. "song" becomes "song.beats", while "song.txt" is kept as it is.
    return file.hasFileExtension("") ? file.withFileExtension(".beats") : file;
}
