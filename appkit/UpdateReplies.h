#pragma once

// The update check trusts nothing that comes over the network. These are the pure readers of
// version texts and of reply bodies: free functions without the framework, any thread, that
// allocate only their results and never throw. Failure is reported in the result (false, an
// empty text, ok false or -1). The checker hands them at most 1 MiB.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::appkit
{
// Three components of at most six decimal digits each, so no comparison can overflow.
struct VersionTriple
{
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;

    friend auto operator<=> (const VersionTriple&, const VersionTriple&) = default;
};

// Lenient: an optional leading 'v' or 'V', then digits and dots; the third dot or any other
// character ends the scan, components not reached are 0, and a component of seven digits
// makes the whole version 0.0.0 ("1.2.3-beta" is 1.2.3, "1..3" is 1.0.3, "x1.2.3" is 0.0.0).
VersionTriple parseVersion (std::string_view text);

// Strict: an optional single 'v' or 'V', then exactly three components of 1 to 6 ASCII digits
// joined by '.', and nothing else. Leading zeros are allowed.
bool isStrictVersion (std::string_view text);

// The candidate is a strict version text other than 0.0.0 and is newer than the current one.
// A current version that is empty, "v" alone or not strict counts as older than any valid
// candidate: an unreadable running version never hides a release. Equal is not newer.
bool isNewerVersion (std::string_view current, std::string_view candidate);

// parseVersion's three numbers joined by '.': "v1.0.0" and "1.0" give "1.0.0".
std::string formatVersion (std::string_view text);

// True when every byte sequence is well-formed UTF-8 by Unicode's table (no overlong forms,
// no surrogates, nothing above U+10FFFF, no stray or missing continuation bytes).
bool isWellFormedUtf8 (std::string_view bytes);

// True when no array or object in the JSON text nests deeper than maxDepth levels (the
// outermost counts as one). Brackets inside strings, escaped quotes included, do not count.
// Linear and without recursion: run it before handing untrusted text to a recursive parser.
bool jsonNestingWithin (std::string_view text, int maxDepth);

// True when no run of digits outside strings in the JSON text is longer than 18, nor an
// exponent's longer than 9: the framework's JSON reader accumulates them in fixed-size signed
// integers, and longer runs would overflow them.
bool jsonNumbersFit (std::string_view text);

// One member of a flat JSON object. A real keeps only its kind.
struct FlatJsonValue
{
    enum Kind : int
    {
        stringKind = 0,
        integerKind = 1,
        realKind = 2,
        booleanKind = 3,
        nullKind = 4
    };

    std::string key;          // UTF-8
    int kind = nullKind;
    std::string text;         // the string's value, UTF-8
    std::int64_t integer = 0; // integers only
    bool boolean = false;     // booleans only
};

// The grammar of the site's reply: one JSON object of at most 32 members, each a string, a
// number, true, false or null, with no key twice and nothing but whitespace after it.
// Strings allow no control byte, no \u0000 and no unpaired surrogate, and their bytes must be
// well-formed UTF-8; integers are at most 2^53 - 1 in magnitude. Anything else fails: nested
// values, trailing commas, leading zeros, other whitespace than space, TAB, LF and CR.
// Linear in the input.
class FlatJsonReader
{
public:
    static constexpr std::size_t maxMembers = 32;

    // Fills members (cleared first) and returns true when the whole text is such an object;
    // on failure members holds what was read before the fault.
    bool read (std::string_view text, std::vector<FlatJsonValue>& members);

private:
    bool skipToEnd();
    void skipWhitespace();
    bool readString (std::string& out);
    bool readEscape (std::string& out);
    bool readHexQuad (std::uint32_t& value);
    bool readNumber (FlatJsonValue& value);
    bool readLiteral (std::string_view word);

    std::string_view input;
    std::size_t at = 0;
};

// What the maker's site answers: {"schema": 1, "latest": "1.2.0", "outdated": true,
// "url": "...", "notes": "..."}; other keys are ignored.
struct SiteReply
{
    bool ok = false;
    std::string latest;
    bool outdated = false;
    std::string url;
    std::string notes;
};

// ok only when the body holds no zero byte, is a flat object, "schema" is the integer 1,
// "latest" is a strict version that starts with a digit, has no leading zeros and is not 0.0.0,
// "outdated" is a boolean and "notes" is absent, a string or null; "url" is kept when it is a
// string. Otherwise every field is empty.
SiteReply readSiteReply (std::string_view body);

// The host of a site base address: siteUrl must be exactly "https://" and a host of at most
// 253 characters of a-z, 0-9, '.' and '-', not beginning with '-' or '.' nor ending with '.'
// (no path, port, user part or upper case); anything else gives an empty text.
std::string siteHostOfUrl (std::string_view siteUrl);

// A release link from the site is used only when it is an https address on the site's own
// host (compared without regard to ASCII case) followed by nothing or by '/', '?' or '#', of
// at most 2048 bytes made of a-z, A-Z, 0-9 and # % & + , - . / : = ? @ _ ~ alone. An empty
// host accepts nothing.
bool isAcceptedReleaseLink (std::string_view url, std::string_view host);

// Release text fit to show: decoded as UTF-8 up to the first ill-formed or cut-off sequence;
// controls other than TAB, LF and CR, C1 controls, bidirectional marks and overrides, zero-width
// and line or paragraph separators, the byte order mark and tag characters dropped; TAB and CR
// shown as a space; at most 1000 code points kept; leading and trailing spaces and LFs removed.
std::string cleanNotes (std::string_view bytes);

struct ReleaseCandidate
{
    std::string_view tag;
    bool eligible = false;
};

// The index of the release to offer: among eligible candidates whose tag is the prefix
// followed by a strict version other than 0.0.0, the highest version, the earliest of equals;
// -1 when there is none.
int pickReleaseIndex (const std::vector<ReleaseCandidate>& candidates, std::string_view prefix);
} // namespace tollvane::appkit
