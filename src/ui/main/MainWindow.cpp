#include "ui/main/MainWindow.h"

namespace
{
class PlaceholderContent : public juce::Component
{
public:
    PlaceholderContent() { setSize(1000, 640); }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
        g.setColour(findColour(juce::Label::textColourId));
        g.setFont(20.0f);
        g.drawText("Cadenzo Pro", getLocalBounds(), juce::Justification::centred);
    }
};
} // namespace

MainWindow::MainWindow(const juce::String& name, juce::ApplicationCommandManager&, SongAudioPlayer*)
    : juce::DocumentWindow(name,
          juce::Desktop::getInstance().getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar(true);
    setContentOwned(new PlaceholderContent(), true);
    setResizable(true, true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

MainWindow::~MainWindow() = default;

void MainWindow::tryToQuit()
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    juce::JUCEApplication::quit();
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
