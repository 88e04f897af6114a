/*
 * Implements the picker's parts as nested components that each keep a reference to the owning
 * ColorPicker and read its colour and its h, s and v fields directly. Input in any part goes
 * through setCurrentColour or setHSV, which store the colour, keep h, s and v in step, and call
 * update; update refreshes every part created so far and, when asked to notify, broadcasts a
 * change message. ShowComponents creates a part the first time its flag is set and after that only
 * shows or hides it, then calls resized, which stacks the parts from top to bottom using edgeGap.
 */
#include "ui/look/ColorPicker.h"

namespace
{
// Inset of the colour square and the hue strip on every side; the mouse mapping and the marker
// placement subtract it twice from the width or height.
constexpr int spaceMargin = 7;

// Every hexadecimal digit of the text in order; other characters are skipped.
juce::uint32 hexValue(const juce::String& text)
{
    juce::uint32 value = 0;
    for (auto c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(c);
        if (digit >= 0)
            value = (value << 4) | (juce::uint32)digit;
    }
    return value;
}

void paintCheckerboard(juce::Graphics& g, juce::Rectangle<int> area, int cell, juce::Colour colour)
{
    // The colour is laid over light grey and white cells, so an opaque colour fills evenly and a
    // translucent one shows the checks through it.
    g.fillCheckerBoard(area.toFloat(), (float)cell, (float)cell, juce::Colour(0xffdddddd).overlaidWith(colour),
                       juce::Colours::white.overlaidWith(colour));
}
} // namespace

class ColorPicker::ColourComponentSlider : public juce::Slider
{
public:
    explicit ColourComponentSlider(const juce::String& name)
        : juce::Slider(name)
    {
        // One step per 8-bit channel value, shown and typed as hexadecimal.
        setRange(0.0, 255.0, 1.0);
    }

    juce::String getTextFromValue(double value) override
    {
        // Always two uppercase digits: 10 shows as "0A".
        return juce::String::toHexString((int)value).toUpperCase().paddedLeft('0', 2);
    }

    // Typed text goes through hexValue, so "ff" and "#FF" both give 255.
    double getValueFromText(const juce::String& text) override { return (double)hexValue(text); }
};

class ColorPicker::ColorPreviewComp : public juce::Component
{
public:
    ColorPreviewComp(ColorPicker& owner_, bool editable)
        : owner(owner_)
    {
        label.setFont(juce::Font(14.0f, juce::Font::bold));
        label.setJustificationType(juce::Justification::centred);
        label.setEditable(editable);
        label.onEditorShow = [this]
        {
            if (auto* editor = label.getCurrentTextEditor())
                editor->setInputRestrictions((owner.flags & showAlphaChannel) != 0 ? 8 : 6, "1234567890ABCDEFabcdef");
        };
        label.onEditorHide = [this]
        {
            // Six typed digits give a colour with alpha 0. When alpha is hidden, setCurrentColour
            // makes it opaque again. Only a colour that differs from the shown one is sent to the
            // picker.
            auto typed = juce::Colour(hexValue(label.getText()));
            if (typed != currentColour)
                owner.setCurrentColour(typed);
        };
        addAndMakeVisible(label);
    }

    void updateIfNeeded()
    {
        const auto newColour = owner.getCurrentColour();
        // Returning early leaves the label untouched while the colour is unchanged, so open text
        // editing is not overwritten.
        if (newColour == currentColour)
            return;
        currentColour = newColour;
        // Contrast is taken against the colour as painted over white, so text on a translucent
        // colour stays readable.
        const auto textColour = juce::Colours::white.overlaidWith(newColour).contrasting();
        label.setColour(juce::Label::textColourId, textColour);
        label.setColour(juce::Label::textWhenEditingColourId, textColour);
        label.setText(newColour.toDisplayString((owner.flags & showAlphaChannel) != 0), juce::dontSendNotification);
        // The measured text width lets resized fit the label to its text plus 10 px of padding.
        labelWidth = (int)std::ceil(label.getFont().getStringWidthFloat(label.getText()));
        resized();
        repaint();
    }

    void paint(juce::Graphics& g) override { paintCheckerboard(g, getLocalBounds(), 10, currentColour); }

    void resized() override { label.centreWithSize(labelWidth + 10, (int)label.getFont().getHeight() + 10); }

