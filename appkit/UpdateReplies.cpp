/*
 * Turns untrusted reply bytes and release lists into small checked values. readSiteReply runs
 * FlatJsonReader over the body, then picks members by key and checks their kinds; it copies the
 * link and the notes as they came. isAcceptedReleaseLink, which takes the kind of host
 * siteHostOfUrl returns, and cleanNotes are separate later steps for those two texts. decodeUtf8
 * is the common ground of UTF-8 validation, string reading and notes cleaning. jsonNestingWithin
 * and jsonNumbersFit scan raw text ahead of some other parser, and the flat reader does not call
 * them. The only state kept between calls is the reader's input view and cursor, which read
 * resets.
 */
#include "appkit/UpdateReplies.h"

namespace tollvane::appkit
{
namespace
{
// Up to this magnitude every integer has a double of its own, so the value survives software that
// stores JSON numbers as doubles.
constexpr std::uint64_t maxExactInteger = 9007199254740991ull; // 2^53 - 1
constexpr std::size_t maxHostLength = 253;
constexpr std::size_t maxLinkLength = 2048;
constexpr std::size_t maxNoteCodePoints = 1000;
constexpr std::string_view httpsScheme = "https://";

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The length of the well-formed UTF-8 sequence at `at` (Unicode's table of well-formed byte
// sequences) with its code point, or 0 when the bytes there are ill-formed or cut off.
int decodeUtf8 (std::string_view bytes, std::size_t at, char32_t& codePoint) noexcept
{
    // The byte is read without a bounds check, so callers must pass `at` below bytes.size(). The
    // unsigned cast matters where char is signed: bytes from 0x80 up would otherwise compare as
    // negative and pass for ASCII.
    const auto lead = (unsigned char) bytes[at];

    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    int length = 0;
    // Narrowing the second byte's range catches overlong forms, surrogates and values that are too
    // large before anything is decoded: E0 80 80 fails because 0x80 is below 0xA0.
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    char32_t value = 0;

    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        value = lead & 0x1Fu;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90; // no overlong forms
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    }
    else
    {
        return 0; // a continuation byte, C0, C1 or F5..FF
    }

    // Subtracting keeps the test free of wrap-around, as `at` is below the size. With E2 82 at the
    // very end, 2 bytes are left where 3 are needed, so the result is 0.
    if (bytes.size() - at < (std::size_t) length)
        return 0;

    for (int i = 1; i < length; ++i)
    {
        const auto next = (unsigned char) bytes[at + (std::size_t) i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }

    codePoint = value;
    return length;
}

// Does not check the code point itself. readEscape has already refused lone surrogates, and
// cleanNotes passes what decodeUtf8 accepted or a space.
void appendUtf8 (std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out.push_back ((char) c);
    }
    else if (c < 0x800)
    {
        out.push_back ((char) (0xC0 | (c >> 6)));
        out.push_back ((char) (0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back ((char) (0xE0 | (c >> 12)));
        out.push_back ((char) (0x80 | ((c >> 6) & 0x3F)));
        out.push_back ((char) (0x80 | (c & 0x3F)));
    }
    else
    {
        // U+1F600 comes out as F0 9F 98 80: the top three bits are 0, then the six-bit groups
        // 0x1F, 0x18 and 0x00 follow.
        out.push_back ((char) (0xF0 | (c >> 18)));
        out.push_back ((char) (0x80 | ((c >> 12) & 0x3F)));
        out.push_back ((char) (0x80 | ((c >> 6) & 0x3F)));
        out.push_back ((char) (0x80 | (c & 0x3F)));
    }
}

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Negative because 0 is itself a digit's value; readHexQuad tests for it.
    return -1;
}

char lowerAscii (char c) noexcept
{
    // Done by hand for ASCII alone, so the process locale cannot change how hosts compare.
    return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c;
}

// Characters that could reorder, hide or break the text around them when it is shown.
bool isDroppedFromNotes (char32_t c) noexcept
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';

    return (c >= 0x7F && c <= 0x9F) // DEL and the C1 controls
        || c == 0x061C              // Arabic letter mark
        || c == 0x200B              // zero-width space
        || c == 0x200E || c == 0x200F // left-to-right and right-to-left marks
        || c == 0x2028 || c == 0x2029 // line and paragraph separators
        || (c >= 0x202A && c <= 0x202E) // embeddings and overrides
        || (c >= 0x2066 && c <= 0x2069) // isolates
        || c == 0xFEFF                  // byte order mark
        || (c >= 0xE0000 && c <= 0xE007F); // tag characters
}

// A strict version whose components have no leading zeros ("0" itself is fine).
bool hasLeadingZero (std::string_view version) noexcept
{
    for (std::size_t i = 0; i < version.size(); ++i)
    {
        const bool startsComponent = i == 0 || version[i - 1] == '.';
        // "1.02.3" is caught at the 0 after the first dot, while in "1.0.3" a dot follows the 0
        // and it passes. A 'v' in front would hide the first component from this test, so
        // readSiteReply insists on a leading digit before it asks.
        if (startsComponent && version[i] == '0' && i + 1 < version.size() && isDigit (version[i + 1]))
            return true;
    }
    return false;
}

// The pointer aims into the vector and holds only while the vector is unchanged. FlatJsonReader
// refuses repeated keys, so for its output the first match is the only one.
const FlatJsonValue* member (const std::vector<FlatJsonValue>& members, std::string_view key)
{
    for (const auto& value : members)
        if (value.key == key)
            return &value;
    return nullptr;
}
} // namespace

bool isWellFormedUtf8 (std::string_view bytes)
{
    char32_t ignored = 0;

    for (std::size_t at = 0; at < bytes.size();)
    {
        const int length = decodeUtf8 (bytes, at, ignored);
        if (length == 0)
            return false;
        at += (std::size_t) length;
    }

    return true;
}

// Both bracket kinds share one counter and need not match, since grammar is left to the parser. A
// closing bracket at depth 0 is ignored; if it counted below zero, "]][[" would pass with maxDepth
// 1, whereas here the second '[' fails.
bool jsonNestingWithin (std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i; // the escaped character, a quote included, cannot end the string
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

// Any non-digit ends a run, so the digits before and after a decimal point are counted apart: 18
// on each side still pass.
bool jsonNumbersFit (std::string_view text)
{
    constexpr int maxDigits = 18;         // below 2^63 whatever the digits
    constexpr int maxExponentDigits = 9;  // below 2^31
    int run = 0;
    bool exponent = false; // the digits now or next are an exponent's
    bool inString = false;
    char previous = 0;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            previous = c;
            continue;
        }

        if (isDigit (c))
        {
            if (++run > (exponent ? maxExponentDigits : maxDigits))
                return false;
        }
        else
        {
            // In "1e+25" the 'e' follows a digit and starts an exponent, the '+' right after it
            // keeps it going, and 25 is then held to the shorter limit. Asking for run > 0 keeps
            // the 'e' that ends "true" from counting as one.
            const bool startsExponent = (c == 'e' || c == 'E') && run > 0;
            const bool signOfExponent = (c == '+' || c == '-') && exponent && (previous == 'e' || previous == 'E');
            exponent = startsExponent || signOfExponent;
            inString = c == '"';
            run = 0;
        }
        previous = c;
    }

