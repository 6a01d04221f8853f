#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrellamp
{
// Per model of the rig (entry i for model key i + 1): the clean path's delay in host samples,
// its polarity flip and the coefficients of its two first-order all-pass sections (1.0 = no
// section). Built whole on the message thread and published to the audio thread by pointer;
// never written after publication.
struct CleanAlignment
{
    explicit CleanAlignment (std::size_t models)
        : capacity (std::max<std::size_t> (16, models)),
          delays (new std::int32_t[capacity]()),
          invertFlags (new bool[capacity]()),
          allpassCoeffs (new float[2 * capacity])
    {
        std::fill (allpassCoeffs.get(), allpassCoeffs.get() + 2 * capacity, 1.0f);
    }

    // any thread. Model key 0 (no model) and keys beyond the table have no delay, no flip and
    // no all-pass.
    std::int32_t delayOf (std::uint64_t key) const noexcept { return holds (key) ? delays[key - 1] : 0; }
    bool invertOf (std::uint64_t key) const noexcept { return holds (key) && invertFlags[key - 1]; }
    float allpassOf (std::uint64_t key, int section) const noexcept
    {
        return holds (key) && (section == 0 || section == 1) ? allpassCoeffs[2 * (key - 1) + (std::uint64_t) section] : 1.0f;
    }

    const std::uint64_t capacity; // at least 16
    const std::unique_ptr<std::int32_t[]> delays;
    const std::unique_ptr<bool[]> invertFlags;
    const std::unique_ptr<float[]> allpassCoeffs; // two per model

private:
    bool holds (std::uint64_t key) const noexcept { return key >= 1 && key <= capacity; }
};
} // namespace vantrellamp
