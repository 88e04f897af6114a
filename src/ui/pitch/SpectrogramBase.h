#pragma once

#include "ui/pitch/ViewableLayer.h"

#include <memory>

// A layer shown as an image with one row per analysis band.
class SpectrogramBase : public ViewableLayer
{
public:
    using ViewableLayer::ViewableLayer;
    ~SpectrogramBase() override;

    bool hasImage() const override { return true; }
    std::shared_ptr<juce::Image> getImage() const override { return m_image; }

    virtual int getNoteCount() const = 0;
    virtual int getRowsPerSemitone() const = 0;
    virtual int timeToColumn(double seconds) const = 0;
    virtual double getSecondsPerColumn() const = 0;

protected:
    std::shared_ptr<juce::Image> m_image; // empty until painted
};
