// The hot kernels, both builds of them, against direct double-precision sums.

#include "NamTestSupport.h"

#include "nam/Activations.h"
#include "nam/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nam::detail::KernelTable;

std::vector<const KernelTable*> tables()
{
    std::vector<const KernelTable*> t { &nam::detail::baselineKernels() };
    if (nam::detail::cpuHasAvx2Fma())
        t.push_back (&nam::detail::avx2Kernels());
    return t;
}

TEST (ConvKernel, MatchesDirectSumsForAnyShape)
{
    struct Shape
    {
        int rows, cols, taps, dilation, frames;
        bool bias, accumulate;
    };
    const Shape shapes[] = { { 1, 1, 1, 1, 1, false, false }, { 8, 16, 3, 512, 64, true, false }, { 16, 16, 3, 2, 67, true, true },
                             { 3, 3, 6, 239, 13, true, false }, { 24, 5, 2, 1, 9, false, true }, { 40, 7, 15, 13, 31, true, true },
                             { 32, 33, 1, 1, 5, true, false } };
    for (const auto* table : tables())
        for (const auto& s : shapes)
        {
            SCOPED_TRACE (::testing::Message() << s.rows << "x" << s.cols << " taps " << s.taps << " d " << s.dilation << " n " << s.frames);
            const int rowsPad = nam::detail::padRows (s.rows), inStride = nam::detail::padRows (s.cols) + 8;
            const int look = (s.taps - 1) * s.dilation;
            const auto w = namtest::randomValues (static_cast<std::size_t> (rowsPad * s.cols * s.taps), 1, 1.0f);
            auto bias = namtest::randomValues (static_cast<std::size_t> (rowsPad), 2, 1.0f);
            const auto x = namtest::randomValues (static_cast<std::size_t> ((look + s.frames) * inStride), 3, 1.0f);
            auto out = namtest::randomValues (static_cast<std::size_t> (rowsPad * s.frames), 4, 1.0f);
            const auto before = out;
            nam::detail::ConvArgs a;
            a.weights = w.data();
            a.bias = s.bias ? bias.data() : nullptr;
            a.rowsPad = rowsPad;
            a.cols = s.cols;
            a.taps = s.taps;
            a.dilation = s.dilation;
            a.input = x.data() + look * inStride;
            a.inputStride = inStride;
            a.output = out.data();
            a.outputStride = rowsPad;
            a.frames = s.frames;
            a.accumulate = s.accumulate;
            table->conv (a);
            for (int t = 0; t < s.frames; ++t)
                for (int i = 0; i < rowsPad; ++i)
                {
                    double e = (s.accumulate ? static_cast<double> (before[static_cast<std::size_t> (t * rowsPad + i)]) : 0.0)
                               + (s.bias ? static_cast<double> (bias[static_cast<std::size_t> (i)]) : 0.0);
                    for (int k = 0; k < s.taps; ++k)
                        for (int j = 0; j < s.cols; ++j)
                            e += static_cast<double> (w[static_cast<std::size_t> ((k * s.cols + j) * rowsPad + i)])
                                 * static_cast<double> (x[static_cast<std::size_t> ((look + t - (s.taps - 1 - k) * s.dilation) * inStride + j)]);
                    ASSERT_NEAR (out[static_cast<std::size_t> (t * rowsPad + i)], e, 1e-5 * (1.0 + std::sqrt (s.cols * s.taps))) << t << " " << i;
                }
        }
}

// tanh and the sigmoids are accurate to float rounding, not approximations.
TEST (ActivationKernels, AccurateToFloatRounding)
{
    std::vector<float> xs;
    for (float x = -20.0f; x <= 20.0f; x += 0.00731f)
        xs.push_back (x);
    for (const float x : { 0.0f, -0.0f, 1e-20f, -1e-30f, 0.625f, -0.625f, 0.62499994f, 88.0f, -88.0f, 100.0f, -100.0f })
        xs.push_back (x);
    for (const auto* table : tables())
    {
        auto t = xs, s = xs, si = xs, f = xs;
        table->tanh (t.data(), t.size());
        table->sigmoid (s.data(), s.size());
        table->silu (si.data(), si.size());
        table->fastTanh (f.data(), f.size());
        for (std::size_t i = 0; i < xs.size(); ++i)
        {
            const auto x = static_cast<double> (xs[i]);
            const double sig = 1.0 / (1.0 + std::exp (-x));
            EXPECT_NEAR (t[i], std::tanh (x), 2.5e-7 * std::max (1e-30, std::fabs (std::tanh (x))) + 1e-37) << x;
            EXPECT_NEAR (s[i], sig, 2.5e-7 * sig + 1e-37) << x;
            EXPECT_NEAR (si[i], x * sig, 3e-7 * std::fabs (x * sig) + 1e-35) << x;
            // The AVX2 build fuses multiply-adds, which moves the last bits.
            EXPECT_NEAR (f[i], nam::fastTanh (xs[i]), 4e-7 * std::fabs (static_cast<double> (f[i])) + 1e-37) << x;
        }
    }
}

TEST (ActivationKernels, NonFiniteInputsStayNonFinite)
{
    for (const auto* table : tables())
    {
        float t[3] = { NAN, INFINITY, -INFINITY };
        table->tanh (t, 3);
        EXPECT_TRUE (std::isnan (t[0]));
        EXPECT_EQ (t[1], 1.0f);
        EXPECT_EQ (t[2], -1.0f);
        float s[3] = { NAN, INFINITY, -INFINITY };
        table->sigmoid (s, 3);
        EXPECT_TRUE (std::isnan (s[0]));
        EXPECT_EQ (s[1], 1.0f);
        EXPECT_GE (s[2], 0.0f);
        EXPECT_LT (s[2], 1e-37f);
    }
}

TEST (Activations, ParametersFromJson)
{
    struct Case
    {
        nlohmann::json spec;
        float x, expected;
    };
    const Case cases[] = {
        { "LeakyReLU", -2.0f, -0.02f },
        { { { "type", "LeakyReLU" }, { "negative_slope", 0.5 } }, -2.0f, -1.0f },
        { { { "type", "PReLU" }, { "negative_slope", 0.25 } }, -2.0f, -0.5f },
        { { { "type", "LeakyHardTanh" }, { "min_val", -0.5 }, { "max_val", 0.5 }, { "min_slope", 0.1 }, { "max_slope", 0.2 } }, 1.5f, 0.7f },
        { { { "type", "LeakyHardtanh" } }, -3.0f, -1.02f },
        { "Hardswish", 1.0f, 1.0f * 4.0f / 6.0f },
        { "Hardtanh", 3.0f, 1.0f },
        { "Softsign", 1.0f, 0.5f },
        { "ReLU", -1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.spec.dump());
        float v = c.x;
        nam::Activation::fromJson (c.spec).apply (&v, 1, 1, 1);
        EXPECT_NEAR (v, c.expected, 1e-6f);
    }
    // Per-channel PReLU slopes follow the row.
    auto prelu = nam::Activation::fromJson ({ { "type", "PReLU" }, { "negative_slopes", { 0.1, 0.2 } } });
    float block[4] = { -1.0f, -1.0f, -2.0f, -2.0f }; // two columns of two channels
    prelu.apply (block, 2, 2, 2);
    EXPECT_FLOAT_EQ (block[0], -0.1f);
    EXPECT_FLOAT_EQ (block[1], -0.2f);
    EXPECT_FLOAT_EQ (block[3], -0.4f);
}
} // namespace
