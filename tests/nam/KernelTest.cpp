// The hot kernels, both builds of them, against direct double-precision sums.

#include "NamTestSupport.h"

#include "nam/Activations.h"
#include "nam/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nam::detail::KernelTable;

// The baseline table comes first and is there on every machine. The AVX2 one is added only where
// the CPU can run it, since its instructions would otherwise stop the process; on such a CPU the
// tests below cover the baseline alone.
std::vector<const KernelTable*> tables()
{
    std::vector<const KernelTable*> t { &nam::detail::baselineKernels() };
    if (nam::detail::cpuHasAvx2Fma())
        t.push_back (&nam::detail::avx2Kernels());
    return t;
}

// Fills weights, bias, history and output with random numbers, runs the kernel once, then
// recomputes each output float from the same buffers in double precision.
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
            // The input stride is 8 floats wider than the padded columns, so a kernel that steps
            // by the column count instead of the stride reads the wrong frames.
            const int rowsPad = nam::detail::padRows (s.rows), inStride = nam::detail::padRows (s.cols) + 8;
            // Frames of history needed before the first output frame: 3 taps with dilation 512
            // reach back 2 * 512 = 1024 frames.
            const int look = (s.taps - 1) * s.dilation;
            const auto w = namtest::randomValues (static_cast<std::size_t> (rowsPad * s.cols * s.taps), 1, 1.0f);
            auto bias = namtest::randomValues (static_cast<std::size_t> (rowsPad), 2, 1.0f);
            const auto x = namtest::randomValues (static_cast<std::size_t> ((look + s.frames) * inStride), 3, 1.0f);
            // Starts as random numbers rather than zeros, so that a kernel which adds where it
            // should overwrite, or the reverse, gives a wrong sum.
            auto out = namtest::randomValues (static_cast<std::size_t> (rowsPad * s.frames), 4, 1.0f);
            const auto before = out;
            nam::detail::ConvArgs a;
            a.weights = w.data();
            a.bias = s.bias ? bias.data() : nullptr;
            a.rowsPad = rowsPad;
            a.cols = s.cols;
            a.taps = s.taps;
            a.dilation = s.dilation;
            // Points at the first current frame, not at the start of the buffer; the kernel reads
            // backwards from here into the history.
            a.input = x.data() + look * inStride;
            a.inputStride = inStride;
            a.output = out.data();
            a.outputStride = rowsPad;
            a.frames = s.frames;
            a.accumulate = s.accumulate;
            table->conv (a);
            // Runs over the padded rows too: they have random weights and bias of their own, so
            // they have a defined result.
            for (int t = 0; t < s.frames; ++t)
                for (int i = 0; i < rowsPad; ++i)
                {
                    double e = (s.accumulate ? static_cast<double> (before[static_cast<std::size_t> (t * rowsPad + i)]) : 0.0)
                               + (s.bias ? static_cast<double> (bias[static_cast<std::size_t> (i)]) : 0.0);
                    // The last tap reads the current frame and tap 0 the oldest: with 3 taps and
                    // dilation 512 they read t - 1024, t - 512 and t. Weights lie tap by tap, then
                    // column by column, with rowsPad floats to a column.
                    for (int k = 0; k < s.taps; ++k)
                        for (int j = 0; j < s.cols; ++j)
                            e += static_cast<double> (w[static_cast<std::size_t> ((k * s.cols + j) * rowsPad + i)])
                                 * static_cast<double> (x[static_cast<std::size_t> ((look + t - (s.taps - 1 - k) * s.dilation) * inStride + j)]);
                    // Rounding errors grow roughly with the square root of the number of terms,
                    // and the tolerance with them: 16 columns and 3 taps make 48 terms and allow
                    // about 7.9e-5.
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
    // Points a regular grid would miss: both zeros, tiny values, 0.625 with the float just below
    // it, and arguments near and past 88, where the exponential nears the end of the float range.
    for (const float x : { 0.0f, -0.0f, 1e-20f, -1e-30f, 0.625f, -0.625f, 0.62499994f, 88.0f, -88.0f, 100.0f, -100.0f })
        xs.push_back (x);
    for (const auto* table : tables())
    {
        // The kernels work in place, so each gets its own copy and xs keeps the arguments.
        auto t = xs, s = xs, si = xs, f = xs;
        table->tanh (t.data(), t.size());
        table->sigmoid (s.data(), s.size());
        table->silu (si.data(), si.size());
        table->fastTanh (f.data(), f.size());
        for (std::size_t i = 0; i < xs.size(); ++i)
        {
            const auto x = static_cast<double> (xs[i]);
            const double sig = 1.0 / (1.0 + std::exp (-x));
            // The bound is relative, about two float epsilons, plus a tiny absolute part. Without
            // that part a result too small for a normal float would fail when flushed to zero: the
            // sigmoid of -100 is about 4e-44.
            EXPECT_NEAR (t[i], std::tanh (x), 2.5e-7 * std::max (1e-30, std::fabs (std::tanh (x))) + 1e-37) << x;
            EXPECT_NEAR (s[i], sig, 2.5e-7 * sig + 1e-37) << x;
            // Multiplying by x also multiplies the sigmoid's absolute error: 1e-37 at x = -100
            // becomes 1e-35, hence the larger floor.
            EXPECT_NEAR (si[i], x * sig, 3e-7 * std::fabs (x * sig) + 1e-35) << x;
            // The AVX2 build fuses multiply-adds, which moves the last bits.
            EXPECT_NEAR (f[i], nam::fastTanh (xs[i]), 4e-7 * std::fabs (static_cast<double> (f[i])) + 1e-37) << x;
        }
    }
}

