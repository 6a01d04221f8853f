// Documents the runtime must accept or refuse, and what a loaded model reports.

#include "NamTestSupport.h"

#include "nam/ConfigRegistry.h"
#include "nam/ModelError.h"
#include "nam/ModelFactory.h"

#include <gtest/gtest.h>

namespace
{
using nlohmann::json;

json linear (int taps = 2)
{
    return namtest::document ("Linear", { { "receptive_field", taps }, { "bias", false } }, std::vector<float> (static_cast<std::size_t> (taps), 0.5f));
}

json smallWaveNet()
{
    const json array = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 2 }, { "kernel_size", 2 },
                         { "dilations", { 1 } }, { "activation", "Tanh" }, { "head_size", 1 }, { "head_bias", false } };
    // rechannel 2, conv 2*2*2 + 2, mixin 2, layer1x1 4 + 2, head 2, head scale 1
    return namtest::document ("WaveNet", { { "layers", { array } }, { "head_scale", 1.0 } }, std::vector<float> (23, 0.1f));
}

TEST (Versions, AcceptedAndRefusedExactlyAsTheFormatSays)
{
    struct Case
    {
        const char* version;
        bool accepted;
    };
    const Case cases[] = { { "0.5.0", true }, { "0.5.4", true }, { "0.6.0", true }, { "0.7.0", true }, { "0.7.1", true },
                           { "0.7.12", true }, { "0.4.9", false }, { "0.8.0", false }, { "1.0.0", false }, { "0.5", false },
                           { "v0.5.0", false }, { "0.5.0-rc1", false }, { "", false }, { "0..5", false }, { "0.5.0.1", false },
                           { "0.99999999999999999999.0", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        if (c.accepted)
            EXPECT_NO_THROW (nam::verifyConfigVersion (c.version));
        else
        {
            try
            {
                nam::verifyConfigVersion (c.version);
                ADD_FAILURE() << "accepted";
            }
            catch (const nam::ModelError& e)
            {
                EXPECT_NE (std::string (e.what()).find (std::string ("\"") + c.version + "\""), std::string::npos) << e.what();
            }
        }
    }
}

struct Refusal
{
    const char* name;
    json (*make)();
    const char* message; // a part of the error text
};

json withVersion (json d, const char* v)
{
    d["version"] = v;
    return d;
}

const Refusal kRefusals[] = {
    { "not_an_object", [] { return json::array(); }, "must be a JSON object" },
    { "missing_weights", [] { auto d = linear(); d.erase ("weights"); return d; }, "missing \"weights\"" },
    { "missing_config", [] { auto d = linear(); d.erase ("config"); return d; }, "missing \"config\"" },
    { "missing_version", [] { auto d = linear(); d.erase ("version"); return d; }, "missing \"version\"" },
    { "unknown_architecture", [] { auto d = linear(); d["architecture"] = "Transformer"; return d; }, "unknown architecture \"Transformer\"" },
    { "architecture_case", [] { auto d = linear(); d["architecture"] = "linear"; return d; }, "unknown architecture \"linear\"" },
    { "unsupported_version", [] { return withVersion (linear(), "0.8.0"); }, "unsupported model version \"0.8.0\"" },
    { "string_sample_rate", [] { auto d = linear(); d["sample_rate"] = "48000"; return d; }, "\"sample_rate\" must be a number" },
    { "weights_not_numbers", [] { auto d = linear(); d["weights"] = { 1, "x" }; return d; }, "array of numbers" },
    { "linear_too_few", [] { auto d = linear (3); d["weights"] = { 1.0, 2.0 }; return d; }, "expects 3 weights, but 2" },
    { "linear_too_many", [] { auto d = linear (1); d["weights"] = { 1.0, 2.0 }; return d; }, "expects 1 weights, but 2" },
    { "linear_bad_implementation", [] { auto d = linear(); d["config"]["implementation"] = "fastest"; return d; }, "unknown implementation" },
    { "wavenet_too_few", [] { auto d = smallWaveNet(); d["weights"].erase (0); return d; }, "expects 23 weights, but 22" },
    { "wavenet_too_many", [] { auto d = smallWaveNet(); d["weights"].push_back (1); return d; }, "expects 23 weights, but 24" },
    { "wavenet_no_head_scale", [] { auto d = smallWaveNet(); d["config"].erase ("head_scale"); return d; }, "missing \"head_scale\"" },
    { "wavenet_both_kernel_forms", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["kernel_sizes"] = { 2 }; return d; }, "exactly one of" },
    { "wavenet_kernel_list_length", [] { auto d = smallWaveNet(); d["config"]["layers"][0].erase ("kernel_size"); d["config"]["layers"][0]["kernel_sizes"] = { 2, 2 }; return d; }, "one entry per layer" },
    { "wavenet_bad_gating", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["gating_mode"] = "sometimes"; return d; }, "\"gating_mode\" must be" },
    { "wavenet_film_null", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["conv_pre_film"] = nullptr; return d; }, "must be false or an object" },
    { "wavenet_film_true", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["conv_post_film"] = true; return d; }, "must be false or an object" },
    { "wavenet_unknown_activation", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["activation"] = "tanh"; return d; }, "unknown activation \"tanh\"" },
    { "wavenet_zero_dilation", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["dilations"] = { 0 }; return d; }, "dilation must lie in" },
    { "wavenet_huge_receptive_field", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["dilations"] = { 1000000 }; d["config"]["layers"][0]["kernel_size"] = 4; return d; }, "receptive field" },
    { "wavenet_bad_groups", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["groups_input"] = 3; return d; }, "groups_input groups (3) must divide" },
    { "wavenet_no_layer1x1_bottleneck", [] { auto d = smallWaveNet(); auto& a = d["config"]["layers"][0]; a["layer1x1"] = { { "active", false }, { "groups", 1 } }; a["bottleneck"] = 1; return d; }, "bottleneck must equal" },
    { "wavenet_head_film_without_head1x1", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["head1x1_post_film"] = json::object(); return d; }, "head1x1_post_film needs" },
    { "wavenet_slim_method", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["slimmable"] = { { "method", "prune" } }; return d; }, "unknown method \"prune\"" },
    { "wavenet_slim_last_width", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 1 } } } } }; return d; }, "must equal the channels" },
    { "wavenet_condition_size", [] { auto d = smallWaveNet(); d["config"]["layers"][0]["condition_size"] = 2; return d; }, "condition_size" },
    { "wavenet_condition_rate", [] { auto d = smallWaveNet(); auto c = linear(); c["sample_rate"] = 44100; d["config"]["condition_dsp"] = c; return d; }, "sample rate must equal" },
    { "wavenet_condition_version", [] { auto d = smallWaveNet(); d["config"]["condition_dsp"] = withVersion (linear(), "1.0.0"); return d; }, "unsupported model version \"1.0.0\"" },
    { "lstm_too_many", [] { return namtest::document ("LSTM", { { "input_size", 1 }, { "hidden_size", 1 }, { "num_layers", 1 } }, std::vector<float> (17, 0.0f)); }, "expects 16 weights, but 17" },
    { "lstm_in_channels", [] { return namtest::document ("LSTM", { { "input_size", 2 }, { "hidden_size", 1 }, { "num_layers", 1 } }, std::vector<float> (15, 0.0f)); }, "must equal \"input_size\"" },
    { "convnet_too_few", [] { return namtest::document ("ConvNet", { { "channels", 1 }, { "dilations", { 1 } }, { "batchnorm", false }, { "activation", "ReLU" } }, std::vector<float> (4, 0.0f)); }, "expects 5 weights, but 4" },
    { "prelu_slope_count", [] { return namtest::document ("ConvNet", { { "channels", 2 }, { "dilations", { 1 } }, { "batchnorm", false }, { "activation", { { "type", "PReLU" }, { "negative_slopes", { 0.1, 0.2, 0.3 } } } } }, std::vector<float> (9, 0.0f)); }, "PReLU has 3 slopes for 2 channels" },
    { "container_empty", [] { return json { { "version", "0.7.0" }, { "architecture", "SlimmableContainer" }, { "weights", json::array() }, { "config", { { "submodels", json::array() } } } }; }, "non-empty array" },
    { "container_descending", [] { return json { { "version", "0.7.0" }, { "architecture", "SlimmableContainer" }, { "weights", json::array() }, { "config", { { "submodels", { { { "max_value", 1.0 }, { "model", linear() } }, { { "max_value", 0.5 }, { "model", linear() } } } } } } }; }, "strictly ascending" },
    { "container_last_below_one", [] { return json { { "version", "0.7.0" }, { "architecture", "SlimmableContainer" }, { "weights", json::array() }, { "config", { { "submodels", { { { "max_value", 0.9 }, { "model", linear() } } } } } } }; }, "at least 1.0" },
    { "container_submodel_rate", [] { auto l = linear(); l["sample_rate"] = 44100; return json { { "version", "0.7.0" }, { "architecture", "SlimmableContainer" }, { "sample_rate", 48000 }, { "weights", json::array() }, { "config", { { "submodels", { { { "max_value", 1.0 }, { "model", l } } } } } } }; }, "different sample rate" },
    { "metadata_loudness_string", [] { auto d = linear(); d["metadata"] = { { "loudness", "-18" } }; return d; }, "\"loudness\" must be a number" },
};

