#include "face/Capitals.h"

#include <array>

namespace vantrellamp::face
{
namespace
{
// A run of code points in which case pairs follow one pattern.
struct CaseRun
{
    juce::juce_wchar first;
    juce::juce_wchar last;
    enum Kind
    {
        offsetLower, // every character is lower case; its capital is c - delta
        offsetUpper, // every character is upper case; its small letter is c + delta
        pairsEven,   // upper case at even code points, lower case at the odd one after it
        pairsOdd     // upper case at odd code points, lower case at the even one after it
    } kind;
    int delta;
};

// Sorted by first code point, no overlaps.
constexpr std::array<CaseRun, 36> runs { {
    { 0x0041, 0x005a, CaseRun::offsetUpper, 0x20 },
    { 0x0061, 0x007a, CaseRun::offsetLower, 0x20 },
    { 0x00c0, 0x00d6, CaseRun::offsetUpper, 0x20 },
    { 0x00d8, 0x00de, CaseRun::offsetUpper, 0x20 },
    { 0x00e0, 0x00f6, CaseRun::offsetLower, 0x20 },
    { 0x00f8, 0x00fe, CaseRun::offsetLower, 0x20 },
    { 0x0100, 0x012f, CaseRun::pairsEven, 1 },
    { 0x0132, 0x0137, CaseRun::pairsEven, 1 },
    { 0x0139, 0x0148, CaseRun::pairsOdd, 1 },
    { 0x014a, 0x0177, CaseRun::pairsEven, 1 },
    { 0x0179, 0x017e, CaseRun::pairsOdd, 1 },
    { 0x01cd, 0x01dc, CaseRun::pairsOdd, 1 },
    { 0x01de, 0x01ef, CaseRun::pairsEven, 1 },
    { 0x01f8, 0x021f, CaseRun::pairsEven, 1 },
    { 0x0222, 0x0233, CaseRun::pairsEven, 1 },
    { 0x0246, 0x024f, CaseRun::pairsEven, 1 },
    { 0x0391, 0x03a1, CaseRun::offsetUpper, 0x20 },
    { 0x03a3, 0x03ab, CaseRun::offsetUpper, 0x20 },
    { 0x03b1, 0x03c1, CaseRun::offsetLower, 0x20 },
    { 0x03c3, 0x03cb, CaseRun::offsetLower, 0x20 },
    { 0x03d8, 0x03ef, CaseRun::pairsEven, 1 },
    { 0x0400, 0x040f, CaseRun::offsetUpper, 0x50 },
    { 0x0410, 0x042f, CaseRun::offsetUpper, 0x20 },
    { 0x0430, 0x044f, CaseRun::offsetLower, 0x20 },
    { 0x0450, 0x045f, CaseRun::offsetLower, 0x50 },
    { 0x0460, 0x0481, CaseRun::pairsEven, 1 },
    { 0x048a, 0x04bf, CaseRun::pairsEven, 1 },
    { 0x04c1, 0x04ce, CaseRun::pairsOdd, 1 },
    { 0x04d0, 0x052f, CaseRun::pairsEven, 1 },
    { 0x0531, 0x0556, CaseRun::offsetUpper, 0x30 },
    { 0x0561, 0x0586, CaseRun::offsetLower, 0x30 },
    { 0x1e00, 0x1e95, CaseRun::pairsEven, 1 },
    { 0x1ea0, 0x1eff, CaseRun::pairsEven, 1 },
    { 0x2c80, 0x2ce3, CaseRun::pairsEven, 1 },
    { 0xff21, 0xff3a, CaseRun::offsetUpper, 0x20 },
    { 0xff41, 0xff5a, CaseRun::offsetLower, 0x20 },
} };

// Letters outside the runs: upper case with its small letter, or lower case with its capital.
struct CasePair
{
    juce::juce_wchar upper;
    juce::juce_wchar lower;
};

constexpr std::array<CasePair, 12> singles { {
    { 0x0178, 0x00ff }, // Ÿ ÿ
    { 0x0049, 0x0131 }, // I, dotless i
    { 0x0053, 0x017f }, // S, long s
    { 0x039c, 0x00b5 }, // Μ, micro sign
    { 0x0386, 0x03ac }, // Ά ά
    { 0x0388, 0x03ad },
    { 0x0389, 0x03ae },
    { 0x038a, 0x03af },
    { 0x038c, 0x03cc },
    { 0x038e, 0x03cd },
    { 0x038f, 0x03ce },
    { 0x03a3, 0x03c2 }, // Σ, final sigma
} };

// Lower-case letters that have no one-to-one capital (sharp s, kra, iota-less forms).
constexpr std::array<juce::juce_wchar, 3> caselessLower { 0x00df, 0x0138, 0x0149 };

const CaseRun* runOf (juce::juce_wchar c) noexcept
{
    for (const auto& run : runs)
    {
        if (c < run.first)
            return nullptr;

        if (c <= run.last)
            return &run;
    }

    return nullptr;
}

bool upperInRun (const CaseRun& run, juce::juce_wchar c) noexcept
{
    switch (run.kind)
    {
        case CaseRun::offsetUpper: return true;
        case CaseRun::offsetLower: return false;
        case CaseRun::pairsEven: return (c & 1) == 0;
        case CaseRun::pairsOdd: return (c & 1) == 1;
    }

    return false;
}
} // namespace

bool isUpperLetter (juce::juce_wchar c) noexcept
{
    if (const auto* run = runOf (c))
        return upperInRun (*run, c);

    for (const auto& pair : singles)
        if (pair.upper == c)
            return true;

    return false;
}

bool isLowerLetter (juce::juce_wchar c) noexcept
{
    if (const auto* run = runOf (c))
        return ! upperInRun (*run, c);

    for (const auto& pair : singles)
        if (pair.lower == c)
            return true;

    for (auto lower : caselessLower)
        if (lower == c)
            return true;

    return false;
}

juce::juce_wchar upperOf (juce::juce_wchar c) noexcept
{
    if (const auto* run = runOf (c))
    {
        if (upperInRun (*run, c))
            return c;

        return run->kind == CaseRun::offsetLower ? c - (juce::juce_wchar) run->delta : c - 1;
    }

    for (const auto& pair : singles)
        if (pair.lower == c)
            return pair.upper;

    return c;
}

namespace
{
juce::String upperCase (const juce::String& text, bool spaced)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() * 2 + 8);
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (spaced && previous != 0 && isUpperLetter (c) && isLowerLetter (previous))
            result << ' ';

        result << juce::String::charToString (upperOf (c));
        previous = c;
    }

    return result;
}
} // namespace

juce::String capitals (const juce::String& text)
{
    return upperCase (text, false);
}

juce::String spacedCapitals (const juce::String& text)
{
    return upperCase (text, true);
}
} // namespace vantrellamp::face