    juce::Label label;

private:
    ColorPicker& owner;
    // Starts as transparent black, so the first update with any other colour fills in the label.
    juce::Colour currentColour { 0 };
    int labelWidth = 0;
};

class ColorPicker::ColorSpaceView : public juce::Component
{
public:
    class ColourSpaceMarker : public juce::Component
    {
    public:
        ColourSpaceMarker() { setInterceptsMouseClicks(false, false); }
        void paint(juce::Graphics& g) override
        {
            // A dark ring outside a light ring keeps the marker visible on both bright and dark
            // parts of the square.
            const auto k = (float)getWidth();
            g.setColour(juce::Colour(0xff1a1a1a));
            g.drawEllipse(1.0f, 1.0f, k - 2.0f, k - 2.0f, 1.0f);
            g.setColour(juce::Colour(0xffe6e6e6));
            g.drawEllipse(2.0f, 2.0f, k - 4.0f, k - 4.0f, 1.0f);
        }
    };

    explicit ColorSpaceView(ColorPicker& owner_)
        : owner(owner_)
    {
        addAndMakeVisible(marker);
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
    }

    void paint(juce::Graphics& g) override
    {
        // The image is built lazily at half the view's size and stretched when drawn. A 200 by 160
        // view gives a 100 by 80 image in which pixel (x, y) has saturation x/100 and brightness 1
        // - y/80. Clearing the image after a hue change or a resize makes the next paint rebuild
        // it.
        if (image.isNull() && getWidth() / 2 > 0 && getHeight() / 2 > 0)
        {
            const int iw = getWidth() / 2, ih = getHeight() / 2;
            image = juce::Image(juce::Image::RGB, iw, ih, false);
            for (int y = 0; y < ih; ++y)
                for (int x = 0; x < iw; ++x)
                    image.setPixelAt(x, y,
                                     juce::Colour(lastHue, (float)x / (float)iw, 1.0f - (float)y / (float)ih, 1.0f));
        }
        g.setOpacity(1.0f);
        g.drawImage(image, getLocalBounds().reduced(spaceMargin).toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    void mouseDown(const juce::MouseEvent& e) override { mouseDrag(e); }

    void mouseDrag(const juce::MouseEvent& e) override
    {
        const auto w = (float)(getWidth() - 2 * spaceMargin);
        const auto h = (float)(getHeight() - 2 * spaceMargin);
        // Position maps into the inset area and is clamped. With a width of 214 the area is 200
        // wide, so e.x = 107 gives saturation 0.5.
        const auto sat = juce::jlimit(0.0f, 1.0f, ((float)e.x - spaceMargin) / w);
        const auto bri = 1.0f - juce::jlimit(0.0f, 1.0f, ((float)e.y - spaceMargin) / h);
        // The hue comes from the owner's stored h and is not re-derived from the colour, so it
        // survives dragging to zero saturation or brightness, where the colour itself has no hue.
        owner.setHSV(owner.h, sat, bri);
    }

    void updateIfNeeded()
    {
        // lastHue starts at -1, which no hue in 0..1 equals, so the first call always records the
        // hue.
        if (lastHue != owner.h)
        {
            lastHue = owner.h;
            image = {};
            repaint();
        }
        updateMarker();
    }

    void resized() override
    {
        image = {};
        updateMarker();
    }

private:
    void updateMarker()
    {
        // The marker is 14 px square and is centred on (s, 1 - v) inside the inset area.
        const int k = std::max(14, 2 * spaceMargin);
        const auto w = (float)(getWidth() - 2 * spaceMargin);
        const auto h = (float)(getHeight() - 2 * spaceMargin);
        marker.setBounds(juce::roundToInt(spaceMargin + owner.s * w - (float)k / 2.0f),
                         juce::roundToInt(spaceMargin + (1.0f - owner.v) * h - (float)k / 2.0f), k, k);
    }

    ColorPicker& owner;
    float lastHue = -1.0f;
    juce::Image image;
    ColourSpaceMarker marker;
};

class ColorPicker::HuePickerComp : public juce::Component
{
public:
    class HueSelectorMarker : public juce::Component
    {
    public:
        HueSelectorMarker() { setInterceptsMouseClicks(false, false); }
        void paint(juce::Graphics& g) override
        {
            const auto w = (float)getWidth(), h = (float)getHeight();
            juce::Path p;
            p.addTriangle(1.0f, 1.0f, 0.3f * w, 0.5f * h, 1.0f, h - 1.0f);
            p.addTriangle(w - 1.0f, 1.0f, 0.7f * w, 0.5f * h, w - 1.0f, h - 1.0f);
            g.setColour(juce::Colours::white.withAlpha(0.75f));
            g.fillPath(p);
            g.setColour(juce::Colours::black.withAlpha(0.75f));
            g.strokePath(p, juce::PathStrokeType(1.2f));
        }
    };

    explicit HuePickerComp(ColorPicker& owner_)
        : owner(owner_)
    {
        addAndMakeVisible(marker);
    }

    void paint(juce::Graphics& g) override
    {
        juce::ColourGradient gradient;
        gradient.isRadial = false;
        gradient.point1 = { 0.0f, (float)spaceMargin };
        gradient.point2 = { 0.0f, (float)getHeight() };
        // Stops every 0.02 approximate the continuous hue circle. The final stop at 1 closes the
        // strip on the same red it starts with.
        for (float hue = 0.0f; hue < 1.0f; hue += 0.02f)
            gradient.addColour(hue, juce::Colour(hue, 1.0f, 1.0f, 1.0f));
        gradient.addColour(1.0, juce::Colour(1.0f, 1.0f, 1.0f, 1.0f));
        g.setGradientFill(gradient);
        g.fillRect(getLocalBounds().reduced(spaceMargin));
    }

    void mouseDown(const juce::MouseEvent& e) override { mouseDrag(e); }
    void mouseDrag(const juce::MouseEvent& e) override
    {
        // Top of the inset strip is hue 0 and its bottom is hue 1. Saturation and brightness are
        // kept as they are.
        const auto hue = juce::jlimit(0.0f, 1.0f, ((float)e.y - spaceMargin) / (float)(getHeight() - 2 * spaceMargin));
        owner.setHSV(hue, owner.s, owner.v);
    }

    // The strip's gradient never depends on the colour, so only the marker needs moving.
    void updateIfNeeded() { resized(); }

    void resized() override
    {
        const int k = std::max(14, 2 * spaceMargin);
        // The marker spans the full width and is centred vertically on the hue's position.
        marker.setBounds(
            0, juce::roundToInt(spaceMargin + owner.h * (float)(getHeight() - 2 * spaceMargin) - (float)k / 2.0f),
            getWidth(), k);
    }

private:
    ColorPicker& owner;
    HueSelectorMarker marker;
};

class ColorPicker::SwatchComponent : public juce::Button
{
public:
    SwatchComponent(ColorPicker& owner_, int index_)
        : juce::Button({})
        , owner(owner_)
        , index(index_)
    {
        // The tooltip is read once, when the swatch is created.
        setTooltip(owner.getSwatchName(index));
    }

    void paintButton(juce::Graphics& g, bool, bool) override
    {
        // The colour is read from the owner on every paint, so a repaint after setSwatchColour
        // shows the new value.
        paintCheckerboard(g, getLocalBounds(), 6, owner.getSwatchColour(index));
    }

    // Overriding mouseDown hands every press to the owner instead of the button's own click
    // handling.
    void mouseDown(const juce::MouseEvent& e) override { owner.swatchMouseDown(index, e); }
    void mouseDoubleClick(const juce::MouseEvent&) override { owner.swatchDoubleClicked(index); }

private:
    ColorPicker& owner;
    int index;
};

// The third argument is ignored. flags starts at 0, so ShowComponents treats every requested flag
// as changed and creates those parts.
ColorPicker::ColorPicker(int flags_, int edgeGap_, int)
    : edgeGap(edgeGap_)
{
    ShowComponents(flags_);
    customColourButton.onClick = [this]
    {
        // Replaces the flags outright, so the button hides itself, and the alpha, editable and
        // swatchClickPicks bits are dropped. A preview created here is not editable. The 300 by
        // 400 size is the full popup size.
        ShowComponents(showColourAtTop | showSliders | showColourspace | showSwatches);
        setSize(300, 400);
    };
}

// The broadcaster drops a change message still pending.
ColorPicker::~ColorPicker() = default;

juce::Colour ColorPicker::getCurrentColour() const
{
    // With alpha hidden, 0x80FF0000 is reported as 0xFFFF0000.
    return (flags & showAlphaChannel) != 0 ? colour : colour.withAlpha((juce::uint8)0xff);
}

void ColorPicker::ShowComponents(int newFlags)
{
    // h, s and v are re-derived from the colour here, so a hue kept by setHSV for a grey is reset.
    colour.getHSB(h, s, v);
    // The bits that differ between the old and new flags. Only parts whose bit changed are created
    // or re-shown.
    const int changed = flags ^ newFlags;

    if ((changed & showColourAtTop) != 0)
    {
        if ((newFlags & showColourAtTop) != 0 && previewComponent == nullptr)
        {
            previewComponent = std::make_unique<ColorPreviewComp>(*this, (newFlags & editableColour) != 0);
            addChildComponent(*previewComponent);
        }
        if (previewComponent != nullptr)
            previewComponent->setVisible((newFlags & showColourAtTop) != 0);
    }
    if ((changed & showSliders) != 0 && (newFlags & showSliders) != 0 && sliders[0] == nullptr)
    {
        const char* names[] = { "red", "green", "blue", "alpha" };
        for (int i = 0; i < 4; ++i)
        {
            sliders[i] = std::make_unique<ColourComponentSlider>(names[i]);
            addChildComponent(*sliders[i]);
            sliders[i]->onValueChange = [this]
            {
                // Builds the colour from all four sliders in red, green, blue, alpha order. When
                // alpha is hidden, setCurrentColour forces the result opaque.
                setCurrentColour(juce::Colour((juce::uint8)sliders[0]->getValue(), (juce::uint8)sliders[1]->getValue(),
                                              (juce::uint8)sliders[2]->getValue(),
                                              (juce::uint8)sliders[3]->getValue()));
            };
        }
    }
    if ((changed & showColourspace) != 0)
    {
        if ((newFlags & showColourspace) != 0 && colourSpace == nullptr)
        {
            colourSpace = std::make_unique<ColorSpaceView>(*this);
            hueSelector = std::make_unique<HuePickerComp>(*this);
            addChildComponent(*colourSpace);
            addChildComponent(*hueSelector);
        }
        if (colourSpace != nullptr)
        {
            colourSpace->setVisible((newFlags & showColourspace) != 0);
            hueSelector->setVisible((newFlags & showColourspace) != 0);
        }
    }
    // The button is made a child only once. Later calls just toggle its visibility.
    if ((newFlags & showCustomButton) != 0 && (flags & showCustomButton) == 0
        && customColourButton.getParentComponent() == nullptr)
        addChildComponent(customColourButton);
    customColourButton.setVisible((newFlags & showCustomButton) != 0);

    // Visibility is recomputed on every call because the alpha bit can change while the sliders
    // bit stays the same.
    if (sliders[0] != nullptr)
    {
        for (int i = 0; i < 3; ++i)
            sliders[i]->setVisible((newFlags & showSliders) != 0);
        sliders[3]->setVisible((newFlags & showSliders) != 0 && (newFlags & showAlphaChannel) != 0);
    }

    // flags must be stored before update and resized, which both read it. No change message is
    // sent, because a layout change is not a colour change.
    flags = newFlags;
    update(juce::dontSendNotification);
    resized();
}

void ColorPicker::setCurrentColour(juce::Colour newColour)
{
    // The comparison is made before alpha is forced, so a colour that differs only in alpha, with
    // alpha hidden, is stored as opaque and still triggers update.
    if (newColour == colour)
        return;
    colour = (flags & showAlphaChannel) != 0 ? newColour : newColour.withAlpha((juce::uint8)0xff);
    colour.getHSB(h, s, v);
    update(juce::sendNotification);
}

void ColorPicker::setHSV(float hue, float saturation, float brightness)
{
    if (hue == h && saturation == s && brightness == v)
        return;
    // h, s and v are kept as passed, not re-derived from the colour, so the hue stays put on greys
    // and blacks.
    h = hue;
    s = saturation;
    v = brightness;
    // Rebuilding from HSV and then reapplying the exact 8-bit alpha keeps the alpha free of float
    // rounding.
    colour = juce::Colour(h, s, v, colour.getFloatAlpha()).withAlpha(colour.getAlpha());
    update(juce::sendNotification);
}

void ColorPicker::update(juce::NotificationType notification)
{
    if (sliders[0] != nullptr)
    {
        sliders[0]->setValue((double)colour.getRed(), notification);
        sliders[1]->setValue((double)colour.getGreen(), notification);
        sliders[2]->setValue((double)colour.getBlue(), notification);
        sliders[3]->setValue((double)colour.getAlpha(), notification);
    }
    if (colourSpace != nullptr)
    {
        colourSpace->updateIfNeeded();
        hueSelector->updateIfNeeded();
    }
    if (previewComponent != nullptr)
        previewComponent->updateIfNeeded();
    // sendChangeMessage posts asynchronously, so listeners run later and several quick changes can
    // arrive as one callback.
    if (notification != juce::dontSendNotification)
        sendChangeMessage();
}

void ColorPicker::resized()
{
    // Example: W 300, H 400, e 4, no alpha and 16 swatches. Then n is 3, there are 2 rows,
    // swatchSpace is 48, sliderSpace is min(70, 120) = 70 and topSpace is min(38, 80) = 38. The
    // colour space is 247 by 240 at (4, 38), and the hue strip is 41 wide at x 255. Sliders sit at
    // y 278, 301 and 324, and swatch rows at 351 and 373.
    const int W = getWidth(), H = getHeight(), e = edgeGap;
    const int n = (flags & showAlphaChannel) != 0 ? 4 : 3;
    const int N = getNumSwatches();
    // Eight swatches per row, rounded up: 9 swatches take 2 rows.
    const int swatchRows = (N + 7) / 8;
    const bool swatchesShown = (flags & showSwatches) != 0 && N > 0;
    const int swatchSpace = swatchesShown ? e + 22 * swatchRows : 0;
    const int buttonSpace = (flags & showCustomButton) != 0 ? e + 24 : 0;
    const int sliderSpace = (flags & showSliders) != 0 ? std::min(22 * n + e, juce::roundToInt(0.3 * H)) : 0;
    const int topSpace = (flags & showColourAtTop) != 0 ? std::min(30 + 2 * e, juce::roundToInt(0.2 * H)) : e;

    if (previewComponent != nullptr)
        previewComponent->setBounds(e, e, W - 2 * e, topSpace - 2 * e);
    int y = topSpace;

    if ((flags & showColourspace) != 0)
    {
        const int hueWidth = std::min(50, juce::roundToInt(0.15 * W));
        colourSpace->setBounds(e, y, W - hueWidth - e - 4, H - topSpace - sliderSpace - swatchSpace - buttonSpace - e);
        const int hx = colourSpace->getRight() + 4;
        hueSelector->setBounds(hx, y, W - e - hx, colourSpace->getHeight());
        // When the colour space is hidden, y stays at topSpace and the sliders follow the top area
        // directly.
        y = H - sliderSpace - swatchSpace - buttonSpace - e;
    }
    if ((flags & showSliders) != 0)
    {
        const int sliderHeight = std::max(4, sliderSpace / n);
        for (int i = 0; i < n; ++i)
        {
            sliders[i]->setBounds(juce::roundToInt(0.2 * W), y, juce::roundToInt(0.72 * W), sliderHeight - 2);
            y += sliderHeight;
        }
    }
    if (swatchesShown)
    {
        // Swatch components are rebuilt only when the count changes and only while swatches are
        // shown. Each one keeps the index it was built with.
        if (swatchComponents.size() != N)
        {
            swatchComponents.clear();
            for (int i = 0; i < N; ++i)
                addAndMakeVisible(swatchComponents.add(new SwatchComponent(*this, i)));
        }
        y += e;
        const int firstRowY = y;
        int x = 4;
        // A 4 px inset on the left, eight equal cells, each swatch inset 2 px in its cell and 18
        // px high in a 22 px row. A width of 300 gives 36 px cells.
        const int swatchWidth = (W - 8) / 8;
        for (int i = 0; i < N; ++i)
        {
            swatchComponents[i]->setBounds(x + 2, y + 2, swatchWidth - 4, 18);
            if ((i + 1) % 8 == 0)
            {
                x = 4;
                y += 22;
            }
            else
                x += swatchWidth;
        }
        if ((flags & showCustomButton) != 0)
            customColourButton.setBounds(4, firstRowY + 22 * swatchRows + e, W - 2 * e - 4, 24);
    }
    else if ((flags & showCustomButton) != 0)
        customColourButton.setBounds(4, H - buttonSpace, W - 2 * e - 4, 24); // the strip reserved for it
    // Hidden swatches stay allocated, so turning the flag back on reuses them.
    for (auto* swatch : swatchComponents)
        swatch->setVisible((flags & showSwatches) != 0);
}

void ColorPicker::paint(juce::Graphics& g)
{
    g.fillAll(findColour(0x1007000));
    if ((flags & showSliders) == 0)
        return;
    g.setColour(findColour(0x1007001));
    g.setFont(11.0f);
    // Each visible slider gets its name, such as "red:", drawn right-aligned and ending 8 px left
    // of the slider.
    for (auto& slider : sliders)
        if (slider != nullptr && slider->isVisible())
            g.drawText(slider->getName() + ":", 0, slider->getY(), slider->getX() - 8, slider->getHeight(),
                       juce::Justification::centredRight, false);
}

void ColorPicker::swatchMouseDown(int index, const juce::MouseEvent& e)
{
    // Three cases: with swatchClickPicks a press picks and reports through onSwatchChosen; a
    // popup-menu press opens a menu; any other press just picks.
    if ((flags & swatchClickPicks) != 0)
    {
        setCurrentColour(getSwatchColour(index));
        if (onSwatchChosen)
            onSwatchChosen(this);
        return;
    }
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem(1, "Use this swatch as the current colour");
        menu.addSeparator();
        menu.addItem(2, "Set this swatch to the current colour");
        // The menu answers after this call returns, and the picker may be deleted by then, so the
        // callback checks the SafePointer first.
        juce::Component::SafePointer<ColorPicker> safe(this);
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(swatchComponents[index]),
                           [safe, index](int result)
                           {
                               if (safe == nullptr)
                                   return;
                               if (result == 1)
                                   safe->setCurrentColour(safe->getSwatchColour(index));
                               else if (result == 2 && safe->getSwatchColour(index) != safe->getCurrentColour())
                               {
                                   safe->setSwatchColour(index, safe->getCurrentColour());
                                   if (auto* swatch = safe->swatchComponents[index])
                                       swatch->repaint();
                               }
                           });
        return;
    }
    setCurrentColour(getSwatchColour(index));
}

