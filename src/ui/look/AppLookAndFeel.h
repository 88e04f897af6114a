/*
 * Declares the application's look, which keeps a colour table for the current theme and overrides
 * the framework's drawing hooks for scroll bars, buttons, alerts, menus, combos, sliders, windows,
 * tabs, toolbars and property rows. A theme comes in through the ThemeColourTarget interface as a
 * Colours value, or as a raw table through applyColourScheme, and is read back with
 * getThemeColours. The static helpers take the LookAndFeel to draw with as an argument, so a view
 * can call them with whatever look it is given. The typefaces, tempo thumb geometry, label colours
 * and file icons are public fields, so other code can read and set them directly.
 */
#pragma once

#include "ui/look/ThemeColourTarget.h"
#include "ui/look/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The application's look. Views look theme colours and the colours derived
// from them up through findColour with the ids below (ThemeColours), so a
// theme only has to set them here. Controls pick their drawing style by name
// ("Outlined", "Text", "x", "xOutlined", "xText", "OnDlg", "-noUp-"), by the
// "HasFocus" property, and by a few classes of the program.
class AppLookAndFeel : public juce::LookAndFeel_V4, public ThemeColourTarget
{
public:
    using ThemeColourId = ThemeColours::ThemeColourId;
    using DerivedColourId = ThemeColours::DerivedColourId;
    using enum ThemeColours::ThemeColourId;
    using enum ThemeColours::DerivedColourId;

    AppLookAndFeel();
    ~AppLookAndFeel() override;

    // Writes the colour table: the 26 theme colours (themeColours[i] for id
    // firstThemeColourId + i, or the built-in defaults when null), then the
    // application colours and the framework's widget colours derived from
    // them. Neither repaints nor notifies: the caller redraws what it wants.
    void applyColourScheme(const uint32_t* themeColours);

    // ThemeColourTarget
    Colours getThemeColours() const override;
    // Counterpart of getThemeColours: a Colours value taken from one ThemeColourTarget can be
    // applied here. After it is applied, onThemeColoursApplied runs if it is set.
    void applyThemeColours(const Colours& colours) override;

    // Called after new theme colours are applied: the application tells its
    // main window; a dialog that changes the theme refreshes itself.
    std::function<void()> onThemeColoursApplied;

