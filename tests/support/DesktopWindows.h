#pragma once

// JUCE looks the window-manager atoms up without creating them and passes a
// missing one (0) to the X server, which aborts the process. A bare virtual
// display without a window manager has none of them, so a test that puts a
// window on the desktop needs them made first.
// The test main calls it before the framework opens its own connection.
void makeWindowManagerAtomsExist();

// Lets X errors be reported and ignored, as the running program does, rather
// than ending the process.
void tolerateXErrors();
