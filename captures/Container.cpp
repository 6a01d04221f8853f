/*
 * Reads the binary container: a header, optional metadata, a length-prefixed JSON model text, a
 * table of tensor sizes, and a weights area that must fill the rest exactly. In the model text an
 * integer under the key weights is the index of a tensor. decode turns the bytes into a document
 * plus float tensors, toJson writes the document with the weights expanded in place, and
 * readMetadata looks at the metadata alone. The first two share readHeader, parseModelText and
 * forEachReference and check each length against the bytes left before using it. Their public
 * noexcept wrappers turn any exception into an empty result.
 */
#include "captures/Container.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace vantrellamp
{
namespace
{
using Json = nlohmann::json;

// Assembles bytes lowest first, so the result depends on neither the host's byte order nor the
// pointer's alignment: 0x34 0x12 gives 0x1234.
std::uint32_t readU16 (const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8);
}

std::uint32_t readU32 (const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
           | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

struct Header
{
    std::size_t length = 0; // H: where the model length field starts
    std::size_t width = 4;  // bytes per weight
    // True when bytes of equal rank lie together: the lowest bytes of all weights first, then the
    // next ones, and so on.
    bool planes = false;
};

// On success length is at most size, which is what lets decode and toJson subtract it without
// wrapping around.
std::optional<Header> readHeader (const std::uint8_t* bytes, std::size_t size) noexcept
{
    if (! isContainer (bytes, size) || size < 8)
        return std::nullopt;

    const auto version = bytes[4];
    const auto encoding = bytes[6];
    // Byte 5 must be zero, and only encodings 0 (four-byte floats) and 1 (two-byte halves) are
    // accepted.
    if ((version != 1 && version != 2) || bytes[5] != 0 || encoding > 1)
        return std::nullopt;

    Header header;
    header.width = encoding == 0 ? 4 : 2;
    // Only the lowest bit is examined; the other flag bits are ignored.
    header.planes = (bytes[7] & 1) != 0;
    header.length = 8;

    if (version == 2)
    {
        if (size < 10)
            return std::nullopt;
        // In version 2 a 16-bit length at offset 8 precedes the metadata, so 100 bytes of metadata
        // put the model length field at 110. Version 1 has it at 8.
        const std::size_t metadataLength = readU16 (bytes + 8);
        if (10 + metadataLength > size)
            return std::nullopt;
        header.length = 10 + metadataLength;
    }
    return header;
}

// An exponent field of all ones marks an infinity or a NaN; 1.0 is 0x3f800000 and passes.
bool isFiniteBits (std::uint32_t bits) noexcept
{
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// Decodes count weights from sequence index first of a weights area of total weights.
// Returns false when any of them is an infinity or a NaN.
bool decodeWeights (const std::uint8_t* weights, std::size_t total, const Header& header,
                    std::size_t first, std::size_t count, float* out) noexcept
{
    // Halves are converted in one batch, and the loop below then only inspects the results.
    // Four-byte weights are read and checked in the same pass.
    if (header.width == 2)
        halfToFloat (weights, total, first, count, header.planes, out);

    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        if (header.width == 2)
        {
            bits = std::bit_cast<std::uint32_t> (out[i]);
        }
        else
        {
            const auto j = first + i;
            // The planes span the whole weights area, so the stride is total and not the size of
            // one tensor. With 3 weights, weight 1 takes bytes 1, 4, 7 and 10.
            if (header.planes)
                bits = static_cast<std::uint32_t> (weights[j]) | (static_cast<std::uint32_t> (weights[total + j]) << 8)
                       | (static_cast<std::uint32_t> (weights[2 * total + j]) << 16)
                       | (static_cast<std::uint32_t> (weights[3 * total + j]) << 24);
            else
                bits = readU32 (weights + 4 * j);
            out[i] = std::bit_cast<float> (bits);
        }

        // Weights up to and including the offending one are already in out, so a caller must
        // discard the buffer on false.
        if (! isFiniteBits (bits))
            return false;
    }
    return true;
}

// The library counts unsigned values as integers too, so both kinds qualify. An array or a float
// under weights is ordinary content and is left as it stands.
bool isReference (const std::string& key, const Json& value) noexcept
{
    return key == "weights" && value.is_number_integer();
}

// The tensor index of a reference, or -1 when it lies outside 0 .. count - 1.
std::int64_t referencedTensor (const Json& value, std::size_t count) noexcept
{
    // Unsigned values are compared as such; read as signed, one above 2^63 - 1 would turn
    // negative.
    if (value.is_number_unsigned())
    {
        const auto r = value.get<std::uint64_t>();
        return r < count ? static_cast<std::int64_t> (r) : -1;
    }
    const auto r = value.get<std::int64_t>();
    return r >= 0 && static_cast<std::uint64_t> (r) < count ? r : -1;
}

// Walks every reference of the document (the parsed text nests at most 128 levels).
// Returns false at the first reference out of range; visit gets each tensor index and
// the reference value.
template <typename Visit>
bool forEachReference (const Json& value, std::size_t tensorCount, Visit&& visit)
{
    if (value.is_object())
    {
        for (const auto& [key, member] : value.items())
        {
            if (isReference (key, member))
            {
                const auto tensor = referencedTensor (member, tensorCount);
                if (tensor < 0)
                    return false;
                // Earlier visits are not undone when a later reference fails, so callers must
                // check the returned value before relying on their totals.
                visit (static_cast<std::size_t> (tensor), member);
            }
            else if (! forEachReference (member, tensorCount, visit))
            {
                return false;
            }
        }
    }
    else if (value.is_array())
    {
        for (const auto& element : value)
            if (! forEachReference (element, tensorCount, visit))
                return false;
    }
    return true;
}

// Depth is checked on the raw text before parsing. The parser is told not to throw, so a syntax
// error, or empty text, shows up as a discarded value.
std::optional<Json> parseModelText (const std::uint8_t* begin, std::size_t length)
{
    const auto* text = reinterpret_cast<const char*> (begin);
    if (! jsonDepthWithin (text, text + length, containerMaxJsonDepth))
        return std::nullopt;

    auto parsed = Json::parse (text, text + length, nullptr, false, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::size_t decimalDigits (const Json& reference)
{
    return reference.dump().size();
}

// The shortest JSON text a float array of n elements can have: every number is written
// with at least three characters ("0.0", "1e+20").
std::uint64_t shortestArrayText (std::uint64_t n)
{
    // For 3 elements that is 3 * 3 characters, 2 commas and 2 brackets: 13, or 4 * 3 + 1. An empty
    // array is just "[]".
    return n == 0 ? 2 : 4 * n + 1;
}

// Writes the compact text of a document, the way the JSON library would, with each
// reference replaced by its tensor's weights. Streaming keeps a container of millions of
// weights from ever becoming a document of millions of values, and stops at the limit.
class ExpandingWriter
{
public:
    // Only references are stored, so the three vectors and the output buffer must outlive the
    // writer.
    ExpandingWriter (const std::vector<float>& weightsIn, const std::vector<std::size_t>& startsIn,
                     const std::vector<std::size_t>& sizesIn, std::size_t maxBytesIn, std::vector<std::uint8_t>& outIn)
        : weights (weightsIn), starts (startsIn), sizes (sizesIn), maxBytes (maxBytesIn), out (outIn)
    {
    }

    // False means the limit was passed. Sizes are tested after writing, so out may then be
    // slightly too long and hold broken JSON, which the caller must drop.
    bool write (const Json& value)
    {
        if (value.is_object())
        {
            put ('{');
            bool first = true;
            for (const auto& [key, member] : value.items())
            {
                if (! first)
                    put (',');
                first = false;
                // Going through Json quotes the key and escapes characters that would otherwise
                // end the string early.
                put (Json (key).dump());
                put (':');
                const bool ok = isReference (key, member) ? writeTensor (member) : write (member);
                if (! ok)
                    return false;
            }
            put ('}');
        }
        else if (value.is_array())
        {
            put ('[');
            bool first = true;
            for (const auto& element : value)
            {
                if (! first)
                    put (',');
                first = false;
                if (! write (element))
                    return false;
            }
            put (']');
        }
        else
        {
            put (value.dump());
        }
        return out.size() <= maxBytes;
    }

private:
    bool writeTensor (const Json& reference)
    {
        // The reference must be in range already: referencedTensor answers -1 otherwise, which the
        // cast would turn into a huge index. toJson makes sure of it by running forEachReference
        // first.
        const auto tensor = static_cast<std::size_t> (referencedTensor (reference, sizes.size()));
        put ('[');
        Json number = 0.0;
        for (std::size_t i = 0; i < sizes[tensor]; ++i)
        {
            if (i > 0)
                put (',');
            // Widening to double is exact, and the text then reads back to the same value: 0.1f is
            // written as 0.10000000149011612. A whole number keeps its ".0" and so remains a
            // float.
            number = static_cast<double> (weights[starts[tensor] + i]);
            put (number.dump());
            // Tested after each number, so a large tensor overshoots the limit by no more than one
            // number and its comma.
            if (out.size() > maxBytes)
                return false;
        }
        put (']');
        return out.size() <= maxBytes;
    }

    void put (char c) { out.push_back (static_cast<std::uint8_t> (c)); }
    void put (const std::string& text) { out.insert (out.end(), text.begin(), text.end()); }

    const std::vector<float>& weights;
    const std::vector<std::size_t>& starts;
    const std::vector<std::size_t>& sizes;
    std::size_t maxBytes;
    std::vector<std::uint8_t>& out;
};

std::string fixedSixDigits (double value)
{
    // "%f" without the process locale: never a decimal comma.
    char buffer[400];
    // The longest finite double needs 309 digits, a sign, a point and 6 decimals, 317 characters
    // in all, so the buffer holds it. 0.5 gives "0.500000".
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return {};
    return std::string (buffer, result.ptr);
}

// Cheap checks on lengths come first, then the text is parsed, and only then are tensors
// allocated, so a malformed container fails before most of the work.
std::optional<DecodedContainer> decode (const std::uint8_t* bytes, std::size_t size, std::uint64_t maxWeights)
{
    const auto header = readHeader (bytes, size);
    if (! header)
        return std::nullopt;

    const auto h = header->length;
    if (size - h < 4)
        return std::nullopt;
    const std::size_t modelLength = readU32 (bytes + h);
    // Compares with what is left instead of adding to the offset, so a huge length cannot wrap
    // around and pass.
    if (modelLength > size - h - 4)
        return std::nullopt;

    const auto rest = size - h - 4 - modelLength;
    if (rest < 4)
        return std::nullopt;
    const auto* tensorTable = bytes + h + 4 + modelLength;
    const std::size_t tensorCount = readU32 (tensorTable);
    // Dividing the remaining bytes keeps 4 * tensorCount within them, and so bounds the two
    // vectors below by the real input size.
    if (tensorCount > (rest - 4) / 4)
        return std::nullopt;

    const auto weightBytes = rest - 4 - 4 * tensorCount;
    if (weightBytes % header->width != 0)
        return std::nullopt;
    const auto total = weightBytes / header->width;
    if (total > maxWeights)
        return std::nullopt;

    std::vector<std::size_t> sizes (tensorCount), starts (tensorCount);
    std::size_t sum = 0;
    for (std::size_t t = 0; t < tensorCount; ++t)
    {
        sizes[t] = readU32 (tensorTable + 4 + 4 * t);
        // sum never exceeds total, so the subtraction cannot wrap. Sizes 3 and 2 produce starts 0
        // and 3.
        if (sizes[t] > total - sum)
            return std::nullopt;
        starts[t] = sum;
        sum += sizes[t];
    }
    // Weights that belong to no tensor are refused as well as missing ones.
    if (sum != total)
        return std::nullopt;

    auto model = parseModelText (bytes + h + 4, modelLength);
    if (! model)
        return std::nullopt;

    std::uint64_t referenced = 0;
    bool withinMaximum = true;
    const bool inRange = forEachReference (*model, tensorCount, [&] (std::size_t tensor, const Json&) {
        // A tensor counts once per reference: 1000 weights used three times count as 3000. This
        // bounds the expanded model and not merely the stored data.
        referenced += sizes[tensor];
        withinMaximum = withinMaximum && referenced <= maxWeights;
    });
    if (! inRange || ! withinMaximum)
        return std::nullopt;

    const auto* weights = tensorTable + 4 + 4 * tensorCount;
    DecodedContainer decoded;
    decoded.tensors.resize (tensorCount);
    for (std::size_t t = 0; t < tensorCount; ++t)
    {
        decoded.tensors[t].resize (sizes[t]);
        // Tensors are decoded whether or not the document references them, so one infinity or NaN
        // anywhere rejects the container.
        if (! decodeWeights (weights, total, *header, starts[t], sizes[t], decoded.tensors[t].data()))
            return std::nullopt;
    }
    decoded.model = std::move (*model);
    return decoded;
}

// Follows the same layout as decode but limits the size of the resulting text instead of the
// number of weights. Any failure gives an empty vector.
std::vector<std::uint8_t> toJson (const std::uint8_t* bytes, std::size_t size, std::size_t maxBytes)
{
    const auto header = readHeader (bytes, size);
    if (! header)
        return {};

    const auto h = header->length;
    const auto rest = size - h;
    // A container much larger than the permitted text is refused at once, with 4096 bytes of
    // leeway. With maxBytes 1000, a rest of 6000 leaves 1904 and fails. Testing rest > 4096 first
    // keeps the subtraction from wrapping.
    if ((rest > 4096 && rest - 4096 > maxBytes) || rest < 4)
        return {};
    const std::size_t modelLength = readU32 (bytes + h);
    if (modelLength > rest - 4 || rest - 4 - modelLength < 4)
        return {};

    const auto* tensorTable = bytes + h + 4 + modelLength;
    const std::size_t tensorCount = readU32 (tensorTable);
    if (tensorCount > (rest - 8 - modelLength) / 4)
        return {};

    std::vector<std::size_t> sizes (tensorCount), starts (tensorCount);
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < tensorCount; ++t)
    {
        sizes[t] = readU32 (tensorTable + 4 + 4 * t);
        if (sizes[t] > std::numeric_limits<std::uint64_t>::max() - total)
            return {};
        starts[t] = static_cast<std::size_t> (total);
        total += sizes[t];
    }
    const auto weightBytes = rest - 8 - modelLength - 4 * tensorCount;
    // The division comes first, so the multiplication after it cannot overflow. With two-byte
    // weights, 11 bytes and a total of 5 pass the first test but fail the second, as 10 is not 11.
    if (total > weightBytes / header->width || total * header->width != weightBytes)
        return {};

    // The document is parsed, and the length of its text estimated, before any weight is
    // decoded, so that a container whose text cannot fit is refused at little cost.
    auto model = parseModelText (bytes + h + 4, modelLength);
    if (! model)
        return {};

    std::uint64_t estimate = model->dump().size();
    const bool inRange = forEachReference (*model, tensorCount, [&] (std::size_t tensor, const Json& reference) {
        // Each reference's digits give way to an array. {"weights":0} has 13 characters; with 3
        // weights it becomes 13 + 13 - 1 = 25. For an empty tensor with a three-digit index the
        // difference wraps below zero, and the unsigned addition still comes out right.
        estimate += shortestArrayText (sizes[tensor]) - decimalDigits (reference);
    });
    if (! inRange || estimate > maxBytes)
        return {};

    std::vector<float> weights (static_cast<std::size_t> (total));
    // The whole area is decoded into one vector; starts then locates each tensor in it.
    if (! decodeWeights (tensorTable + 4 + 4 * tensorCount, weights.size(), *header, 0, weights.size(), weights.data()))
        return {};

    std::vector<std::uint8_t> out;
    // The estimate is a lower bound, so the vector may still grow while numbers longer than three
    // characters are written.
    out.reserve (static_cast<std::size_t> (estimate));
    ExpandingWriter writer (weights, starts, sizes, maxBytes, out);
    if (! writer.write (*model))
        return {};
    return out;
}

// Tests the container mark and a version byte of at least 2 but does not call readHeader, so
// metadata can be read even where the encoding byte would make decoding fail.
std::map<std::string, std::string> readMetadata (const std::uint8_t* bytes, std::size_t size)
{
    std::map<std::string, std::string> map;
    if (! isContainer (bytes, size) || size < 10 || bytes[4] < 2)
        return map;

    const std::size_t length = readU16 (bytes + 8);
    if (length == 0 || 10 + length > size)
        return map;

    const auto* text = reinterpret_cast<const char*> (bytes + 10);
    if (! jsonDepthWithin (text, text + length, containerMaxJsonDepth))
        return map;
    const auto parsed = Json::parse (text, text + length, nullptr, false, false);
    // Also catches a failed parse, since a discarded value is not an object.
    if (! parsed.is_object())
        return map;

    for (const auto& [key, value] : parsed.items())
    {
        std::string entry;
        // Unsigned is tested before integer because the library reports unsigned values as both;
        // in the other order values above 2^63 - 1 would come out negative.
        if (value.is_string())
            entry = value.get<std::string>();
        else if (value.is_boolean())
            entry = value.get<bool>() ? "true" : "false";
        else if (value.is_number_unsigned())
            entry = std::to_string (value.get<std::uint64_t>());
        else if (value.is_number_integer())
            entry = std::to_string (value.get<std::int64_t>());
        else if (value.is_number_float())
            entry = fixedSixDigits (value.get<double>());
        else
        {
            try
            {
                // Null, arrays and objects keep their compact JSON text, so a list becomes
                // "[1,2]".
                entry = value.dump();
            }
            catch (const Json::exception&)
            {
                break;
            }
        }
        map.emplace (key, std::move (entry));
    }
    return map;
}
} // namespace

// Both sides are copied into integers the same way, so the comparison works for any byte order and
// alignment.
bool isContainer (const std::uint8_t* bytes, std::size_t size) noexcept
{
    if (bytes == nullptr || size < 4)
        return false;
    std::uint32_t magic = 0;
    std::memcpy (&magic, bytes, 4);
    std::uint32_t fern = 0;
    std::memcpy (&fern, "FERN", 4);
    return magic == fern;
}

std::optional<DecodedContainer> decodeContainer (const std::uint8_t* bytes, std::size_t size,
                                                 std::uint64_t maxWeights) noexcept
{
    // Running out of memory is reported like a malformed container, so callers cannot tell the two
    // apart.
    try
    {
        return decode (bytes, size, maxWeights);
    }
    catch (...)
    {
        return std::nullopt;
    }
}

std::vector<std::uint8_t> containerToJson (const std::uint8_t* bytes, std::size_t size, std::size_t maxBytes) noexcept
{
    try
    {
        return toJson (bytes, size, maxBytes);
    }
    catch (...)
    {
        return {};
    }
}

std::map<std::string, std::string> readContainerMetadata (const std::uint8_t* bytes, std::size_t size) noexcept
{
    // An exception discards the entries gathered so far; the caller receives an empty map.
    try
    {
        return readMetadata (bytes, size);
    }
    catch (...)
    {
        return {};
    }
}

// planeSize is the number of halves in the whole area and matters only with planes; first and
// count select a run within it.
void halfToFloat (const std::uint8_t* data, std::size_t planeSize, std::size_t first, std::size_t count,
                  bool planes, float* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto j = first + i;
        const std::uint32_t low = planes ? data[j] : data[2 * j];
        const std::uint32_t high = planes ? data[planeSize + j] : data[2 * j + 1];
        const auto half = low | (high << 8);

        const auto sign = (half & 0x8000u) << 16;
        const auto exponent = (half >> 10) & 0x1fu;
        auto fraction = half & 0x3ffu;

        std::uint32_t bits = sign;
        // Infinities and NaNs are carried over as such, which lets decodeWeights detect them
        // afterwards.
        if (exponent == 31)
        {
            bits |= 0x7f800000u | (fraction << 13);
        }
        else if (exponent != 0)
        {
            // The exponent bias grows from 15 to 127, hence 112: the half 0x3c00 has exponent 15,
            // which becomes 127, giving 1.0.
            bits |= ((exponent + 112) << 23) | (fraction << 13);
        }
        else if (fraction != 0)
        {
            // A subnormal half is a normal float: shift the leading one into the implicit bit.
            std::uint32_t floatExponent = 113;
            // The smallest half, 0x0001, needs ten shifts, so the exponent falls from 113 to 103
            // and the value is 2^-24. The loop ends because fraction is not zero; a zero keeps
            // only its sign bit.
            while ((fraction & 0x400u) == 0)
            {
                fraction <<= 1;
                --floatExponent;
            }
            bits |= (floatExponent << 23) | ((fraction & 0x3ffu) << 13);
        }
        out[i] = std::bit_cast<float> (bits);
    }
}

// Counts brackets without checking that they match or that the text is valid JSON; that is left to
// the parser. A limit of 2 accepts "[[]]" and refuses "[[[".
bool jsonDepthWithin (const char* begin, const char* end, int maxDepth) noexcept
{
    if (begin == nullptr || end == nullptr)
        return true;

    int depth = 0;
    const char* p = begin;
    while (p < end)
    {
        const char c = *p;
        if (c == '"')
        {
            ++p;
            // Brackets inside strings must not count. A backslash skips the next character too, so
            // an escaped quote does not end the string, and the length test keeps p from passing
            // end.
            while (p < end && *p != '"')
                p += (*p == '\\' && end - p >= 2) ? 2 : 1;
            if (p >= end)
                return true; // an unterminated string ends the scan; the parser refuses it
            ++p;
            continue;
        }
        if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            // Depth does not fall below zero, so surplus closing brackets cannot buy room for
            // deeper nesting later in the text.
            --depth;
        }
        ++p;
    }
    return true;
}
} // namespace vantrellamp
