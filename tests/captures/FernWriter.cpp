/*
 * Turns a JSON model document into a binary fern container, and computes the document that reading
 * it back should give. splitWeights lifts the number arrays out of the JSON and leaves tensor
 * indices behind; writeFern then lays out header, text, tensor lengths and weight bytes.
 * expectedNam walks the document with the same forEachWeightArray, so both paths agree on what
 * counts as weights. Both also go through floatToHalf when halves are asked for.
 */
#include "tests/captures/FernWriter.h"

#include <bit>
#include <cmath>
#include <limits>

namespace vantrellamp::fixtures
{
namespace
{
using Json = nlohmann::json;

// An empty array passes too and becomes an empty tensor. One element that is not a number
// disqualifies the array, and the walk then descends into it like into any other value.
bool isWeightArray (const std::string& key, const Json& value)
{
    if (key != "weights" || ! value.is_array())
        return false;
    for (const auto& w : value)
        if (! w.is_number())
            return false;
    return true;
}

// Visits every weights array in document order; the visitor may replace it.
template <typename Visit>
void forEachWeightArray (Json& value, Visit&& visit)
{
    if (value.is_object())
    {
        // nlohmann::json keeps object keys sorted, so the visiting order, and with it the tensor
        // numbering, follows key order and not the order in the source text. A visited member is
        // not walked again after the visitor has replaced it.
        for (auto& [key, member] : value.items())
        {
            if (isWeightArray (key, member))
                visit (member);
            else
                forEachWeightArray (member, visit);
        }
    }
    else if (value.is_array())
    {
        for (auto& element : value)
            forEachWeightArray (element, visit);
    }
}

void put32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Shifting fixes the order at low byte first on any host: 0x01020304 is written as 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
}

float roundedToHalf (float value)
{
    // A float holds each finite half exactly, so this cast adds no second rounding.
    return static_cast<float> (halfValue (floatToHalf (value)));
}
} // namespace

FernModel splitWeights (const nlohmann::json& nam)
{
    FernModel model;
    auto doc = nam;
    forEachWeightArray (doc, [&model] (Json& weights) {
        std::vector<float> tensor;
        for (const auto& w : weights)
            tensor.push_back (static_cast<float> (w.get<double>()));
        // The size is read before the push, so it is the index the new tensor is about to get: 0
        // for the first array, 1 for the second. The values must have been copied out by now,
        // because this assignment overwrites the array.
        weights = model.tensors.size();
        model.tensors.push_back (std::move (tensor));
    });
    model.text = doc.dump (1);
    return model;
}

std::vector<std::uint8_t> writeFern (const std::string& modelText, const std::vector<std::vector<float>>& tensors,
                                     const FernOptions& options)
{
    // The fixed header is eight bytes: four letters, version, a zero, the half flag and the planes
    // flag.
    std::vector<std::uint8_t> out { 'F', 'E', 'R', 'N' };
    out.push_back (static_cast<std::uint8_t> (options.version));
    out.push_back (0);
    out.push_back (options.half ? 1 : 0);
    out.push_back (options.planes ? 1 : 0);
    if (options.version >= 2)
    {
        // The length field has two bytes, low byte first, so metadata must not exceed 65535 bytes.
        out.push_back (static_cast<std::uint8_t> (options.metadata.size()));
        out.push_back (static_cast<std::uint8_t> (options.metadata.size() >> 8));
        out.insert (out.end(), options.metadata.begin(), options.metadata.end());
    }
    put32 (out, static_cast<std::uint32_t> (modelText.size()));
    out.insert (out.end(), modelText.begin(), modelText.end());
    put32 (out, static_cast<std::uint32_t> (tensors.size()));

    // Words of all tensors are pooled here while only the lengths go to the output, so the
    // complete list of lengths precedes the first weight byte.
    std::vector<std::uint32_t> words; // one per weight, as stored
    for (const auto& tensor : tensors)
    {
        put32 (out, static_cast<std::uint32_t> (tensor.size()));
        for (const auto w : tensor)
            words.push_back (options.half ? floatToHalf (w) : std::bit_cast<std::uint32_t> (w));
    }

    const int width = options.half ? 2 : 4;
    // Planes group bytes by significance across all tensors. Halves of 0.5 and 0.25 are 0x3800 and
    // 0x3400: planes give 00 00 38 34, the plain layout 00 38 00 34.
    if (options.planes)
    {
        for (int k = 0; k < width; ++k)
            for (const auto word : words)
                out.push_back (static_cast<std::uint8_t> (word >> (8 * k)));
    }
    else
    {
        for (const auto word : words)
            for (int k = 0; k < width; ++k)
                out.push_back (static_cast<std::uint8_t> (word >> (8 * k)));
    }
    return out;
}