    return true;
}

//==============================================================================
bool FlatJsonReader::read (std::string_view text, std::vector<FlatJsonValue>& members)
{
    // Resetting all three lets one reader be used again. Only a view of the text is kept, so it
    // must stay alive during the call; keys and values are copied out.
    members.clear();
    input = text;
    at = 0;

    skipWhitespace();
    if (at >= input.size() || input[at] != '{')
        return false;
    ++at;

    skipWhitespace();
    if (at < input.size() && input[at] == '}')
    {
        ++at;
        return skipToEnd();
    }

    for (;;)
    {
        skipWhitespace();
        // The limit is tested when another key is due, so 32 members pass and a 33rd fails. A
        // trailing comma ends here too, because '}' is not a quote.
        if (at >= input.size() || input[at] != '"' || members.size() >= maxMembers)
            return false;
        ++at;

        FlatJsonValue value;
        if (! readString (value.key))
            return false;

        for (const auto& earlier : members)
            if (earlier.key == value.key)
                return false;

        skipWhitespace();
        if (at >= input.size() || input[at] != ':')
            return false;
        ++at;
        skipWhitespace();

        if (at >= input.size())
            return false;

        const char c = input[at];
        if (c == '"')
        {
            ++at;
            value.kind = FlatJsonValue::stringKind;
            if (! readString (value.text))
                return false;
        }
        else if (c == '-' || isDigit (c))
        {
            if (! readNumber (value))
                return false;
        }
        else if (c == 't' || c == 'f')
        {
            value.kind = FlatJsonValue::booleanKind;
            // The first letter only selects the word to expect. "tru" then fails in readLiteral,
            // and "truex" fails below, where a comma or closing brace is due.
            value.boolean = c == 't';
            if (! readLiteral (value.boolean ? "true" : "false"))
                return false;
        }
        else if (c == 'n')
        {
            value.kind = FlatJsonValue::nullKind;
            if (! readLiteral ("null"))
                return false;
        }
        else
        {
            return false; // nested objects and arrays included
        }

        // Added only once its value has been read in full, so a failure never leaves a half-read
        // member in the list.
        members.push_back (std::move (value));

        skipWhitespace();
        if (at >= input.size())
            return false;
        if (input[at] == ',')
        {
            ++at;
            continue;
        }
        if (input[at] == '}')
        {
            ++at;
            return skipToEnd();
        }
        return false;
    }
}

