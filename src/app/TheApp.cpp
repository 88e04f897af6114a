#include "app/TheApp.h"

TheApp::TheApp() = default;
TheApp::~TheApp() = default;

void TheApp::initialise(const juce::String&) {}
void TheApp::shutdown() {}

TheApp* TheApp::getApp()
{
    return dynamic_cast<TheApp*>(juce::JUCEApplication::getInstance());
}
