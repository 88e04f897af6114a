#include "ui/look/AppLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
using TC = ThemeColours;

// How a framework widget colour follows from one theme colour.
enum class Derivation
{
    copy,
    fixed,
    withAlpha,
    darker,
    brighter,
};

struct WidgetColour
{
    int id;
    Derivation how;
    int source; // theme colour id; unused for fixed values
    uint32_t value; // the fixed ARGB, or the alpha byte of withAlpha
    float amount; // of darker and brighter
};

constexpr WidgetColour copyOf(int id, int source)
{
    return { id, Derivation::copy, source, 0, 0.0f };
}
constexpr WidgetColour fixed(int id, uint32_t argb)
{
    return { id, Derivation::fixed, 0, argb, 0.0f };
}
constexpr WidgetColour alphaOf(int id, int source, uint32_t alpha)
{
    return { id, Derivation::withAlpha, source, alpha, 0.0f };
}
constexpr WidgetColour darkerOf(int id, int source, float k)
{
    return { id, Derivation::darker, source, 0, k };
}
constexpr WidgetColour brighterOf(int id, int source, float k)
{
    return { id, Derivation::brighter, source, 0, k };
}

// The framework's widget colours that the theme drives. Every id not listed
// keeps LookAndFeel_V4's dark scheme.
const WidgetColour widgetColours[] = {
    alphaOf(juce::TextButton::buttonColourId, TC::controlPrimary, 0x66),
    copyOf(juce::TextButton::buttonOnColourId, TC::controlPrimary),
    copyOf(juce::TextButton::textColourOffId, TC::onSurface),
    copyOf(juce::TextButton::textColourOnId, TC::onSurface),

    copyOf(juce::TextEditor::backgroundColourId, TC::controlSurface),
    copyOf(juce::TextEditor::textColourId, TC::onControl),
    alphaOf(juce::TextEditor::highlightColourId, TC::controlPrimary, 0xbf),
    copyOf(juce::TextEditor::highlightedTextColourId, TC::onPrimary),
    fixed(juce::TextEditor::outlineColourId, 0x00000000),
    copyOf(juce::TextEditor::focusedOutlineColourId, TC::groupTitle),
    copyOf(juce::CaretComponent::caretColourId, TC::controlPrimary),

    copyOf(juce::Label::textColourId, TC::onSurface),
    copyOf(juce::Label::textWhenEditingColourId, TC::onSurface),

    darkerOf(juce::ScrollBar::backgroundColourId, TC::surface1, 0.4f),
    copyOf(juce::ScrollBar::thumbColourId, TC::controlPrimary),
    darkerOf(juce::ScrollBar::trackColourId, TC::controlPrimary, 0.5f),

    // LassoComponent is a template; its one colour id is the same for every type.
    alphaOf(juce::LassoComponent<int>::lassoFillColourId, TC::controlPrimary, 0x4c),

    copyOf(juce::TreeView::backgroundColourId, TC::controlSurface),
    copyOf(juce::TreeView::linesColourId, TC::onPrimary),
    copyOf(juce::TreeView::dragAndDropIndicatorColourId, TC::controlPrimary),
    alphaOf(juce::TreeView::selectedItemBackgroundColourId, TC::controlPrimary, 0x4c),
    copyOf(juce::TreeView::oddItemsColourId, TC::controlSurface),
    copyOf(juce::TreeView::evenItemsColourId, TC::controlSurface),

    alphaOf(juce::DirectoryContentsDisplayComponent::highlightColourId, TC::controlPrimary, 0xbf),
    copyOf(juce::DirectoryContentsDisplayComponent::textColourId, TC::onControl),
    copyOf(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, TC::onPrimary),

    copyOf(juce::PopupMenu::textColourId, TC::onMenu),
    alphaOf(juce::PopupMenu::headerTextColourId, TC::onPrimary, 0xbf),
    copyOf(juce::PopupMenu::backgroundColourId, TC::menuSurface),
    copyOf(juce::PopupMenu::highlightedTextColourId, TC::onPrimary),
    alphaOf(juce::PopupMenu::highlightedBackgroundColourId, TC::controlPrimary, 0xbf),

    copyOf(juce::FileBrowserComponent::currentPathBoxBackgroundColourId, TC::controlSurface),
    copyOf(juce::FileBrowserComponent::currentPathBoxTextColourId, TC::onControl),
    copyOf(juce::FileBrowserComponent::currentPathBoxArrowColourId, TC::controlPrimary),
    copyOf(juce::FileBrowserComponent::filenameBoxBackgroundColourId, TC::controlSurface),
    copyOf(juce::FileBrowserComponent::filenameBoxTextColourId, TC::onControl),

    copyOf(juce::ComboBox::textColourId, TC::onSurface),
    copyOf(juce::ComboBox::backgroundColourId, TC::controlSurface),
    fixed(juce::ComboBox::outlineColourId, 0x00000000),
    copyOf(juce::ComboBox::buttonColourId, TC::controlPrimary),
    copyOf(juce::ComboBox::arrowColourId, TC::onSurface),
    copyOf(juce::ComboBox::focusedOutlineColourId, TC::groupTitle),

    copyOf(juce::BubbleComponent::backgroundColourId, TC::tooltipSurface),
    copyOf(juce::BubbleComponent::outlineColourId, TC::outline),

    darkerOf(juce::Slider::backgroundColourId, TC::surface1, 0.4f),
    brighterOf(juce::Slider::thumbColourId, TC::controlPrimary, 0.2f),
    darkerOf(juce::Slider::trackColourId, TC::controlPrimary, 0.5f),
    copyOf(juce::Slider::rotarySliderFillColourId, TC::controlPrimary),
    darkerOf(juce::Slider::rotarySliderOutlineColourId, TC::controlPrimary, 0.5f),
    copyOf(juce::Slider::textBoxTextColourId, TC::onControl),
    copyOf(juce::Slider::textBoxBackgroundColourId, TC::controlSurface),
    alphaOf(juce::Slider::textBoxHighlightColourId, TC::controlPrimary, 0xbf),
    fixed(juce::Slider::textBoxOutlineColourId, 0x00000000),

    copyOf(juce::AlertWindow::backgroundColourId, TC::surface1),
    copyOf(juce::AlertWindow::textColourId, TC::controlPrimary),
    copyOf(juce::AlertWindow::outlineColourId, TC::outline),

    copyOf(juce::ProgressBar::backgroundColourId, TC::surface1),
    copyOf(juce::ProgressBar::foregroundColourId, TC::controlPrimary),

    copyOf(juce::TooltipWindow::backgroundColourId, TC::tooltipSurface),
    copyOf(juce::TooltipWindow::textColourId, TC::onTooltip),
    copyOf(juce::TooltipWindow::outlineColourId, TC::outline),

    copyOf(juce::HyperlinkButton::textColourId, TC::controlPrimary),

    copyOf(juce::ListBox::backgroundColourId, TC::controlSurface),
    fixed(juce::ListBox::outlineColourId, 0x00000000),
    copyOf(juce::ListBox::textColourId, TC::onControl),

    copyOf(juce::GroupComponent::outlineColourId, TC::groupTitle),
    copyOf(juce::GroupComponent::textColourId, TC::groupTitle),

    copyOf(juce::ResizableWindow::backgroundColourId, TC::surface0),
    fixed(juce::DocumentWindow::textColourId, 0xffffffff),

    copyOf(juce::TabbedComponent::backgroundColourId, TC::surface0),
    fixed(juce::TabbedComponent::outlineColourId, 0x00000000),

    copyOf(juce::ToggleButton::textColourId, TC::onSurface),
    copyOf(juce::ToggleButton::tickColourId, TC::controlPrimary),
    fixed(juce::ToggleButton::tickDisabledColourId, 0xff808080),

    copyOf(juce::PropertyComponent::backgroundColourId, TC::controlSurface),
    copyOf(juce::PropertyComponent::labelTextColourId, TC::onSurface),

    copyOf(juce::KeyMappingEditorComponent::backgroundColourId, TC::controlSurface),
    copyOf(juce::KeyMappingEditorComponent::textColourId, TC::onControl),

    copyOf(juce::TextPropertyComponent::backgroundColourId, TC::controlSurface),
    copyOf(juce::TextPropertyComponent::textColourId, TC::onControl),
    fixed(juce::TextPropertyComponent::outlineColourId, 0x00000000),

    copyOf(juce::BooleanPropertyComponent::backgroundColourId, TC::controlSurface),
    fixed(juce::BooleanPropertyComponent::outlineColourId, 0x00000000),

    copyOf(juce::SidePanel::backgroundColour, TC::surface2),
    copyOf(juce::SidePanel::titleTextColour, TC::onSurface),
    fixed(juce::SidePanel::shadowBaseColour, 0x00000000),
    darkerOf(juce::SidePanel::dismissButtonNormalColour, TC::onSurface, 0.2f),
    darkerOf(juce::SidePanel::dismissButtonOverColour, TC::onSurface, 0.6f),
};
} // namespace

