#pragma once

#include "transcription/NoteEvent.h"

#include <vector>

// The note clipboard the note editor copies and pastes through.
class PitchModelInterface
{
public:
    virtual ~PitchModelInterface() = default;
    virtual const std::vector<NoteEvent>& getNoteClipboard() const = 0;
    virtual void clearNoteClipboard() = 0;
    // The clipboard becomes a full copy of the notes, contours included.
    virtual void setNoteClipboard(const std::vector<const NoteEvent*>& notes) = 0;
};
