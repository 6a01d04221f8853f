/*
 * Builds binary containers of model text and weight tensors, then checks that they decode to what
 * went in, convert back to JSON text and are refused when malformed. The bytes come from
 * fixtures::writeFern, and some are patched at fixed offsets afterwards. Those offsets rely on one
 * layout: a header of 8 bytes in version 1 or 10 in version 2, any metadata, model length, model
 * text, tensor count, tensor sizes, weights. Refusal shows as an empty optional, string or map,
 * depending on the function called. The half conversion and the bracket-depth scan are tested
 * directly, without a container.
 */
#include "captures/Container.h"
#include "tests/captures/FernWriter.h"
#include "tests/captures/SharedModels.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

namespace vantrellamp
{
namespace
{
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;
using fixtures::FernOptions;

// A container of several models: sub-models, a conditioning model, an empty root array,
// signed zero, a subnormal and the largest half.
Json syntheticNam()
{
    return Json::parse (R"({
        "version": "0.7.0", "architecture": "SlimmableContainer", "sample_rate": 48000,
        "metadata": { "name": "Gr\u00fcn \u2603", "loudness": -18.5 },
        "config": { "submodels": [
            { "max_value": 0.5, "model": { "version": "0.5.4", "architecture": "Linear",
                "config": { "receptive_field": 4, "bias": true }, "weights": [0.5, -0.25, 0.125, 1, -2] } },
            { "max_value": 1.0, "model": { "version": "0.6.0", "architecture": "WaveNet",
                "config": { "layers": [ { "kernel_size": 2, "dilations": [1, 2] } ],
                            "condition_dsp": { "architecture": "Linear", "config": { "receptive_field": 2 }, "weights": [0.75, 0.0] } },
                "weights": [-0.0, 3.5, 1e-3, 65504, 6e-8, 0.1] } } ] },
        "weights": [] })");
}

std::string asText (const Bytes& bytes)
{
    return std::string (bytes.begin(), bytes.end());
}

// Overwrites four bytes in place, lowest byte first: 0x7fffffff becomes ff ff ff 7f. The vector
// neither grows nor is range-checked, so offset + 3 must already lie inside it.
void patchU32 (Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (value >> (8 * i));
}

// Offset of the tensor count of a container written without metadata.
std::size_t tensorCountOffset (const Bytes& bytes)
{
    // Version 1 has no metadata length field, so its model length starts two bytes earlier. With
    // the 13-byte text {"weights":0} in version 2, the count lies at 10 + 4 + 13 = 27.
    const std::size_t h = bytes[4] == 1 ? 8 : 10;
    // The top byte is widened before its shift because a byte is otherwise promoted to int, where
    // a value of 0x80 or more shifted by 24 would reach the sign bit and spoil the offset.
    const std::size_t modelLength = bytes[h] | (bytes[h + 1] << 8) | (bytes[h + 2] << 16) | (static_cast<std::size_t> (bytes[h + 3]) << 24);
    return h + 4 + modelLength;
}

// Compares bit patterns because == would take -0.0 for 0.0 and would never match a NaN. A failed
// ASSERT leaves just this function, so the calling test carries on with its next statement.
void expectSameBits (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (actual[i]), std::bit_cast<std::uint32_t> (expected[i])) << "weight " << i;
}

//==============================================================================
struct Variant
{
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // nothing but letters, digits and underscores.
    const char* name;
    FernOptions options;
};

// GoogleTest finds this through the argument's namespace and prints the name in failure messages.
// Without it, the parameter would be shown as raw bytes.
void PrintTo (const Variant& c, std::ostream* os)
{
    *os << c.name;
}

