/*
 * Checks Tone::referenceOffset, which turns a travel from 0 to 1 into a signed distance from the
 * tone's reference. Each side is scaled by its own length, so its far end lies 1 away. sweptTone
 * sets just the sweep and the reference, the two members these cases vary.
 */
#include "captures/Tone.h"

#include <gtest/gtest.h>

namespace vantrellamp
{
namespace
{
Tone sweptTone (int steps, const char* reference)
{
    Tone tone;
    tone.sweep = steps;
    tone.reference = reference;
    return tone;
}
} // namespace

TEST (ToneReferenceOffset, ScalesEachSideOfTheReferenceToOne)
{
    struct Case { double x; double expected; };
    // Reference 5 of 10 sits at 0.5, so 0.25 is halfway down and gives -0.5. Travel outside 0 to 1
    // is held at the ends: 1.7 gives 1.
    constexpr Case cases[] = { { 0.0, -1.0 }, { 0.25, -0.5 }, { 0.5, 0.0 }, { 0.75, 0.5 }, { 1.0, 1.0 }, { 1.7, 1.0 }, { -3.0, -1.0 } };

    const auto tone = sweptTone (10, " 5 ");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        EXPECT_NEAR (Tone::referenceOffset (tone, c.x), c.expected, 1e-12);
    }
}

TEST (ToneReferenceOffset, ReferenceAtEitherEndOfTheTravel)
{
    const auto atBottom = sweptTone (10, "0");
    EXPECT_EQ (Tone::referenceOffset (atBottom, 0.0), 0.0);
    EXPECT_NEAR (Tone::referenceOffset (atBottom, 0.3), 0.3, 1e-12);

    const auto atTop = sweptTone (10, "10");
    EXPECT_NEAR (Tone::referenceOffset (atTop, 0.3), -0.7, 1e-12);
    EXPECT_EQ (Tone::referenceOffset (atTop, 1.0), 0.0);
}

TEST (ToneReferenceOffset, UnreadableReferencesAndSteppedTonesGiveZero)
{
    // "11" is a readable number but lies beyond the sweep of 10.
    const char* unreadable[] = { "-5", "5a", "1234567", "", "   ", "11" };
    for (const auto* reference : unreadable)
    {
        SCOPED_TRACE (reference);
        const auto tone = sweptTone (10, reference);
        for (double x : { 0.0, 0.2, 0.9, 1.0 })
            EXPECT_EQ (Tone::referenceOffset (tone, x), 0.0);
    }

    EXPECT_EQ (Tone::referenceOffset (sweptTone (0, "0"), 0.9), 0.0);
    EXPECT_EQ (Tone::referenceOffset (sweptTone (-4, "2"), 0.9), 0.0);
}
} // namespace vantrellamp
