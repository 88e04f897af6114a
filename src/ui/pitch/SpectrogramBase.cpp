/*
 * Defines the layer's destructor, which drops its share of the image.
 */
#include "ui/pitch/SpectrogramBase.h"

SpectrogramBase::~SpectrogramBase()
{
    m_image.reset();
}