// Crosses version, half precision and byte planes. The options are filled by position: version,
// half, planes, metadata. Three version 2 rows carry metadata of different lengths, which moves
// the model text to different offsets.
const Variant variants[] = {
    { "v1_float32", { 1, false, false, {} } },
    { "v1_float32_planes", { 1, false, true, {} } },
    { "v1_half", { 1, true, false, {} } },
    { "v1_half_planes", { 1, true, true, {} } },
    { "v2_float32", { 2, false, false, R"({"name":"amp"})" } },
    { "v2_float32_planes", { 2, false, true, {} } },
    { "v2_half", { 2, true, false, R"({"gain":0.5})" } },
    { "v2_half_planes", { 2, true, true, R"({"tags":["a"]})" } },
};

class RoundTrip : public ::testing::TestWithParam<Variant>
{
protected:
    // Decoding gives the text's document and the stored tensors; converting gives the
    // model that was encoded, as the JSON library itself would write it.
    static void check (const Json& nam)
    {
        const auto& options = GetParam().options;
        // The model is split into a text whose weights members are tensor numbers and the tensors
        // themselves, which is the form the container stores.
        const auto split = fixtures::splitWeights (nam);
        const auto bytes = fixtures::writeFern (split.text, split.tensors, options);

        const auto decoded = decodeContainer (bytes.data(), bytes.size(), containerMaxWeights);
        // Has to be an ASSERT: the lines below dereference the optional, which is not allowed when
        // decoding failed.
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (decoded->model, Json::parse (split.text));
        ASSERT_EQ (decoded->tensors.size(), split.tensors.size());
        for (std::size_t t = 0; t < split.tensors.size(); ++t)
        {
            SCOPED_TRACE (t);
            // A copy, because half storage changes the values that can come back. For example 0.1
            // returns as 0.0999755859375, so each expected weight takes the same trip through half
            // before the bits are compared.
            auto expected = split.tensors[t];
            if (options.half)
                for (auto& w : expected)
                    w = static_cast<float> (fixtures::halfValue (fixtures::floatToHalf (w)));
            expectSameBits (decoded->tensors[t], expected);
        }

        // The comparison is of text and not of parsed documents, so key order, number spelling and
        // the absence of white space all have to match the library's dump.
        const auto text = asText (containerToJson (bytes.data(), bytes.size(), containerMaxJsonBytes));
        EXPECT_EQ (text, fixtures::expectedNam (nam, options.half).dump());
    }
};

TEST_P (RoundTrip, SyntheticModel)
{
    check (syntheticNam());
}

TEST_P (RoundTrip, SharedModels)
{
    const auto paths = fixtures::sharedModels();
    if (paths.empty())
        GTEST_SKIP() << "QD_SHARED_DATA/nam has no models";
    // A fatal failure inside check returns from check alone, so the remaining models are still
    // tried, and the trace names the file at fault.
    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.filename().string());
        check (fixtures::readJsonFile (path));
    }
}