AppLookAndFeel::AppLookAndFeel()
{
    applyColourScheme(nullptr);
}

AppLookAndFeel::~AppLookAndFeel() = default;

void AppLookAndFeel::applyColourScheme(const uint32_t* themeColours)
{
    for (const auto* entry : ThemeColours::idTable())
    {
        const auto argb = themeColours != nullptr ? themeColours[ThemeColours::indexOf(entry->id)] : entry->defaultArgb;
        setColour(entry->id, juce::Colour(argb));
    }

    setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour(0xffd097f7));
    setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour(0xffbd73ef));

    applyDerivedColours(themeColours == nullptr);
    applyWidgetColours();
}

void AppLookAndFeel::applyDerivedColours(bool withDefaults)
{
    for (const auto& entry : ThemeColours::derivedTable())
    {
        if (entry.onlyWithDefaults && !withDefaults)
            continue;
        setColour(entry.id,
                  entry.sourceThemeColour != 0 ? findColour(entry.sourceThemeColour) : juce::Colour(entry.fixedArgb));
    }
}

void AppLookAndFeel::applyWidgetColours()
{
    for (const auto& entry : widgetColours)
    {
        const auto source = entry.how == Derivation::fixed ? juce::Colour() : findColour(entry.source);
        juce::Colour colour;
        switch (entry.how)
        {
        case Derivation::copy:
            colour = source;
            break;
        case Derivation::fixed:
            colour = juce::Colour(entry.value);
            break;
        case Derivation::withAlpha:
            colour = source.withAlpha((juce::uint8)entry.value);
            break;
        case Derivation::darker:
            colour = source.darker(entry.amount);
            break;
        case Derivation::brighter:
            colour = source.brighter(entry.amount);
            break;
        }
        setColour(entry.id, colour);
    }
}

ThemeColourTarget::Colours AppLookAndFeel::getThemeColours() const
{
    Colours colours {};
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = findColour(ThemeColours::firstThemeColourId + (int)i).getARGB();
    return colours;
}

ThemeColourTarget* applicationThemeColourTarget()
{
    return dynamic_cast<AppLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

void AppLookAndFeel::applyThemeColours(const Colours& colours)
{
    applyColourScheme(colours.data());

    if (onThemeColoursApplied)
        onThemeColoursApplied();
}