// NaN has to come through as NaN, which a careless clamp would turn into a bound, while the
// infinities have to land on the limits of the function.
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
        // Minus infinity may give a tiny positive number instead of exact zero, so a range is
        // checked here.
        EXPECT_GE (s[2], 0.0f);
        EXPECT_LT (s[2], 1e-37f);
    }
}

// Strided matrices of every row count around one vector (the leftover rows of each column are
// packed across columns), offset columns like a gate's second half, and contiguous runs whose
// length is no multiple of 8. Only rows 0..rows-1 of each column may change.
TEST (ActivationKernels, StridedRowsMatchTheScalarFormsAndLeaveTheRestAlone)
{
    struct Shape
    {
        // ld is the distance in floats from one column to the next, and offset the number of
        // floats before the first column.
        int rows, ld, offset, cols;
    };
    // With 4 rows, ld 8 and offset 4, only the second half of each group of eight is worked on.
    // Where ld equals rows, as in 3 by 5, the columns form one run of 15 floats.
    const Shape shapes[] = { { 1, 8, 0, 13 }, { 2, 8, 0, 9 },  { 3, 8, 0, 8 },   { 4, 8, 0, 64 },  { 5, 8, 0, 1 },
                             { 6, 8, 0, 17 }, { 7, 8, 0, 3 },  { 8, 16, 0, 5 },  { 9, 16, 0, 11 }, { 4, 8, 4, 7 },
                             { 2, 8, 3, 10 }, { 16, 32, 16, 5 }, { 12, 32, 12, 9 }, { 3, 3, 0, 5 }, { 9, 9, 0, 2 } };
    using Rows = void (*) (float*, int, int, int) noexcept;
    struct Kind
    {
        const char* name;
        // A pointer to a member of the table, so one row of kinds serves both builds.
        Rows KernelTable::* kernel;
        double (*reference) (double);
        double relative;
    };
    // fastTanh is held against its own scalar form, not std::tanh, since it is an approximation
    // and the builds only have to agree with that.
    const Kind kinds[] = {
        { "tanh", &KernelTable::tanhRows, [] (double x) { return std::tanh (x); }, 2.5e-7 },
        { "sigmoid", &KernelTable::sigmoidRows, [] (double x) { return 1.0 / (1.0 + std::exp (-x)); }, 2.5e-7 },
        { "silu", &KernelTable::siluRows, [] (double x) { return x / (1.0 + std::exp (-x)); }, 3e-7 },
        { "fastTanh", &KernelTable::fastTanhRows, [] (double x) { return static_cast<double> (nam::fastTanh (static_cast<float> (x))); }, 4e-7 },
    };
    for (const auto* table : tables())
        for (const auto& kind : kinds)
            for (const auto& s : shapes)
            {
                SCOPED_TRACE (::testing::Message() << kind.name << " rows " << s.rows << " ld " << s.ld << " offset " << s.offset << " cols " << s.cols);
                // Leaves 8 floats after the last column, which together with those before the
                // offset reveal writes outside the matrix.
                const auto size = static_cast<std::size_t> (s.offset + s.ld * s.cols + 8);
                const auto before = namtest::randomValues (size, static_cast<unsigned> (s.rows * 131 + s.cols), 6.0f);
                auto data = before;
                (table->*kind.kernel) (data.data() + s.offset, s.rows, s.cols, s.ld);
                for (std::size_t i = 0; i < size; ++i)
                {
                    const auto at = static_cast<int> (i) - s.offset;
                    // The test for a negative position must come first, because the remainder of a
                    // negative number is not positive and would pass as a row. With 4 rows, ld 8
                    // and offset 4, float 9 is position 5 and outside; float 12 is row 0 of column
                    // 1.
                    const bool inside = at >= 0 && at < s.ld * s.cols && at % s.ld < s.rows;
                    if (! inside)
                    {
                        // Exact on purpose: a neighbouring row must keep its very bits of value,
                        // not merely come close.
                        ASSERT_EQ (data[i], before[i]) << "untouched float " << i;
                        continue;
                    }
                    const double e = kind.reference (static_cast<double> (before[i]));
                    ASSERT_NEAR (data[i], e, kind.relative * std::fabs (e) + 1e-37) << "column " << at / s.ld << " row " << at % s.ld;
                }
            }
}

