#pragma once

// Statuses of the viewer's layer jobs, passed to their completion callbacks.
namespace PitchTasks
{
enum CallbackStatus
{
    finished = 0, // ran to its end
    aborted = 1 // an abort was requested while it ran; the result still comes
};
} // namespace PitchTasks
