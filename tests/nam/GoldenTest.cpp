// Parity with the reference outputs in the shared data: every shared model, its variants, and
// the same output whatever the block size.

#include "NamTestSupport.h"

#include "nam/Activations.h"
#include "nam/Kernels.h"
#include "nam/ModelFactory.h"
#include "nam/SlimmableModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namtest::maxAbsDifference;

// Largest difference allowed for a single sample, as an absolute value: about 94 dB below a full
// scale of 1.0.
constexpr double kTolerance = 2e-5;

// One row becomes one instance of each Golden test. A model may appear in several rows, with other
// switches and another reference file.
struct GoldenCase
{
    // Ends up in the test's name, so it must be unique and hold only letters, digits and
    // underscores. BaselineKernelsMatchToo also picks its models by it.
    const char* name;
    // Relative to the shared nam folder, while golden is relative to the golden folder inside it.
    const char* model;
    const char* golden;
    bool fastTanh;
    bool prewarm;
    double size; // < 0: leave the size alone
};

// Size 0.0 is a real setting, used by a2_slim0, which is why a negative number marks the rows that
// set none.
constexpr GoldenCase kGoldens[] = {
    { "a1_standard", "wavenet_a1_standard.nam", "wavenet_a1_standard.out.f32", false, true, -1.0 },
    { "a1_standard_fasttanh", "wavenet_a1_standard.nam", "wavenet_a1_standard.fasttanh.out.f32", true, true, -1.0 },
    { "a1_standard_noprewarm", "wavenet_a1_standard.nam", "wavenet_a1_standard.noprewarm.out.f32", false, false, -1.0 },
    { "lstm", "lstm.nam", "lstm.out.f32", false, true, -1.0 },
    { "lstm_fasttanh", "lstm.nam", "lstm.fasttanh.out.f32", true, true, -1.0 },
    { "a2_full", "A2.nam", "A2.out.f32", false, true, 1.0 },
    { "a2_slim0", "A2.nam", "A2.slim0.out.f32", false, true, 0.0 },
    { "convnet_bn", "synthetic/synthetic_convnet_bn.nam", "synthetic_convnet_bn.out.f32", false, true, -1.0 },
    { "linear_fft", "synthetic/synthetic_linear_fft.nam", "synthetic_linear_fft.out.f32", false, true, -1.0 },
};

// The fast-tanh switch is global; restore it whatever the test does.
struct FastTanhScope
{
    explicit FastTanhScope (bool on) { nam::setFastTanh (on); }
    // Turns the switch off rather than back to its former value, so scopes must not nest: the end
    // of an inner one would end the outer one too.
    ~FastTanhScope() { nam::setFastTanh (false); }
};

// Builds the model for a row and makes it ready to render, in this order: switch, construction,
// size, prewarm flag, Reset. Gives null when the row asks for a size and the model is not
// slimmable.
std::unique_ptr<nam::DSP> loadCase (const std::filesystem::path& folder, const GoldenCase& c, int block)
{
    FastTanhScope fast (c.fastTanh); // before loading: models bind Tanh when built
    auto model = nam::modelFromJson (namtest::readJson (folder / c.model));
    if (c.size >= 0.0)
    {
        auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get());
        if (slim == nullptr)
            return nullptr;
        slim->setSlimmableSize (c.size);
    }
    // Has to come before Reset, the call whose prewarming it governs.
    model->setPrewarmOnReset (c.prewarm);
    model->Reset (48000.0, block);
    return model;
}

class Golden : public ::testing::TestWithParam<GoldenCase>
{
protected:
    void SetUp() override
    {
        folder = namtest::sharedNamFolder();
        // Skipping in SetUp also keeps the test body from running, so the bodies may dereference
        // folder without a check.
        if (! folder)
            GTEST_SKIP() << "QD_SHARED_DATA is not set or has no nam/ folder; golden parity not checked";
        input = namtest::readF32 (*folder / "golden" / "input.f32");
        golden = namtest::readF32 (*folder / "golden" / GetParam().golden);
        // 192000 samples are four seconds at 48 kHz; a truncated input stops the test here.
        ASSERT_EQ (input.size(), 192000u);
        // The reference may be shorter than the input, so comparisons run over its length. An
        // empty one would leave nothing to compare and pass.
        ASSERT_FALSE (golden.empty());
    }

    // Loads a new model on each call, so no state carries over from an earlier run. The result is
    // empty when loading fails, and length must not exceed the input's size, since the range is
    // cut without a check.
    std::vector<float> run (int block, std::size_t length)
    {
        const auto& c = GetParam();
        auto model = loadCase (*folder, c, block);
        if (model == nullptr)
            return {};
        // The LSTM reads the switch while it runs.
        FastTanhScope fast (c.fastTanh);
        return namtest::render (*model, std::vector<float> (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (length)), block);
    }

    std::optional<std::filesystem::path> folder;
    std::vector<float> input, golden;
};

TEST_P (Golden, MatchesReferenceAtBlock64)
{
    const auto out = run (64, input.size());
    // Comes before the comparison, so that a failed load shows up as a wrong size.
    ASSERT_EQ (out.size(), input.size());
    EXPECT_LE (maxAbsDifference (out, golden, golden.size()), kTolerance);
}

