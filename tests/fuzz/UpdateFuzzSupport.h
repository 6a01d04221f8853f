#pragma once

// What the update reply fuzz targets share: the checkers whose configuration the readers
// consult, and the properties every cleaned text must have.

#include "appkit/UpdateChecker.h"

#include <cstdlib>
#include <string_view>

namespace updatefuzz
{
inline const tollvane::appkit::UpdateChecker& siteChecker()
{
    static const tollvane::appkit::UpdateChecker checker ([] {
        tollvane::appkit::UpdateChecker::Config config;
        config.product = "quillmere-bass";
        config.version = "1.0.0";
        config.siteProduct = "brackenfold-quillmere-bass";
        config.pageUrl = "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass";
        return config;
    }());
    return checker;
}

inline const tollvane::appkit::UpdateChecker& codeHostChecker (bool listVariant)
{
    const auto make = [] (const char* prefix) {
        tollvane::appkit::UpdateChecker::Config config;
        config.product = "quillmere-bass";
        config.version = "1.0.0";
        config.repository = "brackenfold/amps";
        config.tagPrefix = prefix;
        return config;
    };
    static const tollvane::appkit::UpdateChecker list (make ("quillmere-"));
    static const tollvane::appkit::UpdateChecker latest (make (""));
    return listVariant ? list : latest;
}

inline void require (bool condition)
{
    if (! condition)
        std::abort();
}

// The code points of well-formed UTF-8 (checked first).
template <typename Visit>
void forEachCodePoint (std::string_view text, Visit visit)
{
    require (tollvane::appkit::isWellFormedUtf8 (text));
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
        for (int k = 1; k < length; ++k)
            c = (c << 6) | ((unsigned char) text[i + (std::size_t) k] & 0x3Fu);
        visit (c);
        i += (std::size_t) length;
    }
}

// What cleanNotes promises of its result: well-formed, at most 1000 code points, none of the
// dropped ones, no TAB or CR, no space or line feed at either end, and cleaning it again
// changes nothing.
inline void requireCleanNotes (std::string_view notes)
{
    int count = 0;
    forEachCodePoint (notes, [&count] (char32_t c) {
        ++count;
        require (c == '\n' || (c >= 0x20 && c < 0x7F) || c >= 0xA0);
        require (c != 0x061C && c != 0x200B && c != 0x200E && c != 0x200F && c != 0x2028 && c != 0x2029 && c != 0xFEFF);
        require (! (c >= 0x202A && c <= 0x202E) && ! (c >= 0x2066 && c <= 0x2069) && ! (c >= 0xE0000 && c <= 0xE007F));
    });
    require (count <= 1000);
    if (! notes.empty())
    {
        require (notes.front() != ' ' && notes.front() != '\n' && notes.back() != ' ' && notes.back() != '\n');
    }
    require (tollvane::appkit::cleanNotes (notes) == notes);
}

inline std::string_view utf8 (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace updatefuzz
