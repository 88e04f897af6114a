/*
 * Builds the contents of two small informational windows, the keyboard help and the About box,
 * from shared layout and drawing helpers. Both lay out with takeTop and takeBottom, which never
 * take more than is left. The keyboard help draws its key map into an image once, at construction,
 * and is opened as a single floating tool window through a caller's slot pointer. The About box
 * draws its icon into an image and is launched as a non-resizable dialog that owns its content.
 */
#include "platform/SystemOpener.h"
#include "ui/look/ThemeColours.h"
#include "ui/main/AboutWindow.h"
#include "ui/main/FloatingToolWindow.h"
#include "ui/main/KeyboardHelpWindow.h"

namespace
{
// Shared by the window titles, the icon's outline and bars, and the About notice.
constexpr juce::uint32 titleColour = 0xffff8f13;
// Used as the About link text and its target, and as the base of the help link's target.
constexpr const char* makerSite = "https://www.cadenzo.app";

// Takes up to `amount` from the top (or bottom) of area, never more than is left.
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop(juce::jmin(area.getHeight(), amount));
}

juce::Rectangle<int> takeBottom(juce::Rectangle<int>& area, int amount)
{
    return area.removeFromBottom(juce::jmin(area.getHeight(), amount));
}

// Black or white at 0.9 over the background, whichever reads on it.
juce::Colour readableOn(juce::Colour background)
{
    // The ink is laid over the background at 90% opacity, so the result is close to white or
    // black, tinted slightly by the background.
    const auto ink = background.getPerceivedBrightness() < 0.5f ? juce::Colours::white : juce::Colours::black;
    return background.overlaidWith(ink.withAlpha(0.9f));
}

juce::Image drawAppIcon()
{
    // A transparent 128 x 128 image: a filled circle with a 4-pixel outline, then an ellipse and
    // two bars, all in the title colour.
    juce::Image icon(juce::Image::ARGB, 128, 128, true);
    juce::Graphics g(icon);
    g.setColour(juce::Colour(0xff0e345a));
    g.fillEllipse(4.0f, 4.0f, 120.0f, 120.0f);
    g.setColour(juce::Colour(titleColour));
    g.drawEllipse(4.0f, 4.0f, 120.0f, 120.0f, 4.0f);
    g.fillEllipse(34.0f, 74.0f, 28.0f, 22.0f);
    g.fillRect(56.0f, 28.0f, 6.0f, 58.0f);
    g.fillRect(56.0f, 28.0f, 32.0f, 8.0f);
    return icon;
}

// One labelled key on the help map: the key's character, a short caption and the fill colour as an
// ARGB value.
struct KeyCallout
{
    const char* key;
    const char* text;
    juce::uint32 colour;
};
} // namespace

// ---- Keyboard help

