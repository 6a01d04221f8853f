/*
 * Delays audio by keeping, per channel, the last capacity samples of input and joining them to the
 * front of the next block. A process call first takes in any growth the message thread has
 * published, then builds the next history beside the current one, writes the output and swaps the
 * two. The arrays change hands through the pending length alone: non-zero gives the spares to the
 * audio thread, zero gives them back.
 */
#include "engine/BypassWire.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantrellamp
{
void BypassWire::resize (int n)
{
    n = std::clamp (n, 0, maxCapacity);

    for (auto& h : live.history)
        h.assign ((std::size_t) n, 0.0f);
    live.scratch.assign ((std::size_t) n, 0.0f);
    live.next.assign ((std::size_t) n, 0.0f);

    capacitySamples.store (n, std::memory_order_release);
    pending.store (0, std::memory_order_release);
    shortfallSeen.store (false, std::memory_order_relaxed);
}

bool BypassWire::requestGrowth (int d)
{
    d = std::clamp (d, 0, maxCapacity);
    // While a growth is pending the audio thread may be swapping the spares, so they must not be
    // touched here.
    if (d <= capacity() || pending.load (std::memory_order_acquire) != 0)
        return false;

    for (auto& h : spare.history)
        h.assign ((std::size_t) d, 0.0f);
    spare.scratch.assign ((std::size_t) d, 0.0f);
    spare.next.assign ((std::size_t) d, 0.0f);

    // Published last, with release order, so that the audio thread sees the arrays fully sized and
    // zeroed once it reads the length.
    pending.store (d, std::memory_order_release);
    return true;
}

void BypassWire::takePendingGrowth() noexcept
{
    const int grown = pending.load (std::memory_order_acquire);
    if (grown == 0)
        return;

    const int old = capacitySamples.load (std::memory_order_relaxed);
    if (grown > old)
    {
        // The recent past moves to the end of the longer history; its start stays silent.
        for (int c = 0; c < maxChannels; ++c)
        {
            // Growing from 100 to 300 puts the old samples at 200..299, so the newest stay last
            // and a delay of up to 100 reads on unbroken.
            if (old > 0)
                std::memcpy (spare.history[c].data() + (grown - old), live.history[c].data(), sizeof (float) * (std::size_t) old);
            std::swap (live.history[c], spare.history[c]);
        }
        // Swapping leaves the old arrays in the spares, to be resized by the message thread, so
        // nothing is freed here.
        std::swap (live.scratch, spare.scratch);
        std::swap (live.next, spare.next);
        capacitySamples.store (grown, std::memory_order_release);
    }

    // Comes after the last use of the spares, since a 0 lets requestGrowth write to them again.
    pending.store (0, std::memory_order_release);
}

void BypassWire::process (const float* const* in, float* const* out, int channels, int n, int delay) noexcept
{
    takePendingGrowth();

    const int cap = capacitySamples.load (std::memory_order_relaxed);
    const int asked = std::max (delay, 0);
    const int used = std::min (cap, asked);
    if (asked > cap)
        shortfallSeen.store (true, std::memory_order_relaxed);

    if (n < 1)
        return;

    for (int c = 0; c < std::min (channels, maxChannels); ++c)
    {
        const float* input = in != nullptr ? in[c] : nullptr;
        float* output = out != nullptr ? out[c] : nullptr;
        auto& history = live.history[c];
        float* const scratch = live.scratch.data();
        // Fetched anew for each channel, because the swap at the end of the loop exchanges the
        // buffer behind live.next.
        float* const next = live.next.data();

        if (used > 0)
            std::memcpy (scratch, history.data() + (cap - used), sizeof (float) * (std::size_t) used);

        // The next history: the last cap samples of the history followed by the input.
        if (cap > 0)
        {
            // The next history is built before any output is written, as in-place output would
            // overwrite the input it needs. With cap 8 and n 3 it is history 3..7 followed by the
            // three new samples.
            if (n >= cap)
            {
                if (input != nullptr)
                    std::memcpy (next, input + (n - cap), sizeof (float) * (std::size_t) cap);
                else
                    std::fill (next, next + cap, 0.0f);
            }
            else
            {
                std::memcpy (next, history.data() + n, sizeof (float) * (std::size_t) (cap - n));
                if (input != nullptr)
                    std::memcpy (next + (cap - n), input, sizeof (float) * (std::size_t) n);
                else
                    std::fill (next + (cap - n), next + cap, 0.0f);
            }
        }

        if (output != nullptr)
        {
            // Without delay the input passes straight through, and in-place audio needs no copy.
            if (used == 0)
            {
                if (input == nullptr)
                    std::fill (output, output + n, 0.0f);
                else if (input != output)
                    std::memcpy (output, input, sizeof (float) * (std::size_t) n);
            }
            else
            {
                // Backwards, so that in and out may be the same array.
                for (int j = n - 1; j >= used; --j)
                    output[j] = input != nullptr ? input[j - used] : 0.0f;
                for (int j = 0; j < std::min (n, used); ++j)
                    output[j] = scratch[j];
            }
        }

        // Exchanges the buffers without copying; both hold cap samples, and the old history
        // becomes the work area for the next channel or call.
        std::swap (history, live.next);
    }
}
} // namespace vantrellamp
