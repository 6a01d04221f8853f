/*
 * Checks that comparing two KeyLayout values notices a change in a wide range of their fields. A
 * helper builds the same filled layout on each call, so two calls give separate objects with equal
 * contents. The test walks a table of named edits, applies one edit to a fresh layout and expects
 * the comparison with the untouched one to fail. No edit carries over to the next row, so a
 * failure points at a single field.
 */
#include "face/KeyLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace vantrellamp::face
{
namespace
{
// The edits below index tones[1], keys[2] and groups[0] directly, so each list must keep at least
// that many entries.
KeyLayout sampleLayout()
{
    KeyLayout layout;
    layout.tones.push_back ({ { 10, 20, 60, 60 }, { 10, 84, 60, 14 }, "BASS", 0, "tone_0", { 0.2f, 0.5f, 0.7f } });
    layout.tones.push_back ({ { 90, 20, 60, 60 }, { 90, 84, 60, 14 }, "TREBLE", 1, "tone_1", {} });
    layout.toneScale = 0.9f;
    layout.keys.push_back ({ { 10, 120, 34, 34 }, { 0, 160, 120, 14 }, "HPF", true, false });
    layout.keys.push_back ({ { 60, 120, 34, 34 }, { 50, 160, 120, 14 }, "LPF", true, false });
    layout.keys.push_back ({ { 110, 120, 34, 34 }, { 110, 120, 34, 34 }, "BRIGHT", false, true });
    layout.groups.push_back ({ { 100, 100, 80, 14 }, "VOICE" });
    layout.frame = { 5, 110, 200, 50 };
    layout.keyScale = 0.8f;
    return layout;
}

TEST (KeyLayoutEquality, EveryFieldCounts)
{
    const auto base = sampleLayout();
    EXPECT_TRUE (base == sampleLayout());

    // NaN is unequal to itself, so a layout that holds one equals nothing. An equality operator
    // that compared bytes or returned early on equal addresses would break this.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char*, std::function<void (KeyLayout&)>> changes[] = {
        { "a key label text", [] (KeyLayout& l) { l.keys[2].text = "BRIGHT "; } },
        { "a group text", [] (KeyLayout& l) { l.groups[0].text = "VOICES"; } },
        { "a tone name", [] (KeyLayout& l) { l.tones[1].name = "TREBLe"; } },
        { "a tone parameter", [] (KeyLayout& l) { l.tones[1].paramId = "tone_2"; } },
        { "a curve value", [] (KeyLayout& l) { l.tones[0].curve[1] = 0.51f; } },
        { "a curve length", [] (KeyLayout& l) { l.tones[0].curve.push_back (0.7f); } },
        { "a key's flag", [] (KeyLayout& l) { l.keys[1].enabled = false; } },
        { "a label box", [] (KeyLayout& l) { l.keys[0].labelBox.setWidth (121); } },
        { "one key fewer", [] (KeyLayout& l) { l.keys.pop_back(); } },
        { "the fixed key count", [] (KeyLayout& l) { l.fixedKeyCount = 1; } },
        { "the frame", [] (KeyLayout& l) { l.frame.setY (111); } },
        { "the key scale", [] (KeyLayout& l) { l.keyScale = 0.81f; } },
        { "the tone scale", [] (KeyLayout& l) { l.toneScale = 1.0f; } },
        { "the curve height", [] (KeyLayout& l) { l.curveHeight = 15.0f; } },
        { "a NaN scale", [nan] (KeyLayout& l) { l.keyScale = nan; } },
        { "a NaN in a curve", [nan] (KeyLayout& l) { l.tones[0].curve[0] = nan; } },
        { "a NaN in a box", [nan] (KeyLayout& l) { l.tones[0].box.setX (nan); } },
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        auto other = sampleLayout();
        change (other);
        EXPECT_FALSE (base == other);
        // The row's label decides whether the extra check runs, so a new NaN row needs "NaN" in
        // its name.
        if (std::string (what).find ("NaN") != std::string::npos)
        {
            EXPECT_FALSE (other == other); // not even equal to itself
        }
    }
}
} // namespace
} // namespace vantrellamp::face