juce::Image KeyboardHelpWindow::drawKeyboardMap()
{
    // Each row is shifted right by 0.4 of a key, and keys are 56 pixels with a 4-pixel gap.
    // Example: E, index 2 of row 1, gets x 10 + 22.4 + 120 = 152.4 and y 70.
    juce::Image map(juce::Image::ARGB, mapWidth, mapHeight, true);
    juce::Graphics g(map);
    const char* rows[] = { "1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM,." };
    const KeyCallout callouts[] = {
        { "1", "100%", 0xff4caf50 },      { "2", "90%", 0xff4caf50 },      { "3", "50%", 0xff4caf50 },
        { "4", "75%", 0xff4caf50 },       { "R", "A/S/D", 0xff9c27b0 },    { "F", "loop <", 0xff2196f3 },
        { "G", "loop >", 0xff2196f3 },    { "L", "loop", 0xff2196f3 },     { "Q", "sect <", 0xffff9800 },
        { "W", "sect", 0xffff9800 },      { "E", "sect >", 0xffff9800 },   { "A", "note <", 0xffe91e63 },
        { "S", "note", 0xffe91e63 },      { "D", "note >", 0xffe91e63 },   { "Z", "bar <", 0xff00bcd4 },
        { "X", "bar", 0xff00bcd4 },       { "C", "bar >", 0xff00bcd4 },    { "V", "nudge <", 0xff8bc34a },
        { "B", "nudge >", 0xff8bc34a },   { "N", "+ note", 0xffe91e63 },   { "M", "click", 0xffffc107 },
        { ",", "from last", 0xff607d8b }, { ".", "set last", 0xff607d8b },
    };
    const float key = 56.0f;
    for (int row = 0; row < 4; ++row)
    {
        const juce::String keys(rows[row]);
        for (int i = 0; i < keys.length(); ++i)
        {
            const juce::Rectangle<float> box(10.0f + static_cast<float>(row) * key * 0.4f
                                                 + static_cast<float>(i) * (key + 4.0f),
                                             10.0f + static_cast<float>(row) * (key + 4.0f), key, key);
            const auto letter = keys.substring(i, i + 1);
            juce::Colour fill(0xff3a3a3a);
            juce::String note;
            // Every callout is scanned, so a later entry for the same key would win. Keys without
            // a callout stay dark grey with an empty caption.
            for (const auto& c : callouts)
                if (letter == c.key)
                {
                    fill = juce::Colour(c.colour);
                    note = c.text;
                }
            g.setColour(fill);
            g.fillRoundedRectangle(box, 5.0f);
            g.setColour(juce::Colours::white);
            g.setFont(18.0f);
            // The key's character fills the top half of the box and its caption the bottom half.
            g.drawText(letter, box.withTrimmedBottom(key / 2.0f), juce::Justification::centred);
            g.setFont(11.0f);
            g.drawText(note, box.withTrimmedTop(key / 2.0f), juce::Justification::centred);
        }
    }
    // The arrow keys: zoom and scroll.
    const juce::Rectangle<float> arrows(640.0f, 250.0f, 170.0f, 84.0f);
    g.setColour(juce::Colour(0xff795548));
    g.fillRoundedRectangle(arrows, 5.0f);
    g.setColour(juce::Colours::white);
    g.setFont(14.0f);
    g.drawText("Arrows: zoom and scroll", arrows, juce::Justification::centred);
    return map;
}

KeyboardHelpWindow::KeyboardHelpWindow()
{
    m_image.setImage(drawKeyboardMap());
    addAndMakeVisible(m_image);
    m_title.setJustificationType(juce::Justification::centred);
    m_title.setFont(juce::Font(55.0f, juce::Font::bold));
    m_title.setColour(juce::Label::textColourId, juce::Colour(titleColour));
    addAndMakeVisible(m_title);
    m_link.setFont(juce::Font(15.0f), true, juce::Justification::centred);
    m_link.setTooltip({});
    // The link opens the maker site joined with the documentation path.
    m_link.onClick = [] { openWithSystem(juce::String(makerSite) + docsPath); };
    addAndMakeVisible(m_link);
    setSize(windowWidth, windowHeight);
}

void KeyboardHelpWindow::show(FloatingToolWindow*& slot, juce::ValueTree windowPositions, juce::Component* mainWindow)
{
    // Only one help window at a time: a non-null slot brings the open one forward.
    if (slot != nullptr)
    {
        slot->toFront(true);
        return;
    }
    FloatingToolWindow::Options options;
    options.title = "Keyboard Help";
    options.settingsKey = "KeyHelpPos";
    // Equal minimum, maximum and initial sizes fix the window at the content size.
    options.width = options.minWidth = options.maxWidth = windowWidth;
    options.height = options.minHeight = options.maxHeight = windowHeight;
    // The slot's address is handed to the new window together with the stored positions, under the
    // "KeyHelpPos" key.
    new FloatingToolWindow(options, new KeyboardHelpWindow(), &slot, std::move(windowPositions), mainWindow);
}

void KeyboardHelpWindow::paint(juce::Graphics& g)
{
    g.fillAll(findColour(ThemeColours::surface2));
}

void KeyboardHelpWindow::resized()
{
    auto area = getLocalBounds();
    // Top to bottom: 20 pixels of gap, a 40-pixel title, then the image, a 20-pixel gap, the
    // 30-pixel link and a 10-pixel margin at the bottom.
    takeBottom(area, 10);
    auto header = takeTop(area, 80);
    takeTop(header, 20);
    m_title.setBounds(takeTop(header, 40));
    m_link.setBounds(takeBottom(area, 30));
    takeBottom(area, 20);
    m_image.setBounds(area);
}

// ---- About

