/*
 * Checks what captureInfo derives from a capture's JSON: receptive field, extra tail, LSTM flag
 * and identity. A table of small documents pins the first three, and separate tests cover
 * clamping, the caller's unsure flag and very deep nesting. The hash tests rebuild the mixed bytes
 * by hand with fnv1a, then edit one document in single steps to separate what changes the identity
 * from what does not. The last test uses the shared model files, if there are some, and sends each
 * through a container and back to compare the figures.
 */
#include "captures/CaptureInfo.h"
#include "captures/Container.h"
#include "tests/captures/FernWriter.h"
#include "tests/captures/SharedModels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrellamp
{
namespace
{
using Json = nlohmann::json;

struct InfoCase
{
    const char* name;
    const char* model;
    std::int32_t receptiveField;
    std::uint16_t extraTail;
    bool isLstm;
};

void PrintTo (const InfoCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each dilation adds (kernel - 1) * dilation, and the total gets one more: kernel 3 over 1, 2, 4,
// 8 gives 2 * 15 + 1 = 31. With kernel_sizes the shorter list ends the sum, so [3,3] gives 2 + 4 +
// 1 = 7 and kernel_size 9 is ignored. Heads add kernel - 1, and 0 adds nothing. ConvNet counts as
// kernel 2, Linear as its field minus one. A structure that is not understood adds 48000 to what
// could be counted: the string dilation leaves 2 + 8 + 1 = 11.
constexpr InfoCase infoCases[] = {
    { "wavenet_one_layer", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,2,4,8]}]}})", 31, 0, false },
    { "per_dilation_kernels_stop_early", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":9,"kernel_sizes":[3,3],"dilations":[1,2,4,8]}]}})", 7, 0, false },
    { "layer_head_and_config_head", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,2,4,8],"head":{"kernel_size":16}}],"head":{"kernel_sizes":[3,2,0]}}})", 31 + 15 + 3, 0, false },
    { "negative_dilation_counts_zero", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[-5,2]}]}})", 5, 0, false },
    { "layer_without_kernel_size_skipped", R"({"architecture":"WaveNet","config":{"layers":[{"dilations":[1,2]},{"kernel_size":2,"dilations":[4]}]}})", 5, 0, false },
    { "float_kernel_truncates", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3.9,"dilations":[1,2,4,8]}]}})", 31, 0, false },
    { "convnet", R"({"architecture":"ConvNet","config":{"dilations":[1,2,4],"channels":8}})", 8, 0, false },
    { "linear_32", R"({"architecture":"Linear","config":{"receptive_field":32,"bias":true}})", 31, 2048, false },
    { "linear_1", R"({"architecture":"Linear","config":{"receptive_field":1}})", 0, 2048, false },
    { "linear_true", R"({"architecture":"Linear","config":{"receptive_field":true}})", 0, 2048, false },
    { "receptive_field_string", R"({"architecture":"Mystery","config":{"receptive_field":"32"}})", 48000, 2048, false },
    { "receptive_field_too_large", R"({"architecture":"Mystery","config":{"receptive_field":2147483648}})", 48000, 2048, false },
    { "dilation_string", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,"2",4]}]}})", 11 + 48000, 2048, false },
    { "layers_and_dilations", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,2,4,8]}],"dilations":[1,2,4]}})", 31 + 48000, 2048, false },
    { "unknown_nested_model", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,2,4,8]}],"extra":{"layers":[]}}})", 31 + 48000, 2048, false },
    { "nested_linear_rings_out", R"({"architecture":"Mystery","config":{"stages":[{"architecture":"Linear","receptive_field":4}]}})", 48000, 2048, false },
    { "condition_dsp_adds", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,2,4,8]}],
        "condition_dsp":{"architecture":"WaveNet","config":{"layers":[{"kernel_size":2,"dilations":[1,2]}]}}}})", 31 + 4, 0, false },
    { "condition_dsp_lstm", R"({"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,2,4,8]}],
        "condition_dsp":{"architecture":"LSTM","config":{"hidden_size":3}}}})", 31, 0, true },
    { "slimmable_takes_largest", R"({"architecture":"SlimmableContainer","config":{"submodels":[
        {"max_value":0.5,"model":{"architecture":"WaveNet","config":{"layers":[{"kernel_sizes":[3,3],"dilations":[1,2,4,8]}]}}},
        {"max_value":1.0,"model":{"architecture":"WaveNet","config":{"layers":[{"kernel_size":3,"dilations":[1,2,4,8]}]}}}]}})", 31, 0, false },
    { "container_of_lstm", R"({"architecture":"SlimmableContainer","config":{"submodels":[{"model":{"architecture":"LSTM","config":{"hidden_size":8}}}]}})", 0, 0, true },
    { "container_of_linear", R"({"architecture":"SlimmableContainer","config":{"submodels":[{"model":{"architecture":"Linear","config":{"receptive_field":9}}}]}})", 8, 2048, false },
    { "lstm_root", R"({"architecture":"LSTM","config":{"input_size":1,"hidden_size":3,"num_layers":1}})", 0, 0, true },
    { "no_config", R"({"architecture":"WaveNet"})", 0, 0, false },
    { "no_config_linear", R"({"architecture":"Linear"})", 0, 2048, false },
    { "architecture_case_sensitive", R"({"architecture":"lstm","config":{}})", 0, 0, false },
    { "not_an_object", R"([1,2,3])", 0, 0, false },
};