// One cell step of both builds against the same step in double precision, for hidden sizes
// below, at and above one vector and more than one input.
TEST (LstmCellKernel, MatchesTheCellInDoublePrecision)
{
    struct Shape
    {
        int inputs, hidden;
    };
    const Shape shapes[] = { { 1, 1 }, { 1, 3 }, { 2, 8 }, { 1, 11 }, { 3, 16 } };
    for (const auto* table : tables())
        for (const bool fast : { false, true })
            for (const auto& s : shapes)
            {
                SCOPED_TRACE (::testing::Message() << (fast ? "fast " : "") << s.inputs << " inputs, hidden " << s.hidden);
                // The four gates are stacked, each padded to pad rows, and a column belongs to one
                // input or one hidden unit: 3 inputs and 16 hidden units make 19 columns.
                const int pad = nam::detail::padRows (s.hidden), cols = s.inputs + s.hidden, rows = 4 * pad;
                const auto values = namtest::randomValues (static_cast<std::size_t> (rows * (cols + 1)), 5, 0.8f);
                // Padding rows keep weight and bias zero; the loops below fill only the real
                // units.
                std::vector<float> w (static_cast<std::size_t> (rows * cols), 0.0f), b (static_cast<std::size_t> (rows), 0.0f);
                for (int gate = 0; gate < 4; ++gate)
                    for (int k = 0; k < s.hidden; ++k)
                    {
                        const auto r = static_cast<std::size_t> (gate * pad + k);
                        // Turns the row-by-row random values into the column-by-column layout the
                        // kernel reads, where a step to the next column skips all four gates.
                        for (int j = 0; j < cols; ++j)
                            w[static_cast<std::size_t> (j) * static_cast<std::size_t> (rows) + r] = values[r * static_cast<std::size_t> (cols) + static_cast<std::size_t> (j)];
                        b[r] = values[static_cast<std::size_t> (rows * cols) + r];
                    }
                const auto xh = namtest::randomValues (static_cast<std::size_t> (cols), 6, 1.5f);
                std::vector<float> cell (static_cast<std::size_t> (pad), 0.0f), hOut (static_cast<std::size_t> (pad), 0.0f);
                // Kept apart because the kernel overwrites cell, and the expected value needs the
                // old state.
                const auto c0 = namtest::randomValues (static_cast<std::size_t> (s.hidden), 7, 2.0f);
                std::copy (c0.begin(), c0.end(), cell.begin());

                nam::detail::LstmArgs a;
                a.weights = w.data();
                a.bias = b.data();
                a.hiddenPad = pad;
                a.cols = cols;
                a.xh = xh.data();
                a.cell = cell.data();
                a.hOut = hOut.data();
                (fast ? table->lstmCellFast : table->lstmCell) (a);

                // The sum for one gate and unit before its activation, read from the same weights
                // the kernel got.
                auto z = [&] (int gate, int k) {
                    const auto r = static_cast<std::size_t> (gate * pad + k);
                    double sum = b[r];
                    for (int j = 0; j < cols; ++j)
                        sum += static_cast<double> (w[static_cast<std::size_t> (j) * static_cast<std::size_t> (rows) + r]) * static_cast<double> (xh[static_cast<std::size_t> (j)]);
                    return sum;
                };
                // The fast kernel is compared with the scalar fast forms, whose distance from the
                // exact functions would exceed the tolerance.
                auto sig = [fast] (double x) { return fast ? static_cast<double> (nam::fastSigmoid (static_cast<float> (x))) : 1.0 / (1.0 + std::exp (-x)); };
                auto th = [fast] (double x) { return fast ? static_cast<double> (nam::fastTanh (static_cast<float> (x))) : std::tanh (x); };
                for (int k = 0; k < s.hidden; ++k)
                {
                    // Fixes the order of the gate blocks: block 1 scales the old state, block 0
                    // scales the candidate from block 2, and block 3 scales the output. The output
                    // uses the new state c, not c0.
                    const double c = sig (z (1, k)) * static_cast<double> (c0[static_cast<std::size_t> (k)]) + sig (z (0, k)) * th (z (2, k));
                    EXPECT_NEAR (cell[static_cast<std::size_t> (k)], c, 2e-6) << "unit " << k;
                    EXPECT_NEAR (hOut[static_cast<std::size_t> (k)], sig (z (3, k)) * th (c), 2e-6) << "unit " << k;
                }
            }
}

TEST (Activations, ParametersFromJson)
{
    struct Case
    {
        nlohmann::json spec;
        float x, expected;
    };
    // A bare name takes default parameters: LeakyReLU's slope of 0.01 turns -2 into -0.02.
    // LeakyHardTanh goes on past its bound with max_slope, so 1.5 gives 0.5 + 0.2 * (1.5 - 0.5) =
    // 0.7. Both spellings of that name must be accepted.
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
    // Slope 0.1 belongs to the first channel and 0.2 to the second, in both columns: the last
    // float is -2 * 0.2 = -0.4. Slopes applied by column would give -0.1 for block[1].
    EXPECT_FLOAT_EQ (block[0], -0.1f);
    EXPECT_FLOAT_EQ (block[1], -0.2f);
    EXPECT_FLOAT_EQ (block[3], -0.4f);
}
} // namespace
