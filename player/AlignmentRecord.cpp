/*
 * Turns the optional alignment fields of a rig's files into maps keyed by file name, then answers
 * lag questions from them. buildAlignment decides once, for the whole rig, whether lags are the
 * stated ones, differences of input lags, or absent. lagOf then prefers a file's clean match,
 * after that its input lag, and its stated lag last, and converts the result to the asked rate.
 */
#include "player/AlignmentRecord.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrellamp
{
namespace
{
bool usableCleanMatch (const CleanMatchSpec& spec)
{
    if (spec.lag_samples < 0 || spec.lag_samples > 48000)
        return false;
    if (spec.polarity != -1 && spec.polarity != 1)
        return false;
    // CleanMatch has room for two corners only.
    if (spec.allpass_hz.size() > 2)
        return false;
    for (const double hz : spec.allpass_hz)
        if (! std::isfinite (hz) || ! (hz >= 1.0))
            return false;
    return true;
}

int saturated (double samples)
{
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    if (std::isnan (samples))
        return 0;
    // The limits are tested before rounding, because llround has no defined result for values it
    // cannot represent.
    if (samples >= (double) highest)
        return highest;
    if (samples <= (double) lowest)
        return lowest;
    return (int) std::llround (samples);
}
} // namespace

AlignmentRecord buildAlignment (const ModelSet& set)
{
    AlignmentRecord record;
    // One named file without the field turns its flag off for the whole rig, so lags are never a
    // mix of two kinds.
    bool allLags = true, allInputLags = true;

    for (const auto& file : set.files)
    {
        if (file.file.empty())
            continue;
        if (record.referenceFile.empty())
            record.referenceFile = file.file;

        if (file.input_lag_samples)
            record.inputLags[file.file] = *file.input_lag_samples;
        if (file.polarity && *file.polarity == -1)
            record.inverted[file.file] = true;

        if (file.clean_match && usableCleanMatch (*file.clean_match))
        {
            const auto& spec = *file.clean_match;
            CleanMatch match;
            // rate stays 0 here, which makes lagOf scale this lag by the record's rate.
            match.lag = spec.lag_samples;
            match.invert = spec.polarity == -1;
            match.allpassHz1 = spec.allpass_hz.size() > 0 ? spec.allpass_hz[0] : 0.0;
            match.allpassHz2 = spec.allpass_hz.size() > 1 ? spec.allpass_hz[1] : 0.0;
            record.cleanMatches[file.file] = match;
        }

        allLags = allLags && file.lag_samples.has_value();
        allInputLags = allInputLags && file.input_lag_samples.has_value();
    }

    if (allLags)
    {
        for (const auto& file : set.files)
            if (! file.file.empty())
                record.lags[file.file] = *file.lag_samples;
    }
    else if (allInputLags && ! record.referenceFile.empty())
    {
        record.relative = true;
        // Counted in 64 bits, so the subtraction itself cannot overflow. Input lags of 100 for the
        // reference and 130 for another file give 0 and 30.
        const auto reference = (std::int64_t) record.inputLags.at (record.referenceFile);
        for (const auto& [file, lag] : record.inputLags)
        {
            const auto difference = (std::int64_t) lag - reference;
            if (difference < std::numeric_limits<std::int32_t>::min() || difference > std::numeric_limits<std::int32_t>::max())
            {
                // Differences already stored go too, so the map is either complete or empty.
                record.lags.clear();
                break;
            }
            record.lags[file] = (int) difference;
        }
    }
    return record;
}

int AlignmentRecord::lagOf (const std::string& file, double atRate, double defaultRate, int base, int extra) const
{
    double held = 0.0;
    if (const auto input = inputLags.find (file); input != inputLags.end())
    {
        held = input->second;
    }
    else
    {
        const auto stated = lags.find (file);
        held = (stated == lags.end() ? 0.0 : (double) stated->second) + (double) base;
    }

    const double lagRate = rate > 0.0 ? rate : defaultRate;
    // Without two usable rates the lag is taken as it stands. Going from 48000 to 96000 doubles
    // it: a stated 10 with base 5 and extra 2 gives 34.
    const double scale = atRate > 0.0 && lagRate > 0.0 ? atRate / lagRate : 1.0;

    const auto match = cleanMatches.find (file);
    if (match == cleanMatches.end())
        return saturated (((double) extra + held) * scale);

    const auto& cm = match->second;
    double matchScale = 1.0;
    if (cm.rate > 0.0)
        matchScale = atRate > 0.0 ? atRate / cm.rate : 1.0;
    else if (lagRate > 0.0)
        matchScale = atRate > 0.0 ? atRate / lagRate : 1.0;
    // The held lag and base play no part once a match exists. A match lag of 20 scaled by 2, with
    // an extra of 3 also scaled by 2, gives 46.
    return saturated ((double) cm.lag * matchScale + (double) extra * scale);
}
} // namespace vantrellamp
