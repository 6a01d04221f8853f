#include "face/BadgeWords.h"
#include "face/Capitals.h"

#include <gtest/gtest.h>

#include <clocale>

namespace vantrellamp::face
{
namespace
{
Product productWithCode (const char* code)
{
    Product product {};
    product.code = code;
    return product;
}

TEST (BadgeWords, ThisProductFromTheCatalogue)
{
    const auto words = spacedBadgeText (productWithCode ("QuillmereDavi"));
    EXPECT_EQ (words.first, "BRACKENFOLD");
    EXPECT_EQ (words.second, "QUILLMERE DAVI");
}

TEST (BadgeWords, CodesOutsideTheCatalogueAreSpacedBetweenTheirWords)
{
    // The C library's case functions know only ASCII under the "C" locale, which is what a
    // process has until it asks for another: the rule must not depend on it.
    std::setlocale (LC_ALL, "C");

    struct Case
    {
        const char* code;
        const char* model;
    };
    const Case cases[] = {
        { "QuillmereBass", "QUILLMERE BASS" },
        { "ABCAmp", "ABCAMP" },              // only a lower-case letter starts a new word
        { "Tone2Go", "TONE2GO" },
        { "already Spaced", "ALREADY SPACED" },
        { "\xc3\xa9" "cole\xc3\x89" "lan", "\xc3\x89" "COLE \xc3\x89" "LAN" },  // écoleÉlan
        { "\xc3\xbc" "berB\xc3\xa4r", "\xc3\x9c" "BER B\xc3\x84R" },              // überBär
        { "\xd0\x9c\xd0\xbe\xd0\xb9\xd0\xa3\xd1\x81\xd0\xb8\xd0\xbb\xd0\xb8\xd1\x82\xd0\xb5\xd0\xbb\xd1\x8c",
          "\xd0\x9c\xd0\x9e\xd0\x99 \xd0\xa3\xd0\xa1\xd0\x98\xd0\x9b\xd0\x98\xd0\xa2\xd0\x95\xd0\x9b\xd0\xac" }, // МойУсилитель
        { "\xd1\x91\xd0\xb6\xd0\x81\xd0\xb6", "\xd0\x81\xd0\x96 \xd0\x81\xd0\x96" }, // ёжЁж
        { "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto words = spacedBadgeText (productWithCode (c.code));
        EXPECT_EQ (words.first, "BRACKENFOLD");
        EXPECT_EQ (words.second, juce::String::fromUTF8 (c.model));
    }
}

TEST (Capitals, LetterClassesOutsideAscii)
{
    struct Case
    {
        juce::juce_wchar c;
        bool upper;
        bool lower;
        juce::juce_wchar capital;
    };
    const Case cases[] = {
        { 0x00e9, false, true, 0x00c9 },  // é
        { 0x00c9, true, false, 0x00c9 },  // É
        { 0x00df, false, true, 0x00df },  // ß has no single capital
        { 0x00ff, false, true, 0x0178 },  // ÿ
        { 0x00d7, false, false, 0x00d7 }, // ×
        { 0x0142, false, true, 0x0141 },  // ł
        { 0x017e, false, true, 0x017d },  // ž
        { 0x03c9, false, true, 0x03a9 },  // ω
        { 0x03c2, false, true, 0x03a3 },  // final sigma
        { 0x0451, false, true, 0x0401 },  // ё
        { 0x044f, false, true, 0x042f },  // я
        { 0x04e9, false, true, 0x04e8 },  // ө
        { 0x1ea1, false, true, 0x1ea0 },  // ạ
        { 0x0030, false, false, 0x0030 },
        { 0x4e2d, false, false, 0x4e2d }, // 中
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.c);
        EXPECT_EQ (isUpperLetter (c.c), c.upper);
        EXPECT_EQ (isLowerLetter (c.c), c.lower);
        EXPECT_EQ (upperOf (c.c), c.capital);
    }
}
} // namespace
} // namespace vantrellamp::face
