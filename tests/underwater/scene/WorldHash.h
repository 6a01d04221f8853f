#pragma once

#include <bit>
#include <cstdint>

// A 64-bit FNV-1a hash over the exact bits of the values given, byte by byte from the lowest,
// so that it reads the same on any machine.
struct WorldHash
{
    std::uint64_t value = 0xcbf29ce484222325ull;

    void addBytes (std::uint64_t bits, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            value ^= (bits >> (8 * i)) & 0xff;
            value *= 0x100000001b3ull;
        }
    }

    void addDouble (double v) { addBytes (std::bit_cast<std::uint64_t> (v), 8); }
    void addFloat (float v) { addBytes (std::bit_cast<std::uint32_t> (v), 4); }
    void addByte (std::uint8_t v) { addBytes (v, 1); }
    void addInt (std::int32_t v) { addBytes ((std::uint32_t) v, 4); }
};
