/*
 * Writes the new content to a juce::TemporaryFile beside the target, checks the stream after
 * flushing, and only then moves the temporary file over the target.
 */
#include "core/SafeFileReplace.h"

SafeFileReplace replaceFileSafely(const juce::File& target, const std::function<void(juce::OutputStream&)>& write,
                                  int temporaryFileOptions)
{
    const juce::TemporaryFile temporary(target, temporaryFileOptions);
    {
        juce::FileOutputStream out(temporary.getFile(), 32768);
        if (!out.openedOk())
            return SafeFileReplace::couldNotWrite;
        write(out);
        out.flush();
        // A full disk shows here; the target is still the previous file.
        if (out.getStatus().failed())
            return SafeFileReplace::couldNotWrite;
    }
    // On every return the TemporaryFile destructor deletes the temporary file, which is already
    // gone after a successful move.
    return temporary.overwriteTargetFileWithTemporary() ? SafeFileReplace::written : SafeFileReplace::couldNotReplace;
}
