#include "cabir/TomlUtf8.h"

namespace cabir
{
std::size_t utf8SequenceLength (std::string_view bytes, std::size_t at) noexcept
{
    if (at >= bytes.size())
        return 0;
    const auto byte = [&] (std::size_t i) { return static_cast<unsigned char> (bytes[i]); };
    const unsigned char lead = byte (at);
    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    // The range the second byte must lie in: narrower than 0x80..0xBF exactly where the
    // lead byte alone would allow an overlong form, a surrogate or a code point past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // below U+0800
        else if (lead == 0xED)
            high = 0x9F; // U+D800..U+DFFF
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // below U+10000
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    }
    else
        return 0;

    if (bytes.size() - at < length)
        return 0;
    if (byte (at + 1) < low || byte (at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (! isUtf8Continuation (byte (at + i)))
            return 0;
    return length;
}

std::size_t firstInvalidUtf8 (std::string_view bytes) noexcept
{
    std::size_t at = 0;
    while (at < bytes.size())
    {
        if (static_cast<unsigned char> (bytes[at]) < 0x80)
        {
            ++at;
            continue;
        }
        const auto length = utf8SequenceLength (bytes, at);
        if (length == 0)
            return at;
        at += length;
    }
    return bytes.size();
}
} // namespace cabir
