#pragma once

// PFFFT's real transform of one power-of-two size (32 .. 2^26) with its own 64-byte aligned
// buffers, plus the spectral multiply-accumulate of partitioned convolution. Spectra are in
// PFFFT's internal (unordered) layout: only feed them back to an engine of the same size.
//
// Only prepare allocates; forward, inverse and multiplyAccumulate may run on the audio
// thread. A transform uses the instance's scratch, so one instance serves one thread, and
// prepare and release must not overlap a transform on the same instance. Every operation
// but prepare does nothing while the engine is unprepared.

#include <cstddef>
#include <cstdint>

struct PFFFT_Setup;

namespace vantrellamp
{
class FftEngine
{
public:
    static constexpr int minSize = 32;
    static constexpr int maxSize = 1 << 26;

    FftEngine() = default;
    ~FftEngine();

    FftEngine (const FftEngine&) = delete;
    FftEngine& operator= (const FftEngine&) = delete;
    FftEngine (FftEngine&& other) noexcept;
    FftEngine& operator= (FftEngine&& other) noexcept;

    // Releases what was there, then sets up a power of two in minSize..maxSize, buffers zeroed.
    // False, leaving the engine unprepared, for any other size or when PFFFT refuses it.
    bool prepare (int newSize);
    void release() noexcept;

    int getSize() const noexcept { return size; }

    // src: size samples (any alignment); dst: the spectrum, size floats.
    void forward (const float* src, float* dst) noexcept;
    // dst = inverse (spectrum) / size.
    void inverse (const float* spectrum, float* dst) noexcept;
    // acc += a x b, bin by bin.
    void multiplyAccumulate (const float* a, const float* b, float* acc) noexcept;

private:
    PFFFT_Setup* setup = nullptr;
    void* storage = nullptr;   // one block holding the three buffers
    float* input = nullptr;
    float* output = nullptr;
    float* work = nullptr;
    int size = 0;
};

// A 64-byte aligned, zero-filled float array that owns its memory.
class AlignedFloats
{
public:
    AlignedFloats() = default;
    explicit AlignedFloats (std::size_t n) { resize (n); }
    ~AlignedFloats() { release(); }

    AlignedFloats (const AlignedFloats&) = delete;
    AlignedFloats& operator= (const AlignedFloats&) = delete;
    AlignedFloats (AlignedFloats&& other) noexcept;
    AlignedFloats& operator= (AlignedFloats&& other) noexcept;

    // Replaces the contents by count zeros (no allocation when the count is unchanged).
    void resize (std::size_t count);
    void release() noexcept;
    void clear() noexcept;

    float* data() noexcept { return ptr; }
    const float* data() const noexcept { return ptr; }
    std::size_t size() const noexcept { return count; }
    float& operator[] (std::size_t i) noexcept { return ptr[i]; }
    const float& operator[] (std::size_t i) const noexcept { return ptr[i]; }

private:
    void* block = nullptr;
    float* ptr = nullptr;
    std::size_t count = 0;
};
} // namespace vantrellamp
