#pragma once

#include "ui/look/AppLookAndFeel.h"
#include "ui/look/ColorEditorComponent.h"
#include "ui/look/ColorPicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class AppTheme;

// The title bar of a settings page.
class ContentViewHeader : public juce::Component
{
public:
    explicit ContentViewHeader(const juce::String& titleText);
    void paint(juce::Graphics& g) override;

    juce::String title;
};

// A property row that holds a colour cell bound to a colour text value.
class ColourPropertyComponent : public juce::PropertyComponent
{
public:
    // Takes ownership of the picker.
    ColourPropertyComponent(const juce::String& name, const juce::Value& value, ColorPicker* picker);

    void resized() override;
    void refresh() override { }

    ColorEditorComponent editor;
};

// A full-width text row of a property panel: group titles (highlighted) and
// blank spacer rows. The framework's name column is not drawn.
class LabelPropertyComponent : public juce::PropertyComponent
{
public:
    LabelPropertyComponent(const juce::String& name, int preferredHeight, bool highlighted, const juce::Font& font);
    ~LabelPropertyComponent() override;

    void resized() override;
    void refresh() override { }
    void lookAndFeelChanged() override;

    class LabelLookAndFeel : public AppLookAndFeel
    {
    public:
        void drawPropertyComponentLabel(juce::Graphics&, int, int, juce::PropertyComponent&) override { }
    };

    bool highlighted;
    LabelLookAndFeel lnf;
    juce::Label label;
};

// The theme editor's content: one colour row per theme colour, grouped by
// blank rows. Keeps the colours and the font text the theme had when it was
// built, so that a cancel can put them back.
class AppThemeEditPanel : public juce::Component
{
public:
    // The swatch list is the application-wide one its colour pickers share.
    AppThemeEditPanel(AppTheme& theme, std::vector<juce::Colour>& swatches);

    AppTheme& getTheme() const { return theme; }
    const juce::Font& getUiFont() const { return uiFont; }
    const juce::Array<juce::var>& getOpeningColours() const { return openingColours; }

    // Writes the opening font text and colours back into the theme.
    void restoreOpeningState();

    juce::PropertyPanel& getProperties() { return properties; }

    void resized() override;

private:
    AppTheme& theme;
    ContentViewHeader header { "Colors" };
    juce::PropertyPanel properties;
    juce::Font uiFont;
    juce::Array<juce::var> openingColours;

    JUCE_DECLARE_NON_COPYABLE(AppThemeEditPanel)
};
