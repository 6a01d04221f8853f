// Capture loading: both roads build the model the runtime itself builds from the same JSON,
// and every refusal reports the error its caller expects.

#include "captures/CaptureLoading.h"
#include "tests/captures/FernWriter.h"
#include "tests/captures/SharedModels.h"

#include "nam/ModelError.h"
#include "tests/harness/ModelDocuments.h"
#include "nam/ModelFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace vantrellamp
{
namespace
{
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;
using fixtures::FernOptions;
using qdtest::document;
using qdtest::withFittingWeights;

Bytes bytesOf (const std::string& text)
{
    return Bytes (text.begin(), text.end());
}

Json linear (int taps)
{
    return withFittingWeights (document ("Linear", { { "receptive_field", taps }, { "bias", true } }, Json::array()));
}

Json waveNetConfig()
{
    const Json layer = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 3 }, { "kernel_size", 3 },
                         { "dilations", { 1, 2, 4 } }, { "activation", "Tanh" }, { "head_size", 1 }, { "head_bias", true } };
    return { { "layers", { layer } }, { "head_scale", 0.5 } };
}

Json waveNet()
{
    return withFittingWeights (document ("WaveNet", waveNetConfig(), Json::array(), "0.6.0"));
}

Json conditionedWaveNet()
{
    // The nested linear model brings its own weights inside config. That alone keeps this document
    // off the direct road, as the model table expects.
    auto config = waveNetConfig();
    config["condition_dsp"] = linear (3);
    return withFittingWeights (document ("WaveNet", config, Json::array(), "0.6.0"));
}

Json lstm()
{
    auto doc = withFittingWeights (document ("LSTM", { { "input_size", 1 }, { "hidden_size", 3 }, { "num_layers", 1 } }, Json::array()));
    doc["sample_rate"] = 48000;
    // A float, an integer and a null, so one capture covers the three forms a level can take; null
    // reads as not given.
    doc["metadata"] = { { "loudness", -12.5 }, { "input_level_dbu", 10 }, { "output_level_dbu", nullptr } };
    return doc;
}

Json convNet()
{
    return withFittingWeights (document ("ConvNet", { { "channels", 2 }, { "dilations", { 1, 2 } }, { "batchnorm", false }, { "activation", "Tanh" } },
                                         Json::array()));
}

Json slimmable (const Json& small, const Json& large)
{
    // The container needs a weights entry of its own although it is empty; the refusal cases show
    // that loading fails without it. Its metadata has no input level, so an absent key is compared
    // too.
    return { { "version", "0.7.0" }, { "architecture", "SlimmableContainer" }, { "sample_rate", 48000.0 },
             { "metadata", { { "loudness", -20.0 }, { "output_level_dbu", 4.5 } } }, { "weights", Json::array() },
             { "config", { { "submodels", { { { "max_value", 0.5 }, { "model", small } }, { { "max_value", 1.0 }, { "model", large } } } } } } };
}

std::vector<float> testSignal (std::size_t length)
{
    std::vector<float> x (length);
    // A fixed seed makes the signal identical on each call, so a failing comparison can be
    // repeated.
    std::uint32_t seed = 0x1234567u;
    for (std::size_t i = 0; i < length; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves the upper 24 bits; dividing by 2^24 and subtracting 0.5 gives noise
        // from -0.5 to just below 0.5. With the factors below, the sweep stays within 0.4 and the
        // noise within 0.1, so no sample goes beyond 0.5.
        const double noise = (double) (seed >> 8) / 16777216.0 - 0.5;
        x[i] = (float) (0.4 * std::sin (0.013 * (double) i * (1.0 + 0.0005 * (double) i)) + 0.2 * noise);
    }
    return x;
}

std::vector<float> render (nam::DSP& model, const std::vector<float>& input)
{
    constexpr int block = 256;
    // Reset comes first so that each render starts from a fresh state at the same rate and block
    // size; exact comparison of samples depends on that.
    model.Reset (48000.0, block);
    std::vector<float> out (input.size());
    for (std::size_t done = 0; done < input.size(); done += block)
    {
        // The last block may be shorter: 2000 samples make seven blocks of 256 and one of 208. An
        // empty input never enters the loop.
        const int n = (int) std::min<std::size_t> (block, input.size() - done);
        const float* in[] = { input.data() + done };
        float* o[] = { out.data() + done };
        model.process (in, o, n);
    }
    return out;
}

