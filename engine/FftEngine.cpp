/*
 * Runs real FFTs through PFFFT and owns the 64-byte aligned memory they work in. A successful
 * prepare creates the setup and one allocation split into input, output and work buffers; forward,
 * inverse and multiplyAccumulate do nothing while size is 0. Spectra stay in PFFFT's internal
 * order, which its convolution call expects, so fast convolution runs forward, multiplyAccumulate,
 * then inverse. Those three share the scratch buffers, so one engine must not run two of them at
 * once.
 */
#include "engine/FftEngine.h"

#include <pffft.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vantrellamp
{
namespace
{
constexpr std::uintptr_t alignment = 64;

bool isAligned (const void* p) noexcept
{
    // PFFFT's vector code needs 16 bytes.
    return (reinterpret_cast<std::uintptr_t> (p) & 15u) == 0;
}

// calloc keeps the pages of a large buffer untouched until they are used.
void* allocateZeroed (std::size_t floats, float*& aligned)
{
    // The extra 64 bytes leave room to round the start up, which skips at most 63: a block at
    // 0x1010 becomes 0x1040 and loses 48. The caller keeps both pointers, since only the returned
    // one may go to free.
    void* raw = std::calloc (floats * sizeof (float) + alignment, 1);
    if (raw == nullptr)
        throw std::bad_alloc();
    const auto address = (reinterpret_cast<std::uintptr_t> (raw) + alignment - 1) & ~(alignment - 1);
    aligned = reinterpret_cast<float*> (address);
    return raw;
}
} // namespace

//==============================================================================
AlignedFloats::AlignedFloats (AlignedFloats&& other) noexcept
    : block (std::exchange (other.block, nullptr)), ptr (std::exchange (other.ptr, nullptr)),
      count (std::exchange (other.count, 0))
{
}

AlignedFloats& AlignedFloats::operator= (AlignedFloats&& other) noexcept
{
    if (this != &other)
    {
        release();
        block = std::exchange (other.block, nullptr);
        ptr = std::exchange (other.ptr, nullptr);
        count = std::exchange (other.count, 0);
    }
    return *this;
}

void AlignedFloats::resize (std::size_t newCount)
{
    // An equal count keeps the memory and only zeroes it, so existing pointers stay valid. Any
    // other count discards the old contents without copying them.
    if (newCount == count)
    {
        clear();
        return;
    }

    // Releasing first means that a throwing allocation leaves the object empty, not half changed.
    release();
    if (newCount == 0)
        return;

    block = allocateZeroed (newCount, ptr);
    count = newCount;
}

void AlignedFloats::release() noexcept
{
    std::free (block);
    block = nullptr;
    ptr = nullptr;
    count = 0;
}

void AlignedFloats::clear() noexcept
{
    if (count > 0)
        std::memset (ptr, 0, count * sizeof (float));
}

//==============================================================================
FftEngine::~FftEngine()
{
    release();
}

FftEngine::FftEngine (FftEngine&& other) noexcept
    : setup (std::exchange (other.setup, nullptr)), storage (std::exchange (other.storage, nullptr)),
      input (std::exchange (other.input, nullptr)),
      output (std::exchange (other.output, nullptr)), work (std::exchange (other.work, nullptr)),
      size (std::exchange (other.size, 0))
{
}

FftEngine& FftEngine::operator= (FftEngine&& other) noexcept
{
    // Without this test a self-move would free the very memory it is about to take over.
    if (this != &other)
    {
        release();
        setup = std::exchange (other.setup, nullptr);
        storage = std::exchange (other.storage, nullptr);
        input = std::exchange (other.input, nullptr);
        output = std::exchange (other.output, nullptr);
        work = std::exchange (other.work, nullptr);
        size = std::exchange (other.size, 0);
    }
    return *this;
}

bool FftEngine::prepare (int newSize)
{
    // Whatever was prepared before goes first, so a refused size also leaves the engine empty.
    release();

    // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 96 & 95 is 64 and is
    // refused.
    if (newSize < minSize || newSize > maxSize || (newSize & (newSize - 1)) != 0)
        return false;

    setup = pffft_new_setup (newSize, PFFFT_REAL);
    if (setup == nullptr)
        return false;

    // One allocation holds the three buffers, each starting on a 64-byte boundary.
    const auto n = (std::size_t) newSize;
    float* base = nullptr;
    void* raw = nullptr;
    try
    {
        raw = allocateZeroed (3 * n, base);
    }
    catch (...)
    {
        // The setup is a C object that nothing else would free here; size is still 0, so the
        // engine stays unprepared.
        pffft_destroy_setup (setup);
        setup = nullptr;
        throw;
    }

    storage = raw;
    input = base;
    output = base + n;
    work = base + 2 * n;
    size = newSize;
    return true;
}

void FftEngine::release() noexcept
{
    if (setup != nullptr)
        pffft_destroy_setup (setup);
    std::free (storage);
    setup = nullptr;
    storage = nullptr;
    input = output = work = nullptr;
    size = 0;
}

void FftEngine::forward (const float* src, float* dst) noexcept
{
    if (size == 0 || src == nullptr || dst == nullptr)
        return;

    // Copying first lets src have any alignment and even be the same buffer as dst.
    std::memcpy (input, src, (std::size_t) size * sizeof (float));

    if (isAligned (dst))
    {
        pffft_transform (setup, input, dst, work, PFFFT_FORWARD);
        return;
    }

    pffft_transform (setup, input, output, work, PFFFT_FORWARD);
    std::memcpy (dst, output, (std::size_t) size * sizeof (float));
}

void FftEngine::inverse (const float* spectrum, float* dst) noexcept
{
    if (size == 0 || spectrum == nullptr || dst == nullptr)
        return;

    // An aligned spectrum is read in place and a misaligned one through input; the transform
    // writes to output, so the caller's spectrum survives unless dst overlaps it.
    const float* in = spectrum;
    if (! isAligned (spectrum))
    {
        std::memcpy (input, spectrum, (std::size_t) size * sizeof (float));
        in = input;
    }

    pffft_transform (setup, in, output, work, PFFFT_BACKWARD);

    // PFFFT leaves its transforms unscaled, so forward then backward multiplies by size: at 256 a
    // sample of 1.0 returns as 256 and is scaled back here.
    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        dst[i] = scale * output[i];
}

void FftEngine::multiplyAccumulate (const float* a, const float* b, float* acc) noexcept
{
    if (size == 0 || a == nullptr || b == nullptr || acc == nullptr)
        return;

    if (isAligned (a) && isAligned (b) && isAligned (acc))
    {
        pffft_zconvolve_accumulate (setup, a, b, acc, 1.0f);
        return;
    }

    // Misaligned spectra go through the engine's own buffers rather than faulting in the
    // vector loads; the scratch is free between transforms.
    const auto bytes = (std::size_t) size * sizeof (float);
    const float* pa = a;
    const float* pb = b;
    if (! isAligned (a))
    {
        std::memcpy (input, a, bytes);
        pa = input;
    }
    if (! isAligned (b))
    {
        std::memcpy (output, b, bytes);
        pb = output;
    }
    if (isAligned (acc))
    {
        pffft_zconvolve_accumulate (setup, pa, pb, acc, 1.0f);
        return;
    }
    // The sum builds on what acc already holds, so its old contents must be in work before the
    // call.
    std::memcpy (work, acc, bytes);
    pffft_zconvolve_accumulate (setup, pa, pb, work, 1.0f);
    std::memcpy (acc, work, bytes);
}
} // namespace vantrellamp
