/*
 * Moves pictures between JUCE's premultiplied ARGB images and libwebp's un-premultiplied bytes, in
 * both directions. Encoding converts the image, looks for translucent pixels, packs the channels
 * through unpremultipliedPixels and collects the file in memory; writeWebp puts that on disk.
 * addWebPictureVariants builds on these to write three sizes at once, two of them on threads of
 * their own. No state is kept between calls.
 */
#include "face/WebPicture.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <future>

namespace vantrellamp::face
{
juce::Image decodeWebp (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    WebPBitstreamFeatures features;
    if (WebPGetFeatures (static_cast<const uint8_t*> (data), size, &features) != VP8_STATUS_OK
        || features.has_animation != 0)
        return {};

    const auto width = features.width;
    const auto height = features.height;
    if (width < 1 || width > maxWebpSide || height < 1 || height > maxWebpSide)
        return {};

    // The picture is decoded straight into the image's pixels and premultiplied there: a file
    // of a few dozen bytes may describe 16383 x 16383 pixels (1 GiB), which must not be held
    // twice. The stride and size are computed in size_t; the largest fits an int.
    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        // The block limits the write access, so that it has ended before the image is returned.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // The decoder writes four bytes per pixel and steps by lineStride, so any other layout is
        // refused. The last test also catches a negative stride, which would turn into a huge
        // size_t below.
        if (pixels.data == nullptr || pixels.pixelStride != 4 || pixels.lineStride < width * 4)
            return {};

        const auto stride = (size_t) pixels.lineStride;
        if (WebPDecodeBGRAInto (static_cast<const uint8_t*> (data), size, pixels.data, stride * (size_t) height,
                                (int) stride) == nullptr)
            return {};

        for (int y = 0; y < height; ++y)
        {
            auto* p = pixels.getLinePointer (y);

            for (int x = 0; x < width; ++x, p += 4)
            {
                // The four bytes are copied out first because setARGB overwrites the same memory.
                // It stores the channels in the order PixelARGB uses, which need not be the
                // decoder's B, G, R, A.
                uint32_t b = p[0], g = p[1], r = p[2];
                const uint32_t a = p[3];

                if (a != 255)
                {
                    // Adding 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255,
                    // giving 100. Opaque pixels skip this, as it would not change them.
                    b = (b * a + 127) / 255;
                    g = (g * a + 127) / 255;
                    r = (r * a + 127) / 255;
                }

                reinterpret_cast<juce::PixelARGB*> (p)->setARGB ((juce::uint8) a, (juce::uint8) r, (juce::uint8) g,
                                                                 (juce::uint8) b);
            }
        }
    }

    return image;
}

std::vector<std::uint8_t> unpremultipliedPixels (const juce::Image& source, bool withAlpha)
{
    // Converting first is what allows the rows to be read as PixelARGB below, whatever format the
    // source has.
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto channels = withAlpha ? 4 : 3;

    std::vector<std::uint8_t> packed ((size_t) image.getWidth() * (size_t) image.getHeight() * (size_t) channels);
    auto* out = packed.data();

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < image.getWidth(); ++x)
        {
            const uint32_t a = row[x].getAlpha();
            uint32_t b = row[x].getBlue(), g = row[x].getGreen(), r = row[x].getRed();

            // At alpha 0 the colour cannot be recovered and the division would be by zero, so it
            // becomes black.
            if (a == 0)
                b = g = r = 0;
            else if (a < 255)
            {
                // Division rounds down, so a round trip may lose a step: 200 stored as 100 at
                // alpha 128 returns as 25500 / 128 = 199. The cap covers a colour larger than its
                // alpha, which would pass 255 and wrap in the cast.
                b = std::min<uint32_t> (255, b * 255 / a);
                g = std::min<uint32_t> (255, g * 255 / a);
                r = std::min<uint32_t> (255, r * 255 / a);
            }

            *out++ = (std::uint8_t) b;
            *out++ = (std::uint8_t) g;
            *out++ = (std::uint8_t) r;
            if (withAlpha)
                *out++ = (std::uint8_t) a;
        }
    }

    return packed;
}

