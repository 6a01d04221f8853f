#include "appkit/BrandTypeface.h"

#include <cstdint>
#include <iterator>

namespace tollvane::appkit
{
// The embedded font's Base64 text in pieces, written by the build (resources/fonts).
extern const char* const brandFontBase64[];

namespace
{
std::uint32_t bigEndian32 (const juce::uint8* p) noexcept
{
    return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | p[3];
}

// Whether the bytes hold a TrueType or OpenType table directory whose tables lie inside them,
// with the tables every outline font needs. The Linux font loader makes a typeface of any
// bytes and then reads the face it failed to open, so bytes that are no font must never reach it.
bool looksLikeFont (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (size < 12)
        return false;

    const auto version = bigEndian32 (bytes);
    if (version != 0x00010000 && version != 0x4f54544f /* OTTO */ && version != 0x74727565 /* true */)
        return false;

    const auto tableCount = (size_t) (bytes[4] << 8 | bytes[5]);
    if (tableCount == 0 || 12 + 16 * tableCount > size)
        return false;

    int found = 0;
    constexpr std::uint32_t required[] = { 0x636d6170 /* cmap */, 0x68656164 /* head */, 0x68686561 /* hhea */,
                                           0x686d7478 /* hmtx */, 0x6d617870 /* maxp */ };

    for (size_t i = 0; i < tableCount; ++i)
    {
        const auto* record = bytes + 12 + 16 * i;
        const auto tag = bigEndian32 (record);
        const auto offset = (std::uint64_t) bigEndian32 (record + 8);
        const auto length = (std::uint64_t) bigEndian32 (record + 12);

        if (offset + length > size)
            return false;

        for (size_t r = 0; r < std::size (required); ++r)
            if (tag == required[r])
                found |= 1 << r;

        // The font header carries a fixed magic number.
        if (tag == 0x68656164 && (length < 54 || bigEndian32 (bytes + offset + 12) != 0x5f0f3cf5))
            return false;
    }

    return found == (1 << std::size (required)) - 1;
}
} // namespace

juce::Typeface::Ptr typefaceFromBase64 (const char* const* pieces)
{
    if (pieces == nullptr)
        return {};

    juce::String text;
    for (auto* piece = pieces; *piece != nullptr; ++piece)
        text += *piece;

    juce::MemoryOutputStream bytes;
    if (text.isEmpty() || ! juce::Base64::convertFromBase64 (bytes, text) || bytes.getDataSize() == 0)
        return {};

    if (! looksLikeFont (bytes.getData(), bytes.getDataSize()))
        return {};

    // A font the platform still refuses gives a typeface without a name.
    auto typeface = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getDataSize());
    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};

    return typeface;
}

juce::Typeface::Ptr brandTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromBase64 (brandFontBase64);
    return typeface;
}
} // namespace tollvane::appkit
