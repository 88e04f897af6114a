/*
 * Draws the lyric tree's lines as text, with the model's current line at full colour and the rest
 * dimmed, scrolled so that the current line sits in the upper third. The window listens to the
 * model for its whole lifetime. Replaced or changed lyrics repaint it and report again to the
 * owner whether any line exists, while a new current line only repaints.
 */
#include "lyrics/KaraokeWindow.h"

#include "core/Identifiers.h"

KaraokeWindow::KaraokeWindow(LyricDataModel& model, const juce::String& componentName)
    : juce::Component(componentName)
    , m_model(model)
{
    m_model.addListener(this);
}

KaraokeWindow::~KaraokeWindow()
{
    m_model.removeListener(this);
}

void KaraokeWindow::setLyricsPresenceCallback(std::function<void(bool)> callback)
{
    // The callback is told the present state at once, so an owner need not wait for a lyric change
    // to learn it.
    m_presenceCallback = std::move(callback);
    if (m_presenceCallback)
        m_presenceCallback(hasLyrics());
}

bool KaraokeWindow::hasLyrics() const
{
    return m_model.GetTree().getNumChildren() > 0;
}

void KaraokeWindow::refresh()
{
    if (m_presenceCallback)
        m_presenceCallback(hasLyrics());
    repaint();
}

void KaraokeWindow::paint(juce::Graphics& g)
{
    const auto& lyrics = m_model.GetTree();
    const int lineCount = lyrics.getNumChildren();
    if (lineCount == 0 || getWidth() <= 0)
        return;

    constexpr int lineHeight = 20;
    const int current = juce::jlimit(0, lineCount - 1, m_model.getCurrentLine());
    // Keep the current line in the upper third of the view.
    const int firstLine = juce::jmax(0, current - getHeight() / lineHeight / 3);
    const auto text = findColour(juce::Label::textColourId);
    g.setFont(juce::Font(16.0f));
    for (int line = firstLine, y = 0; line < lineCount && y < getHeight(); ++line, y += lineHeight)
    {
        // Other lines keep the label colour at 60 % of its alpha.
        g.setColour(line == current ? text : text.withMultipliedAlpha(0.6f));
        g.drawFittedText(lyrics.getChild(line)[IDs::markerText].toString(), 0, y, getWidth(), lineHeight,
                         juce::Justification::centredLeft, 1);
    }
}