std::vector<std::uint8_t> fernFromNam (const nlohmann::json& nam, const FernOptions& options)
{
    const auto model = splitWeights (nam);
    return writeFern (model.text, model.tensors, options);
}

nlohmann::json expectedNam (const nlohmann::json& nam, bool half)
{
    auto doc = nam;
    forEachWeightArray (doc, [half] (Json& weights) {
        for (auto& w : weights)
        {
            // Narrowing to float comes first even for halves, as in splitWeights; going straight
            // from double to half could round differently.
            const auto f = static_cast<float> (w.get<double>());
            w = static_cast<double> (half ? roundedToHalf (f) : f);
        }
    });
    return doc;
}

std::uint16_t floatToHalf (float value)
{
    const auto bits = std::bit_cast<std::uint32_t> (value);
    const auto sign = static_cast<std::uint16_t> ((bits >> 16) & 0x8000u);
    const auto magnitude = bits & 0x7fffffffu;

    // A magnitude above the infinity pattern is a NaN. It keeps its sign but gets one fixed quiet
    // payload.
    if (magnitude > 0x7f800000u)
        return static_cast<std::uint16_t> (sign | 0x7e00u);
    // The largest finite half is 65504, and 65520 lies midway to 65536, where the tie goes to the
    // even side, which is infinity.
    if (magnitude >= 0x477ff000u) // 65520 and above round to infinity
        return static_cast<std::uint16_t> (sign | 0x7c00u);
    if (magnitude < 0x38800000u) // below 2^-14: a subnormal half, exact multiples of 2^-24
    {
        // The result is the fraction field itself. If rounding reaches 1024, the bits are 0x0400,
        // which is the smallest normal half, so no special case is needed. Ties to even rely on
        // the default floating-point rounding mode.
        const auto scaled = std::nearbyint (std::ldexp (static_cast<double> (std::bit_cast<float> (magnitude)), 24));
        return static_cast<std::uint16_t> (sign | static_cast<std::uint16_t> (scaled));
    }

    // The subtraction moves the exponent bias from 127 to 15 and the shift drops 13 fraction bits:
    // 1.0 is 0x3f800000, which gives 0x07800000 and then 0x3c00.
    auto half = (magnitude - 0x38000000u) >> 13;
    const auto rest = magnitude & 0x1fffu;
    // A carry out of the fraction runs into the exponent, as it should: 0x3bff becomes 0x3c00. It
    // cannot reach infinity, since such inputs returned above.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0))
        ++half;
    return static_cast<std::uint16_t> (sign | half);
}

double halfValue (std::uint16_t half)
{
    const double sign = (half & 0x8000u) != 0 ? -1.0 : 1.0;
    const int exponent = (half >> 10) & 0x1f;
    const int fraction = half & 0x3ff;
    if (exponent == 31)
        return fraction == 0 ? sign * std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    // Zero takes this branch as well and keeps its sign.
    if (exponent == 0)
        return sign * std::ldexp (fraction, -24);
    // The 1024 is the implicit leading bit, and 25 is the bias 15 plus 10 fraction bits: 0x3c00
    // gives 1024 * 2^-10 = 1.
    return sign * std::ldexp (1024 + fraction, exponent - 25);
}
} // namespace vantrellamp::fixtures