bool FlatJsonReader::skipToEnd()
{
    skipWhitespace();
    return at == input.size();
}

void FlatJsonReader::skipWhitespace()
{
    while (at < input.size() && (input[at] == ' ' || input[at] == '\t' || input[at] == '\n' || input[at] == '\r'))
        ++at;
}

// Starts just past the opening quote and, on success, leaves the cursor just past the closing one.
// It appends to out, so the caller passes an empty string.
bool FlatJsonReader::readString (std::string& out)
{
    while (at < input.size())
    {
        const auto byte = (unsigned char) input[at];

        if (byte == '"')
        {
            ++at;
            return true;
        }

        // JSON wants control characters escaped: a raw TAB or LF inside a string fails, while \t
        // and \n are accepted through readEscape.
        if (byte < 0x20)
            return false;

        if (byte == '\\')
        {
            ++at;
            if (! readEscape (out))
                return false;
            continue;
        }

        if (byte < 0x80)
        {
            // A run of plain ASCII goes over in one piece.
            std::size_t end = at + 1;
            while (end < input.size())
            {
                const auto next = (unsigned char) input[end];
                if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\')
                    break;
                ++end;
            }
            out.append (input.substr (at, end - at));
            at = end;
            continue;
        }

        // The sequence is decoded only to check it; the original bytes are then copied unchanged.
        char32_t ignored = 0;
        const int length = decodeUtf8 (input, at, ignored);
        if (length == 0)
            return false;
        out.append (input.substr (at, (std::size_t) length));
        at += (std::size_t) length;
    }

    return false; // no closing quote
}

// Starts just past the backslash, and the switch consumes the letter after it, so readHexQuad
// begins at the first hex digit.
bool FlatJsonReader::readEscape (std::string& out)
{
    if (at >= input.size())
        return false;

    switch (input[at++])
    {
        case '"': out.push_back ('"'); return true;
        case '\\': out.push_back ('\\'); return true;
        case '/': out.push_back ('/'); return true;
        case 'b': out.push_back ('\b'); return true;
        case 'f': out.push_back ('\f'); return true;
        case 'n': out.push_back ('\n'); return true;
        case 'r': out.push_back ('\r'); return true;
        case 't': out.push_back ('\t'); return true;
        case 'u': break;
        default: return false;
    }

    std::uint32_t unit = 0;
    if (! readHexQuad (unit) || unit == 0)
        return false;

    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return false; // a low surrogate on its own

    if (unit >= 0xD800 && unit <= 0xDBFF)
    {
        // A high surrogate must be followed at once by its low half.
        if (input.size() - at < 2 || input[at] != '\\' || input[at + 1] != 'u')
            return false;
        at += 2;

        std::uint32_t lowUnit = 0;
        if (! readHexQuad (lowUnit) || lowUnit < 0xDC00 || lowUnit > 0xDFFF)
            return false;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (lowUnit - 0xDC00);
    }

    appendUtf8 (out, (char32_t) unit);
    return true;
}

bool FlatJsonReader::readHexQuad (std::uint32_t& value)
{
    // The cursor never passes the end of the input, so the subtraction cannot wrap; the check
    // covers all four reads below.
    if (input.size() - at < 4)
        return false;

    value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = hexValue (input[at++]);
        if (digit < 0)
            return false;
        value = (value << 4) | (std::uint32_t) digit;
    }
    return true;
}

