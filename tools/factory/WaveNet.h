#pragma once

#include "tools/factory/NetShape.h"

#include <Eigen/Core>

#include <algorithm>
#include <cassert>
#include <vector>

// Forward and backward passes of an A1-built WaveNet over one segment of audio, in the
// scalar type S (float to train, double to check the gradients). The arithmetic is the
// model file's: per layer z = sum_k W_k r[t - (K-1-k) d] + b + m x[t], a = tanh z,
// r' = r + L a + b_L, each layer's a added to its array's head accumulator (which the next
// array starts from the previous array's head output), head output H = W_h acc (+ b_h), and
// the model output head scale x the last array's head output.
//
// A segment is processed as a whole. Output t needs the inputs t - (field - 1) ... t, so the
// caller asks for outputs from some index `from` >= field - 1 on: everything before it is
// context, and each layer computes only the columns that some needed output depends on.
namespace vantrellamp::factory
{
// The products of a layer, between channels x channels matrices and runs of columns. For the
// widths of the A1 shapes they are made with fixed sizes, which the compiler unrolls and
// vectorises; a general product would spend most of its time packing such small operands.
template <typename S>
struct LayerKernels
{
    using Matrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>;

    // y[:, 0 .. n) += (w or w^T) x[:, 0 .. n); columns contiguous, y and x apart.
    static void mulAdd (const Matrix& w, bool transposed, const S* x, S* y, Eigen::Index n)
    {
        switch (w.rows())
        {
            case 2: fixedMulAdd<2> (w, transposed, x, y, n); return;
            case 4: fixedMulAdd<4> (w, transposed, x, y, n); return;
            case 8: fixedMulAdd<8> (w, transposed, x, y, n); return;
            default: break;
        }
        const auto c = w.rows();
        const Eigen::Map<const Matrix> in (x, c, n);
        Eigen::Map<Matrix> out (y, c, n);
        if (transposed)
            out.noalias() += w.transpose() * in;
        else
            out.noalias() += w * in;
    }

    // g += a b^T over n columns of channels rows each.
    static void outerAdd (const S* a, const S* b, Eigen::Index n, Matrix& g)
    {
        switch (g.rows())
        {
            case 2: fixedOuterAdd<2> (a, b, n, g); return;
            case 4: fixedOuterAdd<4> (a, b, n, g); return;
            case 8: fixedOuterAdd<8> (a, b, n, g); return;
            default: break;
        }
        const auto c = g.rows();
        g.noalias() += Eigen::Map<const Matrix> (a, c, n) * Eigen::Map<const Matrix> (b, c, n).transpose();
    }

private:
    template <int C>
    static void fixedMulAdd (const Matrix& w, bool transposed, const S* x, S* y, Eigen::Index n)
    {
        const Eigen::Matrix<S, C, C> f = transposed ? Matrix (w.transpose()) : w;
        const Eigen::Map<const Eigen::Matrix<S, C, Eigen::Dynamic>> in (x, C, n);
        Eigen::Map<Eigen::Matrix<S, C, Eigen::Dynamic>> out (y, C, n);
        out.noalias() += f * in;
    }

    template <int C>
    static void fixedOuterAdd (const S* a, const S* b, Eigen::Index n, Matrix& g)
    {
        const Eigen::Map<const Eigen::Matrix<S, C, Eigen::Dynamic>> left (a, C, n), right (b, C, n);
        Eigen::Matrix<S, C, C> sum = Eigen::Matrix<S, C, C>::Zero();
        for (Eigen::Index t = 0; t < n; ++t)
            sum.noalias() += left.col (t) * right.col (t).transpose();
        g += sum;
    }
};

template <typename S>
class WaveNet
{
public:
    using Matrix = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>;
    using Vector = Eigen::Matrix<S, Eigen::Dynamic, 1>;
    using RowVector = Eigen::Matrix<S, 1, Eigen::Dynamic>;
    using Kernels = LayerKernels<S>;

    struct Layer
    {
        std::vector<Matrix> conv; // one channels x channels matrix per tap, tap K-1 on the current sample
        Vector convBias;
        Vector mixin;
        Matrix layer1x1;
        Vector layer1x1Bias;
    };

