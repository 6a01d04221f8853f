// How the rig player lines its captures up: a short delay per slot so that every capture
// lines up with the rig's most-lagging one, and per capture the clean path's delay, polarity
// and all-pass phase, published to the audio thread as one immutable table.

#include "player/BlendDelay.h"
#include "player/RigPlayer.h"
#include "player/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vantrellamp
{
namespace
{
// Upper limit, in host samples, for the delay a slot can be given; slotDelayOf and
// refreshSlotDelays both clamp to it.
constexpr int maxSlotDelay = 128;
constexpr double fallbackRate = 48000.0;

int slotDelayOf (double samples)
{
    // Written as a negation so that NaN also gives 0, not just zero and negative values.
    if (! (samples > 0.0))
        return 0;
    // Catches infinity and huge values before lround, whose result is unspecified when it does not
    // fit.
    if (samples >= (double) maxSlotDelay)
        return maxSlotDelay;
    return std::clamp ((int) std::lround (samples), 0, maxSlotDelay);
}

// Every capture's lag minus the reference's is the same in both.
bool uniformlyShifted (const std::map<std::string, int>& before, const std::map<std::string, int>& after,
                       const std::string& reference)
{
    const auto refBefore = before.find (reference);
    const auto refAfter = after.find (reference);
    // Equal sizes, plus each name of after being found in before, prove that both maps hold the
    // same captures.
    if (before.size() != after.size() || refBefore == before.end() || refAfter == after.end())
        return false;

    for (const auto& [name, lag] : after)
    {
        // With reference a, {a: 10, b: 14} against {a: 13, b: 17} passes, since b stays 4 ahead.
        // The subtraction is done in 64 bits so that extreme lags cannot overflow int.
        const auto old = before.find (name);
        if (old == before.end()
            || (std::int64_t) lag - refAfter->second != (std::int64_t) old->second - refBefore->second)
            return false;
    }
    return true;
}
} // namespace

int hostRateLatency (double rate) noexcept
{
    // NaN fails both comparisons and so takes the fallback too. prepare applies the same range to
    // hostRate.
    const double r = rate > 0.0 && rate <= 3000000.0 ? rate : fallbackRate;
    return maxResampleLatency (r) + 1;
}

// modelRates runs parallel to models and is filled by activate, so a capture whose entry is
// missing, NaN or not positive counts as running at the fallback rate.
double RigPlayer::rateOfModel (const std::string& name) const
{
    const auto found = std::find_if (models.begin(), models.end(), [&name] (const ModelEntry& m) { return m.name == name; });
    const auto index = (std::size_t) (found - models.begin());
    if (found == models.end() || index >= modelRates.size() || std::isnan (modelRates[index]))
        return fallbackRate;
    return modelRates[index] > 0.0 ? modelRates[index] : fallbackRate;
}

// Returns how many host samples this capture must wait for the most-lagging one, 0 if it has no
// recorded lag. Model numbers are one-based, 0 meaning none. activate stores the stage's rate in
// modelRates before calling this, so the relative branch compares with current rates.
int RigPlayer::delayOfModel (std::uint64_t model, const NamStage& stage) const
{
    static const std::string none;
    const auto& name = model >= 1 && model <= models.size() ? models[model - 1].name : none;
    const double h = hostRate;
    const double ownRate = stage.modelRate() > 0.0 ? stage.modelRate() : fallbackRate;

    if (alignment.relative)
    {
        // Input lags count at each capture's own rate: compare them in seconds.
        const auto own = alignment.inputLags.find (name);
        if (own == alignment.inputLags.end() || ! (h > 0.0))
            return 0;

        // Starting at minus infinity lets negative lags count; the map holds at least the capture
        // itself, so the result ends up finite.
        double latest = -std::numeric_limits<double>::infinity();
        for (const auto& [other, lag] : alignment.inputLags)
        {
            const double rate = rateOfModel (other);
            latest = std::max (latest, (double) lag / (rate > 0.0 ? rate : h));
        }
        // A lag of 48 at 48000 Hz is 1 ms and a latest of 144 at 96000 Hz is 1.5 ms; at a 48000 Hz
        // host the difference becomes 24 samples.
        return slotDelayOf ((latest - (double) own->second / ownRate) * h);
    }

    const auto own = alignment.lags.find (name);
    if (own == alignment.lags.end())
        return 0;

    // These lags share one rate, so they are subtracted first and scaled once: 12 samples behind
    // at 48000 Hz become 24 at a 96000 Hz host.
    const double lagRate = alignment.rate > 0.0 ? alignment.rate : ownRate;
    const double k = h > 0.0 && lagRate > 0.0 ? h / lagRate : 1.0;
    int latest = std::numeric_limits<int>::min();
    for (const auto& entry : alignment.lags)
        latest = std::max (latest, entry.second);
    const double behind = std::max (0.0, (double) latest - (double) own->second);
    return slotDelayOf (behind * k);
}

void RigPlayer::refreshSlotDelays()
{
    for (std::size_t s = 0; s < 2; ++s)
    {
        const int file = slotFile[s];
        // A file mapped to -1 wraps around to model 0, the same as a slot without a file.
        const std::uint64_t model = file >= 0 && file < (int) modelOfFile.size() ? (std::uint64_t) modelOfFile[(std::size_t) file] + 1 : 0;
        const auto delay = (std::uint64_t) std::clamp (delayOfModel (model, *live[s].load()), 0, maxSlotDelay);
        // Model and delay travel in one atomic word, so a reader can never pair one model with
        // another's delay, even with relaxed ordering.
        slotPacked[s].store ((model << 32) | delay, std::memory_order_relaxed);
    }
}

// Builds a whole new table and swaps it in; the published one is never edited, since a running
// block may be reading it.
void RigPlayer::rebuildAlignment()
{
    auto table = std::make_unique<CleanAlignment> (models.size());
    const int longest = cleanBlendMaxDelay (hostRate);

    for (std::size_t i = 0; i < models.size(); ++i)
    {
        const auto& name = models[i].name;
        const double rate = i < modelRates.size() && modelRates[i] > 0.0 ? modelRates[i] : fallbackRate;
        table->delays[i] = std::clamp (alignment.lagOf (name, hostRate, rate, lagOffset, 0), 0, longest);

        const auto match = alignment.cleanMatches.find (name);
        const bool matched = match != alignment.cleanMatches.end();
        if (matched)
        {
            // A clean match decides the polarity alone; the inverted map is consulted only for
            // captures without one.
            table->invertFlags[i] = match->second.invert;
        }
        else
        {
            const auto flag = alignment.inverted.find (name);
            table->invertFlags[i] = flag != alignment.inverted.end() && flag->second;
        }

        for (std::size_t j = 0; j < 2; ++j)
        {
            const double u = ! matched ? 0.0 : j == 0 ? match->second.allpassHz1 : match->second.allpassHz2;
            float coefficient = 1.0f;
            // Close to half the host rate the tangent blows up, and beyond it turns negative, so
            // such frequencies keep the coefficient 1. At 48000 Hz, 12000 Hz gives w = 1 and a
            // coefficient of 0.
            if (u > 0.0 && hostRate > 0.0 && u < 0.49 * hostRate)
            {
                const double w = std::tan (std::numbers::pi * u / hostRate);
                coefficient = (float) ((w - 1.0) / (w + 1.0));
            }
            table->allpassCoeffs[2 * i + j] = coefficient;
        }
    }

    // The stamp is read after the exchange: a block that still got the old table counted
    // itself before loading it, so its count is at most the stamp.
    publishedAlignment.exchange (table.get());
    const auto stamp = audioBlocks.load();
    retiredAlignments.push_back ({ std::move (cleanAlignment), stamp });
    cleanAlignment = std::move (table);
}

void RigPlayer::freeRetiredAlignments()
{
    const auto now = audioBlocks.load();
    // A count above the stamp means a later block has begun, so the one that could hold the old
    // table is over. While no blocks run, retired tables stay.
    std::erase_if (retiredAlignments, [now] (const RetiredAlignment& r) { return r.stamp < now; });
}

// Updates only lagOffset and the remembered record; the offset reaches the audio thread with the
// next rebuildAlignment.
void RigPlayer::adoptAlignment (const AlignmentRecord& record, bool keep)
{
    const bool changed = keep && identity != lastIdentity;
    const bool sameRate = record.rate == lastLagRate;
    const bool hasReference = sameRate && record.lags.count (lastReference) > 0;

    if (changed)
    {
        lagOffset = 0;
    }
    else
    {
        bool skip = false, fresh = false;
        if (keep)
        {
            skip = record.referenceFile == lastReference && sameRate && record.lags == lastLags;
            // The offset carries over only if all captures moved together; otherwise no single
            // shift describes the change and it restarts at 0.
            fresh = ! hasReference || ! uniformlyShifted (lastLags, record.lags, lastReference);
        }
        else
        {
            skip = record.referenceFile == lastReference && sameRate;
            fresh = ! hasReference;
        }

        if (! skip)
        {
            // The offset takes up how far the reference moved since the last record, so the
            // clean blend stays where it was aligned; the reference's lag itself is already
            // in every lag.
            const auto reference = record.lags.find (lastReference);
            const auto before = lastLags.find (lastReference);
            const std::int64_t moved = reference != record.lags.end() && before != lastLags.end()
                                           ? (std::int64_t) reference->second - before->second
                                           : 0;
            // With an offset of 5 and a reference that went from 10 to 13, moved is 3 and the new
            // offset 2.
            const auto e = (std::int64_t) lagOffset - moved;
            lagOffset = fresh || e < -2048 || e > 2048 ? 0 : (int) e;
        }
    }

    // Must come last: the comparisons above need the previous record's values.
    lastIdentity = identity;
    lastReference = record.referenceFile;
    lastLagRate = record.rate;
    lastLags = record.lags;
}
} // namespace vantrellamp
