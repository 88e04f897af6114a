/*
 * Builds the theme editor: a title bar over a property panel with a colour row for each theme
 * colour and blank rows between groups. Each row edits the Value from AppTheme::getColourValue, so
 * a pick recolours the application at once. The panel records each colour's text and the UI font
 * at build time so restoreOpeningState can write them back. Label rows carry their own look and
 * feel, which copies colours from the default look and feel.
 */
#include "ui/look/AppThemeEditPanel.h"

#include "core/Identifiers.h"
#include "ui/look/AppTheme.h"

namespace
{
constexpr int propertyBackgroundId = 0x1008300;
constexpr int propertyLabelTextId = 0x1008301;

juce::Colour applicationColour(int id)
{
    auto& lnf = juce::LookAndFeel::getDefaultLookAndFeel();
    // Opaque black when the default look and feel has no colour under the id.
    return lnf.isColourSpecified(id) ? lnf.findColour(id) : juce::Colour(0xff000000);
}

LabelPropertyComponent* spacerRow()
{
    // A non-highlighted row paints its text transparent, so "<empty>" is never seen and the row
    // only adds height.
    auto* row = new LabelPropertyComponent("<empty>", 20, false, juce::Font(16.0f, juce::Font::bold));
    row->setTooltip({});
    return row;
}
} // namespace

ContentViewHeader::ContentViewHeader(const juce::String& titleText)
    : title(titleText)
{
}

void ContentViewHeader::paint(juce::Graphics& g)
{
    const auto primary = findColour(ThemeColours::controlPrimary);
    // Each channel is divided by 1.4 and truncated, alpha kept: red 200 becomes 142.
    constexpr float factor = 1.0f / 1.4f;
    const auto darker = [factor](juce::uint8 c) { return static_cast<juce::uint8>(static_cast<float>(c) * factor); };
    g.fillAll(juce::Colour(darker(primary.getRed()), darker(primary.getGreen()), darker(primary.getBlue()),
                           primary.getAlpha()));
    g.setColour(findColour(ThemeColours::onPrimary));
    g.setFont(juce::Font(18.0f));
    g.drawText(title, juce::Rectangle<int>(20, 0, std::max(0, getWidth() - 40), getHeight()),
               juce::Justification::centredLeft, true);
}

ColourPropertyComponent::ColourPropertyComponent(const juce::String& name, const juce::Value& value,
                                                 ColorPicker* picker)
    : juce::PropertyComponent(name, 25)
    , editor(value, juce::Colour(0xffffffff), false, picker, false)
{
    addAndMakeVisible(editor);
}

void ColourPropertyComponent::resized()
{
    editor.setBounds(getLookAndFeel().getPropertyComponentContentPosition(*this));
}

LabelPropertyComponent::LabelPropertyComponent(const juce::String& name, int preferredHeight, bool highlighted_,
                                               const juce::Font& font)
    : juce::PropertyComponent(name, preferredHeight)
    , highlighted(highlighted_)
{
    label.setText(name, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centredLeft);
    label.setFont(font);
    addAndMakeVisible(label);
    // The row's own look and feel hides the name column; calling lookAndFeelChanged fills its
    // colours now rather than on the next change.
    setLookAndFeel(&lnf);
    lookAndFeelChanged();
}

LabelPropertyComponent::~LabelPropertyComponent()
{
    // Detaches the member look and feel before it is destroyed with the row.
    setLookAndFeel(nullptr);
}

void LabelPropertyComponent::resized()
{
    label.setBounds(getLocalBounds());
}

void LabelPropertyComponent::lookAndFeelChanged()
{
    // Highlighted rows take the primary colours; plain rows copy the application's colours for the
    // two row ids, so only the label text differs.
    if (highlighted)
    {
        label.setColour(juce::Label::textColourId, applicationColour(ThemeColours::onPrimary));
        lnf.setColour(propertyBackgroundId, applicationColour(ThemeColours::controlPrimary));
        lnf.setColour(propertyLabelTextId, applicationColour(ThemeColours::onPrimary));
    }
    else
    {
        label.setColour(juce::Label::textColourId, juce::Colour(0x00000000));
        lnf.setColour(propertyBackgroundId, applicationColour(propertyBackgroundId));
        lnf.setColour(propertyLabelTextId, applicationColour(propertyLabelTextId));
    }
}

AppThemeEditPanel::AppThemeEditPanel(AppTheme& appTheme, std::vector<juce::Colour>& swatches)
    : theme(appTheme)
    , uiFont(14.0f)
{
    addAndMakeVisible(header);

    juce::Array<juce::PropertyComponent*> rows;
    const auto names = theme.getColourNames();
    for (int j = 0; j < names.size(); ++j)
    {
        // A spacer goes before colours 4, 7, 13, 16, 18, 20 and 22, giving groups of 4, 3, 6, 3,
        // 2, 2, 2 and the rest; the positions depend on the tree's colour order.
        if (j == 4 || j == 7 || j == 13 || j == 16 || j == 18 || j == 20 || j == 22)
            rows.add(spacerRow());
        rows.add(new ColourPropertyComponent(names[j], theme.getColourValue(names[j]),
                                             new ColorPickerWithSwatches(27, 4, 7, swatches)));
    }
    rows.add(spacerRow());
    properties.clear();
    properties.addProperties(rows);
    addAndMakeVisible(properties);

    const auto fontText = theme.getThemeTree()[IDs::UiFontName].toString();
    // A tree without font text falls back to the default UI font.
    uiFont = fontText.isNotEmpty() ? juce::Font::fromString(fontText) : AppTheme::getDefaultUiFont();

    openingColours.clear();
    for (const auto& name : names)
        openingColours.add(theme.getColourValue(name).getValue());
    setSize(480, 580);
}

void AppThemeEditPanel::restoreOpeningState()
{
    theme.getThemeTree().setProperty(IDs::UiFontName, uiFont.toString(), nullptr);
    const auto names = theme.getColourNames();
    for (int i = 0; i < names.size(); ++i)
        theme.getColourValue(names[i]) = i < openingColours.size() ? openingColours[i] : juce::var();
}

void AppThemeEditPanel::resized()
{
    // The header is at most 30 pixels high, and the panel takes the rest.
    const auto headerHeight = std::min(30, getHeight());
    header.setBounds(0, 0, getWidth(), headerHeight);
    properties.setBounds(0, headerHeight, getWidth(), getHeight() - headerHeight);
}
