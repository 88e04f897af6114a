/*
 * Gives the application its look. The theme colours are loaded into this LookAndFeel, the derived
 * colours and the framework widget colours in the table below are computed from them, and the
 * drawing overrides read them all back through findColour. applyColourScheme must run whole and in
 * its order, because each later step reads colours the earlier ones set. Many overrides change
 * their drawing by the component's name, class, parent or ancestors, and most shade interaction
 * states through stateTint and the parent-walking disabled test. The constructor also loads the
 * embedded fonts and icons the drawing uses.
 */
#include "ui/look/AppLookAndFeel.h"

#include "core/BuiltInResources.h"
#include "remote/GroupWithBorderComponent.h"
#include "ui/controls/ButtonToolbarItemComponent.h"
#include "ui/controls/ControlBar.h"
#include "ui/controls/TempoSlider.h"
#include "ui/look/AppLnF_DocWindowButton.h"
#include "ui/main/MainWindow.h"
#include "ui/pitch/ComboBoxNoButton.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
using TC = ThemeColours;

// How a framework widget colour follows from one theme colour.
enum class Derivation
{
    // The theme colour unchanged.
    copy,
    // A constant ARGB that ignores the theme.
    fixed,
    withAlpha,
    darker,
    brighter,
};

struct WidgetColour
{
    // The framework colour id that receives the computed colour.
    int id;
    Derivation how;
    int source; // theme colour id; unused for fixed values
    uint32_t value; // the fixed ARGB, or the alpha byte of withAlpha
    float amount; // of darker and brighter
};

// Each helper fills only the fields its derivation reads and zeroes the rest, so each table row
// stays one short call.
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

// Font data linked into the binary as C symbols. The sizes are cast to size_t when the typefaces
// are built.
extern "C" const unsigned char cadenzo_font_medium_data[];
extern "C" const unsigned long long cadenzo_font_medium_size;
extern "C" const unsigned char cadenzo_font_condensed_data[];
extern "C" const unsigned long long cadenzo_font_condensed_size;
extern "C" const unsigned char cadenzo_font_script_data[];
extern "C" const unsigned long long cadenzo_font_script_size;

namespace
{
// Looks the path up in the built-in resources; a missing path trips the assertion in debug builds.
juce::Typeface::Ptr typefaceFromResource(const char* path)
{
    const auto* entry = BuiltInResources::find(path);
    jassert(entry != nullptr);
    return juce::Typeface::createSystemTypefaceFor(entry->data, entry->size);
}

// Decodes image data from the built-in resources into a Drawable, with the same assertion on a
// missing path.
std::unique_ptr<juce::Drawable> drawableFromResource(const char* path)
{
    const auto* entry = BuiltInResources::find(path);
    jassert(entry != nullptr);
    return juce::Drawable::createFromImageData(entry->data, entry->size);
}
} // namespace

AppLookAndFeel::AppLookAndFeel()
{
    // Starts from the table defaults; applyThemeColours later replaces them with a theme's values.
    applyColourScheme(nullptr);

    // The tempo slider's thumb: a 14×12 shape with a flat top and its point at (7, 12).
    // drawLinearSlider places that point on the value position.
    m_tempoThumbShape.startNewSubPath(0.0f, 0.0f);
    m_tempoThumbShape.lineTo(14.0f, 0.0f);
    m_tempoThumbShape.lineTo(14.0f, 4.8f);
    m_tempoThumbShape.lineTo(7.0f, 12.0f);
    m_tempoThumbShape.lineTo(0.0f, 4.8f);
    m_tempoThumbShape.closeSubPath();

    mediumTypeface
        = juce::Typeface::createSystemTypefaceFor(cadenzo_font_medium_data, (size_t)cadenzo_font_medium_size);
    condensedTypeface
        = juce::Typeface::createSystemTypefaceFor(cadenzo_font_condensed_data, (size_t)cadenzo_font_condensed_size);
    // The interface face is the medium font. Chord symbols come from the resource table and the
    // other faces from the linked data.
    interfaceTypeface = mediumTypeface;
    chordSymbolTypeface = typefaceFromResource("look/ChordSymbols.otf");
    scriptTypeface
        = juce::Typeface::createSystemTypefaceFor(cadenzo_font_script_data, (size_t)cadenzo_font_script_size);
    songFileIcon = drawableFromResource("look/song_file.png");
    audioFileIcon = drawableFromResource("look/audio_file.png");

    // Fonts made without a typeface name, as defaultFont makes them, resolve to this medium face.
    setDefaultSansSerifTypeface(mediumTypeface);
}

AppLookAndFeel::~AppLookAndFeel()
{
    // Releases the icons, palettes, path and typeface references in the body, before the base
    // class destructor runs.
    audioFileIcon.reset();
    songFileIcon.reset();
    coverColours.clear();
    labelPalette.clear();
    m_tempoThumbShape.clear();
    scriptTypeface = nullptr;
    chordSymbolTypeface = nullptr;
    interfaceTypeface = nullptr;
    condensedTypeface = nullptr;
    mediumTypeface = nullptr;
}

void AppLookAndFeel::applyColourScheme(const uint32_t* themeColours)
{
    // With null, each theme colour id gets its table default. Otherwise themeColours is read at
    // indexOf(id), so the array must cover every index that indexOf can return.
    for (const auto* entry : ThemeColours::idTable())
    {
        const auto argb = themeColours != nullptr ? themeColours[ThemeColours::indexOf(entry->id)] : entry->defaultArgb;
        setColour(entry->id, juce::Colour(argb));
    }

    // The keyboard overlay colours are fixed and not part of any theme.
    setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour(0xffd097f7));
    setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour(0xffbd73ef));

    // Both steps read colours set above, so they must come after the loop and keep this order.
    applyDerivedColours(themeColours == nullptr);
    applyWidgetColours();
}

void AppLookAndFeel::applyDerivedColours(bool withDefaults)
{
    for (const auto& entry : ThemeColours::derivedTable())
    {
        // Entries flagged onlyWithDefaults are set only for the built-in scheme. With a theme they
        // keep whatever value an earlier call gave them.
        if (entry.onlyWithDefaults && !withDefaults)
            continue;
        // A source id of 0 selects the fixed ARGB instead of copying a colour already set.
        setColour(entry.id,
                  entry.sourceThemeColour != 0 ? findColour(entry.sourceThemeColour) : juce::Colour(entry.fixedArgb));
    }
}

void AppLookAndFeel::applyWidgetColours()
{
    for (const auto& entry : widgetColours)
    {
        // Fixed entries skip the lookup because their source field is unused.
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
            // For withAlpha the value field is the alpha byte, so 0x66 gives 102/255, about 40%
            // opacity.
            colour = source.withAlpha((juce::uint8)entry.value);
            break;
        case Derivation::darker:
            // The amount is passed straight to the framework's darker and brighter scaling.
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
    // Reads every theme colour back as ARGB by consecutive ids from firstThemeColourId. The theme
    // ids must therefore be contiguous and in the same order as the Colours array.
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = findColour(ThemeColours::firstThemeColourId + (int)i).getARGB();
    return colours;
}

ThemeColourTarget* applicationThemeColourTarget()
{
    // Null unless the default LookAndFeel is an AppLookAndFeel.
    return dynamic_cast<AppLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

void AppLookAndFeel::applyThemeColours(const Colours& colours)
{
    // Reapplies the whole scheme, derived and widget colours included, before the notification.
    // The notification runs only when onThemeColoursApplied is set.
    applyColourScheme(colours.data());

    if (onThemeColoursApplied)
        onThemeColoursApplied();
}

namespace
{
// Walks from the component up through every parent; any disabled one counts.
bool isDisabled(const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return true;
    return false;
}

// Starts at the parent, so the component itself never matches T.
template <typename T> bool hasAncestor(const juce::Component& component)
{
    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const T*>(c) != nullptr)
            return true;
    return false;
}

// True when keyboard focus is on the component itself or on any component inside it.
bool hasFocusWithin(const juce::Component& component)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &component || component.isParentOf(focused));
}

// The grey of level L, 255 L rounded to nearest with halves to even, opaque.
juce::Colour greyLevel(float level)
{
    // nearbyint uses the default rounding to nearest even: 0.5 gives 127.5, which becomes 128, and
    // 0.7 gives 178.5, which becomes 178.
    const auto v = (int)std::nearbyint(255.0f * level);
    return juce::Colour((juce::uint8)v, (juce::uint8)v, (juce::uint8)v);
}

juce::Colour multipliedAlpha(juce::Colour colour, float factor)
{
    // Scales the colour's existing alpha and caps it at 255. Alpha 0xcc with factor 0.5 gives 102.
    return colour.withAlpha((juce::uint8)std::min(255, juce::roundToInt(factor * (float)colour.getAlpha())));
}

// The framework's mid grey, used below as the overlay for disabled controls.
const juce::Colour frameworkGrey(0xff808080);

juce::Font defaultFont(float height, int style = juce::Font::plain)
{
    return juce::Font(height, style);
}

juce::Image imageFromResource(const char* path)
{
    // Unlike the other resource helpers, a missing path gives a null image instead of asserting.
    // ImageCache keeps decoded images for reuse between paints.
    const auto* entry = BuiltInResources::find(path);
    return entry != nullptr ? juce::ImageCache::getFromMemory(entry->data, (int)entry->size) : juce::Image();
}
} // namespace