class CaptureInfoFigures : public ::testing::TestWithParam<InfoCase>
{
};

TEST_P (CaptureInfoFigures, MatchTheStructure)
{
    const auto& c = GetParam();
    const auto info = captureInfo (Json::parse (c.model));
    EXPECT_EQ (info.receptiveField, c.receptiveField);
    EXPECT_EQ (info.extraTail, c.extraTail);
    EXPECT_EQ (info.isLstm, c.isLstm);
    // Even the entry that is an array must get a non-zero identity: hashing no bytes leaves the
    // FNV offset basis, not 0.
    EXPECT_NE (info.identity, 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, CaptureInfoFigures, ::testing::ValuesIn (infoCases),
                          [] (const auto& test) { return std::string (test.param.name); });

TEST (CaptureInfo, CountsClampToTheLargestInt32)
{
    // Two terms of 2147483646 * 2147483647 sum to 9223372023969873924, which just fits a signed
    // 64-bit integer but is far above the int32 limit. The result must saturate and not wrap.
    const auto huge = Json::parse (R"({"architecture":"WaveNet","config":{"layers":[
        {"kernel_size":2147483647,"dilations":[2147483647,2147483647]}]}})");
    EXPECT_EQ (captureInfo (huge).receptiveField, 2147483647);

    // Unsure padding is added after the clamp and clamped again.
    auto unsure = huge;
    // Dilations next to layers make the config ambiguous, as in layers_and_dilations, so 48000
    // would go on top of a count already at the limit.
    unsure["config"]["dilations"] = Json::array ({ 1 });
    bool flag = false;
    EXPECT_EQ (receptiveField (unsure["config"], flag), 2147483647);
    EXPECT_TRUE (flag);
    EXPECT_EQ (captureInfo (unsure).receptiveField, 2147483647);
}

TEST (CaptureInfo, UnsureFlagIsNeverCleared)
{
    // The flag is an in-out argument: receptiveField may set it but leaves an earlier true alone,
    // so the caller must initialise it. This config is clear (1 + 2 + 4 + 1 = 8) and would not set
    // it.
    bool unsure = true;
    EXPECT_EQ (receptiveField (Json::parse (R"({"dilations":[1,2,4]})"), unsure), 8);
    EXPECT_TRUE (unsure);
}

TEST (CaptureInfo, DeeplyNestedDocumentsDoNotExhaustTheStack)
{
    // Built in code: nothing parsed limits its depth.
    Json model = Json::parse (R"({"architecture":"LSTM","config":{"hidden_size":3}})");
    // The LSTM ends up under 100000 condition_dsp levels, so a walk that recursed once per level
    // would risk running out of stack.
    for (int i = 0; i < 100000; ++i)
    {
        Json wrapper = Json::object();
        wrapper["architecture"] = "WaveNet";
        wrapper["config"]["layers"] = Json::array();
        wrapper["config"]["condition_dsp"] = std::move (model);
        model = std::move (wrapper);
    }
    const auto info = captureInfo (model);
    // Only a lower bound is pinned, the 48000 that an unsure structure adds, so the test does not
    // depend on how many levels get counted.
    EXPECT_GE (info.receptiveField, 48000);
    EXPECT_NE (info.identity, 0u);
}

//==============================================================================
std::uint32_t fnv1a (const std::string& bytes)
{
    // 32-bit FNV-1a: starts at the offset basis, then xors each byte in before multiplying by the
    // prime, with unsigned wrap-around.
    std::uint32_t h = 2166136261u;
    // The cast to uint8_t matters for the 0xff separators: where char is signed they would widen
    // to 0xffffffff and flip the upper bits too.
    for (const auto c : bytes)
        h = (h ^ static_cast<std::uint8_t> (c)) * 16777619u;
    return h;
}