    struct Array
    {
        Matrix rechannel;
        std::vector<Layer> layers;
        Matrix head;
        Vector headBias; // empty without
    };

    // The weights as matrices; the same record holds gradients.
    struct Params
    {
        std::vector<Array> arrays;
        S headScale = S (0);
    };

    // What a forward pass keeps for the backward pass, sized once per segment length.
    struct Workspace
    {
        int length = 0;
        std::vector<std::vector<Matrix>> residual;   // per array, per layer: the layer's input r (channels x T)
        std::vector<std::vector<Matrix>> activation; // per array, per layer: a
        std::vector<Matrix> finalResidual;           // per array: r after the last layer
        std::vector<Matrix> accumulator;             // per array: head input
        std::vector<Matrix> headOut;                 // per array: H
        std::vector<Matrix> residualGrad[2];         // per array: two buffers for dr
        std::vector<Matrix> accumulatorGrad;         // per array
        std::vector<Matrix> headGrad;                // per array
        std::vector<Matrix> scratch;                 // per array: da, then dz
    };

    explicit WaveNet (NetShape s) : shape (std::move (s)), offsets (weightOffsets (shape)), field (receptiveField (shape))
    {
        assert (isValidShape (shape));
    }

    const NetShape& netShape() const noexcept { return shape; }
    int weights() const noexcept { return offsets.count; }
    int receptive() const noexcept { return field; }

    Params zeroParams() const
    {
        Params p;
        for (const auto& a : shape.arrays)
        {
            Array array;
            const int c = a.channels;
            array.rechannel = Matrix::Zero (c, a.inputSize);
            for (std::size_t l = 0; l < a.dilations.size(); ++l)
            {
                Layer layer;
                for (int k = 0; k < a.kernelSize; ++k)
                    layer.conv.push_back (Matrix::Zero (c, c));
                layer.convBias = Vector::Zero (c);
                layer.mixin = Vector::Zero (c);
                layer.layer1x1 = Matrix::Zero (c, c);
                layer.layer1x1Bias = Vector::Zero (c);
                array.layers.push_back (std::move (layer));
            }
            array.head = Matrix::Zero (a.headSize, c);
            if (a.headBias)
                array.headBias = Vector::Zero (a.headSize);
            p.arrays.push_back (std::move (array));
        }
        return p;
    }

    // The flat weight list in file order into matrices, and back.
    Params unpack (const S* w) const
    {
        Params p = zeroParams();
        for (std::size_t ai = 0; ai < shape.arrays.size(); ++ai)
        {
            const auto& a = shape.arrays[ai];
            const auto& o = offsets.arrays[ai];
            auto& array = p.arrays[ai];
            const int c = a.channels, k = a.kernelSize;
            readRowMajor (array.rechannel, w + o.rechannel);
            for (std::size_t l = 0; l < a.dilations.size(); ++l)
            {
                auto& layer = array.layers[l];
                const auto& lo = o.layers[l];
                for (int i = 0; i < c; ++i)
                    for (int j = 0; j < c; ++j)
                        for (int t = 0; t < k; ++t)
                            layer.conv[(std::size_t) t] (i, j) = w[lo.conv + (i * c + j) * k + t];
                for (int i = 0; i < c; ++i)
                {
                    layer.convBias (i) = w[lo.convBias + i];
                    layer.mixin (i) = w[lo.mixin + i];
                    layer.layer1x1Bias (i) = w[lo.layer1x1Bias + i];
                }
                readRowMajor (layer.layer1x1, w + lo.layer1x1);
            }
            readRowMajor (array.head, w + o.head);
            if (o.headBias >= 0)
                for (int i = 0; i < a.headSize; ++i)
                    array.headBias (i) = w[o.headBias + i];
        }
        p.headScale = w[offsets.headScale];
        return p;
    }