juce::Colour AppLookAndFeel::stateTint(juce::Colour base, juce::Colour tint, const juce::Component& control, bool down,
                                       bool highlighted)
{
    // A disabled control gets a 0x4c grey overlay whatever its state. An enabled one gets the tint
    // weakest when pressed (0x0a), strongest on hover (0x29) and in between at rest (0x14).
    if (isDisabled(control))
        return base.overlaidWith(frameworkGrey.withAlpha((juce::uint8)0x4c));
    const juce::uint8 alpha = down ? 0x0a : (highlighted ? 0x29 : 0x14);
    return base.overlaidWith(tint.withAlpha(alpha));
}

// Helpers ---------------------------------------------------------------------

void AppLookAndFeel::fillSurfaceGradient(const juce::LookAndFeel& lnf, juce::Graphics& g, juce::Rectangle<int> bounds,
                                         float heightScale)
{
    // The gradient runs from a slightly brighter surface at the top to a slightly darker one at
    // heightScale times the height. heightScale 2 therefore ends the gradient past the bottom and
    // keeps the lower edge lighter.
    const auto surface = lnf.findColour(surface2);
    const auto w = (float)bounds.getWidth();
    const auto h = (float)bounds.getHeight();
    g.setGradientFill(juce::ColourGradient(surface.brighter(0.1f), 0.5f * w, 0.0f, surface.darker(0.05f), 0.55f * w,
                                           heightScale * h, false));
    g.fillRect(bounds);
}

void AppLookAndFeel::fillControlBarBackground(const juce::LookAndFeel& lnf, juce::Graphics& g, int height)
{
    const auto surface = lnf.findColour(controlBarSurface);
    // A vertical gradient from 0.4 brighter at the top to 0.2 darker on the last row. It fills the
    // whole clip region rather than a fixed rectangle.
    g.setGradientFill(juce::ColourGradient(surface.brighter(0.4f), 0.0f, 0.0f, surface.darker(0.2f), 0.0f,
                                           (float)(height - 1), false));
    g.fillRect(g.getClipBounds());
}

juce::Font AppLookAndFeel::getChordSymbolFont(int height) const
{
    // The height is applied to the bundled chord-symbol face.
    return juce::Font(chordSymbolTypeface).withHeight((float)height);
}

juce::Font AppLookAndFeel::getMarkerLabelFont(int boxHeight)
{
    // 0.9 of the box height, kept between 12 and 100: a 10 px box still gets 12 and a 50 px box
    // gets 45.
    return defaultFont(juce::jlimit(12.0f, 100.0f, 0.9f * (float)boxHeight));
}

juce::DrawableButton* AppLookAndFeel::createDropDownButton()
{
    // A chevron of two strokes 0.15 thick in unit coordinates, which the button scales to its
    // size. setImages copies the drawable, so the local one may go out of scope, and the caller
    // owns the returned button.
    auto* button = new juce::DrawableButton("dwn", juce::DrawableButton::ImageOnButtonBackground);
    juce::Path chevron;
    chevron.addLineSegment({ 0.1f, 0.3f, 0.5f, 0.8f }, 0.15f);
    chevron.addLineSegment({ 0.9f, 0.3f, 0.5f, 0.8f }, 0.15f);
    juce::DrawablePath image;
    image.setPath(chevron);
    // Read before the button has a parent or a look of its own, so the colour comes from the
    // default LookAndFeel.
    image.setFill(button->findColour(juce::TextButton::textColourOffId, false));
    button->setImages(&image);
    return button;
}

// Draws random colours near base until sixteen are at least minDistance apart in RGB space, with
// channels divided by 256. minDistance starts at 0.2 and halves every 101 draws, whether or not
// the draws were accepted, so the limit keeps loosening. (255, 0, 0) and (200, 0, 0) are 55/256 ≈
// 0.215 apart and pass the first limit. Results depend on the std::rand seed.
std::vector<juce::Colour> AppLookAndFeel::generateDistinctColours(juce::Colour base)
{
    // Base channels are centred on zero, so 128 becomes 0.0 and 255 becomes about 0.496.
    const float c[3] = { (float)base.getRed() / 256.0f - 0.5f, (float)base.getGreen() / 256.0f - 0.5f,
                         (float)base.getBlue() / 256.0f - 0.5f };
    std::vector<juce::Colour> colours;
    colours.reserve(16);
    double minDistance = 0.2;
    int tries = 0;
    while (colours.size() < 16)
    {
        if (tries > 99)
        {
            tries = 0;
            minDistance *= 0.5;
        }
        else
            ++tries;

        int channel[3];
        for (int i = 0; i < 3; ++i)
        {
            const auto n = (float)std::rand();
            // The result works out to the base channel − 128 plus the random number times 2^-22,
            // truncated to an integer and clamped to 0..255.
            channel[i] = juce::jlimit(0, 255, (int)((n * 0x1p-30f + c[i]) * 256.0f));
        }
        // Packs the three channels into an opaque ARGB value.
        const auto candidate = juce::Colour(0xff000000u | (juce::uint32)(channel[0] << 16)
                                            | (juce::uint32)(channel[1] << 8) | (juce::uint32)channel[2]);
        // A candidate closer than minDistance to any accepted colour is dropped. The first
        // candidate always passes.
        const bool tooClose = std::any_of(colours.begin(), colours.end(),
                                          [&](juce::Colour other)
                                          {
                                              const auto dr = (candidate.getRed() - other.getRed()) / 256.0;
                                              const auto dg = (candidate.getGreen() - other.getGreen()) / 256.0;
                                              const auto db = (candidate.getBlue() - other.getBlue()) / 256.0;
                                              return std::sqrt(dr * dr + dg * dg + db * db) < minDistance;
                                          });
        if (!tooClose)
            colours.push_back(candidate);
    }
    return colours;
}

void AppLookAndFeel::generateLabelColours(const juce::LookAndFeel& lnf, bool lighten, std::vector<juce::Colour>& out)
{
    // The label palette spreads around the waveform colour brightened by 0.4. lighten overlays
    // each colour with white at 0x66.
    out = generateDistinctColours(lnf.findColour(audioWaveform).brighter(0.4f));
    if (lighten)
        for (auto& colour : out)
            colour = colour.overlaidWith(juce::Colour(0x66ffffff));
}

void AppLookAndFeel::paintProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                      const juce::String& text)
{
    const auto background = bar.findColour(juce::ProgressBar::backgroundColourId, false);
    const auto foreground = bar.findColour(juce::ProgressBar::foregroundColourId, false);
    const auto W = (float)bar.getWidth();
    const auto H = (float)bar.getHeight();

    g.setColour(background);
    // The track is a pill with a corner radius of half the height, truncated to whole pixels.
    g.fillRoundedRectangle(0.0f, 0.0f, W, H, (float)(int)(H / 2.0f));

    // Known progress fills a plain rectangle from the left over the pill. Any value outside 0..1,
    // which the framework uses for unknown progress, draws moving stripes instead.
    if (progress >= 0.0 && progress <= 1.0)
    {
        g.setColour(foreground);
        g.fillRect(0.0f, 0.0f, W * (float)progress, H);
    }
    else if (width > 0 && height > 0)
    {
        // Stripes repeat every 2 × height and slide one pixel per 15 ms, wrapping after one
        // period. Each stripe is a parallelogram leaning by half a period.
        const auto stripe = 2 * height;
        const auto offset = (int)(juce::Time::getMillisecondCounter() / 15) % stripe;
        juce::Path stripes;
        for (auto x = (float)-offset; x < (float)(width + stripe); x += (float)stripe)
            stripes.addQuadrilateral(x, 0.0f, x + (float)stripe * 0.5f, 0.0f, x, (float)height,
                                     x - (float)stripe * 0.5f, (float)height);

        // The foreground is rendered into an image so the stripe path can be filled with it as a
        // tiled image at 0.85 opacity.
        juce::Image image(juce::Image::ARGB, width, height, true);
        {
            juce::Graphics ig(image);
            ig.setColour(foreground);
            ig.fillRect(0.0f, 0.0f, W, H);
        }
        g.setTiledImageFill(image, 0, 0, 0.85f);
        g.fillPath(stripes);
    }

    if (text.isNotEmpty())
    {
        // Text is drawn in a colour that contrasts with both bar colours, at 0.8 of the height.
        g.setColour(juce::Colour::contrasting(background, foreground));
        g.setFont((float)height * 0.8f);
        g.drawText(text, 0, 0, width, height, juce::Justification::centred, false);
    }
}

juce::TextLayout AppLookAndFeel::makeTooltipLayout(const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    s.append(text, defaultFont(15.0f, juce::Font::bold), colour);
    juce::TextLayout layout;
    // Text with explicit line breaks keeps them. Single-line text is wrapped at 400 px with
    // balanced line lengths.
    if (text.containsChar('\n'))
        layout.createLayout(s, 400.0f);
    else
        layout.createLayoutWithBalancedLineLengths(s, 400.0f);
    return layout;
}

juce::Font AppLookAndFeel::getStandardFont()
{
    // 16 px in the default face's Regular style, shared by field labels and short tab buttons.
    return juce::Font(16.0f).withTypefaceStyle("Regular");
}

