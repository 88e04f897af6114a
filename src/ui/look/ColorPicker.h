#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The colour chooser: any combination of a preview with its hexadecimal text,
// a saturation-brightness square with a hue strip, red/green/blue/alpha
// sliders, a grid of swatches that a subclass supplies, and a "Custom
// Color..." button, chosen by flags that may change while it is shown. Every
// colour change is broadcast to change listeners.
class ColorPicker : public juce::Component, public juce::ChangeBroadcaster
{
public:
    enum Flags
    {
        showAlphaChannel = 1,
        showColourAtTop = 2,
        editableColour = 4,
        showSliders = 8,
        showColourspace = 16,
        showSwatches = 32,
        swatchClickPicks = 64,
        showCustomButton = 128,
    };

    ColorPicker(int flags, int edgeGap, int gapAroundColourSpace);
    ~ColorPicker() override;

    void ShowComponents(int newFlags);
    int getFlags() const { return flags; }

    void setCurrentColour(juce::Colour newColour);
    // The current colour, opaque unless the alpha channel is shown.
    juce::Colour getCurrentColour() const;

    virtual int getNumSwatches() const { return 0; }
    virtual juce::Colour getSwatchColour(int) const { return juce::Colour(0xff000000); }
    virtual void setSwatchColour(int, juce::Colour) { }
    virtual juce::String getSwatchName(int) const { return {}; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void(ColorPicker*)> onSwatchChosen;

    class ColorPreviewComp;
    class ColorSpaceView;
    class HuePickerComp;
    class SwatchComponent;
    class ColourComponentSlider;

    // Parts, for the owner's layout checks and tests.
    juce::Slider* getSlider(int index) const;
    juce::Component* getColourSpace() const;
    juce::Component* getHueSelector() const;
    juce::Component* getPreview() const;
    juce::String getPreviewText() const;
    int getNumSwatchComponents() const { return swatchComponents.size(); }
    juce::Component* getSwatchComponent(int index) const;
    juce::TextButton& getCustomColourButton() { return customColourButton; }

    // Hue, saturation and brightness of the current colour.
    float getHue() const { return h; }
    float getSaturation() const { return s; }
    float getBrightness() const { return v; }

private:
    friend class ColorSpaceView;
    friend class HuePickerComp;
    friend class SwatchComponent;
    friend class ColorPreviewComp;

    void update(juce::NotificationType notification);
    void setHSV(float hue, float saturation, float brightness);
    void swatchMouseDown(int index, const juce::MouseEvent& e);
    void swatchDoubleClicked(int index);

    juce::Colour colour { 0xffffffff };
    float h = 0.0f, s = 0.0f, v = 1.0f;
    int flags = 0;
    int edgeGap;
    std::unique_ptr<juce::Slider> sliders[4];
    std::unique_ptr<ColorSpaceView> colourSpace;
    std::unique_ptr<HuePickerComp> hueSelector;
    std::unique_ptr<ColorPreviewComp> previewComponent;
    juce::OwnedArray<SwatchComponent> swatchComponents;
    juce::TextButton customColourButton { "Custom Color..." };

    JUCE_DECLARE_NON_COPYABLE(ColorPicker)
};

// The picker of the theme editor: its swatches are the application-wide
// swatch list, which every such picker shares.
class ColorPickerWithSwatches : public ColorPicker
{
public:
    ColorPickerWithSwatches(int flags, int edgeGap, int gapAroundColourSpace, std::vector<juce::Colour>& swatches);

    int getNumSwatches() const override { return static_cast<int>(swatchList.size()); }
    juce::Colour getSwatchColour(int index) const override;
    // Replaces an entry; an index past the end appends.
    void setSwatchColour(int index, juce::Colour colour) override;

private:
    std::vector<juce::Colour>& swatchList;
};
