// The WebP reader takes files from the art folder and from a folder anyone may name in an
// environment variable: whatever the bytes, it returns a picture within its limits or null.
#include "face/WebPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto image = vantrellamp::face::decodeWebp (data, size);

    if (image.isValid())
    {
        if (image.getWidth() < 1 || image.getWidth() > vantrellamp::face::maxWebpSide || image.getHeight() < 1
            || image.getHeight() > vantrellamp::face::maxWebpSide || image.getFormat() != juce::Image::ARGB)
            std::abort();

        // Every pixel is premultiplied: no colour above its alpha. A tiny file may describe a
        // huge picture, so large ones are checked on a grid of about a million pixels.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        const auto step = std::max (1, (int) std::sqrt ((double) pixels.width * pixels.height / 1.0e6));
        for (int y = 0; y < pixels.height; y += step)
            for (int x = 0; x < pixels.width; x += step)
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                if (p->getRed() > p->getAlpha() || p->getGreen() > p->getAlpha() || p->getBlue() > p->getAlpha())
                    std::abort();
            }
    }

    return 0;
}