juce::String AboutWindow::formatBuildDate(const juce::String& compilerDate)
{
    // The compiler date is a three-letter month, a day padded with a space and a four-digit year.
    // Splitting on single spaces leaves an empty token for the padding, which is dropped. Any
    // other shape is returned unchanged.
    const auto parts = juce::StringArray::fromTokens(compilerDate, " ", "");
    juce::StringArray words;
    for (const auto& part : parts)
        if (part.isNotEmpty())
            words.add(part);
    if (words.size() != 3 || words[0].length() != 3 || !words[1].containsOnly("0123456789") || words[2].length() != 4)
        return compilerDate;
    // getIntValue drops a leading zero, so a day of "05" becomes "5", and the result reads day,
    // month, year.
    return juce::String(words[1].getIntValue()) + " " + words[0] + " " + words[2];
}

juce::String AboutWindow::versionText()
{
    return juce::String("Version ") + CADENZO_APP_VERSION + "    Build date: " + formatBuildDate(__DATE__);
}

AboutWindow::AboutWindow()
{
    m_icon.setImage(drawAppIcon(), juce::RectanglePlacement::centred);
    addAndMakeVisible(m_icon);

    // The text colour is picked for contrast against Surface 2.
    const auto text = readableOn(findColour(ThemeColours::surface2));
    m_title.setText(CADENZO_APP_NAME, juce::dontSendNotification);
    m_title.setJustificationType(juce::Justification::centred);
    m_title.setFont(juce::Font(46.0f, juce::Font::bold));
    m_title.setColour(juce::Label::textColourId, juce::Colour(titleColour));
    addAndMakeVisible(m_title);

    m_version.setText(versionText(), juce::dontSendNotification);
    m_version.setJustificationType(juce::Justification::centred);
    m_version.setColour(juce::Label::textColourId, text);
    addAndMakeVisible(m_version);

    m_notice.setText("Copyright Veltrano. All rights reserved.", juce::dontSendNotification);
    m_notice.setJustificationType(juce::Justification::centred);
    m_notice.setColour(juce::Label::textColourId, juce::Colour(titleColour));
    addAndMakeVisible(m_notice);

    m_link.setButtonText(makerSite);
    m_link.setFont(juce::Font(16.0f), true, juce::Justification::centred);
    m_link.setTooltip({});
    m_link.onClick = [] { openWithSystem(makerSite); };
    addAndMakeVisible(m_link);

    m_credits.setText(juce::String(CADENZO_APP_NAME)
                          + " uses the following 3rd party software: the Rubber Band Library audio time-stretcher, "
                            "the Gaborator library and TagLib.",
                      juce::dontSendNotification);
    m_credits.setJustificationType(juce::Justification::centredBottom);
    m_credits.setColour(juce::Label::textColourId, text);
    addAndMakeVisible(m_credits);
    setSize(contentWidth, contentHeight);
}

void AboutWindow::show()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About";
    // The dialog background is a fixed colour, while the content paints Surface 1 over it.
    options.dialogBackgroundColour = juce::Colour(0xff0e345a);
    options.content.setOwned(new AboutWindow());
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    options.launchAsync();
}

void AboutWindow::paint(juce::Graphics& g)
{
    g.fillAll(findColour(ThemeColours::surface1));
    // The divider is inset 20 pixels on each side, so it is drawn only when the window is wider
    // than 40.
    if (getWidth() > 40)
    {
        g.setColour(findColour(ThemeColours::controlPrimary));
        g.fillRect(20, juce::jmin(getHeight(), 145), getWidth() - 40, 1);
    }
}

void AboutWindow::resized()
{
    // The icon is a square up to 110 pixels at (20, 20). The header to its right loses that width,
    // so the title, link and version start beside the icon.
    const int s = juce::jmin(getWidth(), 110);
    m_icon.setBounds(20, 20, s, s);
    auto area = getLocalBounds();
    takeBottom(area, 10);
    auto header = takeTop(area, 150);
    takeTop(header, 10);
    header.removeFromLeft(juce::jmin(header.getWidth(), s));
    m_title.setBounds(takeTop(header, 60));
    m_link.setBounds(takeTop(header, 24));
    takeTop(header, 10);
    m_version.setBounds(takeTop(header, 30));
    // 60 pixels below the header are left empty. The notice then takes 20 pixels at the bottom
    // above a 10-pixel margin, with a 10-pixel gap, and the credits fill what remains.
    takeTop(area, 10);
    takeTop(area, 40);
    takeTop(area, 10);
    m_notice.setBounds(takeBottom(area, 20));
    takeBottom(area, 10);
    m_credits.setBounds(area);
}