TEST (CaptureHash, MixesTheDocumentedBytes)
{
    // Keys are given out of order but hashed sorted, as Json objects keep their keys ordered.
    // Version stays out of the hash, and so do weights and metadata, both at the root and inside
    // config.
    const auto doc = Json::parse (R"({"sample_rate":48000,"version":"0.5.4","weights":[1.5],"metadata":{"a":1},
        "config":{"receptive_field":32,"gain":0.5,"weights":[2],"metadata":{},"act":"Tanh","bias":true,"k":[3,-1],"none":null},
        "architecture":"Linear"})");
    // Each token ends in 0xff. Root keys and string values keep their quotes, config keys have
    // none, integers are written in decimal and a float is just f. Literals are split where a hex
    // digit follows \xff, because the escape would swallow it: \xfff is one escape, not two
    // characters.
    const std::string expected = "\"architecture\"\xff\"Linear\"\xff"
                                 "\"config\"\xff{\xff"
                                 "act\xff\"Tanh\"\xff"
                                 "bias\xfftrue\xff"
                                 "gain\xff" "f\xff"
                                 "k\xff[\xff" "3\xff-1\xff]\xff"
                                 "none\xffnull\xff"
                                 "receptive_field\xff" "32\xff"
                                 "}\xff"
                                 "\"sample_rate\"\xff" "48000\xff";
    EXPECT_EQ (captureHash (doc), fnv1a (expected));
    EXPECT_EQ (captureHash (Json::array()), 2166136261u);
    EXPECT_EQ (captureHash (Json (7)), 2166136261u);
}

TEST (CaptureHash, FollowsStructureNotValues)
{
    const auto base = Json::parse (R"({"architecture":"WaveNet","sample_rate":48000,"metadata":{"name":"a"},"weights":[0.1,0.2],
        "config":{"layers":[{"kernel_size":3,"dilations":[1,2],"activation":"Tanh"}],"head_scale":0.02}})");
    const auto identity = captureHash (base);

    // Edits a copy, so changes do not build up between checks. A pointer to a missing key inserts
    // it, as /version does here.
    const auto changed = [&base] (const char* pointer, Json value) {
        auto doc = base;
        doc[Json::json_pointer (pointer)] = std::move (value);
        return captureHash (doc);
    };

    EXPECT_EQ (changed ("/weights", Json::array ({ 9.0, 8.0, 7.0 })), identity);
    EXPECT_EQ (changed ("/metadata/name", "b"), identity);
    EXPECT_EQ (changed ("/config/head_scale", 0.5), identity);
    EXPECT_EQ (changed ("/version", "0.7.0"), identity);

    EXPECT_NE (changed ("/config/layers/0/kernel_size", 5), identity);
    EXPECT_NE (changed ("/config/layers/0/dilations/1", 4), identity);
    EXPECT_NE (changed ("/config/layers/0/activation", "ReLU"), identity);
    EXPECT_NE (changed ("/architecture", "ConvNet"), identity);
    // The type counts as well as the value: 48000 is hashed as its digits, 48000.0 as f.
    EXPECT_NE (changed ("/sample_rate", 48000.0), identity);
    EXPECT_NE (changed ("/sample_rate", 44100), identity);
}

//==============================================================================
TEST (CaptureInfo, SharedModels)
{
    const auto paths = fixtures::sharedModels();
    if (paths.empty())
        GTEST_SKIP() << "QD_SHARED_DATA/nam has no models";

    struct Expected
    {
        const char* file;
        std::int32_t receptiveField;
        bool isLstm;
    };
    const Expected expected[] = { { "A2.nam", 6347, false }, { "lstm.nam", 0, true }, { "wavenet_a1_standard.nam", 2 * 2 * 1023 + 1, false } };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.filename().string());
        const auto nam = fixtures::readJsonFile (path);
        const auto info = captureInfo (nam);

        for (const auto& e : expected)
        {
            if (path.filename() != e.file)
                continue;
            EXPECT_EQ (info.receptiveField, e.receptiveField);
            EXPECT_EQ (info.isLstm, e.isLstm);
            EXPECT_EQ (info.extraTail, 0);
        }

        // The container form has references where the file has weights: same identity.
        const auto bytes = fixtures::fernFromNam (nam, { 2, true, true, {} });
        const auto decoded = decodeContainer (bytes.data(), bytes.size(), containerMaxWeights);
        ASSERT_TRUE (decoded.has_value());
        const auto fromContainer = captureInfo (decoded->model);
        EXPECT_EQ (fromContainer.identity, info.identity);
        EXPECT_EQ (fromContainer.receptiveField, info.receptiveField);
        EXPECT_EQ (fromContainer.isLstm, info.isLstm);

        // An integer of the config changes it.
        std::string integer;
        // flatten maps JSON pointers to leaf values. The first integer whose path names neither
        // weights nor metadata is taken, because the hash ignores those two and an edit there
        // would change nothing.
        const auto flat = nam["config"].flatten();
        for (const auto& [pointer, value] : flat.items())
            if (value.is_number_integer() && pointer.find ("weights") == std::string::npos && pointer.find ("metadata") == std::string::npos)
            {
                integer = "/config" + pointer;
                break;
            }
        ASSERT_FALSE (integer.empty());
        auto edited = nam;
        // Adding to an int64 keeps the value an integer; a float would be hashed as f whatever its
        // size.
        edited[Json::json_pointer (integer)] = edited[Json::json_pointer (integer)].get<std::int64_t>() + 1;
        EXPECT_NE (captureHash (edited), info.identity);
    }
}
} // namespace
} // namespace vantrellamp