// Loads the bytes and checks that every model built plays exactly what the runtime's own
// model of the reference document plays.
void expectSameAsRuntime (const Bytes& bytes, const Json& reference, int wanted, int expectedCount)
{
    ModelHolder models;
    CaptureInfo info;
    // wanted is what the caller asks for, n what was built. The two differ for an LSTM capture,
    // which yields two models even when one is wanted.
    const int n = loadCapture (bytes.data(), bytes.size(), wanted, models, info);
    ASSERT_EQ (n, expectedCount);

    const auto expectedInfo = captureInfo (reference);
    EXPECT_EQ (info.identity, expectedInfo.identity);
    EXPECT_EQ (info.receptiveField, expectedInfo.receptiveField);
    EXPECT_EQ (info.isLstm, expectedInfo.isLstm);
    EXPECT_EQ (info.extraTail, expectedInfo.extraTail);

    const auto own = nam::modelFromJson (reference);
    const auto input = testSignal (2000);
    const auto expected = render (*own, input);
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE ("model " + std::to_string (i));
        ASSERT_NE (models[(std::size_t) i], nullptr);
        auto& model = *models[(std::size_t) i];
        EXPECT_EQ (model.expectedSampleRate(), own->expectedSampleRate());
        EXPECT_EQ (model.hasLoudness(), own->hasLoudness());
        EXPECT_EQ (model.loudness(), own->loudness());
        EXPECT_EQ (model.hasInputLevel(), own->hasInputLevel());
        EXPECT_EQ (model.inputLevelDbu(), own->inputLevelDbu());
        EXPECT_EQ (model.hasOutputLevel(), own->hasOutputLevel());
        EXPECT_EQ (model.outputLevelDbu(), own->outputLevelDbu());
        EXPECT_EQ (model.prewarmSamples(), own->prewarmSamples());
        const auto output = render (model, input);
        // Samples must be exactly equal, with no tolerance, so even a rounding difference between
        // the two ways of building a model shows up. The ASSERT stops at the first mismatch
        // instead of printing up to 2000 of them.
        for (std::size_t s = 0; s < output.size(); ++s)
            ASSERT_EQ (output[s], expected[s]) << "sample " << s;
    }
    if (n == 2)
    {
        // Two slots have to hold two objects, because a model carries state from block to block
        // and a shared one would mix both streams.
        EXPECT_NE (models[0].get(), models[1].get());
    }
}

bool decodesDirect (const Bytes& fern)
{
    // A container that does not decode also gives false, the same answer as one that must take the
    // JSON road.
    const auto decoded = decodeContainer (fern.data(), fern.size(), containerMaxWeights);
    return decoded && canBuildDirect (*decoded);
}

// The four rows cover both versions and all four combinations of the two flags; one of them also
// carries extra text.
const FernOptions containerLayouts[] = {
    { 1, false, false, {} },
    { 2, false, true, R"({"name":"x"})" },
    { 1, true, true, {} },
    { 2, true, false, {} },
};

std::string layoutName (const FernOptions& o)
{
    std::string name = o.version == 1 ? "v1" : "v2";
    name += o.half ? "_half" : "_f32";
    if (o.planes)
        name += "_planes";
    return name;
}

// Plain JSON and every container layout of one model, against the runtime's own model.
void checkEveryForm (const Json& doc, bool direct)
{
    // Taken from the whole document, nested models included, so a container with an LSTM submodel
    // also counts as an LSTM capture and fills both slots.
    const bool lstmCapture = captureInfo (doc).isLstm;
    for (const int wanted : { 1, 2 })
    {
        SCOPED_TRACE ("wanted " + std::to_string (wanted));
        const int expectedCount = lstmCapture ? 2 : wanted;
        {
            SCOPED_TRACE ("plain json");
            expectSameAsRuntime (bytesOf (doc.dump()), doc, wanted, expectedCount);
        }
        for (const auto& layout : containerLayouts)
        {
            SCOPED_TRACE (layoutName (layout));
            const auto fern = fixtures::fernFromNam (doc, layout);
            // Playback alone could not tell the roads apart, since both must give the same
            // samples; this pins which one is taken.
            EXPECT_EQ (decodesDirect (fern), direct);
            // Half precision cannot hold each float exactly, so the reference has to follow
            // layout.half; the samples of the original document could differ slightly.
            expectSameAsRuntime (fern, fixtures::expectedNam (doc, layout.half), wanted, expectedCount);
        }
    }
}