// Expects the cursor on '-' or a digit and stops at the first character that cannot continue the
// number. What follows is for read to judge: "12abc" fails there because 'a' is neither a comma
// nor a closing brace.
bool FlatJsonReader::readNumber (FlatJsonValue& value)
{
    const bool negative = input[at] == '-';
    if (negative)
        ++at;

    if (at >= input.size() || ! isDigit (input[at]))
        return false;

    std::uint64_t magnitude = 0;
    bool beyondExact = false;

    if (input[at] == '0')
    {
        ++at;
        // "0", "-0" and "0.5" get past this point; "01" does not.
        if (at < input.size() && isDigit (input[at]))
            return false; // leading zero
    }
    else
    {
        while (at < input.size() && isDigit (input[at]))
        {
            // Stops adding once past 2^53 - 1, so the sum cannot overflow on long digit runs.
            if (! beyondExact)
            {
                magnitude = magnitude * 10 + (std::uint64_t) (input[at] - '0');
                // Before each step the magnitude is at most 2^53 - 1, so ten times that plus 9
                // stays below 2^57 and fits easily.
                beyondExact = magnitude > maxExactInteger;
            }
            ++at;
        }
    }

    bool isReal = false;

    if (at < input.size() && input[at] == '.')
    {
        ++at;
        if (at >= input.size() || ! isDigit (input[at]))
            return false;
        while (at < input.size() && isDigit (input[at]))
            ++at;
        isReal = true;
    }

    if (at < input.size() && (input[at] == 'e' || input[at] == 'E'))
    {
        ++at;
        if (at < input.size() && (input[at] == '+' || input[at] == '-'))
            ++at;
        if (at >= input.size() || ! isDigit (input[at]))
            return false;
        while (at < input.size() && isDigit (input[at]))
            ++at;
        isReal = true;
    }

    // Any fraction or exponent makes the value a real, even 1.0 or 1e0, so neither passes where an
    // integer is required. The size limit does not apply to reals, as their value is not kept.
    if (isReal)
    {
        value.kind = FlatJsonValue::realKind;
        return true;
    }

    // This waits until here because a long digit run may still turn out to be the start of a real.
    if (beyondExact)
        return false;

    value.kind = FlatJsonValue::integerKind;
    value.integer = negative ? -(std::int64_t) magnitude : (std::int64_t) magnitude;
    return true;
}

bool FlatJsonReader::readLiteral (std::string_view word)
{
    // substr stops at the end of the input, so a cut-off word compares unequal instead of reading
    // past the end.
    if (input.substr (at, word.size()) != word)
        return false;
    at += word.size();
    return true;
}

//==============================================================================
SiteReply readSiteReply (std::string_view body)
{
    if (body.find ('\0') != std::string_view::npos)
        return {};

    std::vector<FlatJsonValue> members;
    FlatJsonReader reader;
    if (! reader.read (body, members))
        return {};

    const auto* schema = member (members, "schema");
    // The text "1", the real 1.0 and true all fail on kind before the number is looked at.
    if (schema == nullptr || schema->kind != FlatJsonValue::integerKind || schema->integer != 1)
        return {};

    const auto* latest = member (members, "latest");
    // The order matters: the empty test guards text[0], and the strict test comes before
    // parseVersion, which would read "1.2.3-beta" as 1.2.3. "0.0.0" is strict, yet it is also what
    // parseVersion gives for unusable text, so it is refused separately.
    if (latest == nullptr || latest->kind != FlatJsonValue::stringKind || latest->text.empty()
        || ! isDigit (latest->text[0]) || ! isStrictVersion (latest->text) || hasLeadingZero (latest->text)
        || parseVersion (latest->text) == VersionTriple {})
        return {};

    const auto* outdated = member (members, "outdated");
    if (outdated == nullptr || outdated->kind != FlatJsonValue::booleanKind)
        return {};

    const auto* notes = member (members, "notes");
    if (notes != nullptr && notes->kind != FlatJsonValue::stringKind && notes->kind != FlatJsonValue::nullKind)
        return {};

    // Filled only after every required check has passed, so a refused body yields a default reply
    // and never a partial one.
    SiteReply reply;
    reply.ok = true;
    reply.latest = latest->text;
    reply.outdated = outdated->boolean;

    // A url of another kind counts as absent and leaves the reply ok, whereas notes of a wrong
    // kind have already failed it above.
    if (const auto* url = member (members, "url"); url != nullptr && url->kind == FlatJsonValue::stringKind)
        reply.url = url->text;

    if (notes != nullptr && notes->kind == FlatJsonValue::stringKind)
        reply.notes = notes->text;

    return reply;
}

