#pragma once

// The keyboard-help tool window.
class KeyboardHelpWindow
{
public:
    KeyboardHelpWindow() = default;
};