    void pack (const Params& p, S* w) const
    {
        for (std::size_t ai = 0; ai < shape.arrays.size(); ++ai)
        {
            const auto& a = shape.arrays[ai];
            const auto& o = offsets.arrays[ai];
            const auto& array = p.arrays[ai];
            const int c = a.channels, k = a.kernelSize;
            writeRowMajor (array.rechannel, w + o.rechannel);
            for (std::size_t l = 0; l < a.dilations.size(); ++l)
            {
                const auto& layer = array.layers[l];
                const auto& lo = o.layers[l];
                for (int i = 0; i < c; ++i)
                    for (int j = 0; j < c; ++j)
                        for (int t = 0; t < k; ++t)
                            w[lo.conv + (i * c + j) * k + t] = layer.conv[(std::size_t) t] (i, j);
                for (int i = 0; i < c; ++i)
                {
                    w[lo.convBias + i] = layer.convBias (i);
                    w[lo.mixin + i] = layer.mixin (i);
                    w[lo.layer1x1Bias + i] = layer.layer1x1Bias (i);
                }
                writeRowMajor (layer.layer1x1, w + lo.layer1x1);
            }
            writeRowMajor (array.head, w + o.head);
            if (o.headBias >= 0)
                for (int i = 0; i < a.headSize; ++i)
                    w[o.headBias + i] = array.headBias (i);
        }
        w[offsets.headScale] = p.headScale;
    }

    // Outputs y[from ... T-1] of the input x[0 ... T-1]; from >= receptive() - 1. The work
    // space keeps what backward needs.
    void forward (const Params& p, const S* x, int length, int from, Workspace& ws, S* y) const
    {
        assert (from >= field - 1 && from < length);
        prepareWorkspace (ws, length);
        const auto windows = layerWindows (from, length);
        const Eigen::Map<const RowVector> input (x, length);

        for (std::size_t ai = 0; ai < shape.arrays.size(); ++ai)
        {
            const auto& a = shape.arrays[ai];
            const auto& array = p.arrays[ai];
            const auto& win = windows[ai];
            const int first = win.front().residualStart;

            // r0 = R X: X is the input for the first array, else the previous final residual.
            auto& r0 = ws.residual[ai].front();
            if (ai == 0)
                r0.middleCols (first, length - first).noalias() = array.rechannel * input.middleCols (first, length - first);
            else
                r0.middleCols (first, length - first).noalias()
                    = array.rechannel * ws.finalResidual[ai - 1].middleCols (first, length - first);

            auto& acc = ws.accumulator[ai];
            if (ai == 0)
                acc.middleCols (from, length - from).setZero();
            else
                acc.middleCols (from, length - from) = ws.headOut[ai - 1].middleCols (from, length - from);

            for (std::size_t l = 0; l < a.dilations.size(); ++l)
            {
                const auto& layer = array.layers[l];
                const int d = a.dilations[l];
                const int s = win[l].activationStart;
                const int n = length - s;
                const auto& r = ws.residual[ai][l];
                auto& act = ws.activation[ai][l];

                auto z = act.middleCols (s, n);
                z.noalias() = layer.mixin * input.middleCols (s, n);
                z.colwise() += layer.convBias;
                for (int k = 0; k < a.kernelSize; ++k)
                    Kernels::mulAdd (layer.conv[(std::size_t) k], false, r.col (s - (a.kernelSize - 1 - k) * d).data(), z.data(), n);
                z = z.array().tanh().matrix();

                acc.middleCols (from, length - from) += act.middleCols (from, length - from);

                // The next residual, from where anything later needs it.
                const int next = l + 1 < a.dilations.size() ? win[l + 1].residualStart : win[l].nextNeed;
                if (next < length)
                {
                    auto& out = l + 1 < a.dilations.size() ? ws.residual[ai][l + 1] : ws.finalResidual[ai];
                    const int m = length - next;
                    out.middleCols (next, m) = r.middleCols (next, m);
                    out.middleCols (next, m).colwise() += layer.layer1x1Bias;
                    Kernels::mulAdd (layer.layer1x1, false, act.col (next).data(), out.col (next).data(), m);
                }
            }

            auto& h = ws.headOut[ai];
            h.middleCols (from, length - from).noalias() = array.head * acc.middleCols (from, length - from);
            if (array.headBias.size() > 0)
                h.middleCols (from, length - from).colwise() += array.headBias;
        }

        const auto& last = ws.headOut.back();
        for (int t = from; t < length; ++t)
            y[t - from] = p.headScale * last (0, t);
    }