juce::Label* AppLookAndFeel::setupFieldLabel(juce::Label* label, juce::Component* control, bool onLeft)
{
    const auto font = getStandardFont();
    // The font is reset only when it differs from the one the label already has.
    if (label->getFont() != font)
        label->setFont(font);
    label->setJustificationType(juce::Justification::centredLeft);
    // Labels set up here are never editable. Given a control, a label attaches to its left when
    // onLeft is true and above it otherwise.
    label->setEditable(false, false, false);
    if (control != nullptr)
        label->attachToComponent(control, onLeft);
    return label;
}

// Buttons, toggle buttons, text editors and labels ---------------------------

void AppLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool highlighted, bool down)
{
    // Buttons inside a property row get square corners.
    const auto corner = hasAncestor<juce::PropertyComponent>(button) ? 0.0f : 4.0f;
    const auto bounds = button.getLocalBounds().toFloat();
    const auto name = button.getName();
    // Button names act as style switches. "x", "xOutlined" and "xText" use the toggle palette.
    // "Text" and "xText" are text-only. "Outlined" and "xOutlined" fill only on hover or press.
    // "OnDlg", or a true HasFocus property, shows a focus outline.
    const bool togglePalette = name == "x" || name == "xOutlined" || name == "xText";
    const bool on = button.getToggleState();

    juce::Colour fill;
    auto outline = juce::Colours::transparentBlack;
    const auto tinted
        = stateTint(button.findColour(surface2), button.findColour(controlPrimary), button, down, highlighted);
    // In the toggle palette, on uses buttonOnColourId. Off uses the tinted surface for "xOutlined"
    // and plain buttonColourId otherwise, so an "x" button at rest is not tinted by hover or
    // press.
    if (togglePalette)
        fill = on ? button.findColour(juce::TextButton::buttonOnColourId)
                  : (name == "xOutlined" ? tinted : button.findColour(juce::TextButton::buttonColourId));
    else
    {
        // Other buttons fill with the primary colour when toggled on, except "Text", and with the
        // state-tinted surface otherwise. The focus outline needs the button enabled and holding
        // keyboard focus itself.
        fill = (on && name != "Text") ? button.findColour(controlPrimary) : tinted;
        if (button.isEnabled() && button.hasKeyboardFocus(false)
            && (name == "OnDlg" || (bool)button.getProperties()["HasFocus"]))
            outline = button.findColour(groupTitle);
    }

    if (isDisabled(button))
    {
        // Disabled fills turn grey at the level of their brightest channel, held between 0.2 and
        // 0.7. A fill of (200, 40, 40) gives 200/255 ≈ 0.78, clamped to 0.7, which is grey 178.
        // The outline is dropped.
        const auto brightness = (float)std::max({ fill.getRed(), fill.getGreen(), fill.getBlue() }) / 255.0f;
        fill = greyLevel(juce::jlimit(0.2f, 0.7f, brightness));
        outline = juce::Colours::transparentBlack;
    }

    const bool textStyle = name == "Text" || name == "xText";
    // Outlined and text styles draw no fill at rest; hover and press always fill.
    const bool drawFill = down || highlighted || !(name == "Outlined" || name == "xOutlined" || textStyle);
    const bool connectedLeft = button.isConnectedOnLeft();
    const bool connectedRight = button.isConnectedOnRight();

    if (!connectedLeft && !connectedRight)
    {
        if (drawFill)
        {
            g.setColour(fill);
            g.fillRoundedRectangle(bounds, corner);
        }
        // The outline is stroked even when it is transparent. Only text-style buttons without a
        // focus outline skip it.
        if (!(textStyle && !button.hasFocusOutline()))
        {
            g.setColour(outline);
            g.drawRoundedRectangle(bounds, corner, 2.0f);
        }
        return;
    }

    juce::Path path;
    // The four flags are top-left, top-right, bottom-left and bottom-right, so a connected side
    // gets square corners. On this path the outline is always stroked.
    path.addRoundedRectangle(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), corner, corner,
                             !connectedLeft, !connectedRight, !connectedLeft, !connectedRight);
    if (drawFill)
    {
        g.setColour(fill);
        g.fillPath(path);
    }
    g.setColour(outline);
    g.strokePath(path, juce::PathStrokeType(2.0f));
}

juce::Font AppLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Text is 0.6 of the button height, capped at 16 px, with slight extra kerning; a 20 px button
    // gets 12 px text.
    return juce::Font(interfaceTypeface)
        .withHeight(std::min(0.6f * (float)buttonHeight, 16.0f))
        .withExtraKerningFactor(0.05f);
}

void AppLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(getTextButtonFont(button, button.getHeight()));
    const auto name = button.getName();
    juce::Colour colour;
    if (isDisabled(button))
    {
        // Disabled text is a grey taken from the average of buttonOnColourId's channels and
        // divided by 1.3. An average of 200 gives about 153.
        const auto on = button.findColour(juce::TextButton::buttonOnColourId);
        const auto mean = (float)(on.getRed() + on.getGreen() + on.getBlue()) / 3.0f / 255.0f;
        const auto level = (juce::uint8)(mean <= 0.0f ? 0 : (mean >= 1.0f ? 255 : (int)(mean * 255.0f)));
        const auto dimmed = (juce::uint8)((float)level * (1.0f / 1.3f));
        colour = juce::Colour(dimmed, dimmed, dimmed);
    }
    else if (button.getToggleState())
        colour = name == "Text" ? button.findColour(juce::TextButton::buttonOnColourId).darker(0.4f)
                                : button.findColour(surface2);
    else
        colour = (name == "x" || name == "xOutlined") ? button.findColour(juce::TextButton::textColourOffId)
                                                      : button.findColour(juce::TextButton::buttonOnColourId);
    g.setColour(colour);

    auto text = button.getButtonText();
    // Text is upper-cased unless the name contains "-noUp-".
    if (!name.contains("-noUp-"))
        text = text.toUpperCase();
    // Insets are a tenth of the width and a sixth of the height, at most 3 px each, and up to
    // three lines are fitted.
    const auto xi = std::min(button.getWidth() / 10, 3);
    const auto yi = std::min(button.getHeight() / 6, 3);
    g.drawFittedText(text, xi, yi, std::max(0, button.getWidth() - 2 * xi), std::max(0, button.getHeight() - 2 * yi),
                     juce::Justification::centred, 3);
}

void AppLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const bool disabled = isDisabled(button);
    if (disabled)
        g.setOpacity(0.5f);

    auto* parent = button.getParentComponent();
    const bool propertyLayout = dynamic_cast<juce::BooleanPropertyComponent*>(parent) != nullptr
        || dynamic_cast<juce::MultiChoicePropertyComponent*>(parent) != nullptr;
    // Inside boolean or multi-choice property rows the box is a fixed 25 px; elsewhere it is as
    // tall as the button.
    const int s = propertyLayout ? 25 : button.getHeight();
    const int width = button.getWidth();
    const bool hasText = button.getButtonText().isNotEmpty();
    // With text, the box column is a third of the width but no wider than s; without text, the box
    // is centred across the whole width. For a 150×20 button with text, a = min(150, 50, 20) = 20
    // and dx = 0, so the text starts at x 20 in 130 px.
    const int a = hasText ? std::min(width, std::min(width / 3, s)) : width;
    const int dx = (a - s) / 2;
    const int dy = (button.getHeight() - s) / 2;
    const int textStart = hasText ? a : 0;
    const int textWidth = hasText ? width - a : width;

    const auto box
        = stateTint(button.findColour(surface2), button.findColour(controlPrimary), button, down, highlighted);
    // The inner size for the radio ring and the tick is s − 12 when s exceeds 12, else 0; s = 20
    // gives 8.
    const int n = s - 8 > 4 ? s - 12 : 0;
    const auto rim = button.findColour(juce::ToggleButton::tickDisabledColourId);
    const bool radio = button.getRadioGroupId() != 0;
    if (radio)
    {
        g.setColour(box);
        g.fillEllipse((float)(dx + 6), (float)(dy + 6), (float)n, (float)n);
        g.setColour(rim);
        g.drawEllipse((float)(dx + 6), (float)(dy + 6), (float)n, (float)n, 1.0f);
    }
    else
    {
        // The checkbox square sits 4 px in with side s − 8, never negative. The radio circle sits
        // 6 px in with diameter n.
        const auto side = (float)std::max(0, s - 8);
        g.setColour(box);
        g.fillRoundedRectangle((float)(dx + 4), (float)(dy + 4), side, side, 4.0f);
        g.setColour(rim);
        g.drawRoundedRectangle((float)(dx + 4), (float)(dy + 4), side, side, 4.0f, 1.0f);
    }

    if (button.getToggleState())
    {
        auto mark = button.findColour(controlPrimary);
        if (disabled)
            mark = mark.overlaidWith(frameworkGrey.withAlpha((juce::uint8)0xcc));
        g.setColour(mark);
        if (radio)
        {
            // The radio dot is s − 16 across, drawn from 8 px in, and only when s exceeds 16.
            const auto d = s - 8 > 8 ? (float)(s - 16) : 0.0f;
            g.fillEllipse((float)(dx + 8), (float)(dy + 8), d, d);
        }
        else
        {
            // The tick is stretched to fill the same n-sized square the radio ring uses, without
            // keeping its proportions.
            const auto tick = getTickShape(0.75f);
            g.fillPath(tick,
                       tick.getTransformToScaleToFit((float)(dx + 6), (float)(dy + 6), (float)n, (float)n, false));
        }
    }

    if (!hasText)
        return;
    // Text height is 0.75 of the button height, capped at 15.
    g.setFont(g.getCurrentFont().withHeight(std::min(0.75f * (float)button.getHeight(), 15.0f)));
    const int inset = std::min(5, textWidth);
    // In property rows the text uses this look's primary colour. Elsewhere it uses the button's
    // label text colour, at half alpha when disabled.
    g.setColour(propertyLayout ? findColour(controlPrimary)
                               : multipliedAlpha(button.findColour(juce::Label::textColourId), disabled ? 0.5f : 1.0f));
    g.drawFittedText(button.getButtonText(), textStart + inset, 0, textWidth - inset, button.getHeight(),
                     juce::Justification::centredLeft, 2);
}

void AppLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Read-only or disabled editors get only the plain background.
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    g.fillRect(0, 0, width, height);
    if (isDisabled(editor) || editor.isReadOnly())
        return;

    // Editors taller than 24 px get an underline instead of a frame: two rows of groupTitle while
    // focus is anywhere inside, otherwise one faint row. Shorter editors get a 1 px frame, which
    // is groupTitle only when the editor itself has focus. Otherwise it is the ComboBox outline
    // colour, which the widget table makes transparent.
    if (height > 24)
    {
        if (width < 1)
            return;
        if (hasFocusWithin(editor))
        {
            g.setColour(editor.findColour(groupTitle));
            g.fillRect(0, height - 1, width, 1);
            g.fillRect(0, height - 2, width, 1);
        }
        else
        {
            g.setColour(editor.findColour(controlSurface).brighter(0.1f));
            g.fillRect(0, height - 1, width, 1);
        }
        return;
    }
    g.setColour(editor.hasKeyboardFocus(false) ? editor.findColour(groupTitle)
                                               : editor.findColour(juce::ComboBox::outlineColourId));
    // The half-pixel offset centres the 1 px line on pixel rows and columns.
    g.drawRect(juce::Rectangle<float>(0.5f, 0.5f, (float)std::max(width - 1, 0), (float)std::max(height - 1, 0)), 1.0f);
}

void AppLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    const auto* parent = label.getParentComponent();
    // Disabled labels draw at half alpha, except those whose parent is named "key".
    const float fade = (isDisabled(label) && (parent == nullptr || parent->getName() != "key")) ? 0.5f : 1.0f;
    if (!label.isBeingEdited())
    {
        const auto font = getLabelFont(label);
        g.setColour(multipliedAlpha(label.findColour(juce::Label::textColourId), fade));
        g.setFont(font);
        const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // As many lines are allowed as whole font heights fit in the area, and at least one.
        g.drawFittedText(label.getText(), area, label.getJustificationType(),
                         std::max(1, (int)((float)area.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
        // The outline colour is set for an idle label, and for a label being edited only while it
        // is enabled.
        g.setColour(multipliedAlpha(label.findColour(juce::Label::outlineColourId), fade));
    }
    else if (label.isEnabled())
        g.setColour(label.findColour(juce::Label::outlineColourId));

    // The tempo slider's text box, which createSliderTextBox names "xxTempo", gets a rounded
    // outline; every other label gets a square 1 px one.
    if (label.getName() == "xxTempo")
        g.drawRoundedRectangle(label.getLocalBounds().toFloat(), 10.0f, 2.0f);
    else
        g.drawRect(label.getLocalBounds(), 1);
}

// Combo boxes, menus, alerts, bubbles, tooltips and call-outs ----------------

void AppLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                  juce::ComboBox& box)
{
    // Combo boxes inside choice property rows get square corners.
    const auto corner = hasAncestor<juce::ChoicePropertyComponent>(box) ? 0.0f : 3.0f;
    const auto body = stateTint(box.findColour(juce::ComboBox::backgroundColourId), box.findColour(controlPrimary), box,
                                isButtonDown, box.isMouseOver(true));
    // Inside the control bar the body is not filled, so the bar's gradient shows through; only the
    // outline and the chevron are drawn there.
    if (!hasAncestor<ControlBar>(box))
    {
        g.setColour(body);
        g.fillRoundedRectangle(0.0f, 0.0f, (float)width, (float)height, corner);
    }
    // Focus shows as a groupTitle outline; otherwise the ComboBox outline colour is used, which
    // the table makes transparent.
    g.setColour(box.isEnabled() && box.hasKeyboardFocus(false) ? box.findColour(groupTitle)
                                                               : box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(0.5f, 0.5f, (float)std::max(width - 1, 0), (float)std::max(height - 1, 0), corner, 1.0f);

    // ComboBoxNoButton draws no chevron.
    if (dynamic_cast<ComboBoxNoButton*>(&box) != nullptr)
        return;
    // A 14×5 chevron drawn 13 to 27 px from the right edge about the half height. Its alpha is
    // 0x33 when disabled and 0xe6 otherwise.
    const auto m = (float)(height / 2);
    juce::Path chevron;
    chevron.startNewSubPath((float)width - 27.0f, m - 2.0f);
    chevron.lineTo((float)width - 20.0f, m + 3.0f);
    chevron.lineTo((float)width - 13.0f, m - 2.0f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId).withAlpha((juce::uint8)(isDisabled(box) ? 0x33 : 0xe6)));
    g.strokePath(chevron, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font AppLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    // ComboBoxNoButton text is 0.65 of the box height; other boxes use the framework's font.
    if (dynamic_cast<ComboBoxNoButton*>(&box) != nullptr)
        return defaultFont(0.65f * (float)box.getHeight());
    return LookAndFeel_V4::getComboBoxFont(box);
}

void AppLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    if (dynamic_cast<ComboBoxNoButton*>(&box) == nullptr)
    {
        LookAndFeel_V4::positionComboBoxText(box, label);
        return;
    }
    // The label fills the box less 1 px on each side, since no room is kept for a button.
    label.setBounds(1, 1, box.getWidth() - 2, box.getHeight() - 2);
    const auto font = getComboBoxFont(box);
    if (label.getFont() != font)
        label.setFont(font);
}

juce::PopupMenu::Options AppLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    if (dynamic_cast<ComboBoxNoButton*>(&box) == nullptr)
        return LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label);
    // A single-column menu at least as wide as the box, opened to show the selected item, with
    // items 16 to 22 px tall following the label height.
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withItemThatMustBeVisible(box.getSelectedId())
        .withMinimumWidth(box.getWidth())
        .withMaximumNumColumns(1)
        .withStandardItemHeight(juce::jlimit(16, 22, label.getHeight()));
}

void AppLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    // Filled from this look's colour rather than from a colour set on the menu component.
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
}

void AppLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour(findColour(surface1).brighter(0.03f));
    g.fillRect(0, 0, width, height);
}

int AppLookAndFeel::getMenuBarItemWidth(juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText)
{
    // The text width rounded up, plus the bar height, plus 6 px.
    return (int)std::ceil(getMenuBarFont(bar, itemIndex, itemText).getStringWidthFloat(itemText)) + bar.getHeight() + 6;
}

void AppLookAndFeel::drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex,
                                     const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen, bool,
                                     juce::MenuBarComponent& bar)
{
    juce::Colour text;
    if (!bar.isEnabled())
        text = multipliedAlpha(bar.findColour(juce::TextButton::textColourOffId), 0.5f);
    else if (isMouseOverItem || isMenuOpen)
    {
        const auto fill = bar.findColour(juce::TextButton::buttonOnColourId);
        // Hovered or open items fill with buttonOnColourId and take whichever of black or white
        // contrasts most with it.
        g.fillAll(fill);
        text = fill.contrasting(1.0f);
    }
    else
        text = bar.findColour(juce::TextButton::textColourOffId);
    g.setColour(text);
    g.setFont(getMenuBarFont(bar, itemIndex, itemText));
    g.drawFittedText(itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

juce::AlertWindow* AppLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                     const juce::String& button1, const juce::String& button2,
                                                     const juce::String& button3, juce::MessageBoxIconType iconType,
                                                     int numButtons, juce::Component* associatedComponent)
{
    // The base window is built without the message, which is then added as a text block. The loop
    // below finds that block as a read-only editor and moves and widens it.
    auto* window = LookAndFeel_V2::createAlertWindow(title, {}, button1, button2, button3, iconType, numButtons,
                                                     associatedComponent);
    if (message.isNotEmpty())
        window->addTextBlock(message);
    window->setAlwaysOnTop(true);

    int extra = 0;
    if (message.isNotEmpty())
    {
        int longest = 0;
        for (const auto& line : juce::StringArray::fromLines(message))
            longest = std::max(longest, line.length());
        // Adds 4 px per character of the longest line beyond 55, up to 320 px; a 100-character
        // line adds 180.
        extra = std::min(std::max(4 * longest - 220, 0), 320);
    }

    int gain = 0;
    for (auto* child : window->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            // Buttons move 20 px right and get the HasFocus property that drawButtonBackground
            // checks for its focus outline.
            button->setTopLeftPosition(button->getX() + 20, button->getY());
            button->getProperties().set("HasFocus", true);
        }
        else if (auto* editor = dynamic_cast<juce::TextEditor*>(child);
                 editor != nullptr && (editor->isReadOnly() || !editor->isEnabled()))
        {
            // With an icon, read-only or disabled editors that start left of x 120 are moved
            // there, clear of the 80 px icon. The largest shift is kept as gain.
            if (iconType != juce::MessageBoxIconType::NoIcon && editor->getX() < 120)
            {
                gain = std::max(gain, 120 - editor->getX());
                editor->setBounds(120, editor->getY(), editor->getWidth(), editor->getHeight());
            }
            if (extra > 0)
                editor->setSize(std::max(0, editor->getWidth() + extra), editor->getHeight());
        }
    }

    // The window grows by both amounts and moves left by half to stay centred, and the buttons
    // move right by half to stay centred in the wider window.
    const int total = extra + gain;
    if (total > 0)
    {
        window->setBounds(window->getX() - total / 2, window->getY(), window->getWidth() + total, window->getHeight());
        for (auto* child : window->getChildren())
            if (dynamic_cast<juce::TextButton*>(child) != nullptr)
                child->setTopLeftPosition(child->getX() + total / 2, child->getY());
    }
    return window;
}

void AppLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                                  juce::TextLayout& layout)
{
    const auto icon = window.getAlertType();
    juce::Colour outlineColour = window.findColour(juce::AlertWindow::outlineColourId);
    const char* image = nullptr;
    // Question, warning and info boxes get their own outline colour and icon; every other type
    // keeps the theme outline and has no image.
    switch (icon)
    {
    case juce::MessageBoxIconType::QuestionIcon:
        outlineColour = juce::Colour(0xffd5d080);
        image = "look/alert_question.png";
        break;
    case juce::MessageBoxIconType::WarningIcon:
        outlineColour = juce::Colour(0xffda5151);
        image = "look/alert_warning.png";
        break;
    case juce::MessageBoxIconType::InfoIcon:
        outlineColour = juce::Colour(0xff54c4f1);
        image = "look/alert_info.png";
        break;
    default:
        break;
    }

    juce::Path path;
    path.addRoundedRectangle(window.getLocalBounds().toFloat(), 3.0f);
    const auto w = (float)std::max(0, window.getWidth() - 2);
    const auto h = (float)std::max(0, window.getHeight() - 2);
    const auto background = window.findColour(juce::AlertWindow::backgroundColourId);
    g.setGradientFill(
        juce::ColourGradient(background.brighter(0.1f), 0.5f * w, 0.0f, background.darker(0.05f), 0.55f * w, h, false));
    g.fillPath(path);
    g.setColour(outlineColour);
    g.strokePath(path, juce::PathStrokeType(2.0f));

    // Any icon type reserves 90 px before the text even when no image is drawn, and the text
    // starts another 20 px further in.
    const int iconSpace = icon == juce::MessageBoxIconType::NoIcon ? 0 : 90;
    if (image != nullptr)
    {
        const auto picture = imageFromResource(image);
        // The icon image is scaled into an 80 px square at (10, 10).
        g.drawImage(picture, 10, 10, 80, 80, 0, 0, picture.getWidth(), picture.getHeight());
    }

    g.setColour(window.findColour(juce::AlertWindow::textColourId));
    layout.draw(g,
                juce::Rectangle<int>(textArea.getX() + iconSpace + 20, textArea.getY(), textArea.getWidth() - iconSpace,
                                     textArea.getHeight())
                    .toFloat());
}

juce::Font AppLookAndFeel::getAlertWindowTitleFont()
{
    // Alert fonts use the default face: bold 22 for titles and 18 for the message and buttons.
    return defaultFont(22.0f, juce::Font::bold);
}

juce::Font AppLookAndFeel::getAlertWindowMessageFont()
{
    return defaultFont(18.0f);
}

juce::Font AppLookAndFeel::getAlertWindowFont()
{
    return defaultFont(18.0f);
}

void AppLookAndFeel::drawBubble(juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                                const juce::Rectangle<float>& body)
{
    // The body is inset half a pixel so the 1 px outline falls on pixel centres. The arrow may
    // reach anywhere in the union of body and tip, with corner size 5 and an arrow base of at most
    // 15 px or a fifth of the body's width or height.
    const auto shrunk
        = juce::Rectangle<float>(body.getX() + 0.5f, body.getY() + 0.5f, std::max(0.0f, body.getWidth() - 1.0f),
                                 std::max(0.0f, body.getHeight() - 1.0f));
    const juce::Rectangle<float> tipRect(tip.x, tip.y, 1.0f, 1.0f);
    const auto maximumArea = body.isEmpty() ? tipRect : body.getUnion(tipRect);
    juce::Path path;
    path.addBubble(shrunk, maximumArea, tip, 5.0f,
                   std::min({ 15.0f, 0.2f * body.getWidth(), 0.2f * body.getHeight() }));
    g.setColour(bubble.findColour(juce::BubbleComponent::backgroundColourId));
    g.fillPath(path);
    g.setColour(bubble.findColour(juce::BubbleComponent::outlineColourId));
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

juce::Rectangle<int> AppLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea)
{
    // Measured with the same layout that drawTooltip uses; the colour has no effect on the size.
    const auto layout = makeTooltipLayout(tipText, juce::Colours::black);
    const auto w = (int)(layout.getWidth() + 18.0f);
    const auto h = (int)(layout.getHeight() + 8.0f);
    // The tip goes on the side of the pointer that faces the middle of parentArea: 24 px right or
    // w + 12 left, and 6 px below or h + 6 above. The result is then pushed inside the area.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6;
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void AppLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Alpha is forced opaque whatever the theme's tooltip colour.
    g.fillAll(findColour(juce::TooltipWindow::backgroundColourId).withAlpha((juce::uint8)0xff));
    makeTooltipLayout(text, findColour(juce::TooltipWindow::textColourId))
        .draw(g, juce::Rectangle<int>(0, 0, width, height).toFloat());
}

