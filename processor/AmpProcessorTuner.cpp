// The tuner's per-tick driver: which analysers run in which display mode, what they take
// from the preferences, and the Auto rule between the needle and the polyphonic readout.
#include "processor/AmpProcessor.h"

#include "engine/SlotFade.h"
#include "processor/Preferences.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrellamp
{
namespace
{
enum TunerMode
{
    needleMode = 0,
    strobeMode = 1,
    polyMode = 2,
    autoMode = 3
};

float effectiveA4 (int referenceHz) noexcept
{
    return referenceHz > 0 ? (float) referenceHz : 440.0f;
}

// The strings of the publication that were measured (in tune or not).
int measuredStrings (const PolyReport& report) noexcept
{
    int measured = 0;
    for (int i = 0; i < std::clamp (report.count, 0, (int) report.strings.size()); ++i)
        if (report.strings[(std::size_t) i].state == 2 || report.strings[(std::size_t) i].state == 3)
            ++measured;
    return measured;
}
} // namespace

void AmpProcessor::tunerTick (std::uint32_t nowMs)
{
    const int mode = TunerPrefs::displayRef (product);
    const int reference = TunerPrefs::referenceHz (product);
    const auto& tuning = TuningTable::row (TunerPrefs::tuningRef (product));

    // The tuning follows the preferences on every tick, so the display's string targets are
    // right even before the polyphonic tuner runs.
    if (polyTuner.slug == nullptr || std::strcmp (polyTuner.slug, tuning.slug) != 0
        || polyTuner.tuningReference != (float) reference)
    {
        polyTuner.slug = tuning.slug;
        polyTuner.tuningReference = (float) reference;
        polyTuner.name = tuning.name;
        polyTuner.strings = std::clamp (tuning.stringCount, 1, PolyTuner::stringCount);
        polyTuner.notes = tuning.notes;
        polyTuner.setTuning();
        polyTuner.a4Hz = effectiveA4 (reference);
        polyTuner.setTuning();
    }

    const bool running = getActiveEditor() != nullptr && isStageActive (stage::tuner);

    if (running)
    {
        const double rate = getSampleRate();
        if (rate > 0.0 && ! approximatelyEqual ((float) rate, (float) needleTuner.rate))
            needleTuner.prepare (rate, strobeTuner);

        const int floorDb = TunerPrefs::floorDb (product);
        needleTuner.detector.lowestPitch = std::clamp (product.tunerLowestHz, 20.0, 400.0);
        needleTuner.detector.gate = std::pow (10.0, floorDb / 20.0);
        needleTuner.a4 = effectiveA4 (reference);
        needleTuner.analyse (tunerRing, nowMs);

        if (mode == strobeMode)
        {
            strobeTuner.tick (tunerRing, needleTuner.medianPitch, needleTuner.a4, floorDb);
            polyTuner.showPoly = false;
        }
        else
        {
            strobeTuner.needsReset = true;
            strobeTuner.shown = false;

            if (mode == polyMode)
            {
                polyTuner.feed (tunerRing, rate, floorDb);
                return;
            }

            if (mode == autoMode)
            {
                polyTuner.feed (tunerRing, rate, floorDb);

                // A new strum decides on its first publication with a measured string; the
                // same strum can only switch on the polyphonic readout later, never off.
                const auto& report = polyTuner.published;
                const int measured = measuredStrings (report);
                if (report.windowMs > 0.0f && measured > 0)
                {
                    if (! polyTuner.autoEngaged || report.onsetId != polyTuner.autoOnsetId)
                    {
                        polyTuner.autoEngaged = true;
                        polyTuner.autoOnsetId = report.onsetId;
                        polyTuner.autoShowsPoly = measured >= 2;
                    }
                    else
                    {
                        polyTuner.autoShowsPoly = polyTuner.autoShowsPoly || measured >= 2;
                    }
                }
                polyTuner.showPoly = polyTuner.autoShowsPoly;
                return;
            }

            if (mode == needleMode)
                polyTuner.showPoly = false;
        }
    }
    else
    {
        // The display draws the chosen layout without readings.
        strobeTuner.shown = mode == strobeMode;
        strobeTuner.needsReset = true;
        polyTuner.showPoly = mode == polyMode;
    }

    polyTuner.autoEngaged = false;
    polyTuner.autoShowsPoly = false;
    if (polyTuner.needsReset)
    {
        polyTuner.reset();
        polyTuner.needsReset = false;
    }
}
} // namespace vantrellamp
