#pragma once

#include <cstdint>
#include <vector>

namespace vantrellamp
{
// Polyphase up- and downsampling by an integer factor L with one Kaiser-windowed sinc
// prototype of L x T taps (cutoff 0.45 / L, unity gain at DC). Up and down together delay
// by T - 1 base-rate samples exactly (L x T - 1 high-rate samples). The histories are
// mirrored rings and the coefficient rows are zero padded to multiples of four, so every
// tap read is one contiguous run. prepare sizes everything; the rest allocates nothing.
class Oversampler
{
public:
    // False unless factor is 2..64 and tapsPerPhase 4..1024; channels is clamped to 1..16.
    bool prepare (int factor, int channels, int tapsPerPhase);

    // n base-rate samples per channel in; factor x n high-rate samples per channel out.
    void upsample (const float* const* in, int channels, int n, float* const* out) noexcept;

    // factor x n high-rate samples per channel in; n base-rate samples per channel out.
    void downsample (const float* const* in, int channels, int n, float* const* out) noexcept;

    void reset() noexcept;
    void release();

    int getFactor() const noexcept { return factor; }
    int getTapsPerPhase() const noexcept { return tapsPerPhase; }
    const std::vector<float>& prototype() const noexcept { return coefficients; }

private:
    void design();

    std::int32_t factor = 0;
    std::int32_t tapsPerPhase = 0;
    std::int32_t length = 0;
    std::int32_t channels = 0;
    std::int32_t stride = 0;
    std::int32_t paddedLength = 0;
    std::vector<float> coefficients;
    std::vector<float> phases;
    std::vector<float> columns; // phases transposed, for the four-phase kernel
    std::vector<float> upHistory;
    std::vector<float> downHistory;
    std::vector<std::int32_t> upPosition;
    std::vector<std::int32_t> downPosition;
    bool wide = false; // the eight-wide kernels run (same results)
};
} // namespace vantrellamp
