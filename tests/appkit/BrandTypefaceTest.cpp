#include "appkit/BrandTypeface.h"

#include <gtest/gtest.h>

namespace tollvane::appkit
{
extern const char* const brandFontBase64[];

namespace
{
juce::MemoryBlock embeddedFontBytes()
{
    juce::String text;
    for (auto* piece = brandFontBase64; *piece != nullptr; ++piece)
        text += *piece;
    juce::MemoryOutputStream bytes;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (bytes, text));
    return bytes.getMemoryBlock();
}

juce::String asBase64 (const juce::MemoryBlock& bytes)
{
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

TEST (BrandTypeface, TheEmbeddedFontIsOneSharedTypeface)
{
    const auto first = brandTypeface();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->getName().startsWith ("Michroma")) << first->getName(); // "Michroma Regular" on Windows
    EXPECT_EQ (brandTypeface().get(), first.get());

    // The latin subset holds the letters and the middle dot the face prints.
    juce::Path glyph;
    juce::Font font (first);
    juce::GlyphArrangement letters;
    letters.addLineOfText (font, juce::String::fromUTF8 ("A\xc2\xb7z"), 0.0f, 0.0f);
    ASSERT_EQ (letters.getNumGlyphs(), 3);
    for (int i = 0; i < 3; ++i)
    {
        glyph.clear();
        letters.getGlyph (i).createPath (glyph);
        EXPECT_FALSE (glyph.isEmpty()) << i;
    }
}

TEST (BrandTypeface, TextThatIsNoFontGivesNone)
{
    const char* const damaged[] = { "AAEAAAAOAIAAAwBgT1MvMl", "!!not base64!!", nullptr };
    const char* const notAFont[] = { "SGVsbG8sIHdvcmxkIQ==", nullptr }; // "Hello, world!"
    const char* const empty[] = { nullptr };

    EXPECT_EQ (typefaceFromBase64 (damaged), nullptr);
    EXPECT_EQ (typefaceFromBase64 (notAFont), nullptr);
    EXPECT_EQ (typefaceFromBase64 (empty), nullptr);
    EXPECT_EQ (typefaceFromBase64 (nullptr), nullptr);
}

// The font loader opens the face only after it made the typeface: bytes that look like a
// font's table directory but are broken must be turned away before they reach it.
TEST (BrandTypeface, BrokenFontBytesGiveNone)
{
    const auto font = embeddedFontBytes();
    ASSERT_GT (font.getSize(), 1000u);

    const auto whole = asBase64 (font);
    const char* const wholeTable[] = { whole.toRawUTF8(), nullptr };
    EXPECT_NE (typefaceFromBase64 (wholeTable), nullptr);

    auto cut = font;
    cut.setSize (font.getSize() / 2);
    const auto half = asBase64 (cut);

    // The font header's magic number, at 12 bytes into the "head" table.
    auto badHead = font;
    const auto* b = static_cast<const juce::uint8*> (font.getData());
    const int tables = b[4] << 8 | b[5];
    for (int i = 0; i < tables; ++i)
    {
        const auto* record = b + 12 + 16 * i;
        if (juce::String (reinterpret_cast<const char*> (record), 4) == "head")
        {
            const auto offset = (size_t) (record[8] << 24 | record[9] << 16 | record[10] << 8 | record[11]);
            static_cast<juce::uint8*> (badHead.getData())[offset + 12] ^= 0xff;
        }
    }
    const auto wrongMagic = asBase64 (badHead);

    auto noVersion = font;
    static_cast<juce::uint8*> (noVersion.getData())[0] = 0x7f;
    const auto badVersion = asBase64 (noVersion);

    for (const auto* text : { &half, &wrongMagic, &badVersion })
    {
        const char* const table[] = { text->toRawUTF8(), nullptr };
        EXPECT_EQ (typefaceFromBase64 (table), nullptr);
    }
}
} // namespace
} // namespace tollvane::appkit