void ColorPicker::swatchDoubleClicked(int index)
{
    // A double-click reports a choice even without swatchClickPicks. Its first press has already
    // picked the colour through swatchMouseDown.
    setCurrentColour(getSwatchColour(index));
    if (onSwatchChosen)
        onSwatchChosen(this);
}

juce::Slider* ColorPicker::getSlider(int index) const
{
    // index must be 0..3. The result is null until sliders have been shown once.
    return sliders[index].get();
}

juce::Component* ColorPicker::getPreview() const
{
    return previewComponent.get();
}

juce::String ColorPicker::getPreviewText() const
{
    return previewComponent != nullptr ? previewComponent->label.getText() : juce::String();
}

juce::Component* ColorPicker::getSwatchComponent(int index) const
{
    // OwnedArray returns null for an index out of range.
    return swatchComponents[index];
}

juce::Component* ColorPicker::getColourSpace() const
{
    return colourSpace.get();
}

juce::Component* ColorPicker::getHueSelector() const
{
    return hueSelector.get();
}

ColorPickerWithSwatches::ColorPickerWithSwatches(int pickerFlags, int gap, int gapAroundColourSpace,
                                                 std::vector<juce::Colour>& swatches)
    : ColorPicker(pickerFlags, gap, gapAroundColourSpace)
    , swatchList(swatches)
{
}

juce::Colour ColorPickerWithSwatches::getSwatchColour(int index) const
{
    // An index out of range gives transparent black.
    return index >= 0 && index < getNumSwatches() ? swatchList[static_cast<size_t>(index)] : juce::Colour(0x00000000);
}

void ColorPickerWithSwatches::setSwatchColour(int index, juce::Colour colour)
{
    if (index < 0)
        return;
    // An index past the end appends a single entry at the current end, wherever the index points:
    // with 3 entries, index 10 lands at 3. The write goes into the shared vector, so other pickers
    // using it see the change on their next repaint.
    if (index < getNumSwatches())
        swatchList[static_cast<size_t>(index)] = colour;
    else
        swatchList.push_back(colour);
}
