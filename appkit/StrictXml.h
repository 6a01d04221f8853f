#pragma once

#include <string_view>
#include <vector>

namespace tollvane::appkit
{
// The one check that outside XML passes before the framework's XML reader sees it. The
// framework's reader is recursive, expands DOCTYPE entities and has no bounds, so a crafted
// file of a few bytes can overflow the stack, loop or allocate without end; this check is
// linear, never recursive, and admits only a subset that the framework reads back exactly.
struct XmlRules
{
    // Deepest element nesting admitted.
    int maxLevels = 64;
    // Plain form (false): what the framework's own writer makes of a tree, an optional prolog
    // (white space, the header, comments) and then elements with quoted attributes and no
    // character data. Document form (true), for files people draw or edit (pictures): also
    // character data, comments and processing instructions between elements, and CDATA.
    bool allowText = false;
    // Most elements and character references admitted in all (the framework builds a text
    // with many references by appending to it, which takes time that grows with their square).
    int maxElements = 1 << 30;
    int maxReferences = 1 << 30;
    // Element and attribute names refused (compared exactly), and attribute names refused
    // by their ending (so "href" also refuses "xlink:href").
    std::vector<std::string_view> refusedElements;
    std::vector<std::string_view> refusedAttributeEndings;
};

// Whether the NUL-terminated UTF-8 text is one well-formed element within the rules: only
// the five named and the numeric character references; a DOCTYPE (with its entities) is
// always refused, and so is anything else outside the subset.
bool isPlainXml (const char* utf8, const XmlRules& rules);

// The same check over bytes, which must also be well-formed UTF-8 (strictly: no overlong
// forms, no surrogates) without a zero byte and at most maxBytes long.
bool isPlainXmlBytes (std::string_view bytes, std::size_t maxBytes, const XmlRules& rules);

// The plain form at the given depth, as the readers of the framework's own XML ask for it.
bool isPlainXmlWithin (const char* utf8, int maxLevels);

// A picture (SVG) the framework's SVG reader may be given: at most maxSvgBytes, the document
// form at most 32 levels deep with at most 20000 elements (the reader makes a component of
// each and walks up the parents for every inherited attribute) and 4096 character references;
// no "use" or "image" element nor any link ("href"), through which it would recurse along
// references or decode embedded pictures of any size; no text (laid out to any width), no
// number of 10000 or more in size, scale factors of at most 4 in all, relative path steps of at
// most 10000 in all and a viewBox of at least 1 by 1 (it turns a shape's bounds into integers
// unchecked); path data and points by their grammar (it reads past the text of others).
inline constexpr std::size_t maxSvgBytes = 1024 * 1024;
bool isSafeSvg (std::string_view bytes);
} // namespace tollvane::appkit