//==============================================================================
struct ModelCase
{
    const char* name;
    // A function and not a ready document, so the model is built when its test runs and not during
    // static initialisation.
    std::function<Json()> make;
    bool direct; // built straight from the container's tensors
};

void PrintTo (const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

// Direct holds for Linear, for a WaveNet with no weights inside its config and for a container
// whose submodels all qualify. One LSTM submodel sends the whole container down the JSON road.
const ModelCase modelCases[] = {
    { "linear", [] { return linear (8); }, true },
    { "wavenet", waveNet, true },
    { "wavenet_conditioned", conditionedWaveNet, false },
    { "lstm", lstm, false },
    { "convnet", convNet, false },
    { "slimmable", [] { return slimmable (linear (4), waveNet()); }, true },
    { "slimmable_with_lstm", [] { return slimmable (linear (4), lstm()); }, false },
};

class EveryForm : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P (EveryForm, PlaysWhatTheRuntimeBuildsFromTheSameJson)
{
    checkEveryForm (GetParam().make(), GetParam().direct);
}

INSTANTIATE_TEST_SUITE_P (Models, EveryForm, ::testing::ValuesIn (modelCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (SharedModels, EveryModelAndItsContainersPlayAsTheRuntime)
{
    const auto paths = fixtures::sharedModels (true);
    if (paths.empty())
        GTEST_SKIP() << "QD_SHARED_DATA/nam holds no models; set QD_SHARED_DATA to the shared data folder";

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.filename().string());
        std::ifstream in (path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const auto doc = Json::parse (text.str());
        const auto& architecture = doc["architecture"];
        // Judged from the root architecture alone. This holds as long as no shared WaveNet nests
        // weights in its config and no shared container has a submodel such as an LSTM.
        const bool direct = architecture == "WaveNet" || architecture == "Linear" || architecture == "SlimmableContainer";
        checkEveryForm (doc, direct);
    }
}

//==============================================================================
TEST (Holder, OnlyTheBuiltSlotsAreReplaced)
{
    const auto fern = fixtures::fernFromNam (waveNet(), {});
    ModelHolder models;
    // Slot 1 is filled beforehand with a different model, so that loading a single one can be seen
    // to leave it in place.
    models[1] = nam::modelFromJson (linear (2));
    // Kept for address comparison only; once slot 1 is replaced below, it must not be
    // dereferenced.
    const auto* kept = models[1].get();
    CaptureInfo info;
    ASSERT_EQ (loadCapture (fern.data(), fern.size(), 1, models, info), 1);
    EXPECT_NE (models[0], nullptr);
    EXPECT_EQ (models[1].get(), kept);

    // Counts outside 1..2 never reach past the holder.
    ASSERT_EQ (loadCapture (fern.data(), fern.size(), 7, models, info), 2);
    EXPECT_NE (models[1].get(), kept);
    ASSERT_EQ (loadCapture (fern.data(), fern.size(), 0, models, info), 1);
}

//==============================================================================
enum class Thrown
{
    runtimeError, // std::runtime_error of this library, checked by its message
    parseError,
    typeError,
    outOfRange,
    modelError,
};

struct Refusal
{
    const char* name;
    std::function<Bytes()> bytes;
    Thrown thrown;
    const char* message; // the whole message for runtimeError, a part of it otherwise
};

void PrintTo (const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

Bytes fernOf (const Json& model, const std::vector<std::vector<float>>& tensors)
{
    // Text and tensors are passed on as given, so a case can edit one and leave the other, which
    // produces a container that decodes but holds an invalid model.
    return fixtures::writeFern (model.dump(), tensors, {});
}

Bytes truncatedContainer()
{
    auto bytes = fixtures::fernFromNam (waveNet(), {});
    bytes.pop_back();
    return bytes;
}

Bytes nested (int depth)
{
    // nested (2) gives [[]]: the brackets balance, so the text is valid JSON and depth is the one
    // reason to stop it before parsing.
    return bytesOf (std::string ((std::size_t) depth, '[') + std::string ((std::size_t) depth, ']'));
}

const Refusal refusals[] = {
    { "fern_garbage", [] { return bytesOf ("FERN{\"architecture\":\"Linear\"}"); }, Thrown::runtimeError, "fern: not a capture" },
    { "fern_truncated", truncatedContainer, Thrown::runtimeError, "fern: not a capture" },
    { "fern_infinite_weight",
      [] {
          auto doc = linear (2);
          doc["weights"][0] = 1.0;
          auto split = fixtures::splitWeights (doc);
          // The tensor is changed after the split because JSON has no way to write infinity.
          split.tensors[0][0] = INFINITY;
          return fixtures::writeFern (split.text, split.tensors, {});
      },
      Thrown::runtimeError, "fern: not a capture" },
    { "direct_without_weights",
      [] {
          // Neither tensors nor a reference to one: the container still decodes, and the refusal
          // comes from building the model.
          auto doc = linear (2);
          doc.erase ("weights");
          return fernOf (doc, {});
      },
      Thrown::runtimeError, "Corrupted model file is missing weights." },
    { "slimmable_without_root_weights",
      [] {
          auto split = fixtures::splitWeights (slimmable (linear (2), waveNet()));
          auto doc = Json::parse (split.text);
          // The tensors stay, so the submodel references still resolve and just the empty root
          // entry is gone.
          doc.erase ("weights");
          return fernOf (doc, split.tensors);
      },
      Thrown::runtimeError, "Corrupted model file is missing weights." },
    { "slimmable_string_max_value",
      [] {
          auto split = fixtures::splitWeights (slimmable (linear (2), waveNet()));
          auto doc = Json::parse (split.text);
          doc["config"]["submodels"][1]["max_value"] = "1.0";
          return fernOf (doc, split.tensors);
      },
      Thrown::typeError, "number" },
    { "slimmable_without_max_value",
      [] {
          auto split = fixtures::splitWeights (slimmable (linear (2), waveNet()));
          auto doc = Json::parse (split.text);
          doc["config"]["submodels"][0].erase ("max_value");
          return fernOf (doc, split.tensors);
      },
      Thrown::outOfRange, "max_value" },
    { "direct_missing_version",
      [] {
          auto split = fixtures::splitWeights (waveNet());
          auto doc = Json::parse (split.text);
          doc.erase ("version");
          return fernOf (doc, split.tensors);
      },
      Thrown::outOfRange, "version" },
    { "direct_unsupported_version",
      [] {
          auto split = fixtures::splitWeights (waveNet());
          auto doc = Json::parse (split.text);
          doc["version"] = "0.9.0";
          return fernOf (doc, split.tensors);
      },
      Thrown::modelError, "unsupported model version" },
    { "direct_weights_do_not_fit",
      [] {
          auto split = fixtures::splitWeights (waveNet());
          // One value short. The container is consistent in itself, so the mismatch shows up only
          // when the weights are checked against the config.
          split.tensors[0].pop_back();
          return fixtures::writeFern (split.text, split.tensors, {});
      },
      Thrown::modelError, "expects" },
    { "json_comment", [] { return bytesOf (linear (2).dump() + "// trailing comment"); }, Thrown::parseError, "" },
    { "json_leading_comment", [] { return bytesOf ("/* c */" + linear (2).dump()); }, Thrown::parseError, "" },
    { "json_trailing_text", [] { return bytesOf (linear (2).dump() + " x"); }, Thrown::parseError, "" },
    { "json_empty", [] { return Bytes(); }, Thrown::parseError, "" },
    { "json_unknown_architecture", [] { return bytesOf (document ("Tube", Json::object(), Json::array()).dump()); }, Thrown::modelError, "Tube" },
    { "json_unsupported_version", [] { return bytesOf (document ("Linear", { { "receptive_field", 1 } }, { 1.0 }, "1.0.0").dump()); },
      Thrown::modelError, "unsupported model version" },
    { "json_nested_129", [] { return nested (129); }, Thrown::runtimeError, "nam: model text nests deeper than 128 levels" },
    { "json_nested_deep_in_string_and_objects",
      [] {
          // The string value holds brackets and an escaped quote, which a depth count has to step
          // over.
          std::string text = "{\"a\":\"[[[\\\"[[\",\"b\":";
          // 200000 objects are opened and none is closed. The expected error is the depth one and
          // not a parse error, so the depth check has to come before the parser.
          for (int i = 0; i < 200000; ++i)
              text += "{\"k\":";
          return bytesOf (text);
      },
      Thrown::runtimeError, "nam: model text nests deeper than 128 levels" },
    // At the bound the text reaches the parser and is refused as a model instead.
    { "json_nested_128", [] { return nested (128); }, Thrown::modelError, "must be a JSON object" },
};

class Refused : public ::testing::TestWithParam<Refusal>
{
};

TEST_P (Refused, WithTheExpectedError)
{
    const auto& c = GetParam();
    // Built outside the try block, so an exception from the fixture is not mistaken for the
    // expected refusal.
    const auto bytes = c.bytes();
    ModelHolder models;
    CaptureInfo info;
    const auto load = [&] { (void) loadCapture (bytes.data(), bytes.size(), 1, models, info); };

    // The exceptions of nlohmann::json derive from std::exception and not from std::runtime_error,
    // so they need handlers of their own. ModelError stays ahead of std::runtime_error so that the
    // general handler cannot take it if it is a derived type. An exception of another type
    // escapes, and GoogleTest reports it as a failure.
    try
    {
        load();
        FAIL() << "loaded";
    }
    catch (const nlohmann::json::parse_error& e)
    {
        // Only the type is checked, since the parser's wording belongs to the library; the table
        // leaves these messages empty.
        EXPECT_EQ (c.thrown, Thrown::parseError) << e.what();
    }
    catch (const nlohmann::json::type_error& e)
    {
        EXPECT_EQ (c.thrown, Thrown::typeError) << e.what();
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
    catch (const nlohmann::json::out_of_range& e)
    {
        EXPECT_EQ (c.thrown, Thrown::outOfRange) << e.what();
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
    catch (const nam::ModelError& e)
    {
        EXPECT_EQ (c.thrown, Thrown::modelError) << e.what();
        EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (c.thrown, Thrown::runtimeError) << e.what();
        EXPECT_STREQ (e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P (Captures, Refused, ::testing::ValuesIn (refusals),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (Refused, PlainJsonOverTheSizeCapIsNotParsed)
{
    // Valid JSON padded with white space: only the size can refuse it.
    auto text = linear (2).dump();
    text.resize (captureMaxJsonBytes + 1, ' ');
    ModelHolder models;
    CaptureInfo info;
    try
    {
        (void) loadCapture (reinterpret_cast<const std::uint8_t*> (text.data()), text.size(), 1, models, info);
        FAIL() << "loaded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "nam: model text is larger than 64 MiB");
    }
    EXPECT_EQ (models[0], nullptr);

    // The limit itself is allowed: a text of exactly 64 MiB, 67108864 bytes, loads.
    text.resize (captureMaxJsonBytes);
    EXPECT_EQ (loadCapture (reinterpret_cast<const std::uint8_t*> (text.data()), text.size(), 1, models, info), 1);
}

TEST (Refused, NullBytesAreEmptyJson)
{
    ModelHolder models;
    CaptureInfo info;
    // The length of 100 must be ignored for a null pointer; the outcome is the same parse error as
    // for an empty text.
    EXPECT_THROW ((void) loadCapture (nullptr, 100, 1, models, info), nlohmann::json::parse_error);
}

//==============================================================================
TEST (Metadata, OptionalValuesAndSampleRate)
{
    struct Case
    {
        const char* name;
        Json node;
        double sampleRate;
        std::optional<double> loudness, input, output;
    };
    // A rate of -1 means that none was given. Null metadata and a null level read as absent, while
    // integers, signed or unsigned, become doubles: 12 gives 12.0 and 1u gives 1.0.
    const Case cases[] = {
        { "no_metadata_no_rate", { { "version", "0.5.0" } }, -1.0, {}, {}, {} },
        { "metadata_null", { { "version", "0.5.0" }, { "sample_rate", 44100 }, { "metadata", nullptr } }, 44100.0, {}, {}, {} },
        { "loudness_null",
          { { "version", "0.5.0" }, { "sample_rate", 48000.5 },
            { "metadata", { { "loudness", nullptr }, { "input_level_dbu", 12 }, { "output_level_dbu", -3.25 } } } },
          48000.5, {}, 12.0, -3.25 },
        { "all_present", { { "version", "0.7.0" }, { "metadata", { { "loudness", -18 }, { "input_level_dbu", 0.5 }, { "output_level_dbu", 1u } } } },
          -1.0, -18.0, 0.5, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = readModelMetadata (c.node);
        EXPECT_EQ (m.version, c.node["version"].get<std::string>());
        EXPECT_EQ (m.sampleRate, c.sampleRate);
        EXPECT_EQ (m.loudness, c.loudness);
        EXPECT_EQ (m.inputLevelDbu, c.input);
        EXPECT_EQ (m.outputLevelDbu, c.output);
    }

    // Version is the one key that must be present. Values of the wrong type are refused and not
    // converted, such as the number 5 for version or a quoted 48000 for the rate.
    EXPECT_THROW ((void) readModelMetadata (Json { { "sample_rate", 48000 } }), nlohmann::json::out_of_range);
    EXPECT_THROW ((void) readModelMetadata (Json { { "version", 5 } }), nlohmann::json::type_error);
    EXPECT_THROW ((void) readModelMetadata (Json { { "version", "0.5.0" }, { "sample_rate", "48000" } }), nlohmann::json::type_error);
    EXPECT_THROW ((void) readModelMetadata (Json { { "version", "0.5.0" }, { "metadata", { { "loudness", "-18" } } } }),
                  nlohmann::json::type_error);
}

TEST (Metadata, TensorForAcceptsOnlyReferencesInRange)
{
    DecodedContainer container;
    // The second tensor is empty on purpose: its address must still come back, as nullptr means no
    // valid reference, not a lack of weights.
    container.tensors = { { 1.0f }, {} };
    struct Case
    {
        Json node;
        const std::vector<float>* expected;
    };
    // With two tensors, 0 and 1 are valid, signed or unsigned, and 2 is one past the end. 0.0 is
    // refused even though it equals 0, because a reference has to be an integer.
    const Case cases[] = {
        { { { "weights", 0 } }, &container.tensors[0] },
        { { { "weights", 1u } }, &container.tensors[1] },
        { { { "weights", 2 } }, nullptr },
        { { { "weights", -1 } }, nullptr },
        { { { "weights", 0.0 } }, nullptr },
        { { { "weights", Json::array() } }, nullptr },
        { { { "other", 0 } }, nullptr },
        { Json::array(), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.node.dump());
        // Pointers are compared, so the result must point into the container and not at a copy; it
        // is usable only while the container lives.
        EXPECT_EQ (tensorFor (container, c.node), c.expected);
    }
}

TEST (Direct, RoadChoiceFollowsTheConfig)
{
    struct Case
    {
        const char* name;
        Json model;
        bool direct;
    };
    // The weights entry sits beside config, where it is allowed; weights inside config are what
    // rules out the direct road.
    const Json plain = { { "architecture", "WaveNet" }, { "config", { { "layers", Json::array() } } }, { "weights", 0 } };
    // Architecture names match by exact case, and config must be an object. Weights inside config
    // are found even several levels down. A container needs at least one submodel, and its models
    // have to qualify themselves, which another container does not.
    const Case cases[] = {
        { "wavenet", plain, true },
        { "linear", { { "architecture", "Linear" }, { "config", Json::object() } }, true },
        { "config_not_object", { { "architecture", "Linear" }, { "config", Json::array() } }, false },
        { "weights_deep_in_config", { { "architecture", "WaveNet" }, { "config", { { "a", { { { "b", { { "weights", 1 } } } } } } } } }, false },
        { "lowercase_architecture", { { "architecture", "wavenet" }, { "config", Json::object() } }, false },
        { "lstm", { { "architecture", "LSTM" }, { "config", Json::object() } }, false },
        { "slimmable", { { "architecture", "SlimmableContainer" }, { "config", { { "submodels", { { { "model", plain } } } } } } }, true },
        { "slimmable_empty", { { "architecture", "SlimmableContainer" }, { "config", { { "submodels", Json::array() } } } }, false },
        { "slimmable_element_not_object", { { "architecture", "SlimmableContainer" }, { "config", { { "submodels", { 1 } } } } }, false },
        { "slimmable_nested_slimmable",
          { { "architecture", "SlimmableContainer" },
            { "config", { { "submodels", { { { "model", { { "architecture", "SlimmableContainer" }, { "config", Json::object() } } } } } } } } },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No tensors are added, so the choice has to come from the model text alone.
        DecodedContainer container;
        container.model = c.model;
        EXPECT_EQ (canBuildDirect (container), c.direct);
    }
}
} // namespace
} // namespace vantrellamp