    // Helpers for views all over the program
    static void fillSurfaceGradient(const juce::LookAndFeel& lnf, juce::Graphics& g, juce::Rectangle<int> bounds,
                                    float heightScale);
    // These helpers are static and read colours from the lnf they are handed rather than from this
    // object, so they work with any look a component uses.
    static void fillControlBarBackground(const juce::LookAndFeel& lnf, juce::Graphics& g, int height);
    // Unlike the helpers around it, this one is not static, so it depends on this object's own
    // state, such as the typefaces held below.
    juce::Font getChordSymbolFont(int height) const;
    static juce::Font getMarkerLabelFont(int boxHeight);
    static juce::DrawableButton* createDropDownButton();
    // The palette is written into out instead of being returned. The lighten flag chooses between
    // the two variants the method can produce.
    static void generateLabelColours(const juce::LookAndFeel& lnf, bool lighten, std::vector<juce::Colour>& out);
    static std::vector<juce::Colour> generateDistinctColours(juce::Colour base);
    static void paintProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                 const juce::String& text);
    static juce::TextLayout makeTooltipLayout(const juce::String& text, juce::Colour colour);
    static juce::Font getStandardFont();
    static juce::Label* setupFieldLabel(juce::Label* label, juce::Component* control, bool onLeft);

    // Scroll bars, buttons, alerts, progress, editors, file browser, menus and combos
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    // A fixed thickness of 8 pixels, whatever the scroll bar; the framework asks for this when a
    // bar has no width of its own.
    int getDefaultScrollbarWidth() override { return 8; }
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons,
                                         juce::Component* associatedComponent) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    // Every alert button is 30 pixels tall, regardless of the fonts returned by the alert font
    // methods below.
    int getAlertWindowButtonHeight() override { return 30; }
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawProgressBar(juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                         const juce::String& textToShow) override;
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // Left empty, so this look draws no outline around text editors. Their whole appearance comes
    // from fillTextEditorBackground.
    void drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) override { }
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    void layoutFileBrowserComponent(juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                    juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                    juce::TextEditor* filenameBox, juce::Button* goUpButton) override;
    void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;
    // The framework lays out the menu bar with the widths returned here and then calls
    // drawMenuBarItem with each item's width. The two must agree, or the text will be clipped or
    // spaced wrongly.
    int getMenuBarItemWidth(juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem(juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;

    // Labels and sliders
    void drawLabel(juce::Graphics&, juce::Label&) override;
    // Returns the label's own font, so a font set on a label with setFont is never replaced by a
    // default from the look.
    juce::Font getLabelFont(juce::Label& label) override { return label.getFont(); }
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    // The tooltip window is sized from the rectangle returned here before drawTooltip is called
    // with that width and height. Any change to the text layout must be made in both methods.
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    // Windows
    void drawResizableWindowBorder(juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                   juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;
    void positionDocumentWindowButtons(juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                       int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                       juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
    void drawStretchableLayoutResizerBar(juce::Graphics&, int w, int h, bool isVerticalBar, bool isMouseOver,
                                         bool isMouseDragging) override;

    // Groups, tabs, toolbars and property rows
    void drawGroupComponentOutline(juce::Graphics&, int w, int h, const juce::String& text, const juce::Justification&,
                                   juce::GroupComponent&) override;
    int getTabButtonBestWidth(juce::TabBarButton&, int tabDepth) override;
    void drawTabButton(juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    // Left empty, so toolbars get no background from this look and whatever is painted behind them
    // stays visible. Only the buttons and labels below are drawn.
    void paintToolbarBackground(juce::Graphics&, int, int, juce::Toolbar&) override { }
    void paintToolbarButtonBackground(juce::Graphics&, int width, int height, bool isMouseOver, bool isMouseDown,
                                      juce::ToolbarItemComponent&) override;
    void paintToolbarButtonLabel(juce::Graphics&, int x, int y, int width, int height, const juce::String& text,
                                 juce::ToolbarItemComponent&) override;
    void drawPropertyComponentBackground(juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel(juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition(juce::PropertyComponent&) override;
    void drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;

    // The state tint of a control: base overlaid with the tint's colour at
    // 0x0a (down), 0x29 (highlighted) or 0x14, or with grey when disabled.
    static juce::Colour stateTint(juce::Colour base, juce::Colour tint, const juce::Component& control, bool down,
                                  bool highlighted);

    // Reference-counted typeface handles. A default-constructed Ptr is null, so each stays null
    // until some code assigns it.
    juce::Typeface::Ptr interfaceTypeface;
    juce::Typeface::Ptr condensedTypeface;
    juce::Typeface::Ptr mediumTypeface;
    juce::Typeface::Ptr chordSymbolTypeface;
    juce::Typeface::Ptr scriptTypeface;
    // The tempo thumb's path, bounds and track position are stored on the look rather than on a
    // control. Every component drawn with this object therefore sees the same values, and
    // m_tempoTrackY starts at 0.
    juce::Path m_tempoThumbShape;
    juce::Rectangle<float> m_tempoThumbBounds;
    int32_t m_tempoTrackY = 0;
    // Starts at 1. labelPalette and coverColours start empty and are filled by other code.
    int32_t labelColourMode = 1;
    std::vector<juce::Colour> labelPalette;
    std::vector<juce::Colour> coverColours;
    // Owned by the look, so the icons are destroyed together with it. Anything holding a raw
    // pointer to them must not outlive this object.
    std::unique_ptr<juce::Drawable> songFileIcon;
    std::unique_ptr<juce::Drawable> audioFileIcon;

private:
    // Fills the colours derived from the theme ids; withDefaults is passed through as given.
    // applyWidgetColours sets the framework's own widget colour ids.
    void applyDerivedColours(bool withDefaults);
    void applyWidgetColours();

    // Deletes copying. Components keep a pointer to their LookAndFeel, so a copy's colour table
    // would never reach them; the unique_ptr icon members also rule out copying.
    JUCE_DECLARE_NON_COPYABLE(AppLookAndFeel)
};
