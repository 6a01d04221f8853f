#pragma once

#include <cstddef>
#include <vector>

// The flat weight list cut into the modules' tensors, and the packed form the kernels read.
namespace nam::detail
{
// A (rows x cols x taps) kernel as it appears in the weight list, plus optional biases. Grouped
// tensors are stored block-diagonally, zeros outside the groups.
struct TensorShape
{
    int rows = 0;
    int cols = 0;
    int taps = 1;
    int groups = 1;
    bool bias = false;

    std::size_t count() const noexcept;
};

struct DenseTensor
{
    TensorShape shape;
    std::vector<float> weights; // (i * cols + j) * taps + k
    std::vector<float> bias;

    float at (int i, int j, int k) const noexcept
    {
        return weights[(static_cast<std::size_t> (i) * static_cast<std::size_t> (shape.cols) + static_cast<std::size_t> (j))
                           * static_cast<std::size_t> (shape.taps)
                       + static_cast<std::size_t> (k)];
    }
};

// Sum of the shapes' counts, without overflow for any int shape.
std::size_t totalCount (const std::vector<TensorShape>& shapes) noexcept;

// Reads the tensors front to back; the caller has checked the total count.
std::vector<DenseTensor> readTensors (const std::vector<TensorShape>& shapes, const float* weights);

// Checks the list's length up front, then hands out tensors and single values in order.
class WeightCursor
{
public:
    WeightCursor (const std::vector<float>& weights, std::size_t expected, const char* architecture);

    DenseTensor tensor (const TensorShape& shape);
    const float* take (std::size_t count) noexcept;

private:
    const float* next;
};

// Appends a tensor to a weight list in stream order.
void writeTensor (const DenseTensor& tensor, std::vector<float>& out);

// The leading rows, columns and biases of `full` that fit `shape`.
DenseTensor leadingBlock (const DenseTensor& full, const TensorShape& shape);

// Kernel layout: tap k, input j, output i at (k * cols + j) * padRows (rows) + i; biases padded.
struct PackedConv
{
    int rows = 0;
    int rowsPad = 0;
    int cols = 0;
    int taps = 1;
    int dilation = 1;
    std::vector<float> weights;
    std::vector<float> bias; // empty without bias

    PackedConv() = default;
    PackedConv (const DenseTensor& tensor, int dilation);

    int lookback() const noexcept { return (taps - 1) * dilation; }

    // out (rowsPad x frames) = [out +] bias + conv(in); `in` points at the newest column of a
    // history with at least lookback() columns before it.
    void run (const float* in, int inStride, float* out, int outStride, int frames, bool accumulate) const noexcept;
};
} // namespace nam::detail
