/*
 * Turns the poly tuner's published results into the per-string values that one paint draws,
 * starting from the tuning's notes and adding a state where one was reported.
 */
#include "tunergui/PolyStrings.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
PolyStrings PolyTuner::displayStrings (bool tunerOn) const noexcept
{
    PolyStrings shown;
    shown.count = std::clamp (strings, 0, stringCount);

    for (int i = 0; i < shown.count; ++i)
        shown.strings[(size_t) i].note = notes[(size_t) i];

    if (! tunerOn)
        return shown;

    // Clamped separately from shown.count: results beyond it still land inside the array, but lie
    // past the count that shown reports.
    const auto reported = std::clamp (published.count, 0, stringCount);
    for (int i = 0; i < reported; ++i)
    {
        const auto& result = published.strings[(size_t) i];
        auto& entry = shown.strings[(size_t) i];

        switch (result.state)
        {
            case 1:
                entry.state = 1;
                break;
            case 2:
                entry.state = 2;
                entry.cents = std::clamp (result.cents, -50.0f, 50.0f);
                // Tested on the unclamped cents, as is sharp; only the drawn value is limited to
                // the scale.
                entry.inTune = std::abs (result.cents) <= 2.5f;
                entry.sharp = result.cents > 0.0f;
                break;
            case 3:
                entry.state = 3;
                entry.sharp = result.cents > 0.0f;
                break;
            default:
                break;
        }
    }

    return shown;
}
} // namespace vantrellamp