class Refusals : public ::testing::TestWithParam<Refusal>
{
};

TEST_P (Refusals, ThrowWithAClearMessage)
{
    const auto& c = GetParam();
    try
    {
        (void) nam::modelFromJson (c.make());
        FAIL() << "the document was accepted";
    }
    catch (const nam::ModelError& e)
    {
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P (Documents, Refusals, ::testing::ValuesIn (kRefusals),
                          [] (const auto& i) { return std::string (i.param.name); });

TEST (Nesting, DeepConditioningChainsAreRefused)
{
    // Each level conditions on the next; the depth is bounded, so this cannot exhaust the stack.
    json d = linear();
    for (int i = 0; i < 12; ++i)
    {
        auto outer = smallWaveNet();
        outer["config"]["condition_dsp"] = d;
        d = outer;
    }
    try
    {
        (void) nam::modelFromJson (d);
        FAIL() << "accepted";
    }
    catch (const nam::ModelError& e)
    {
        EXPECT_NE (std::string (e.what()).find ("nested more than"), std::string::npos) << e.what();
    }
    // Two levels, as real files use, load.
    auto two = smallWaveNet();
    two["config"]["condition_dsp"] = linear();
    EXPECT_NO_THROW ((void) nam::modelFromJson (two));
}

TEST (Metadata, ValuesAndTheirPrecision)
{
    auto d = linear();
    d["sample_rate"] = 48000;
    d["metadata"] = { { "loudness", -12.3456789012345 }, { "input_level_dbu", 14.76 }, { "output_level_dbu", nullptr }, { "gain", "ignored" } };
    auto m = nam::modelFromJson (d);
    EXPECT_EQ (m->expectedSampleRate(), 48000.0);
    EXPECT_TRUE (m->hasLoudness());
    EXPECT_EQ (m->loudness(), -12.3456789012345); // double
    EXPECT_EQ (m->inputLevelDbu(), 14.760000228881836); // single precision
    EXPECT_FALSE (m->hasOutputLevel());

    d.erase ("sample_rate");
    d["metadata"] = nullptr;
    m = nam::modelFromJson (d);
    EXPECT_EQ (m->expectedSampleRate(), -1.0);
    EXPECT_FALSE (m->hasLoudness());
    EXPECT_FALSE (m->hasInputLevel());
}

TEST (Registry, ParsesAndCreatesEveryArchitecture)
{
    const auto& r = nam::ConfigRegistry::instance();
    EXPECT_EQ (r.architectures(), (std::vector<std::string> { "WaveNet", "LSTM", "ConvNet", "Linear", "SlimmableContainer" }));
    const auto doc = smallWaveNet();
    auto config = r.parse ("WaveNet", doc["config"], 48000.0);
    auto model = config->create (doc["weights"].get<std::vector<float>>(), 48000.0);
    EXPECT_EQ (model->expectedSampleRate(), 48000.0);
    EXPECT_EQ (model->prewarmSamples(), 2); // 1 + (2 - 1) * 1
    EXPECT_THROW ((void) config->create (std::vector<float> (3, 0.0f), 48000.0), nam::ModelError);
    EXPECT_THROW ((void) r.parse ("Nope", doc["config"], 48000.0), nam::ModelError);
    EXPECT_THROW ((void) r.parse ("WaveNet", json::array(), 48000.0), nam::ModelError);
}

// The weights are read through double and rounded once to float; subnormals become zero.
TEST (Weights, RoundedOnceAndSubnormalsFlushed)
{
    auto d = namtest::document ("Linear", { { "receptive_field", 3 }, { "bias", false } }, {});
    d["weights"] = { 0.1, 1e-39, 3 };
    auto m = nam::modelFromJson (d);
    m->Reset (48000.0, 4);
    const std::vector<float> impulse { 1.0f, 0.0f, 0.0f, 0.0f };
    const auto out = namtest::render (*m, impulse, 4);
    EXPECT_EQ (out[0], static_cast<float> (0.1));
    EXPECT_EQ (out[1], 0.0f);
    EXPECT_EQ (out[2], 3.0f);
}
} // namespace