std::string siteHostOfUrl (std::string_view siteUrl)
{
    if (siteUrl.substr (0, httpsScheme.size()) != httpsScheme)
        return {};

    const auto host = siteUrl.substr (httpsScheme.size());
    // The empty test comes first because front() and back() need at least one character.
    if (host.empty() || host.size() > maxHostLength || host.front() == '-' || host.front() == '.' || host.back() == '.')
        return {};

    // With '/', ':' and '@' outside this set, a path, port or user part fails here.
    for (const char c : host)
        if (! ((c >= 'a' && c <= 'z') || isDigit (c) || c == '.' || c == '-'))
            return {};

    return std::string (host);
}

bool isAcceptedReleaseLink (std::string_view url, std::string_view host)
{
    if (host.empty() || url.size() > maxLinkLength || url.size() < host.size() + 8)
        return false;

    if (url.substr (0, httpsScheme.size()) != httpsScheme)
        return false;

    // Backslash, space, quotes, controls and non-ASCII bytes are all outside this set. ':' and '@'
    // are in it for use further along the link; directly after the host the last test refuses
    // them.
    static constexpr std::string_view punctuation = "#%&+,-./:=?@_~";
    for (const char c : url)
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || punctuation.find (c) != std::string_view::npos))
            return false;

    for (std::size_t i = 0; i < host.size(); ++i)
        if (lowerAscii (url[httpsScheme.size() + i]) != lowerAscii (host[i]))
            return false;

    // Right after the host only a path, a query or a fragment may start: no port, no user
    // part, no longer host name that merely begins with the site's.
    const std::size_t end = httpsScheme.size() + host.size();
    // The equality test comes first, so url[end] is read only when that character exists.
    return url.size() == end || url[end] == '/' || url[end] == '?' || url[end] == '#';
}

std::string cleanNotes (std::string_view bytes)
{
    std::string out;
    // Counts code points and not bytes, so the limit never splits a sequence. Dropped characters
    // do not count, and trimming comes afterwards, so the result can be shorter than the limit.
    std::size_t kept = 0;

    for (std::size_t at = 0; at < bytes.size() && kept < maxNoteCodePoints;)
    {
        char32_t c = 0;
        const int length = decodeUtf8 (bytes, at, c);
        if (length == 0)
            break; // what was kept before the fault stays
        at += (std::size_t) length;

        if (isDroppedFromNotes (c))
            continue;
        // LF is left alone, so a CR LF pair becomes a space followed by a line break.
        if (c == '\t' || c == '\r')
            c = ' ';

        appendUtf8 (out, c);
        ++kept;
    }

    const auto first = out.find_first_not_of (" \n");
    // With nothing but blanks there is no first character to keep, and substr would throw at npos.
    if (first == std::string::npos)
        return {};
    const auto last = out.find_last_not_of (" \n");
    return out.substr (first, last - first + 1);
}

int pickReleaseIndex (const std::vector<ReleaseCandidate>& candidates, std::string_view prefix)
{
    // -1 also means that nothing has been chosen yet, and bestVersion counts only once best is an
    // index. Versions compare as numbers: for 1.2.0, 1.10.0 and 1.10.0 the result is index 1.
    int best = -1;
    VersionTriple bestVersion;

    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& candidate = candidates[i];
        // A tag equal to the prefix has no version left and is skipped. An empty prefix lets bare
        // version tags through.
        if (! candidate.eligible || candidate.tag.size() <= prefix.size() || candidate.tag.substr (0, prefix.size()) != prefix)
            continue;

        const auto rest = candidate.tag.substr (prefix.size());
        // Must come before the lenient parseVersion, which would rank a tag ending in "1.2.3-beta"
        // as 1.2.3.
        if (! isStrictVersion (rest))
            continue;

        const auto version = parseVersion (rest);
        if (version == VersionTriple {})
            continue;

        // Strictly greater: of equal versions the earliest in the list stays.
        if (best < 0 || version > bestVersion)
        {
            best = (int) i;
            bestVersion = version;
        }
    }

    return best;
}
} // namespace tollvane::appkit