INSTANTIATE_TEST_SUITE_P (Variants, RoundTrip, ::testing::ValuesIn (variants),
                          [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
// The small model most cases below start from: one reference to three weights.
const char* linearText = R"({"architecture":"Linear","config":{"receptive_field":3},"version":"0.5.4","weights":0})";
// Each of these values is exact in half precision too, so cases that switch the encoding do not
// have to allow for rounding.
const std::vector<std::vector<float>> threeWeights { { 0.5f, -1.0f, 2.0f } };

// The cases that patch bytes rely on the default options giving the 10-byte version 2 header with
// no metadata, which puts the model length at offset 10.
Bytes linearFern (FernOptions options = {})
{
    return fixtures::writeFern (linearText, threeWeights, options);
}

// The text goes in as given, valid or not, and the three weights come along even when nothing in
// it refers to them. Pass {} for a container with no tensors.
Bytes withText (const std::string& text, std::vector<std::vector<float>> tensors = threeWeights)
{
    return fixtures::writeFern (text, tensors, {});
}

Bytes nested (int depth)
{
    // The object is itself one level, so depth - 1 arrays go around it: nested (3) is
    // [[{"weights":0}]]. The depth must be at least 1, since 0 would wrap to a huge string length.
    return withText (std::string (static_cast<std::size_t> (depth - 1), '[') + "{\"weights\":0}"
                     + std::string (static_cast<std::size_t> (depth - 1), ']'));
}

// Takes its own copy, so one base container can serve many cases. The offset must lie within the
// bytes.
Bytes withByte (Bytes bytes, std::size_t offset, std::uint8_t value)
{
    bytes[offset] = value;
    return bytes;
}

Bytes appended (Bytes bytes)
{
    bytes.push_back (0);
    return bytes;
}

Bytes withWeight (float value, FernOptions options)
{
    // The value under test sits between two finite ones, at index 1, so a check of the first or
    // last weight alone would miss it.
    return fixtures::writeFern (linearText, { { 1.0f, value, 0.25f } }, options);
}

struct EdgeCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The bytes are
    // built when the test runs, not while the table is being initialised.
    Bytes (*make)();
    // Handed to decodeContainer alone. containerToJson is bounded by the size of its text instead,
    // which is why the two results below are stated separately.
    std::uint64_t maxWeights;
    bool decodes;
    bool converts;
};

void PrintTo (const EdgeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Decoding and converting differ in just two rows, the ones over the weight maximum. A tensor
// counts once per reference: three weights referred to twice make 6, so a maximum of 6 passes and
// 5 does not. Infinity and NaN are refused in either encoding, as JSON has no way to write them.
// The flag value 0xfe leaves the lowest bit clear, so the weights are still read as interleaved.
const EdgeCase edgeCases[] = {
    { "v1", [] { return linearFern ({ 1, false, false, {} }); }, containerMaxWeights, true, true },
    { "v2_empty_metadata", [] { return linearFern(); }, containerMaxWeights, true, true },
    { "trailing_byte_float32", [] { return appended (linearFern()); }, containerMaxWeights, false, false },
    { "trailing_byte_half", [] { return appended (linearFern ({ 2, true, false, {} })); }, containerMaxWeights, false, false },
    { "trailing_byte_half_planes", [] { return appended (linearFern ({ 2, true, true, {} })); }, containerMaxWeights, false, false },
    { "missing_byte", [] { auto b = linearFern(); b.pop_back(); return b; }, containerMaxWeights, false, false },
    { "no_tensors", [] { return withText (R"({"architecture":"Linear"})", {}); }, containerMaxWeights, true, true },
    { "unreferenced_tensor", [] { return withText (R"({"architecture":"Linear"})"); }, containerMaxWeights, true, true },
    { "reference_equal_to_count", [] { return withText (R"({"weights":1})"); }, containerMaxWeights, false, false },
    { "negative_reference", [] { return withText (R"({"weights":-1})"); }, containerMaxWeights, false, false },
    { "nested_reference_out_of_range", [] { return withText (R"({"weights":0,"config":{"submodels":[{"model":{"weights":7}}]}})"); }, containerMaxWeights, false, false },
    { "weights_array_and_string_untouched", [] { return withText (R"({"a":{"weights":[1,2]},"b":{"weights":"x"},"weights":0})"); }, containerMaxWeights, true, true },
    { "float_weights_member_untouched", [] { return withText (R"({"weights":0.0})"); }, containerMaxWeights, true, true },
    { "references_at_maximum", [] { return withText (R"({"a":{"weights":0},"weights":0})"); }, 6, true, true },
    { "references_over_maximum", [] { return withText (R"({"a":{"weights":0},"weights":0})"); }, 5, false, true },
    { "weight_count_over_maximum", [] { return linearFern(); }, 2, false, true },
    { "tensor_sizes_wrap_in_32_bits", [] {
          auto b = withText (R"({"weights":0})", { { 1.0f, 2.0f }, { 3.0f } });
          // With the 13-byte text the tensor count is at 27, so the two sizes are at 31 and 35.
          // The weights area keeps its three floats; only the sizes are falsified.
          const auto sizes = tensorCountOffset (b) + 4;
          patchU32 (b, sizes, 0xffffffffu); // with 4 more, a 32-bit sum would be 3, the true count
          patchU32 (b, sizes + 4, 4);
          return b; }, containerMaxWeights, false, false },
    { "tensor_count_past_end", [] { auto b = linearFern(); patchU32 (b, tensorCountOffset (b), 1000); return b; }, containerMaxWeights, false, false },
    { "model_length_past_end", [] { auto b = linearFern(); patchU32 (b, 10, 0x7fffffffu); return b; }, containerMaxWeights, false, false },
    { "version_3", [] { return withByte (linearFern(), 4, 3); }, containerMaxWeights, false, false },
    { "version_0", [] { return withByte (linearFern(), 4, 0); }, containerMaxWeights, false, false },
    { "reserved_set", [] { return withByte (linearFern(), 5, 1); }, containerMaxWeights, false, false },
    { "encoding_2", [] { return withByte (linearFern(), 6, 2); }, containerMaxWeights, false, false },
    { "other_flag_bits_ignored", [] { return withByte (linearFern(), 7, 0xfe); }, containerMaxWeights, true, true },
    { "metadata_past_end", [] { auto b = linearFern(); b[8] = 0xff; b[9] = 0xff; return b; }, containerMaxWeights, false, false },
    { "header_cut_short", [] { auto b = linearFern(); b.resize (9); return b; }, containerMaxWeights, false, false },
    { "magic_only", [] { return Bytes { 'F', 'E', 'R', 'N' }; }, containerMaxWeights, false, false },
    { "wrong_magic", [] { return withByte (linearFern(), 0, 'f'); }, containerMaxWeights, false, false },
    { "infinite_float32", [] { return withWeight (INFINITY, {}); }, containerMaxWeights, false, false },
    { "nan_float32_planes", [] { return withWeight (NAN, { 2, false, true, {} }); }, containerMaxWeights, false, false },
    { "infinite_half", [] { return withWeight (INFINITY, { 2, true, false, {} }); }, containerMaxWeights, false, false },
    { "nan_half_planes", [] { return withWeight (NAN, { 2, true, true, {} }); }, containerMaxWeights, false, false },
    { "model_depth_128", [] { return nested (128); }, containerMaxWeights, true, true },
    { "model_depth_129", [] { return nested (129); }, containerMaxWeights, false, false },
    { "model_with_comment", [] { return withText (R"({"weights":0 /* w */})"); }, containerMaxWeights, false, false },
    { "text_after_model", [] { return withText (R"({"weights":0} {})"); }, containerMaxWeights, false, false },
    { "model_not_json", [] { return withText ("weights"); }, containerMaxWeights, false, false },
};

class ContainerEdges : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P (ContainerEdges, DecodeAndConvertAgree)
{
    const auto& c = GetParam();
    const auto bytes = c.make();
    EXPECT_EQ (decodeContainer (bytes.data(), bytes.size(), c.maxWeights).has_value(), c.decodes);

    // An empty string is the sign of failure. It cannot be mistaken for a result, because no valid
    // JSON text is empty.
    const auto json = containerToJson (bytes.data(), bytes.size(), containerMaxJsonBytes);
    EXPECT_EQ (! json.empty(), c.converts);
    if (! json.empty())
    {
        // Checks that the text parses as one whole document, which a length test alone would not
        // show if the output were cut off or badly joined.
        EXPECT_TRUE (Json::accept (json.begin(), json.end()));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, ContainerEdges, ::testing::ValuesIn (edgeCases),
                          [] (const auto& test) { return std::string (test.param.name); });

TEST (Container, NoTensorsDecodesToTheDocumentAlone)
{
    const auto bytes = withText (R"({ "architecture" : "Linear" })", {});
    const auto decoded = decodeContainer (bytes.data(), bytes.size(), containerMaxWeights);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_TRUE (decoded->tensors.empty());
    EXPECT_EQ (decoded->model, Json::parse (R"({"architecture":"Linear"})"));
    EXPECT_EQ (asText (containerToJson (bytes.data(), bytes.size(), containerMaxJsonBytes)), R"({"architecture":"Linear"})");
}

TEST (Container, MembersThatAreNotReferencesStayAsParsed)
{
    // The 2.0 is a whole number but is parsed as floating point, so it is no reference. The last
    // member is the integer 0 and is replaced by tensor 0.
    const auto bytes = withText (R"({"a":{"weights":[1,2]},"b":{"weights":"x"},"c":{"weights":2.0},"weights":0})");
    EXPECT_EQ (asText (containerToJson (bytes.data(), bytes.size(), containerMaxJsonBytes)),
               R"({"a":{"weights":[1,2]},"b":{"weights":"x"},"c":{"weights":2.0},"weights":[0.5,-1.0,2.0]})");
}

TEST (Container, BytePlanesSpanTheWholeWeightsArea)
{
    // Tensors of 2 and 3 floats: W = 5, so byte 3 (sign and top exponent bits) of tensor 1's
    // first weight lies 3 x 5 + 2 = 17 bytes into the weights area.
    const std::vector<std::vector<float>> tensors { { 1.0f, 2.0f }, { 3.0f, 4.0f, 5.0f } };
    // The text refers to tensor 1 before tensor 0, so the result also shows that tensors are
    // chosen by number and not in the order they are met.
    auto bytes = fixtures::writeFern (R"({"a":{"weights":1},"weights":0})", tensors, { 2, false, true, {} });
    // Skips the 4-byte count and two 4-byte sizes. The five floats that follow take 5 x 4 = 20
    // bytes, which the next check confirms before a byte is changed.
    const auto weightsArea = tensorCountOffset (bytes) + 4 + 4 * 2;
    ASSERT_EQ (bytes.size(), weightsArea + 20);
    // Flips the sign bit alone: the top byte of 3.0 goes from 0x40 to 0xc0, giving -3.0, and the
    // other four weights must keep their bits.
    bytes[weightsArea + 17] ^= 0x80;

    const auto decoded = decodeContainer (bytes.data(), bytes.size(), containerMaxWeights);
    ASSERT_TRUE (decoded.has_value());
    expectSameBits (decoded->tensors[0], { 1.0f, 2.0f });
    expectSameBits (decoded->tensors[1], { -3.0f, 4.0f, 5.0f });
    EXPECT_EQ (asText (containerToJson (bytes.data(), bytes.size(), containerMaxJsonBytes)),
               R"({"a":{"weights":[-3.0,4.0,5.0]},"weights":[1.0,2.0]})");
}

TEST (Container, SmallestSubnormalHalfIsExact)
{
    // 2^-24 is the half with bit pattern 0x0001. A conversion that flushed subnormals to zero
    // would return 0 here.
    const auto bytes = withWeight (std::ldexp (1.0f, -24), { 1, true, false, {} });
    const auto decoded = decodeContainer (bytes.data(), bytes.size(), containerMaxWeights);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->tensors[0][1], std::ldexp (1.0f, -24));
}

TEST (Container, ConvertedTextMayBeExactlyTheLimit)
{
    // Zeros are written as "0.0", the shortest a number can be, so the size estimate made
    // before decoding is exact here and must not refuse a text that fits.
    const auto bytes = withText (R"({"weights":0})", { std::vector<float> (40, 0.0f) });
    // The full text has 173 bytes: 12 up to and including the opening bracket, 40 x 3 for the
    // zeros, 39 commas and 2 closing characters. A limit of 173 must succeed and 172 must fail.
    const auto full = containerToJson (bytes.data(), bytes.size(), containerMaxJsonBytes);
    ASSERT_FALSE (full.empty());
    EXPECT_EQ (containerToJson (bytes.data(), bytes.size(), full.size()), full);
    EXPECT_TRUE (containerToJson (bytes.data(), bytes.size(), full.size() - 1).empty());

    // Widened to double, 0.1f is written as 0.10000000149011612 and not as three characters. The
    // early estimate therefore still fits in 173 bytes while the real text does not, so the limit
    // has to hold during writing as well.
    const auto ones = withText (R"({"weights":0})", { std::vector<float> (40, 0.1f) });
    const auto longer = containerToJson (ones.data(), ones.size(), containerMaxJsonBytes);
    ASSERT_GT (longer.size(), full.size());
    EXPECT_TRUE (containerToJson (ones.data(), ones.size(), full.size()).empty());
    EXPECT_EQ (containerToJson (ones.data(), ones.size(), longer.size()), longer);
}

TEST (Container, BytesAfterTheHeaderAreBoundedBeforeDecoding)
{
    // White space vanishes from the compact text: a 7-byte result from 5008 bytes.
    const auto bytes = withText (std::string (5000 - 7, ' ') + R"({"a":1})", {});
    // The 5008 bytes are the 4-byte model length, the 5000-byte text and the 4-byte tensor count;
    // the 10-byte header is not counted. The limit plus 4096 must cover them: 912 + 4096 = 5008
    // passes, while 911 is refused although the result would need just 7 bytes.
    EXPECT_EQ (asText (containerToJson (bytes.data(), bytes.size(), 5008 - 4096)), R"({"a":1})");
    EXPECT_TRUE (containerToJson (bytes.data(), bytes.size(), 5008 - 4097).empty());
}

TEST (Container, IsContainerLooksAtTheMagicOnly)
{
    const Bytes fern { 'F', 'E', 'R', 'N' };
    EXPECT_TRUE (isContainer (fern.data(), 4));
    // The fourth byte is there in memory and correct, but the stated size rules it out. Null is
    // refused even with a nonzero size, here and in the three calls at the end.
    EXPECT_FALSE (isContainer (fern.data(), 3));
    EXPECT_FALSE (isContainer (nullptr, 4));
    const Bytes other { 'F', 'E', 'R', 'M', 1, 0 };
    EXPECT_FALSE (isContainer (other.data(), other.size()));
    EXPECT_FALSE (decodeContainer (nullptr, 100, containerMaxWeights).has_value());
    EXPECT_TRUE (containerToJson (nullptr, 100, containerMaxJsonBytes).empty());
    EXPECT_TRUE (readContainerMetadata (nullptr, 100).empty());
}

//==============================================================================
TEST (HalfToFloat, EveryHalfConvertsExactlyInBothLayouts)
{
    // The number of 16-bit patterns, so zeros, subnormals, infinities and NaNs of both signs are
    // covered.
    constexpr std::size_t count = 65536;
    Bytes interleaved (2 * count), planar (2 * count);
    for (std::size_t h = 0; h < count; ++h)
    {
        // Low bytes come first in both layouts. The half 0x3c00, which is 1.0 and number 15360,
        // has its bytes at 30720 and 30721 when interleaved, and at 15360 and 65536 + 15360 =
        // 80896 when planar.
        interleaved[2 * h] = planar[h] = static_cast<std::uint8_t> (h);
        interleaved[2 * h + 1] = planar[count + h] = static_cast<std::uint8_t> (h >> 8);
    }

    std::vector<float> fromInterleaved (count), fromPlanar (count);
    // The arguments after the source are the total number of halves, the first one to read and how
    // many to read. The planar layout needs the total to find where the high bytes begin.
    halfToFloat (interleaved.data(), count, 0, count, false, fromInterleaved.data());
    halfToFloat (planar.data(), count, 0, count, true, fromPlanar.data());

    for (std::size_t h = 0; h < count; ++h)
    {
        const auto bits = std::bit_cast<std::uint32_t> (fromInterleaved[h]);
        ASSERT_EQ (bits, std::bit_cast<std::uint32_t> (fromPlanar[h])) << "half " << h;

        const auto expected = fixtures::halfValue (static_cast<std::uint16_t> (h));
        if (std::isnan (expected))
        {
            // The payload is kept: only the fraction's position changes.
            const auto payload = static_cast<std::uint32_t> (h & 0x3ff) << 13;
            const auto sign = static_cast<std::uint32_t> (h & 0x8000) << 16;
            // For the half 0x7e01 the fraction 0x201 moves up 13 bits to 0x402000, so the float is
            // 0x7fc02000. A NaN is unequal even to itself, so its bits are compared.
            ASSERT_EQ (bits, sign | 0x7f800000u | payload) << "half " << h;
        }
        else
        {
            ASSERT_EQ (static_cast<double> (fromInterleaved[h]), expected) << "half " << h;
            // The sign is checked apart because the equality above accepts 0.0 where -0.0, the
            // half 0x8000, is due.
            ASSERT_EQ (std::signbit (fromInterleaved[h]), std::signbit (expected)) << "half " << h;
        }
    }

    // An offset start reads the same weights in both layouts.
    std::vector<float> part (1000);
    for (const bool planes : { false, true })
    {
        halfToFloat (planes ? planar.data() : interleaved.data(), count, 31000, part.size(), planes, part.data());
        // Numbers 31000 to 31999 run across the half infinity at 31744 into the NaNs, which is why
        // the bits are compared here too.
        expectSameBits (part, std::vector<float> (fromInterleaved.begin() + 31000, fromInterleaved.begin() + 32000));
    }
}

//==============================================================================
std::string deep (int depth, const std::string& inner)
{
    return std::string (static_cast<std::size_t> (depth), '[') + inner + std::string (static_cast<std::size_t> (depth), ']');
}

struct DepthCase
{
    const char* name;
    std::string text;
    bool within;
};

TEST (JsonDepthWithin, CountsOnlyBracketsOutsideStrings)
{
    // The object holding "a" and the innermost {} each add a level, so 127 arrays between them
    // make 129 and 126 make 128. An escaped backslash does not escape the quote after it: that
    // string ends and the next [ is level 129. If surplus closing brackets counted below zero, six
    // of them would hide the excess of the 129 case. Several of these texts are not valid JSON,
    // which the scan does not judge.
    const DepthCase cases[] = {
        { "arrays_128", deep (128, "1"), true },
        { "arrays_129", deep (129, "1"), false },
        { "objects_and_arrays_129", "{\"a\":" + deep (127, "{}") + "}", false },
        { "objects_and_arrays_128", "{\"a\":" + deep (126, "{}") + "}", true },
        { "brackets_in_string", deep (128, R"("[[{{")"), true },
        { "brackets_after_escaped_quote", deep (128, R"("\"[[{")"), true },
        { "bracket_after_escaped_backslash", deep (128, R"("\\",[1])"), false },
        { "closing_never_below_zero", "]]]]" + deep (128, "1"), true },
        { "closing_never_below_zero_129", "]]]]}}" + deep (129, "1"), false },
        { "unterminated_string_ends_scan", "[\"" + std::string (200, '['), true },
        { "backslash_at_end", deep (2, "") + "\"\\", true },
        { "empty", "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* begin = c.text.data();
        // The range is given by two pointers, so the scan must stop at the end by itself, even
        // when the last character is a backslash that begins an escape.
        EXPECT_EQ (jsonDepthWithin (begin, begin + c.text.size(), 128), c.within);
    }
}

//==============================================================================
Bytes metadataFern (const std::string& metadata, std::uint8_t version = 2)
{
    // The version byte is patched after writing, so the bytes keep the version 2 layout whatever
    // number they claim.
    return withByte (linearFern ({ 2, false, false, metadata }), 4, version);
}

TEST (ContainerMetadata, EveryValueKindBecomesText)
{
    const auto bytes = metadataFern (R"({"gain":1.5,"ok":true,"no":false,"n":-3,"u":18446744073709551615,
        "min":-9223372036854775808,"big":1e20,"tags":["a", 1, 2.5, {"b" : null}],"x":null,"name":"Gr\u00fcn"})");
    // Strings lose their quotes, floating-point numbers get six decimals, and arrays or objects
    // become compact JSON. The two longest integers are the limits of unsigned and signed 64 bits
    // and must not pass through a double, which would round them.
    const std::map<std::string, std::string> expected {
        { "big", "100000000000000000000.000000" },
        { "gain", "1.500000" },
        { "min", "-9223372036854775808" },
        { "n", "-3" },
        { "name", "Gr\xc3\xbcn" },
        { "no", "false" },
        { "ok", "true" },
        { "tags", R"(["a",1,2.5,{"b":null}])" },
        { "u", "18446744073709551615" },
        { "x", "null" },
    };
    EXPECT_EQ (readContainerMetadata (bytes.data(), bytes.size()), expected);
}

TEST (ContainerMetadata, NumbersIgnoreTheProcessLocale)
{
    struct CommaPoint : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet. A locale built this way has no name, so making it
    // global leaves the C library's locale alone, and that one is switched separately below.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaPoint));
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    std::string previousC = std::setlocale (LC_NUMERIC, nullptr);
    // Takes the first of these that is installed. On a machine with none of them, the test still
    // covers the C++ locale.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
            break;

    const auto bytes = metadataFern (R"({"gain":1.5})");
    const auto metadata = readContainerMetadata (bytes.data(), bytes.size());

    // Both locales are restored before the check, since at throws when the key is missing and
    // would otherwise leave the comma in place for later tests.
    std::setlocale (LC_NUMERIC, previousC.c_str());
    std::locale::global (previous);
    EXPECT_EQ (metadata.at ("gain"), "1.500000");
}

TEST (ContainerMetadata, UnreadableMetadataGivesAnEmptyMap)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // In depth_129 the object adds one level to the 128 arrays. In past_end the bytes stop at 14,
    // which leaves 4 of the 7 metadata bytes the header announces.
    const Case cases[] = {
        { "version_1", linearFern ({ 1, false, false, {} }) },
        { "length_0", linearFern() },
        { "not_an_object", metadataFern (R"(["a"])") },
        { "not_json", metadataFern (R"({"a":)") },
        { "trailing_text", metadataFern (R"({"a":1} x)") },
        { "comment", metadataFern (R"({"a":1 /* c */})") },
        { "depth_129", metadataFern ("{\"a\":" + deep (128, "") + "}") },
        { "past_end", [] { auto b = metadataFern (R"({"a":1})"); b.resize (14); return b; }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (readContainerMetadata (c.bytes.data(), c.bytes.size()).empty());
    }
}

TEST (ContainerMetadata, ReadForAnyVersionFromTwoUp)
{
    auto bytes = metadataFern (R"({"a":"b"})", 7);
    // Bytes 5 and 6 are the reserved and encoding fields. With 9 in both and version 7, decoding
    // is refused, yet the metadata can still be read because its position does not depend on them.
    bytes[5] = 9;
    bytes[6] = 9;
    EXPECT_FALSE (decodeContainer (bytes.data(), bytes.size(), containerMaxWeights).has_value());
    EXPECT_EQ (readContainerMetadata (bytes.data(), bytes.size()), (std::map<std::string, std::string> { { "a", "b" } }));

    const auto depth128 = metadataFern ("{\"a\":" + deep (127, "") + "}");
    EXPECT_EQ (readContainerMetadata (depth128.data(), depth128.size()).size(), 1u);
}
} // namespace
} // namespace vantrellamp
