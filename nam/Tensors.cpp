/*
 * Converts between the flat weight list and the kernels used for convolution. Dense tensors are
 * the middle form: they are read from the list, cut down to a leading block, written back in the
 * same order, or repacked by PackedConv for the kernel call. Shapes alone decide how many floats
 * each step consumes, so counting, reading and writing must use the same shapes in the same order.
 */
#include "nam/Tensors.h"

#include "nam/Kernels.h"

#include "nam/ModelError.h"

#include <algorithm>
#include <string>

namespace nam::detail
{
std::size_t TensorShape::count() const noexcept
{
    // A grouped tensor lists only its diagonal blocks: 4 x 4 with 3 taps, 2 groups and biases
    // counts 4 * 2 * 3 + 4 = 28. The max avoids a division by zero.
    const auto r = static_cast<std::size_t> (rows);
    const auto c = static_cast<std::size_t> (cols / std::max (groups, 1));
    return r * c * static_cast<std::size_t> (taps) + (bias ? r : 0);
}

std::size_t totalCount (const std::vector<TensorShape>& shapes) noexcept
{
    std::size_t total = 0;
    for (const auto& s : shapes)
        total += s.count();
    return total;
}

std::vector<DenseTensor> readTensors (const std::vector<TensorShape>& shapes, const float* w)
{
    std::vector<DenseTensor> out;
    out.reserve (shapes.size());
    for (const auto& s : shapes)
    {
        DenseTensor t;
        t.shape = s;
        // Sized for the full dense tensor, which is larger than count() when there are groups;
        // cells outside the blocks keep the zero.
        t.weights.assign (static_cast<std::size_t> (s.rows) * static_cast<std::size_t> (s.cols) * static_cast<std::size_t> (s.taps), 0.0f);
        const int rg = s.rows / s.groups, cg = s.cols / s.groups;
        // The nesting is the stream order: group, output, input, tap. In a 4 x 4 tensor with 2
        // groups, the second group starts at row 2, column 2. Rows and columns must be multiples
        // of the groups, since a remainder would be skipped.
        for (int q = 0; q < s.groups; ++q)
            for (int i = 0; i < rg; ++i)
                for (int j = 0; j < cg; ++j)
                    for (int k = 0; k < s.taps; ++k)
                        t.weights[(static_cast<std::size_t> (q * rg + i) * static_cast<std::size_t> (s.cols) + static_cast<std::size_t> (q * cg + j))
                                      * static_cast<std::size_t> (s.taps)
                                  + static_cast<std::size_t> (k)] = *w++;
        // Biases follow their own tensor's weights, one per row whatever the groups.
        if (s.bias)
        {
            t.bias.assign (w, w + s.rows);
            w += s.rows;
        }
        out.push_back (std::move (t));
    }
    return out;
}

// Keeps a pointer into the caller's list, which must outlive the cursor. This is the one length
// check: tensor and take advance without looking at the end.
WeightCursor::WeightCursor (const std::vector<float>& weights, std::size_t expected, const char* architecture)
    : next (weights.data())
{
    if (weights.size() != expected)
        throw ModelError (std::string (architecture) + " config expects " + std::to_string (expected) + " weights, but "
                          + std::to_string (weights.size()) + " were given");
}

DenseTensor WeightCursor::tensor (const TensorShape& shape)
{
    auto t = readTensors ({ shape }, next);
    next += shape.count();
    return std::move (t.front());
}

const float* WeightCursor::take (std::size_t count) noexcept
{
    const float* p = next;
    next += count;
    return p;
}

void writeTensor (const DenseTensor& t, std::vector<float>& out)
{
    // Mirrors the loops of readTensors and skips the zeros between groups, so exactly count()
    // values are appended.
    const auto& s = t.shape;
    const int rg = s.rows / s.groups, cg = s.cols / s.groups;
    for (int q = 0; q < s.groups; ++q)
        for (int i = 0; i < rg; ++i)
            for (int j = 0; j < cg; ++j)
                for (int k = 0; k < s.taps; ++k)
                    out.push_back (t.at (q * rg + i, q * cg + j, k));
    if (s.bias)
        out.insert (out.end(), t.bias.begin(), t.bias.begin() + s.rows);
}

DenseTensor leadingBlock (const DenseTensor& full, const TensorShape& shape)
{
    // The shape must not exceed the full tensor in any dimension, and a biased shape needs a full
    // tensor with biases; neither is checked.
    DenseTensor t;
    t.shape = shape;
    t.weights.resize (static_cast<std::size_t> (shape.rows) * static_cast<std::size_t> (shape.cols) * static_cast<std::size_t> (shape.taps));
    for (int i = 0; i < shape.rows; ++i)
        for (int j = 0; j < shape.cols; ++j)
            for (int k = 0; k < shape.taps; ++k)
                t.weights[(static_cast<std::size_t> (i) * static_cast<std::size_t> (shape.cols) + static_cast<std::size_t> (j))
                              * static_cast<std::size_t> (shape.taps)
                          + static_cast<std::size_t> (k)] = full.at (i, j, k);
    if (shape.bias)
        t.bias.assign (full.bias.begin(), full.bias.begin() + shape.rows);
    return t;
}

PackedConv::PackedConv (const DenseTensor& t, int dil)
    : rows (t.shape.rows), rowsPad (padRows (t.shape.rows)), cols (t.shape.cols), taps (t.shape.taps), dilation (dil)
{
    weights.assign (static_cast<std::size_t> (rowsPad) * static_cast<std::size_t> (cols) * static_cast<std::size_t> (taps), 0.0f);
    // Stores all outputs of one tap and input side by side, leaving the padding rows at zero. With
    // rowsPad 4 and cols 2, tap 1, input 1, output 2 lands at (1 * 2 + 1) * 4 + 2 = 14.
    for (int k = 0; k < taps; ++k)
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i)
                weights[static_cast<std::size_t> (k * cols + j) * static_cast<std::size_t> (rowsPad) + static_cast<std::size_t> (i)] = t.at (i, j, k);
    if (t.shape.bias)
    {
        bias.assign (static_cast<std::size_t> (rowsPad), 0.0f);
        std::copy (t.bias.begin(), t.bias.end(), bias.begin());
    }
}

void PackedConv::run (const float* in, int inStride, float* out, int outStride, int frames, bool accumulate) const noexcept
{
    ConvArgs a;
    a.weights = weights.data();
    // A tensor without biases is passed to the kernel as a null pointer.
    a.bias = bias.empty() ? nullptr : bias.data();
    a.rowsPad = rowsPad;
    a.cols = cols;
    a.taps = taps;
    a.dilation = dilation;
    a.input = in;
    a.inputStride = inStride;
    a.output = out;
    a.outputStride = outStride;
    a.frames = frames;
    a.accumulate = accumulate;
    kernels().conv (a);
}
} // namespace nam::detail
