#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace vantrellamp::face
{
// The largest side of a picture decoded or encoded here (libwebp's own limit).
inline constexpr int maxWebpSide = 16383;

// A WebP file's picture as a premultiplied ARGB image; null for no data, an animated or
// corrupt file, or a side outside 1..16383. The sizes are checked before anything is
// allocated, since the files come from a folder anyone may fill, and the picture is held
// once, in the image itself. Any thread.
juce::Image decodeWebp (const void* data, size_t size);

// The image's pixels as libwebp takes them, row by row from the top: B, G, R (and A when
// withAlpha) per pixel, the colours un-premultiplied with integer division.
std::vector<std::uint8_t> unpremultipliedPixels (const juce::Image& image, bool withAlpha);

// A lossy WebP file of the image at quality 0..100 (clamped), with alpha only when some
// pixel is not opaque (the alpha plane kept exactly); empty for a null image, a side above
// 16383 or an encoder failure. effort is libwebp's method, 0 (fastest) to 6 (smallest file,
// slowest: several seconds for the dashboard's size with alpha); the art generator, which runs
// in every build, takes a lower one.
juce::MemoryBlock encodeWebp (const juce::Image& image, float quality, int effort = 6);

// encodeWebp into file (its folder made when missing), replacing it through a temporary file
// beside it; false when nothing could be encoded or written.
bool writeWebp (const juce::File& file, const juce::Image& image, float quality, int effort = 6);

// Writes baseName.webp (the image, quality 70), baseName@1x.webp (half size, quality 70) and
// baseName@half.webp (a quarter, halfQuality) into folder, and returns their names under key,
// key + "1x" and key + "Half"; void for a null image. Failed writes are ignored.
juce::var addWebPictureVariants (const juce::File& folder, const juce::String& baseName, const juce::Image& image,
                                 const juce::String& key, float halfQuality);

// The names addWebPictureVariants returns, without writing anything.
juce::var webPictureNames (const juce::String& baseName, const juce::String& key);
} // namespace vantrellamp::face