    // Adds to grad the gradient of a loss whose derivative by y[from ... T-1] is dy, after a
    // forward pass over the same input that left ws as it was.
    void backward (const Params& p, const S* x, int length, int from, Workspace& ws, const S* dy, Params& grad) const
    {
        const auto windows = layerWindows (from, length);
        const Eigen::Map<const RowVector> input (x, length);
        const Eigen::Map<const RowVector> outGrad (dy, length - from);
        const int n0 = length - from;

        // y = s H_last.
        grad.headScale += (ws.headOut.back().middleCols (from, n0).row (0).array() * outGrad.array()).sum();
        ws.headGrad.back().middleCols (from, n0).row (0) = p.headScale * outGrad;

        // The gradient by the final residual of the array after (none for the last).
        int nextStart = length;
        for (std::size_t ai = shape.arrays.size(); ai-- > 0;)
        {
            const auto& a = shape.arrays[ai];
            const auto& array = p.arrays[ai];
            auto& g = grad.arrays[ai];
            const auto& win = windows[ai];

            // H = W_h acc + b_h.
            const auto dH = ws.headGrad[ai].middleCols (from, n0);
            g.head.noalias() += dH * ws.accumulator[ai].middleCols (from, n0).transpose();
            if (g.headBias.size() > 0)
                g.headBias += dH.rowwise().sum();
            auto dAcc = ws.accumulatorGrad[ai].middleCols (from, n0);
            dAcc.noalias() = array.head.transpose() * dH;
            if (ai > 0)
                ws.headGrad[ai - 1].middleCols (from, n0) = dAcc;

            // dr of the residual after the current layer: the final residual's comes from the
            // next array's rechannel (already in buffer 0), or is none.
            int cur = 0;
            int drStart = nextStart;
            for (std::size_t l = a.dilations.size(); l-- > 0;)
            {
                const auto& layer = array.layers[l];
                auto& gl = g.layers[l];
                const int d = a.dilations[l];
                const int s = win[l].activationStart;
                const int n = length - s;
                const auto& act = ws.activation[ai][l];
                const auto& r = ws.residual[ai][l];
                auto& drNext = ws.residualGrad[cur][ai];
                auto& drHere = ws.residualGrad[1 - cur][ai];

                // da = dacc (the head) + L^T dr' (the residual), from s on.
                auto da = ws.scratch[ai].middleCols (s, n);
                da.setZero();
                da.middleCols (from - s, n0) = dAcc;
                if (drStart < length)
                {
                    const int m = length - drStart;
                    const auto dr = drNext.middleCols (drStart, m);
                    Kernels::outerAdd (drNext.col (drStart).data(), act.col (drStart).data(), m, gl.layer1x1);
                    gl.layer1x1Bias += dr.rowwise().sum();
                    Kernels::mulAdd (layer.layer1x1, true, drNext.col (drStart).data(), da.col (drStart - s).data(), m);
                }

                // dz = da (1 - a^2).
                da = (da.array() * (S (1) - act.middleCols (s, n).array().square())).matrix();
                const auto& dz = da;
                gl.convBias += dz.rowwise().sum();
                gl.mixin.noalias() += dz * input.middleCols (s, n).transpose();

                // dr of this layer's input: the residual path, then each tap.
                const int rs = win[l].residualStart;
                drHere.middleCols (rs, length - rs).setZero();
                if (drStart < length)
                    drHere.middleCols (drStart, length - drStart) = drNext.middleCols (drStart, length - drStart);
                for (int k = 0; k < a.kernelSize; ++k)
                {
                    const int shift = (a.kernelSize - 1 - k) * d;
                    Kernels::outerAdd (dz.data(), r.col (s - shift).data(), n, gl.conv[(std::size_t) k]);
                    Kernels::mulAdd (layer.conv[(std::size_t) k], true, dz.data(), drHere.col (s - shift).data(), n);
                }
                cur = 1 - cur;
                drStart = rs;
            }

            // r0 = R X.
            const int m = length - drStart;
            const auto dr0 = ws.residualGrad[cur][ai].middleCols (drStart, m);
            if (ai == 0)
            {
                g.rechannel.noalias() += dr0 * input.middleCols (drStart, m).transpose();
            }
            else
            {
                g.rechannel.noalias() += dr0 * ws.finalResidual[ai - 1].middleCols (drStart, m).transpose();
                ws.residualGrad[0][ai - 1].middleCols (drStart, m).noalias() = array.rechannel.transpose() * dr0;
            }
            nextStart = drStart;
        }
    }

private:
    struct Window
    {
        int activationStart = 0; // first column of a (and z) that is needed
        int residualStart = 0;   // first column of the layer's input r that is needed
        int nextNeed = 0;        // first column of the layer's output r' that is needed
    };

