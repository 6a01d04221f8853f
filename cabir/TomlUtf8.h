#pragma once

#include <cstddef>
#include <string_view>

namespace cabir
{
// The one UTF-8 rule of the TOML library, shared by the reader, the writer and the measure:
// 0x00..0x7F stand alone; 0xC2..0xDF, 0xE0..0xEF and 0xF0..0xF4 lead sequences of two, three
// and four bytes whose other bytes are 0x80..0xBF; overlong forms, surrogates and code points
// above U+10FFFF are refused, and so is a sequence that runs past the end.

// The length (1 to 4) of the valid sequence that starts at bytes[at], or 0 when none starts
// there (including at or past the end).
std::size_t utf8SequenceLength (std::string_view bytes, std::size_t at) noexcept;

// The index of the first byte that starts no valid sequence, or bytes.size() when every byte
// belongs to one.
std::size_t firstInvalidUtf8 (std::string_view bytes) noexcept;

inline bool isValidUtf8 (std::string_view bytes) noexcept { return firstInvalidUtf8 (bytes) == bytes.size(); }

// True for the bytes that continue a sequence; positions count the others.
constexpr bool isUtf8Continuation (unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }
} // namespace cabir