void AppLookAndFeel::drawCallOutBoxBackground(juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                              juce::Image& cachedImage)
{
    // The drop shadow is rendered once into cachedImage, which the caller passes back on later
    // paints, and is reused while that image is not null.
    if (cachedImage.isNull())
    {
        cachedImage = juce::Image(juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics ig(cachedImage);
        juce::DropShadow(juce::Colours::black.withAlpha((juce::uint8)0xb2), 8, { 0, 2 }).drawForPath(ig, path);
    }
    g.setColour(juce::Colours::black);
    g.drawImageAt(cachedImage, 0, 0);
    g.setColour(findColour(tooltipSurface).withAlpha((juce::uint8)0xff));
    g.fillPath(path);
    g.setColour(findColour(controlPrimary).withAlpha((juce::uint8)0xff));
    g.strokePath(path, juce::PathStrokeType(2.0f));
}

// Sliders and progress bars ----------------------------------------------------

void AppLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      juce::Slider& slider)
{
    // Only TempoSlider gets the custom drawing; every other slider uses the framework's, with a
    // dimmed variant when disabled.
    if (dynamic_cast<TempoSlider*>(&slider) == nullptr)
    {
        if (!slider.isBar() && isDisabled(slider))
        {
            // The framework's drawing, with the value track and thumb at half alpha.
            const auto track = slider.findColour(juce::Slider::trackColourId);
            const auto thumb = slider.findColour(juce::Slider::thumbColourId);
            // Whether each colour was set on the slider itself is recorded, so afterwards a local
            // value is put back and an inherited one is removed again, leaving the slider's
            // colours as they were.
            const bool trackWasSpecific = slider.isColourSpecified(juce::Slider::trackColourId);
            const bool thumbWasSpecific = slider.isColourSpecified(juce::Slider::thumbColourId);
            slider.setColour(juce::Slider::trackColourId, multipliedAlpha(track, 0.5f));
            slider.setColour(juce::Slider::thumbColourId, multipliedAlpha(thumb, 0.5f));
            LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                             slider);
            if (trackWasSpecific)
                slider.setColour(juce::Slider::trackColourId, track);
            else
                slider.removeColour(juce::Slider::trackColourId);
            if (thumbWasSpecific)
                slider.setColour(juce::Slider::thumbColourId, thumb);
            else
                slider.removeColour(juce::Slider::thumbColourId);
            return;
        }
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const bool horizontal = slider.isHorizontal();
    const auto fx = (float)x, fy = (float)y, fw = (float)width, fh = (float)height;
    const juce::Point<float> start
        = horizontal ? juce::Point<float>(fx, fy + fh / 2.0f) : juce::Point<float>(fx + fw / 2.0f, fy + fh);
    const juce::Point<float> end
        = horizontal ? juce::Point<float>(fx + fw, fy + fh / 2.0f) : juce::Point<float>(fx + fw / 2.0f, fy);
    // The track stroke is a quarter of the cross size, at most 6 px.
    const auto trackWidth = std::min(6.0f, 0.25f * (horizontal ? fh : fw));
    const juce::PathStrokeType stroke(trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.startNewSubPath(start);
    background.lineTo(end);
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.strokePath(background, stroke);

    const juce::Point<float> thumb
        = horizontal ? juce::Point<float>(sliderPos, fy + fh / 2.0f) : juce::Point<float>(fx + fw / 2.0f, sliderPos);
    juce::Path value;
    value.startNewSubPath(start);
    value.lineTo(thumb);
    const auto trackColour = slider.findColour(juce::Slider::trackColourId);
    // The value gradient reaches full brightness at the track's midpoint and stays at that colour
    // beyond it.
    const juce::Point<float> gradientEnd((start.x + end.x) / 2.0f, horizontal ? fy + fh / 2.0f : fy);
    g.setGradientFill(
        juce::ColourGradient(trackColour.darker(1.9f), start, trackColour.brighter(0.2f), gradientEnd, false));
    g.strokePath(value, stroke);

    // Ticks are drawn only for a horizontal track with some length; a vertical slider has start.x
    // equal to end.x and skips them.
    if (end.x > start.x)
    {
        g.setColour(findColour(onSurface));
        g.setFont(defaultFont(2.0f * trackWidth + 1.0f));
        const auto minimum = slider.getMinimum();
        // One tick per 0.1 of range, alternating 5 and 10 px, with every odd tick labelled minimum
        // + 0.1 × i, computed in hundredths. A range of 0.5 to 1.5 gives n = 10 and the labels
        // 0.6, 0.8, 1.0, 1.2 and 1.4.
        const int n = (int)((slider.getMaximum() - minimum) * 10.0);
        const float step = (end.x - start.x) / (float)n;
        const int centreY = (int)start.y;
        float xi = start.x;
        for (int i = 0; xi <= end.x; ++i, xi += step)
        {
            g.fillRect((int)xi, centreY, 1, (i % 2 == 0) ? 5 : 10);
            if (i % 2 == 1)
            {
                const float label = (float)((int)(minimum * 100.0) + 10 * i) * 0.01f;
                g.drawText(juce::String(label),
                           juce::Rectangle<float>(xi - 25.0f, start.y + 9.0f, 50.0f, 3.0f * trackWidth),
                           juce::Justification::centred, false);
            }
            // An empty range gives n = 0 and an infinite step, so one tick is drawn and this check
            // stops the loop.
            if (!std::isfinite(step))
                break;
        }
    }

    const auto shapeBounds = m_tempoThumbShape.getBounds();
    // The thumb's point is placed on the value position. Its bounds and the track's y are stored
    // in members after each draw.
    const auto transform = juce::AffineTransform::translation(thumb.x - shapeBounds.getWidth() / 2.0f,
                                                              thumb.y - shapeBounds.getHeight());
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    g.fillPath(m_tempoThumbShape, transform);
    m_tempoThumbBounds = m_tempoThumbShape.getBoundsTransformed(transform);
    m_tempoTrackY = (int32_t)start.y;
}

void AppLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float p, float, float,
                                      juce::Slider& slider)
{
    // The knob fills the bounds less a 2 px margin, and its parts are sized from the smaller side
    // d.
    const auto bw = (float)std::max(width - 4, 0);
    const auto bh = (float)std::max(height - 4, 0);
    const auto d = std::min(bw, bh);
    const auto cx = (float)x + 2.0f + bw / 2.0f;
    const auto cy = (float)y + 2.0f + bh / 2.0f;

    g.setColour(juce::Colour(0xff121212));
    g.fillEllipse((float)x + 2.0f, (float)y + 2.0f, bw, bh);

    auto arc = slider.findColour(juce::Slider::rotarySliderFillColourId);
    if (isDisabled(slider))
        arc = arc.overlaidWith(frameworkGrey.withAlpha((juce::uint8)0x99));

    const auto r = 0.46f * d;
    const juce::PathStrokeType thin(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The background arc is built from points every 0.05 rad between its two end angles, 225° and
    // 495°, so it spans 270° through the top. Angles run clockwise from 12 o'clock, with sin for x
    // and minus cos for y.
    if (r > 0.0f)
    {
        auto at = [&](double angle)
        { return juce::Point<float>(cx + r * (float)std::sin(angle), cy - r * (float)std::cos(angle)); };
        juce::Path track;
        track.startNewSubPath(at(juce::degreesToRadians(225.0)));
        for (double a = 3.976991; a < 8.6393795; a += 0.05)
            track.lineTo(at(a));
        track.lineTo(at(juce::degreesToRadians(495.0)));
        g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId).withAlpha((juce::uint8)0x33));
        g.strokePath(track, thin);
    }

    if (p > 0.0f)
    {
        // The value arc starts at the same 225° and sweeps p × 270°. A 6 px stroke at 0x66 alpha
        // lies under the 4 px full-colour one.
        const auto startAngle = 5.0f * juce::MathConstants<float>::pi / 4.0f;
        juce::Path valueArc;
        valueArc.addCentredArc(cx, cy, r, r, 0.0f, startAngle,
                               startAngle + p * 3.0f * juce::MathConstants<float>::pi / 2.0f, true);
        g.setColour(arc.withAlpha((juce::uint8)0x66));
        g.strokePath(valueArc, juce::PathStrokeType(6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour(arc);
        g.strokePath(valueArc, thin);
    }

    const auto k = 0.39f * d;
    const auto face = 0.78f * d;
    juce::ColourGradient faceFill(juce::Colour(0xff2a2a2a), cx, cy - k, juce::Colour(0xff0f0f0f), cx, cy + k, false);
    faceFill.addColour(0.45, juce::Colour(0xff1f1f1f));
    g.setGradientFill(faceFill);
    g.fillEllipse(cx - k, cy - k, face, face);
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
    g.drawEllipse(cx - k, cy - k, face, face, 1.2f);

    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha((juce::uint8)0x1a), cx - k, cy - k,
                                           juce::Colours::white.withAlpha((juce::uint8)0), cx - k + face, cy - k + face,
                                           false));
    g.fillEllipse(cx - k + 1.0f, cy - k + 1.0f, std::max(face - 2.0f, 0.0f), std::max(face - 2.0f, 0.0f));
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x38));
    g.drawEllipse(cx - k + 2.2f, cy - k + 2.2f, std::max(face - 4.4f, 0.0f), std::max(face - 4.4f, 0.0f), 3.5f);

    // The pointer measures cos and sin from 3 o'clock, so 3π/4 here is the same bottom-left start
    // as the arcs, and p = 1 ends at the arcs' end.
    const auto a = 3.0f * juce::MathConstants<float>::pi / 4.0f + p * 3.0f * juce::MathConstants<float>::pi / 2.0f;
    const juce::Point<float> dir(std::cos(a), std::sin(a));
    // The pointer line runs from 0.195 d to 0.3432 d from the centre, at least 2 px wide, under a
    // black copy offset 1 px down and right.
    const auto p1 = juce::Point<float>(cx, cy) + dir * (0.195f * d);
    const auto p2 = juce::Point<float>(cx, cy) + dir * (0.3432f * d);
    const auto lineWidth = std::max(0.039f * d, 2.0f);
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
    g.drawLine({ p1 + juce::Point<float>(1.0f, 1.0f), p2 + juce::Point<float>(1.0f, 1.0f) }, lineWidth);
    g.setColour(arc.withAlpha((juce::uint8)0xcc));
    g.drawLine({ p1, p2 }, lineWidth);

    // The value is shown with two decimals, drawn twice: a dark copy 1 px down and right, then the
    // light text over it.
    const auto text = juce::String(slider.getValue(), 2);
    g.setFont(defaultFont(std::max(0.1638f * d, 12.0f), juce::Font::bold));
    g.setColour(juce::Colours::black.withAlpha((juce::uint8)0x8c));
    g.drawFittedText(text, juce::roundToInt(cx - k + 1.0f), juce::roundToInt(cy - k + 1.0f), juce::roundToInt(face),
                     juce::roundToInt(face), juce::Justification::centred, 1);
    g.setColour(juce::Colour(0xebeaeaea));
    g.drawFittedText(text, juce::roundToInt(cx - k), juce::roundToInt(cy - k), juce::roundToInt(face),
                     juce::roundToInt(face), juce::Justification::centred, 1);
}

juce::Label* AppLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    if (dynamic_cast<TempoSlider*>(&slider) != nullptr)
    {
        // Naming the box "xxTempo" makes drawLabel give it the rounded outline, which is drawn in
        // the thumb colour.
        label->setName("xxTempo");
        label->setColour(juce::Label::outlineColourId, slider.findColour(juce::Slider::thumbColourId));
    }
    return label;
}

void AppLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                     const juce::String& textToShow)
{
    paintProgressBar(g, bar, width, height, progress, textToShow);
}

// Windows, title bars, scroll bars, resizer bars and the file browser --------

void AppLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                   bool vertical, int thumbStart, int thumbSize, bool isMouseOver, bool)
{
    auto colour = bar.findColour(juce::ScrollBar::thumbColourId);
    // The thumb is at half alpha unless hovered and is inset 1 px; no track is drawn behind it.
    if (!isMouseOver)
        colour = colour.withAlpha((juce::uint8)0x80);
    const auto area = vertical
        ? juce::Rectangle<int>(x + 1, thumbStart + 1, std::max(0, width - 2), std::max(0, thumbSize - 2))
        : juce::Rectangle<int>(thumbStart + 1, y + 1, std::max(0, thumbSize - 2), std::max(0, height - 2));
    g.setColour(colour);
    g.fillRoundedRectangle(area.toFloat(), 4.0f);
}

void AppLookAndFeel::drawResizableWindowBorder(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                               juce::ResizableWindow&)
{
    g.setColour(findColour(controlPrimary).darker(0.4f));
    // A 1 px frame one pixel outside the content area on every side, drawn in the darkened primary
    // colour.
    g.drawRect(juce::Rectangle<float>((float)(border.getLeft() - 1), (float)(border.getTop() - 1),
                                      (float)(std::max(w - border.getLeftAndRight(), -2) + 2),
                                      (float)(std::max(h - border.getTopAndBottom(), -2) + 2)),
               1.0f);
}

void AppLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                bool drawTitleTextOnLeft)
{
    // A title bar of zero width or height draws nothing.
    if (w * h == 0)
        return;
    const bool isMain = dynamic_cast<MainWindow*>(&window) != nullptr;
    // The main window gets a surface1 bar with faded onSurface text at 0.58 of the bar height.
    // Other windows get a slightly darkened primary bar with surface1 text at 0.7, placed on the
    // left only when asked.
    const auto background = isMain ? findColour(surface1) : window.findColour(controlPrimary).darker(0.1f);
    const auto textColour = isMain ? window.findColour(onSurface).withAlpha((juce::uint8)0xb2) : findColour(surface1);
    const bool onLeft = isMain || drawTitleTextOnLeft;
    const auto factor = isMain ? 0.58f : 0.7f;

    g.setColour(background);
    g.fillAll();
    const auto font = defaultFont((float)(int)(factor * (float)h));
    g.setFont(font);

    int iconWidth = 0, iconHeight = 0;
    if (icon != nullptr && icon->isValid())
    {
        iconHeight = h - 8;
        // The icon's width follows its aspect at height h − 8, plus 4 px; an icon of zero height
        // contributes only the 4.
        iconWidth = (icon->getHeight() != 0 ? icon->getWidth() * iconHeight / icon->getHeight() : 0) + 4;
    }
    const auto name = window.getName();
    int tw = std::min((int)std::ceil(font.getStringWidthFloat(name)) + iconWidth, titleSpaceW);
    // A centred title falls back to the start of the title space when centring would begin before
    // it. Any title is pulled left so that it ends inside that space.
    int tx = (onLeft || (w - tw) / 2 < titleSpaceX) ? titleSpaceX : (w - tw) / 2;
    if (tx + tw > titleSpaceX + titleSpaceW)
        tx = titleSpaceX + titleSpaceW - tw;

    if (iconWidth > 0)
    {
        // The icon is drawn at 0.6 opacity in inactive windows.
        g.setOpacity(window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, tx, (h - iconHeight) / 2, iconWidth, iconHeight, juce::RectanglePlacement::centred);
        tx += iconWidth + 5;
        tw -= iconWidth;
    }
    g.setColour(textColour);
    g.drawText(name, tx, 0, tw, h, juce::Justification::centredLeft, true);
}

juce::Button* AppLookAndFeel::createDocumentWindowButton(int buttonType)
{
    juce::Path shape;
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        // Glyphs are in unit coordinates, and the button scales them to fit when painting.
        shape.addLineSegment({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.15f);
        return new AppLnF_DocWindowButton("minimise", juce::Colour(0xffaa8811), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        // Untoggled, the maximise glyph is a plus. Toggled, it shows two overlapping squares, the
        // back one open where the front covers it, stroked into a filled outline. The path's units
        // do not matter because paint scales it to fit.
        shape.addLineSegment({ 0.5f, 0.0f, 0.5f, 1.0f }, 0.15f);
        shape.addLineSegment({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.15f);
        juce::Path squares;
        squares.startNewSubPath(45.0f, 100.0f);
        squares.lineTo(0.0f, 100.0f);
        squares.lineTo(0.0f, 0.0f);
        squares.lineTo(100.0f, 0.0f);
        squares.lineTo(100.0f, 45.0f);
        squares.addRectangle(45.0f, 45.0f, 100.0f, 100.0f);
        juce::Path toggled;
        juce::PathStrokeType(30.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath(toggled, squares);
        return new AppLnF_DocWindowButton("maximise", juce::Colour(0xff0a830a), shape, toggled);
    }
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f);
        shape.addLineSegment({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.15f);
        return new AppLnF_DocWindowButton("close", juce::Colour(0xff9a131d), shape, shape);
    }
    // Unknown button types get no button.
    return nullptr;
}

void AppLookAndFeel::positionDocumentWindowButtons(juce::DocumentWindow& window, int titleBarX, int titleBarY,
                                                   int titleBarW, int titleBarH, juce::Button* minimiseButton,
                                                   juce::Button* maximiseButton, juce::Button* closeButton,
                                                   bool positionTitleBarButtonsOnLeft)
{
    // Button height is the bar height less a positive top offset, and width is 1.2 times that.
    const int h = titleBarY > 0 ? titleBarH - titleBarY : titleBarH;
    const int w = (int)(1.2f * (float)h);
    const bool resizable = window.isResizable();
    const int y = resizable ? titleBarY + 1 : titleBarY;

    // Close is always outermost. On the left the buttons run close, minimise, maximise rightwards;
    // on the right they run close, maximise, minimise leftwards, 3 px from the edge when
    // resizable. Missing buttons leave no gap.
    juce::Button* order[3];
    int x0, step;
    if (positionTitleBarButtonsOnLeft)
    {
        x0 = titleBarX + 1;
        step = w;
        order[0] = closeButton;
        order[1] = minimiseButton;
        order[2] = maximiseButton;
    }
    else
    {
        x0 = titleBarX + titleBarW - w - (resizable ? 3 : 1);
        step = -w;
        order[0] = closeButton;
        order[1] = maximiseButton;
        order[2] = minimiseButton;
    }
    int slot = 0;
    for (auto* button : order)
        if (button != nullptr)
            button->setBounds(x0 + step * slot++, y, w, h);
}

void AppLookAndFeel::drawStretchableLayoutResizerBar(juce::Graphics& g, int w, int h, bool isVerticalBar,
                                                     bool isMouseOver, bool isMouseDragging)
{
    g.setColour(findColour(surface1));
    g.fillRect(0, 0, w, h);
    if (!(isMouseOver || isMouseDragging))
        return;
    // Hovering or dragging overlays a half-alpha darkened primary, 1 px short of each long edge.
    g.setColour(findColour(controlPrimary).darker(0.4f).withAlpha((juce::uint8)0x80));
    if (isVerticalBar)
        g.fillRect(1, 0, std::max(w - 2, 0), h);
    else
        g.fillRect(0, 1, w, std::max(h - 2, 0));
}

void AppLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                        const juce::String& filename, juce::Image* icon,
                                        const juce::String& fileSizeDescription,
                                        const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                                        int, juce::DirectoryContentsDisplayComponent& list)
{
    auto* component = dynamic_cast<juce::Component*>(&list);
    // Colours come from the list when it is a component, otherwise from this look.
    auto colourOf = [&](int id) { return component != nullptr ? component->findColour(id) : findColour(id); };

    if (isItemSelected)
    {
        g.setColour(colourOf(juce::DirectoryContentsDisplayComponent::highlightColourId));
        g.fillRect(0, 0, width, height);
    }

    const juce::Rectangle<int> iconArea(2, 2, 28, height - 4);
    // A valid file icon is drawn within a 28 px column and only ever shrunk; otherwise the
    // framework's folder or document image is used.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin(*icon, iconArea.getX(), iconArea.getY(), iconArea.getWidth(), iconArea.getHeight(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        drawable->drawWithin(g, iconArea.toFloat(),
                             juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    g.setColour(colourOf(isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                        : juce::DirectoryContentsDisplayComponent::textColourId));
    g.setFont(0.7f * (float)height);

    // Below 451 px, or for folders, only the name is drawn. Wider rows split at 70% and 80% of the
    // width for size and time, in smaller grey text. At 500 px the name spans 32 to 350, the size
    // 350 to 392 and the time 400 to 492.
    if (width < 451 || isDirectory)
    {
        g.drawFittedText(filename, 32, 0, std::max(5, width - 32), height, juce::Justification::centredLeft, 1);
        return;
    }
    const int sx = juce::roundToInt(0.7f * (float)width);
    const int dx = juce::roundToInt(0.8f * (float)width);
    g.drawFittedText(filename, 32, 0, sx - 32, height, juce::Justification::centredLeft, 1);
    g.setFont(0.5f * (float)height);
    g.setColour(juce::Colour(0xff555555));
    g.drawFittedText(fileSizeDescription, sx, 0, dx - sx - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText(fileTimeDescription, dx, 0, width - dx - 8, height, juce::Justification::centredRight, 1);
}

void AppLookAndFeel::layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                                juce::DirectoryContentsDisplayComponent* list,
                                                juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                                juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    int w = browser.getWidth();
    const int H = browser.getHeight();
    if (preview != nullptr)
    {
        // A preview takes the right third, and the remaining width loses a further 4 px as a gap.
        preview->setBounds(w - w / 3, 0, w / 3, H);
        w -= w / 3 + 4;
    }
    if (currentPathBox != nullptr)
        currentPathBox->setBounds(0, 0, w - 39, 22);
    if (goUpButton != nullptr)
        goUpButton->setBounds(w - 35, 0, 35, 22);
    const bool nameVisible = filenameBox != nullptr && filenameBox->isVisible();
    if (auto* listComponent = dynamic_cast<juce::Component*>(list))
    {
        listComponent->setBounds(0, 26, w, nameVisible ? H - 56 : H - 26);
        if (nameVisible)
            filenameBox->setBounds(50, listComponent->getBottom() + 4, w - 50, 22);
    }
}

// Group boxes, tab buttons, toolbar items and property rows ------------------

void AppLookAndFeel::drawGroupComponentOutline(juce::Graphics& g, int width, int height, const juce::String& text,
                                               const juce::Justification& justification, juce::GroupComponent& group)
{
    // Plain groups become a filled panel with a bold title in the top corner, and groups under 80
    // px tall get a gradient stretched over twice their height. GroupWithBorderComponent instead
    // gets a rounded outline broken by its title.
    if (dynamic_cast<GroupWithBorderComponent*>(&group) == nullptr)
    {
        fillSurfaceGradient(*this, g, { 0, 0, width, height }, height < 80 ? 2.0f : 1.0f);
        g.setFont(defaultFont(16.0f, juce::Font::bold));
        g.setColour(group.findColour(juce::GroupComponent::textColourId)
                        .withAlpha((juce::uint8)(isDisabled(group) ? 0x61 : 0xff)));
        g.drawText(text, 8, 8, juce::roundToInt((float)width - 16.0f), 16, juce::Justification::left, true);
        return;
    }

    const auto font = defaultFont(15.0f);
    const auto a = font.getAscent();
    // The outline's top edge runs ascent − 3 from the top, through the middle of the title text.
    const float x0 = 3.0f, y0 = a - 3.0f;
    const auto w = (float)std::max(width - 6, 0);
    const auto h = std::max((float)height - a, 0.0f);
    // cs is the title's offset from the corner and ca the corner size, with radius half of ca;
    // each shrinks to fit small groups.
    const auto cs = std::min({ 5.0f, w / 2.0f, h / 2.0f });
    const auto ca = std::min({ 4.0f, w / 2.0f, h / 2.0f });
    const auto ra = ca / 2.0f;

    // The title gap is the text width plus 8, capped to what fits; empty text leaves no gap.
    const auto tw = text.isEmpty()
        ? 0
        : (int)std::min(std::ceil(font.getStringWidthFloat(text)) + 8.0f, std::max(w - 8.0f - ca, 0.0f));
    float tx;
    if (justification.testFlags(juce::Justification::horizontallyCentred))
        tx = x0 + (w - (ca + (float)tw)) / 2.0f + cs;
    else if (justification.testFlags(juce::Justification::right))
        tx = x0 + w - 4.0f - (cs + (float)tw);
    else
        tx = x0 + cs + 4.0f;

    const float right = x0 + w, bottom = y0 + h;
    juce::Path path;
    // Each corner adds points every 0.05 rad over a quarter turn, clockwise from the given angle
    // measured from 12 o'clock.
    auto corner = [&](float cx, float cy, float from)
    {
        for (float t = 0.0f; t <= juce::MathConstants<float>::halfPi + 0.0001f; t += 0.05f)
            path.lineTo(cx + ra * std::sin(from + t), cy - ra * std::cos(from + t));
    };
    const auto halfPi = juce::MathConstants<float>::halfPi;
    // The path starts right of the title gap, runs clockwise round the box and ends at the gap's
    // left, so the gap stays open.
    path.startNewSubPath(tx + (float)tw, y0);
    path.lineTo(right - ra, y0);
    corner(right - ra, y0 + ra, 0.0f);
    path.lineTo(right, bottom - ra);
    corner(right - ra, bottom - ra, halfPi);
    path.lineTo(x0 + ra, bottom);
    corner(x0 + ra, bottom - ra, 2.0f * halfPi);
    path.lineTo(x0, y0 + ra);
    corner(x0 + ra, y0 + ra, 3.0f * halfPi);
    path.lineTo(tx, y0);

    const auto colour = multipliedAlpha(group.findColour(juce::Label::textColourId), isDisabled(group) ? 0.5f : 1.0f);
    g.setColour(colour);
    g.strokePath(path, juce::PathStrokeType(2.0f));
    g.setFont(font);
    // The title is drawn centred in the gap on the top 15 px.
    g.drawText(text, juce::roundToInt(tx), 0, tw, 15, juce::Justification::centred, true);
}

int AppLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& button, int)
{
    // Outside a tabbed bar a tab is 120 px.
    auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>();
    if (bar == nullptr)
        return 120;
    const int tabs = bar->getNumTabs();
    // Ordinary bars split their width evenly, at most 200 px per tab. The bar named
    // "BottomPanelContentTabs" gives 150 per tab, except with exactly four tabs while the third is
    // current. Then each tab fits its text plus 120, held between 48 and 130.
    if (bar->getName() != "BottomPanelContentTabs")
        return tabs == 0 ? 0 : std::min(bar->getWidth() / tabs, 200);
    if (tabs == 4 && bar->getCurrentTabIndex() == 2)
    {
        const auto t = (int)std::ceil(getStandardFont().getStringWidthFloat(button.getButtonText()));
        return juce::jlimit(48, 130, t + 120);
    }
    return 150;
}

void AppLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const bool front = button.getToggleState();
    const auto primary = findColour(controlPrimary);
    // Front tab text is the full primary colour. Others are at 0.8 alpha, 1.0 on hover or press,
    // and 0.3 when disabled.
    const auto textColour = front ? primary
                                  : multipliedAlpha(primary,
                                                    isDisabled(button)                 ? 0.3f
                                                        : (isMouseOver || isMouseDown) ? 1.0f
                                                                                       : 0.8f);
    g.setColour(
        stateTint(button.findColour(surface2), button.findColour(controlPrimary), button, isMouseDown, isMouseOver));
    g.fillRect(button.getLocalBounds());

    const int width = button.getWidth(), height = button.getHeight();
    // The front tab is underlined in groupTitle: one row, or three for tabs taller than 24 px.
    if (front && width > 0)
    {
        g.setColour(findColour(groupTitle));
        g.fillRect(0, height - 1, width, 1);
        if (height > 24)
        {
            g.fillRect(0, height - 2, width, 1);
            g.fillRect(0, height - 3, width, 1);
        }
    }

    // Tabs up to 24 px use the standard 16 px font. Taller ones use half their height, underlined
    // while they hold keyboard focus.
    auto font = height <= 24 ? getStandardFont() : defaultFont(0.5f * (float)height);
    if (height > 24 && button.hasKeyboardFocus(false))
        font.setUnderline(true);
    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    s.setWordWrap(juce::AttributedString::byWord);
    s.append(button.getButtonText(), font, textColour);
    juce::TextLayout layout;
    // Wrapped by word within the button width and drawn into the framework's text area.
    layout.createLayout(s, (float)width);
    layout.draw(g, button.getTextArea().toFloat());
}

void AppLookAndFeel::paintToolbarButtonBackground(juce::Graphics& g, int width, int, bool isMouseOver, bool isMouseDown,
                                                  juce::ToolbarItemComponent& item)
{
    const auto surface = findColour(controlBarSurface);
    const auto on = findColour(onControlBar);
    // Hovering or pressing draws a 24 px rounded highlight from y 4. At rest, only a toggled
    // ButtonToolbarItemComponent with non-zero dimming gets a stronger 28 px one, and other items
    // show nothing.
    if (isMouseOver || isMouseDown)
    {
        const auto colour = isDisabled(item)
            ? surface.overlaidWith(frameworkGrey.withAlpha((juce::uint8)0x4c))
            : surface.overlaidWith(on.withAlpha((juce::uint8)(isMouseDown ? 0x0a : 0x29)));
        g.setColour(colour);
        g.fillRoundedRectangle(2.0f, 4.0f, (float)std::max(width - 4, 0), 24.0f, 4.0f);
        return;
    }
    auto* button = dynamic_cast<ButtonToolbarItemComponent*>(&item);
    if (item.getToggleState() && button != nullptr && button->getToggleDimming() != 0.0f)
    {
        g.setColour(surface.overlaidWith(on.withAlpha((juce::uint8)0x52)));
        g.fillRoundedRectangle(1.0f, 2.0f, (float)std::max(width - 2, 0), 28.0f, 4.0f);
    }
}

void AppLookAndFeel::paintToolbarButtonLabel(juce::Graphics& g, int x, int y, int width, int height,
                                             const juce::String& text, juce::ToolbarItemComponent& item)
{
    // Label text is controlBarText at 0.6 alpha, or 0.4 when disabled. Its height is 0.85 of the
    // area up to 14, with as many lines as whole heights fit.
    g.setColour(multipliedAlpha(item.findColour(controlBarText), isDisabled(item) ? 0.4f : 0.6f));
    const auto f = std::min(0.85f * (float)height, 14.0f);
    g.setFont(f);
    g.drawFittedText(text, x, y, width, height, juce::Justification::centred,
                     std::max(1, height / std::max(1, (int)f)));
}

void AppLookAndFeel::drawPropertyComponentBackground(juce::Graphics& g, int width, int height,
                                                     juce::PropertyComponent& component)
{
    g.setColour(component.findColour(juce::PropertyComponent::backgroundColourId));
    g.fillRect(0, 0, width, height);
}

void AppLookAndFeel::drawPropertyComponentLabel(juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    g.setColour(multipliedAlpha(component.findColour(juce::PropertyComponent::labelTextColourId),
                                isDisabled(component) ? 0.6f : 1.0f));
    // Name text is 0.65 of the row height, counting at most 24 px of it.
    g.setFont(0.65f * (float)std::min(height, 24));
    const auto r = getPropertyComponentContentPosition(component);
    // Drawn from a tenth of the width, at most 10 px, up to 5 px before the content column.
    g.drawFittedText(component.getName(), std::min(component.getWidth() / 10, 10), r.getY(), r.getX() - 5,
                     r.getHeight(), juce::Justification::centredLeft, 2);
}

juce::Rectangle<int> AppLookAndFeel::getPropertyComponentContentPosition(juce::PropertyComponent& component)
{
    // Content starts at half the width, at most 190 px in, and stops 1 px above the bottom,
    // leaving one row of background.
    const int tw = std::min(component.getWidth() / 2, 190);
    return { tw, 0, component.getWidth() - tw, component.getHeight() - 1 };
}