    // Walking back from the outputs: a layer's activation is needed from `from` (the heads)
    // and from wherever the next residual is needed; its input residual K-1 dilations earlier.
    std::vector<std::vector<Window>> layerWindows (int from, int length) const
    {
        std::vector<std::vector<Window>> windows (shape.arrays.size());
        int need = length; // the last array's final residual feeds nothing
        for (std::size_t ai = shape.arrays.size(); ai-- > 0;)
        {
            const auto& a = shape.arrays[ai];
            auto& win = windows[ai];
            win.resize (a.dilations.size());
            for (std::size_t l = a.dilations.size(); l-- > 0;)
            {
                win[l].nextNeed = need;
                win[l].activationStart = std::min (from, need);
                win[l].residualStart = win[l].activationStart - (a.kernelSize - 1) * a.dilations[l];
                need = win[l].residualStart;
            }
        }
        return windows;
    }

    void prepareWorkspace (Workspace& ws, int length) const
    {
        if (ws.length == length && ws.residual.size() == shape.arrays.size())
            return;
        ws = Workspace {};
        ws.length = length;
        for (const auto& a : shape.arrays)
        {
            const int c = a.channels;
            ws.residual.emplace_back (a.dilations.size(), Matrix::Zero (c, length));
            ws.activation.emplace_back (a.dilations.size(), Matrix::Zero (c, length));
            ws.finalResidual.push_back (Matrix::Zero (c, length));
            ws.accumulator.push_back (Matrix::Zero (c, length));
            ws.headOut.push_back (Matrix::Zero (a.headSize, length));
            ws.residualGrad[0].push_back (Matrix::Zero (c, length));
            ws.residualGrad[1].push_back (Matrix::Zero (c, length));
            ws.accumulatorGrad.push_back (Matrix::Zero (c, length));
            ws.headGrad.push_back (Matrix::Zero (a.headSize, length));
            ws.scratch.push_back (Matrix::Zero (c, length));
        }
    }

    static void readRowMajor (Matrix& m, const S* w)
    {
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            for (Eigen::Index j = 0; j < m.cols(); ++j)
                m (i, j) = w[i * m.cols() + j];
    }

    static void writeRowMajor (const Matrix& m, S* w)
    {
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            for (Eigen::Index j = 0; j < m.cols(); ++j)
                w[i * m.cols() + j] = m (i, j);
    }

    NetShape shape;
    WeightOffsets offsets;
    int field = 1;
};

// Adds b to a, block by block.
template <typename S>
void addParams (typename WaveNet<S>::Params& a, const typename WaveNet<S>::Params& b)
{
    for (std::size_t i = 0; i < a.arrays.size(); ++i)
    {
        auto& x = a.arrays[i];
        const auto& y = b.arrays[i];
        x.rechannel += y.rechannel;
        for (std::size_t l = 0; l < x.layers.size(); ++l)
        {
            for (std::size_t k = 0; k < x.layers[l].conv.size(); ++k)
                x.layers[l].conv[k] += y.layers[l].conv[k];
            x.layers[l].convBias += y.layers[l].convBias;
            x.layers[l].mixin += y.layers[l].mixin;
            x.layers[l].layer1x1 += y.layers[l].layer1x1;
            x.layers[l].layer1x1Bias += y.layers[l].layer1x1Bias;
        }
        x.head += y.head;
        if (x.headBias.size() > 0)
            x.headBias += y.headBias;
    }
    a.headScale += b.headScale;
}
} // namespace vantrellamp::factory
