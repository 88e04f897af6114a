#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TheApp : public juce::JUCEApplication
{
public:
    TheApp();
    ~TheApp() override;

    const juce::String getApplicationName() override { return CADENZO_APP_NAME; }
    const juce::String getApplicationVersion() override { return CADENZO_APP_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

    static TheApp* getApp();
};