juce::MemoryBlock encodeWebp (const juce::Image& source, float quality, int effort)
{
    if (! source.isValid())
        return {};

    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const auto width = image.getWidth();
    const auto height = image.getHeight();
    if (width > maxWebpSide || height > maxWebpSide)
        return {};

    // One translucent pixel settles the question, so both loops stop there. The answer picks the
    // packing, the stride and the import call, which have to agree.
    bool withAlpha = false;
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height && ! withAlpha; ++y)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < width; ++x)
                if (row[x].getAlpha() < 255)
                {
                    withAlpha = true;
                    break;
                }
        }
    }

    const auto packed = unpremultipliedPixels (image, withAlpha);

    WebPConfig config;
    // WebPConfigInit and WebPPictureInit return 0 when the library's ABI does not match the
    // headers compiled against.
    if (WebPConfigInit (&config) == 0)
        return {};
    config.quality = std::clamp (quality, 0.0f, 100.0f);
    config.method = std::clamp (effort, 0, 6);
    config.alpha_quality = 100;
    config.lossless = 0;
    if (WebPValidateConfig (&config) == 0)
        return {};

    WebPPicture picture;
    if (WebPPictureInit (&picture) == 0)
        return {};
    picture.width = width;
    picture.height = height;

    WebPMemoryWriter writer;
    WebPMemoryWriterInit (&writer);

    // The strides repeat the packing of unpremultipliedPixels: 4 or 3 bytes per pixel with no
    // padding between rows. The import copies the pixels into the picture's own storage.
    const auto imported = withAlpha ? WebPPictureImportBGRA (&picture, packed.data(), width * 4)
                                    : WebPPictureImportBGR (&picture, packed.data(), width * 3);

    juce::MemoryBlock result;
    // From here a failure leaves result empty instead of returning early, so that both clean-up
    // calls below are reached.
    if (imported != 0)
    {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;

        if (WebPEncode (&config, &picture) != 0 && writer.size > 0)
            result.append (writer.mem, writer.size);
    }

    // The writer's buffer belongs to libwebp and may be freed only now, after result has taken its
    // copy.
    WebPPictureFree (&picture);
    WebPMemoryWriterClear (&writer);
    return result;
}

bool writeWebp (const juce::File& file, const juce::Image& image, float quality, int effort)
{
    const auto bytes = encodeWebp (image, quality, effort);
    // Returning here leaves a file that already exists as it was.
    if (bytes.isEmpty())
        return false;

    (void) file.getParentDirectory().createDirectory();
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

namespace
{
// Halves at most per step with high-quality resampling, so no source pixel is skipped, then
// lands on the exact target.
juce::Image scaledTo (const juce::Image& full, int targetWidth, int targetHeight)
{
    auto image = full;

    // From 1000 to 100 the width goes 500, 250, 125, and the final resize makes it 100. The max
    // stops a side that is already near its target from dropping below it while the other is still
    // being halved.
    while (2 * targetWidth < image.getWidth() || 2 * targetHeight < image.getHeight())
        image = image.rescaled (std::max (targetWidth, image.getWidth() / 2), std::max (targetHeight, image.getHeight() / 2),
                                juce::Graphics::highResamplingQuality);

    if (image.getWidth() != targetWidth || image.getHeight() != targetHeight)
        image = image.rescaled (targetWidth, targetHeight, juce::Graphics::highResamplingQuality);

    return image;
}
} // namespace

juce::var addWebPictureVariants (const juce::File& folder, const juce::String& baseName, const juce::Image& image,
                                 const juce::String& key, float halfQuality)
{
    if (! image.isValid())
        return {};

    const auto w = image.getWidth();
    const auto h = image.getHeight();

    // The slowest encoder settings make each size a long encode of its own: the smaller two are
    // written beside the full one.
    const auto half = scaledTo (image, std::max (1, w / 2), std::max (1, h / 2));
    // Integer division could reach 0 for a tiny picture, so each side stays at least 1: a width of
    // 3 gives 1 here and 1 for the half size.
    const auto quarter = scaledTo (image, std::max (1, w / 4), std::max (1, h / 4));
    // launch::async forces a thread of its own; a deferred task would run only at the wait. Both
    // tasks use this function's locals by reference, so they must finish before it returns.
    auto halfWrite = std::async (std::launch::async, [&] { (void) writeWebp (folder.getChildFile (baseName + "@1x.webp"), half, 70.0f); });
    auto quarterWrite = std::async (std::launch::async, [&] {
        (void) writeWebp (folder.getChildFile (baseName + "@half.webp"), quarter, halfQuality);
    });
    (void) writeWebp (folder.getChildFile (baseName + ".webp"), image, 70.0f);
    // The names are handed out only once the other two writes have ended as well.
    halfWrite.wait();
    quarterWrite.wait();

    return webPictureNames (baseName, key);
}

juce::var webPictureNames (const juce::String& baseName, const juce::String& key)
{
    auto* names = new juce::DynamicObject();
    names->setProperty (key, baseName + ".webp");
    names->setProperty (key + "1x", baseName + "@1x.webp");
    names->setProperty (key + "Half", baseName + "@half.webp");
    return juce::var (names);
}
} // namespace vantrellamp::face