// Block 1 and 4096 (each with its own Reset, as a host would) over the silence and the start
// of the sweep, where every history buffer has wrapped at least once.
TEST_P (Golden, BlockSizeDoesNotChangeTheOutput)
{
    // At the full 30000 samples, block 4096 divides the run into seven whole blocks with 1328
    // samples left over, so the length is deliberately no multiple of the block.
    const std::size_t length = std::min<std::size_t> (golden.size(), 30000);
    for (const int block : { 1, 4096 })
    {
        SCOPED_TRACE (block);
        const auto out = run (block, length);
        ASSERT_EQ (out.size(), length);
        EXPECT_LE (maxAbsDifference (out, golden, length), kTolerance);
    }
}

// CPUs without AVX2 run the baseline build of the kernels; it must match as well.
TEST_P (Golden, BaselineKernelsMatchToo)
{
    // Wrapped in std::string because comparing the bare pointers would compare addresses, not
    // text.
    if (std::string (GetParam().name) != "a1_standard" && std::string (GetParam().name) != "a2_full")
        GTEST_SKIP() << "checked on one model per architecture family";
    // Stays on for the whole of run, so it covers building the model as well as rendering, and
    // goes off before the result is judged.
    nam::detail::forceBaselineKernels (true);
    const auto out = run (64, input.size());
    nam::detail::forceBaselineKernels (false);
    EXPECT_LE (maxAbsDifference (out, golden, golden.size()), kTolerance);
}

// Names instances after their row, as in MatchesReferenceAtBlock64/lstm, instead of by index, so
// reordering the table does not rename tests.
INSTANTIATE_TEST_SUITE_P (SharedModels, Golden, ::testing::ValuesIn (kGoldens),
                          [] (const auto& i) { return std::string (i.param.name); });

// Where a flag is false, the number after it is a filler that is not compared.
struct Reported
{
    const char* model;
    double rate;
    int prewarm;
    bool hasLoudness;
    double loudness;
    bool hasInput;
    double input;
    bool hasOutput;
    double output;
};

TEST (GoldenModels, ReportTheirMetadata)
{
    const auto folder = namtest::sharedNamFolder();
    if (! folder)
        GTEST_SKIP() << "QD_SHARED_DATA is not set or has no nam/ folder";
    // The comparisons are exact, so levels that pass through a float are written as widened
    // floats: 14.76f becomes 14.760000228881836, which is not equal to the double 14.76. Values
    // such as 12.0 are the same in both types.
    const Reported cases[] = {
        { "wavenet_a1_standard.nam", -1.0, 4093, false, 0.0, false, 0.0, false, 0.0 },
        { "lstm.nam", 48000.0, 24000, true, -37.8406867980957, true, static_cast<double> (18.3f), true, static_cast<double> (12.3f) },
        { "A2.nam", 48000.0, 6347, true, -26.383899688720703, true, static_cast<double> (14.76f), false, 0.0 },
        { "synthetic/synthetic_convnet_bn.nam", 48000.0, 1039, true, -18.0, true, 12.0, false, 0.0 },
        { "synthetic/synthetic_linear_fft.nam", 48000.0, 0, false, 0.0, false, 0.0, true, 10.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.model);
        auto model = nam::modelFromJson (namtest::readJson (*folder / c.model));
        model->Reset (48000.0, 64);
        EXPECT_EQ (model->expectedSampleRate(), c.rate);
        EXPECT_EQ (model->prewarmSamples(), c.prewarm);
        EXPECT_EQ (model->hasLoudness(), c.hasLoudness);
        if (c.hasLoudness)
        {
            EXPECT_EQ (model->loudness(), c.loudness);
        }
        EXPECT_EQ (model->hasInputLevel(), c.hasInput);
        if (c.hasInput)
        {
            EXPECT_EQ (model->inputLevelDbu(), c.input);
        }
        EXPECT_EQ (model->hasOutputLevel(), c.hasOutput);
        if (c.hasOutput)
        {
            EXPECT_EQ (model->outputLevelDbu(), c.output);
        }
        EXPECT_EQ (model->numInputChannels(), 1);
        EXPECT_EQ (model->numOutputChannels(), 1);
    }
}

TEST (GoldenModels, ContainerBreakpointAndInputLevel)
{
    const auto folder = namtest::sharedNamFolder();
    if (! folder)
        GTEST_SKIP() << "QD_SHARED_DATA is not set or has no nam/ folder";
    auto model = nam::modelFromJson (namtest::readJson (*folder / "A2.nam"));
    // A second view of the same object; model keeps the ownership.
    auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get());
    ASSERT_NE (slim, nullptr);
    // The one breakpoint lies between the sizes 0.0 and 1.0 that the two A2 rows of the golden
    // table render.
    EXPECT_EQ (slim->sizeBreakpoints(), std::vector<double> { 0.5 });
    EXPECT_EQ (model->inputLevelDbu(), 14.760000228881836);
    // The lite submodel says -24.04 dB; the container keeps its own figure.
    slim->setSlimmableSize (0.0);
    EXPECT_EQ (model->loudness(), -26.383899688720703);
}
} // namespace
