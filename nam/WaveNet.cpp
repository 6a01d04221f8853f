/*
 * Parses, checks, builds and runs WaveNet models. JSON becomes a validated WaveNetConfig, whose
 * create makes a plain or a slimmable model. weightLayout is the contract between the flat weight
 * list and the constructors, which take the tensors by position. For each block the input passes
 * through the layer arrays, each handing a residual and a head signal to the next; the last head
 * signal is scaled and may run through further post stages. Buffers are sized in resetState, so a
 * reset must come before processing.
 */
#include "nam/WaveNet.h"

#include "nam/History.h"
#include "nam/JsonRead.h"
#include "nam/Kernels.h"
#include "nam/ModelError.h"
#include "nam/ModelFactory.h"
#include "nam/SlimmableWaveNet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace nam
{
namespace
{
using detail::padRows;
using detail::positive;
using detail::TensorShape;

// Longest history a model may ask for (about 22 s at 48 kHz); dilations cost no weights, so
// without a bound a small file could demand gigabytes.
constexpr long long kMaxReceptiveField = 1 << 20;
// Also keeps derived row counts small: a FiLM with shift on a gated layer needs 4 * 16384 = 65536
// rows, far inside int.
constexpr int kMaxChannels = 1 << 14;

std::size_t cols (int frames) { return static_cast<std::size_t> (frames); }

// Signals are stored frame by frame: row i of frame t is at t * padRows (rows) + i. The size is
// computed in size_t, so large blocks do not overflow int.
std::size_t bufferSize (int rows, int frames) { return static_cast<std::size_t> (padRows (rows)) * cols (frames); }

// Copies `rows` rows of `frames` columns between buffers of different strides.
void copyRows (const float* src, int srcStride, float* dst, int dstStride, int rows, int frames) noexcept
{
    // A loop rather than memcpy: the columns are a few floats long and a call per column costs
    // more than the copy.
    for (int t = 0; t < frames; ++t)
    {
        const float* s = src + t * srcStride;
        float* d = dst + t * dstStride;
        for (int i = 0; i < rows; ++i)
            d[i] = s[i];
    }
}

// Only the real rows are touched, so the two buffers may have different padding.
void addRows (const float* src, int srcStride, float* dst, int dstStride, int rows, int frames) noexcept
{
    for (int t = 0; t < frames; ++t)
    {
        const float* s = src + t * srcStride;
        float* d = dst + t * dstStride;
        for (int i = 0; i < rows; ++i)
            d[i] += s[i];
    }
}

// Number of rows in the signal that a slot modulates. The default covers the slots that work on
// the activation's input, which is twice as wide in gated and blended layers.
int filmWidth (const LayerArrayConfig& a, int layer, int slot)
{
    switch (slot)
    {
        case convPreFilm:
        case layer1x1PostFilm:
            return a.channels;
        case inputMixinPreFilm:
            return a.conditionSize;
        case activationPostFilm:
            return a.bottleneck;
        case head1x1PostFilm:
            return a.headWidth();
        default:
            return a.zWidth (layer);
    }
}

// An active slot whose 1x1 convolution is off has no tensor in the weight list. weightLayout,
// validate and the Layer constructor all ask here, which keeps their tensor counts equal.
bool filmUsed (const LayerArrayConfig& a, int slot)
{
    if (! a.films[static_cast<std::size_t> (slot)].active)
        return false;
    if (slot == layer1x1PostFilm)
        return a.layer1x1Active;
    if (slot == head1x1PostFilm)
        return a.head1x1Active;
    return true;
}

TensorShape filmShape (const LayerArrayConfig& a, int layer, int slot)
{
    // The scales take the first rows and the shifts the next ones: width 8 with shift gives 16
    // outputs from conditionSize inputs, with one tap and biases.
    const auto& f = a.films[static_cast<std::size_t> (slot)];
    return { (f.shift ? 2 : 1) * filmWidth (a, layer, slot), a.conditionSize, 1, f.groups, true };
}
} // namespace

//==============================================================================
int LayerArrayConfig::zWidth (int layer) const noexcept
{
    // Gated and blended layers need a second half for the gate, so bottleneck 8 gives 16 rows.
    return gating[static_cast<std::size_t> (layer)] == GatingMode::none ? bottleneck : 2 * bottleneck;
}

long long LayerArrayConfig::lookback() const noexcept
{
    // Past frames needed to compute one output frame. Kernel 3 with dilations 1, 2 and 4 needs 2 +
    // 4 + 8 = 14, and a head kernel of 1 adds nothing. The products are formed in 64 bits because
    // a dilation can be large.
    long long total = static_cast<long long> (headKernel - 1) * headDilation;
    for (std::size_t l = 0; l < dilations.size(); ++l)
        total += static_cast<long long> (kernelSizes[l] - 1) * dilations[l];
    return total;
}

bool WaveNetConfig::slimmable() const noexcept
{
    return std::any_of (arrays.begin(), arrays.end(), [] (const auto& a) { return ! a.slimChannels.empty(); });
}

// Without a post-stack head the last array's head signal is the output, so the array list must not
// be empty.
int WaveNetConfig::outChannels() const noexcept { return head.present ? head.outChannels : arrays.back().headSize; }

// Lists each tensor in stream order. LayerArray, Layer and WaveNet take them by position, so a
// tensor added, dropped or moved here needs the same change in those constructors; otherwise later
// modules read the wrong weights.
std::vector<TensorShape> WaveNetConfig::weightLayout() const
{
    std::vector<TensorShape> shapes;
    for (const auto& a : arrays)
    {
        shapes.push_back ({ a.channels, a.inputSize, 1, 1, false });
        for (int l = 0; l < a.layerCount(); ++l)
        {
            const int z = a.zWidth (l);
            shapes.push_back ({ z, a.channels, a.kernelSizes[static_cast<std::size_t> (l)], a.groupsInput, true });
            shapes.push_back ({ z, a.conditionSize, 1, a.groupsMixin, false });
            if (a.layer1x1Active)
                shapes.push_back ({ a.channels, a.bottleneck, 1, a.layer1x1Groups, true });
            if (a.head1x1Active)
                shapes.push_back ({ a.head1x1OutChannels, a.bottleneck, 1, a.head1x1Groups, true });
            for (int s = 0; s < filmSlotCount; ++s)
                if (filmUsed (a, s))
                    shapes.push_back (filmShape (a, l, s));
        }
        shapes.push_back ({ a.headSize, a.headWidth(), a.headKernel, 1, a.headBias });
    }
    if (head.present)
        for (std::size_t i = 0; i < head.kernelSizes.size(); ++i)
        {
            // Chains the stages: the first takes the last array's head size, the last gives
            // outChannels, and those between use head.channels. Two kernels with head size 8, 16
            // channels and 1 output give 16 x 8 and 1 x 16; a single kernel goes straight from 8
            // to 1.
            const int in = i == 0 ? arrays.back().headSize : head.channels;
            const int out = i + 1 == head.kernelSizes.size() ? head.outChannels : head.channels;
            shapes.push_back ({ out, in, head.kernelSizes[i], 1, true });
        }
    // The single value at the end of the list is the head scale.
    shapes.push_back ({ 1, 1, 1, 1, false });
    return shapes;
}

// Holds the rules that the constructors and the audio code rely on without checking again. It can
// be run on any configuration, parsed or slimmed, and throws at the first rule broken.
void WaveNetConfig::validate() const
{
    const std::string where = "WaveNet config";
    if (arrays.empty())
        throw ModelError (where + " needs at least one layer array");
    positive (inChannels, where + " \"in_channels\"", 64);
    long long field = 0;
    for (std::size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& a = arrays[i];
        const std::string at = where + ", layer array " + std::to_string (i);
        // These range checks come first because the later ones use the values: the divisibility
        // tests take a remainder by the groups, and zWidth doubles the bottleneck.
        for (const auto& [value, name] : { std::pair { a.inputSize, "input_size" }, { a.conditionSize, "condition_size" },
                                           { a.channels, "channels" }, { a.bottleneck, "bottleneck" },
                                           { a.headSize, "head size" }, { a.headKernel, "head kernel size" },
                                           { a.headDilation, "head dilation" }, { a.layer1x1Groups, "layer1x1 groups" },
                                           { a.head1x1OutChannels, "head1x1 out_channels" },
                                           { a.head1x1Groups, "head1x1 groups" }, { a.groupsInput, "groups_input" },
                                           { a.groupsMixin, "groups_input_mixin" } })
            positive (value, at + " " + name, kMaxChannels);
        const auto n = a.dilations.size();
        if (n == 0)
            throw ModelError (at + " has no layers");
        // Layers index all of these lists with the same layer number and no bounds check.
        if (a.kernelSizes.size() != n || a.activations.size() != n || a.gating.size() != n || a.secondaryActivations.size() != n)
            throw ModelError (at + ": every per-layer list must have one entry per dilation");
        for (std::size_t l = 0; l < n; ++l)
        {
            positive (a.kernelSizes[l], at + " kernel size", 1 << 12);
            positive (a.dilations[l], at + " dilation");
            // In every mode the primary activation works on bottleneck rows: an ungated layer is
            // exactly that wide, and the other modes pass only the first half.
            a.activations[l].checkChannels (a.gating[l] == GatingMode::none ? a.zWidth (static_cast<int> (l)) : a.bottleneck);
            a.secondaryActivations[l].checkChannels (a.bottleneck);
        }
        // Groups must split outputs and inputs evenly, since the tensor code divides both as
        // integers and would lose a remainder. 4 groups fit 16 and 8 but not 16 and 6.
        auto divides = [&] (int groups, int x, int y, const char* what) {
            if (x % groups != 0 || y % groups != 0)
                throw ModelError (at + ": " + what + " groups (" + std::to_string (groups) + ") must divide "
                                  + std::to_string (x) + " and " + std::to_string (y));
        };
        for (int l = 0; l < a.layerCount(); ++l)
        {
            divides (a.groupsInput, a.zWidth (l), a.channels, "groups_input");
            divides (a.groupsMixin, a.zWidth (l), a.conditionSize, "groups_input_mixin");
            for (int s = 0; s < filmSlotCount; ++s)
                if (filmUsed (a, s))
                {
                    // Checked with the same shape that weightLayout lists, so the shift's doubled
                    // row count is included.
                    const auto shape = filmShape (a, l, s);
                    positive (shape.groups, at + " FiLM groups", kMaxChannels);
                    divides (shape.groups, shape.rows, shape.cols, "FiLM");
                }
        }
        if (a.layer1x1Active)
            divides (a.layer1x1Groups, a.channels, a.bottleneck, "layer1x1");
        else if (a.bottleneck != a.channels)
            throw ModelError (at + ": without layer1x1 the bottleneck must equal the channels");
        if (a.head1x1Active)
            divides (a.head1x1Groups, a.head1x1OutChannels, a.bottleneck, "head1x1");
        // Reported here because filmUsed would otherwise drop the slot without a word, and its
        // weights would only show up as a wrong total.
        if (a.films[layer1x1PostFilm].active && ! a.layer1x1Active)
            throw ModelError (at + ": layer1x1_post_film needs an active layer1x1");
        if (a.films[head1x1PostFilm].active && ! a.head1x1Active)
            throw ModelError (at + ": head1x1_post_film needs an active head1x1");
        if (i == 0 && a.inputSize != inChannels)
            throw ModelError (at + ": \"input_size\" must equal the model's in_channels (" + std::to_string (inChannels) + ")");
        if (i > 0)
        {
            const auto& prev = arrays[i - 1];
            // The previous array's residual output is this array's input.
            if (a.inputSize != prev.channels)
                throw ModelError (at + ": \"input_size\" must equal the previous array's channels");
            if (a.channels != prev.headSize)
                throw ModelError (at + ": \"channels\" must equal the previous array's head size");
            // LayerArray::process copies the previous head output into this array's accumulator
            // row by row, so the two widths must agree.
            if (a.headWidth() != prev.headSize)
                throw ModelError (at + ": its head width must equal the previous array's head size");
        }
        // Without a conditioning model the input itself serves as the condition.
        if (conditionDsp == nullptr && a.conditionSize != inChannels)
            throw ModelError (at + ": without a conditioning model \"condition_size\" must equal in_channels");
        if (! a.slimChannels.empty())
        {
            // The highest size selects the last entry, so this makes size 1 the full model.
            if (a.slimChannels.back() != a.channels)
                throw ModelError (at + ": the last allowed slimmable width must equal the channels");
            // Slimming takes leading rows and columns, which does not follow the diagonal blocks
            // of a grouped tensor.
            if (a.groupsInput != 1 || a.groupsMixin != 1 || a.layer1x1Groups != 1 || a.head1x1Groups != 1)
                throw ModelError (at + ": a slimmable array cannot use groups");
            if (a.headKernel != 1)
                throw ModelError (at + ": a slimmable array needs a head kernel of 1");
            if (head.present)
                throw ModelError (where + ": a slimmable WaveNet cannot have a post-stack head");
        }
        // The arrays run one after another, so their lookbacks add up.
        field += a.lookback();
    }
    if (head.present)
    {
        positive (head.channels, where + " head channels", kMaxChannels);
        positive (head.outChannels, where + " head out_channels", kMaxChannels);
        if (head.kernelSizes.empty())
            throw ModelError (where + ": the post-stack head needs kernel sizes");
        // Post stages have no dilation, so kernels of 3 and 5 add 2 + 4 = 6 frames.
        for (int k : head.kernelSizes)
            field += positive (k, where + " head kernel size", 1 << 12) - 1;
        head.activation.checkChannels (head.channels);
    }
    if (field > kMaxReceptiveField)
        throw ModelError (where + ": the receptive field (" + std::to_string (field) + " samples) is too long");
}

//==============================================================================
namespace detail
{
// A 1x1 convolution that turns each condition frame into a scale, and optionally a shift, for
// every row of another signal.
struct Film
{
    PackedConv conv;
    int width = 0;
    bool shift = true;

    // u[i] = u[i] * scale[i] + shift[i], both computed from the condition.
    void apply (float* u, int uStride, const float* c, int cStride, float* tmp, int frames) const noexcept
    {
        // tmp must hold conv.rowsPad * frames floats, and it must not overlap u or c, which are
        // still needed.
        conv.run (c, cStride, tmp, conv.rowsPad, frames, false);
        for (int t = 0; t < frames; ++t)
        {
            float* x = u + t * uStride;
            // The shifts follow the scales directly, without padding between them: with width 3
            // the scales are m[0..2] and the shifts m[3..5].
            const float* m = tmp + t * conv.rowsPad;
            if (shift)
                for (int i = 0; i < width; ++i)
                    x[i] = x[i] * m[i] + m[width + i];
            else
                for (int i = 0; i < width; ++i)
                    x[i] = x[i] * m[i];
        }
    }
};

// One dilated layer. The constructor takes its tensors, allocate sizes the scratch memory, and
// process then handles blocks of up to that many frames without allocating. Only the history
// carries anything from one block to the next.
class Layer
{
public:
    // The iterator is shared by reference along the whole model. Each constructor must move it
    // past exactly its own tensors, in the order of weightLayout, so that the next module starts
    // at the right place.
    Layer (const LayerArrayConfig& a, int index, std::vector<DenseTensor>::const_iterator& tensors)
        : channels (a.channels), bottleneck (a.bottleneck), zRows (a.zWidth (index)), headRows (a.headWidth()),
          conditionRows (a.conditionSize), mode (a.gating[static_cast<std::size_t> (index)]),
          primary (a.activations[static_cast<std::size_t> (index)].bound()),
          secondary (a.secondaryActivations[static_cast<std::size_t> (index)].bound())
    {
        conv = PackedConv (*tensors++, a.dilations[static_cast<std::size_t> (index)]);
        mixin = PackedConv (*tensors++, 1);
        if (a.layer1x1Active)
            layer1x1.emplace (*tensors++, 1);
        if (a.head1x1Active)
            head1x1.emplace (*tensors++, 1);
        for (int s = 0; s < filmSlotCount; ++s)
            if (filmUsed (a, s))
            {
                auto& f = films[static_cast<std::size_t> (s)].emplace();
                f.conv = PackedConv (*tensors++, 1);
                f.width = filmWidth (a, index, s);
                f.shift = a.films[static_cast<std::size_t> (s)].shift;
                // FiLMs run one after another, so one scratch buffer as wide as the widest is
                // enough for them all.
                filmRows = std::max (filmRows, f.conv.rowsPad);
            }
        // A layer1x1 FiLM only acts in blended layers; its weights are read regardless.
        if (mode != GatingMode::blended)
            films[layer1x1PostFilm].reset();
        history.configure (padRows (channels), conv.lookback());
    }

    void allocate (int maxFrames)
    {
        history.allocate (maxFrames);
        // Each optional buffer below is allocated under the condition on which process uses it.
        // Changing one side alone would let process write into an empty vector.
        z.assign (bufferSize (zRows, maxFrames), 0.0f);
        if (mode != GatingMode::none)
            gatedOut.assign (bufferSize (bottleneck, maxFrames), 0.0f);
        if (filmRows > 0)
            filmTmp.assign (static_cast<std::size_t> (filmRows) * cols (maxFrames), 0.0f);
        if (films[inputMixinPostFilm])
            mixTmp.assign (bufferSize (zRows, maxFrames), 0.0f);
        if (films[inputMixinPreFilm])
            condTmp.assign (bufferSize (conditionRows, maxFrames), 0.0f);
        if (head1x1 && films[head1x1PostFilm])
            headTmp.assign (bufferSize (headRows, maxFrames), 0.0f);
    }

    // r -> rOut (both channels wide), adding this layer's head contribution to acc.
    void process (const float* r, const float* c, int cStride, float* rOut, float* acc, int n) noexcept
    {
        // Strides are the padded widths. r and rOut must be different buffers, since rOut is
        // written before r is added to it.
        const int rs = padRows (channels);
        const int zs = padRows (zRows);
        const int accStride = padRows (headRows);

        // The input is copied into the history so the dilated convolution can look back into
        // earlier blocks. The pre-FiLM works on that copy: later blocks then see the modulated
        // frames, while r stays as it was for the residual sum. The history moves on only after
        // the convolution has read the block.
        float* u = history.block (n);
        copyRows (r, rs, u, rs, channels, n);
        if (const auto& f = films[convPreFilm])
            f->apply (u, rs, c, cStride, filmTmp.data(), n);
        conv.run (u, rs, z.data(), zs, n, false);
        history.advance (n);
        if (const auto& f = films[convPostFilm])
            f->apply (z.data(), zs, c, cStride, filmTmp.data(), n);

        // A pre-FiLM needs its own copy of the condition: c is shared by all layers, and it is
        // also the signal this FiLM computes its scales from.
        const float* mixIn = c;
        int mixStride = cStride;
        if (const auto& f = films[inputMixinPreFilm])
        {
            const int cs = padRows (conditionRows);
            copyRows (c, cStride, condTmp.data(), cs, conditionRows, n);
            f->apply (condTmp.data(), cs, c, cStride, filmTmp.data(), n);
            mixIn = condTmp.data();
            mixStride = cs;
        }
        // A post-FiLM must modulate the mixin's output alone, so that output goes to a buffer of
        // its own before it is added. Without one the convolution adds straight into z and saves a
        // pass.
        if (const auto& f = films[inputMixinPostFilm])
        {
            mixin.run (mixIn, mixStride, mixTmp.data(), zs, n, false);
            f->apply (mixTmp.data(), zs, c, cStride, filmTmp.data(), n);
            addRows (mixTmp.data(), zs, z.data(), zs, zRows, n);
        }
        else
            mixin.run (mixIn, mixStride, z.data(), zs, n, true);
        if (const auto& f = films[activationPreFilm])
            f->apply (z.data(), zs, c, cStride, filmTmp.data(), n);

        // From here on act and as describe the activated signal, bottleneck rows wide: z itself in
        // an ungated layer, gatedOut in the other modes.
        float* act = z.data();
        int as = zs;
        const int b = bottleneck;
        if (mode == GatingMode::none)
            primary.apply (z.data(), zRows, n, zs);
        else
        {
            act = gatedOut.data();
            as = padRows (b);
            if (mode == GatingMode::gated)
            {
                // Gated: the first half is activated as the signal, the second half as the gate,
                // and the two are multiplied. A signal of 0.8 with a gate of 0.25 gives 0.2.
                primary.apply (z.data(), b, n, zs);
                secondary.apply (z.data() + b, b, n, zs);
                for (int t = 0; t < n; ++t)
                {
                    const float* zc = z.data() + t * zs;
                    float* ac = act + t * as;
                    for (int i = 0; i < b; ++i)
                        ac[i] = zc[i] * zc[b + i];
                }
            }
            else
            {
                // Blended: the first half is copied before it is activated, because the raw values
                // in z are needed again below.
                copyRows (z.data(), zs, act, as, b, n);
                primary.apply (act, b, n, as);
                secondary.apply (z.data() + b, b, n, zs);
                for (int t = 0; t < n; ++t)
                {
                    const float* zc = z.data() + t * zs;
                    float* ac = act + t * as;
                    // The gate g fades between the activated and the raw value. With g = 0.25,
                    // activated 0.8 and raw 2.0 the result is 0.25 * 0.8 + 0.75 * 2.0 = 1.7.
                    for (int i = 0; i < b; ++i)
                        ac[i] = zc[b + i] * ac[i] + (1.0f - zc[b + i]) * zc[i];
                }
            }
        }
        if (const auto& f = films[activationPostFilm])
            f->apply (act, as, c, cStride, filmTmp.data(), n);

        // The residual output is r plus the projected activation. The FiLM comes before r is
        // added, so the bypass is not modulated. Without layer1x1 the input passes on unchanged,
        // and the layer acts only through its head contribution.
        if (layer1x1)
        {
            layer1x1->run (act, as, rOut, rs, n, false);
            if (const auto& f = films[layer1x1PostFilm])
                f->apply (rOut, rs, c, cStride, filmTmp.data(), n);
            addRows (r, rs, rOut, rs, channels, n);
        }
        else
            copyRows (r, rs, rOut, rs, channels, n);

        if (head1x1)
        {
            // acc already holds the sum of the earlier layers, so a FiLM must not run on it. The
            // contribution is formed and modulated in headTmp and then added.
            if (const auto& f = films[head1x1PostFilm])
            {
                head1x1->run (act, as, headTmp.data(), accStride, n, false);
                f->apply (headTmp.data(), accStride, c, cStride, filmTmp.data(), n);
                addRows (headTmp.data(), accStride, acc, accStride, headRows, n);
            }
            else
                head1x1->run (act, as, acc, accStride, n, true);
        }
        else
            addRows (act, as, acc, accStride, headRows, n);
    }

private:
    int channels, bottleneck, zRows, headRows, conditionRows;
    GatingMode mode;
    Activation primary, secondary;
    PackedConv conv, mixin;
    std::optional<PackedConv> layer1x1, head1x1;
    // One entry per FiLM position; an empty one means that process skips the step.
    std::array<std::optional<Film>, filmSlotCount> films;
    // Padded rows of the widest FiLM read. Zero means there are none, and filmTmp then stays
    // empty.
    int filmRows = 0;
    History history;
    // Scratch memory whose contents matter only within one process call.
    std::vector<float> z, gatedOut, filmTmp, mixTmp, condTmp, headTmp;
};

// A stack of layers between an input projection and a head convolution. The layers pass the
// residual along and add their head contributions into one shared accumulator.
class LayerArray
{
public:
    LayerArray (const LayerArrayConfig& config, std::vector<DenseTensor>::const_iterator& tensors)
        : channels (config.channels), headRows (config.headWidth()), headSize (config.headSize)
    {
        // Input projection, layers, head: the construction order is the tensor order, so these
        // steps cannot be rearranged.
        rechannel = PackedConv (*tensors++, 1);
        for (int l = 0; l < config.layerCount(); ++l)
            layers.emplace_back (config, l, tensors);
        head = PackedConv (*tensors++, config.headDilation);
        // The accumulator lives in this history because a head kernel longer than 1 looks back at
        // sums from earlier blocks.
        headHistory.configure (padRows (headRows), head.lookback());
    }

    void allocate (int maxFrames)
    {
        for (auto& l : layers)
            l.allocate (maxFrames);
        headHistory.allocate (maxFrames);
        resA.assign (bufferSize (channels, maxFrames), 0.0f);
        resB.assign (bufferSize (channels, maxFrames), 0.0f);
        headOut.assign (bufferSize (headSize, maxFrames), 0.0f);
    }

    // Returns the residual output; the head output is in headOutput().
    const float* process (const float* x, int xStride, const float* c, int cStride, const float* headIn, int headInStride,
                          int n) noexcept
    {
        const int rs = padRows (channels);
        // Layers read one buffer and write the other, then the two swap. With three layers the
        // signal goes A to B, B to A, A to B, and cur ends at B. The returned pointer stays valid
        // until the next call.
        float* cur = resA.data();
        float* next = resB.data();
        rechannel.run (x, xStride, cur, rs, n, false);
        const int accStride = padRows (headRows);
        float* acc = headHistory.block (n);
        // Layers only add to acc, so it must start from the previous array's head output, or from
        // zero in the first array; otherwise old contents would leak into the sum.
        if (headIn != nullptr)
            copyRows (headIn, headInStride, acc, accStride, headRows, n);
        else
            std::fill (acc, acc + static_cast<std::size_t> (accStride) * cols (n), 0.0f);
        for (auto& l : layers)
        {
            l.process (cur, c, cStride, next, acc, n);
            std::swap (cur, next);
        }
        head.run (acc, accStride, headOut.data(), padRows (headSize), n, false);
        // Moves on only after the head convolution has read the finished sum.
        headHistory.advance (n);
        return cur;
    }

    float* headOutput() noexcept { return headOut.data(); }
    int headStride() const noexcept { return padRows (headSize); }
    int residualStride() const noexcept { return padRows (channels); }

private:
    int channels, headRows, headSize;
    PackedConv rechannel, head;
    std::vector<Layer> layers;
    History headHistory;
    std::vector<float> resA, resB, headOut;
};

// One step of the post-stack head. The history holds the input after its activation, and out holds
// the convolution's result, which feeds the next stage.
struct PostStage
{
    PackedConv conv;
    History history;
    std::vector<float> out;
};
} // namespace detail

//==============================================================================
WaveNet::WaveNet (const WaveNetConfig& config, const std::vector<float>& weights, double expectedRate)
    : DSP (config.inChannels, config.outChannels(), expectedRate)
{
    // Run here too because a configuration need not come from the parser: SlimmableWaveNet passes
    // in ones it has cut down itself.
    config.validate();
    const auto layout = config.weightLayout();
    const auto expected = detail::totalCount (layout);
    // Has to come before readTensors, which walks the list through a bare pointer.
    if (weights.size() != expected)
        throw ModelError ("WaveNet config expects " + std::to_string (expected) + " weights, but "
                          + std::to_string (weights.size()) + " were given");
    const auto tensors = detail::readTensors (layout, weights.data());
    auto it = tensors.cbegin();
    long long field = 0;
    for (const auto& a : config.arrays)
    {
        arrays.push_back (std::make_unique<detail::LayerArray> (a, it));
        field += a.lookback();
    }
    if (config.head.present)
    {
        postActivation = config.head.activation.bound();
        for (int k : config.head.kernelSizes)
        {
            auto stage = std::make_unique<detail::PostStage>();
            stage->conv = detail::PackedConv (*it++, 1);
            stage->history.configure (padRows (stage->conv.cols), stage->conv.lookback());
            field += k - 1;
            post.push_back (std::move (stage));
        }
    }
    // Arrays and post stages have now taken all their tensors, so the iterator stands on the last
    // one, the single head scale.
    headScale = it->weights.front();

    conditionChannels = config.arrays.front().conditionSize;
    if (config.conditionDsp != nullptr)
    {
        // Goes back through the factory, so an embedded model may be of any registered
        // architecture and counts towards the nesting limit.
        condition = modelFromJson (*config.conditionDsp);
        if (condition->numInputChannels() != config.inChannels)
            throw ModelError ("the conditioning model must take the WaveNet's " + std::to_string (config.inChannels)
                              + " input channels");
        for (const auto& a : config.arrays)
            if (condition->numOutputChannels() != a.conditionSize)
                throw ModelError ("the conditioning model's outputs must match every array's condition_size");
        // Both models process the same block with no rate conversion between them. The comparison
        // is exact: documents that both omit the rate have -1 on each side and match, while a rate
        // given in only one of them is refused.
        if (condition->expectedSampleRate() != expectedRate)
            throw ModelError ("the conditioning model's sample rate must equal the WaveNet's");
        // The outer Reset clears it and the outer prewarm feeds it.
        condition->setPrewarmOnReset (false);
    }
    // The conditioning model runs ahead of the arrays, so its warm-up adds to theirs. Without one,
    // a field of 14 gives 1 + 14 = 15 samples. validate has bounded the field, so the cast to int
    // holds it.
    prewarm = static_cast<int> ((condition ? condition->prewarmSamples() : 1) + field);
}

WaveNet::~WaveNet() = default;

// Sizes the buffers for the largest block and clears them. processBlock relies on this and must
// not be given more than maxFrames frames.
void WaveNet::resetState (double sampleRate, int maxFrames)
{
    for (auto& a : arrays)
        a->allocate (maxFrames);
    for (auto& s : post)
    {
        s->history.allocate (maxFrames);
        s->out.assign (bufferSize (s->conv.rows, maxFrames), 0.0f);
    }
    inBuf.assign (bufferSize (numInputChannels(), maxFrames), 0.0f);
    if (condition)
    {
        condition->Reset (sampleRate, maxFrames);
        // The conditioning model writes one separate run of samples per channel, while the kernels
        // read frame by frame, so its output needs both a planar and a padded buffer.
        condPlanar.assign (static_cast<std::size_t> (conditionChannels) * cols (maxFrames), 0.0f);
        condBuf.assign (bufferSize (conditionChannels, maxFrames), 0.0f);
        condPtrs.resize (static_cast<std::size_t> (conditionChannels));
        // Recomputed at each reset because assign may have moved the storage.
        for (int c = 0; c < conditionChannels; ++c)
            condPtrs[static_cast<std::size_t> (c)] = condPlanar.data() + static_cast<std::size_t> (c) * cols (maxFrames);
    }
}

void WaveNet::processBlock (const float* const* input, float* const* output, int frames) noexcept
{
    const int ins = numInputChannels();
    const int is = padRows (ins);
    // Rearranges the separate channels into one padded column per frame. The padding rows are not
    // written and keep the zeros from resetState.
    for (int c = 0; c < ins; ++c)
        for (int t = 0; t < frames; ++t)
            inBuf[static_cast<std::size_t> (t * is + c)] = input[c][t];

    const float* cond = inBuf.data();
    int condStride = is;
    if (condition)
    {
        // The conditioning model gets the same raw input as the arrays and must run first, since
        // every array reads its output.
        condition->process (input, condPtrs.data(), frames);
        condStride = padRows (conditionChannels);
        for (int c = 0; c < conditionChannels; ++c)
            for (int t = 0; t < frames; ++t)
                condBuf[static_cast<std::size_t> (t * condStride + c)] = condPtrs[static_cast<std::size_t> (c)][t];
        cond = condBuf.data();
    }

    const float* x = inBuf.data();
    int xStride = is;
    const float* headIn = nullptr;
    int headInStride = 0;
    // Each array's residual becomes the next one's input, and its head output seeds the next
    // accumulator; the condition is the same for all. The first array gets a null headIn and
    // starts from zero. The last residual goes unused, as the output is taken from the head.
    for (auto& a : arrays)
    {
        x = a->process (x, xStride, cond, condStride, headIn, headInStride, frames);
        xStride = a->residualStride();
        headIn = a->headOutput();
        headInStride = a->headStride();
    }

    float* y = arrays.back()->headOutput();
    int ys = arrays.back()->headStride();
    // Scales the padding rows along with the real ones, which keeps this a single flat loop; they
    // do not reach the output. Working in place is fine because the head convolution rewrites this
    // buffer in each block.
    for (std::size_t i = 0; i < static_cast<std::size_t> (ys) * cols (frames); ++i)
        y[i] *= headScale;
    // Each stage activates first and then convolves. The activation runs on the copy in the
    // history, so frames kept for later blocks are already activated and are not activated twice.
    for (auto& s : post)
    {
        const int hs = s->history.columnStride();
        float* h = s->history.block (frames);
        copyRows (y, ys, h, hs, s->conv.cols, frames);
        postActivation.apply (h, s->conv.cols, frames, hs);
        s->conv.run (h, hs, s->out.data(), s->conv.rowsPad, frames, false);
        s->history.advance (frames);
        y = s->out.data();
        ys = s->conv.rowsPad;
    }
    // Back to one run per channel, leaving out the padding.
    for (int c = 0; c < numOutputChannels(); ++c)
        for (int t = 0; t < frames; ++t)
            output[c][t] = y[static_cast<std::size_t> (t * ys + c)];
}

// The slimmable model takes over the weight list, since it cuts each later size from it. A plain
// WaveNet only reads the list while it is being built.
std::unique_ptr<DSP> WaveNetConfig::create (std::vector<float> weights, double rate) const
{
    if (slimmable())
        return std::make_unique<SlimmableWaveNet> (*this, std::move (weights), rate);
    return std::make_unique<WaveNet> (*this, weights, rate);
}

//==============================================================================
namespace
{
using detail::asBool;
using detail::asInt;
using detail::boolMember;
using detail::intMember;
using detail::member;
using detail::optionalMember;

// A value that is not a string ends in the same error as an unknown name.
GatingMode gatingFrom (const nlohmann::json& v, const std::string& at)
{
    if (v.is_string())
    {
        const auto s = v.get<std::string>();
        if (s == "none")
            return GatingMode::none;
        if (s == "gated")
            return GatingMode::gated;
        if (s == "blended")
            return GatingMode::blended;
    }
    throw ModelError (at + ": \"gating_mode\" must be \"none\", \"gated\" or \"blended\"");
}

// A single value for every layer or an array of one per layer.
template <typename T, typename F>
std::vector<T> perLayer (const nlohmann::json& v, std::size_t layers, const std::string& what, F&& read)
{
    // The reader also gets the layer number, so that it can depend on settings already parsed for
    // that layer.
    std::vector<T> out;
    if (v.is_array())
    {
        if (v.size() != layers)
            throw ModelError (what + " must have one entry per layer (" + std::to_string (layers) + ")");
        for (std::size_t l = 0; l < layers; ++l)
            out.push_back (read (v[l], l));
    }
    else
        for (std::size_t l = 0; l < layers; ++l)
            out.push_back (read (v, l));
    return out;
}

FilmConfig filmFrom (const nlohmann::json& array, const char* key, const std::string& at)
{
    // A missing key and false both return the default configuration. true and null are rejected,
    // because anything else must be an object. An object without "active" counts as active.
    FilmConfig f;
    const auto it = array.find (key);
    if (it == array.end() || (it->is_boolean() && ! it->get<bool>()))
        return f;
    if (! it->is_object())
        throw ModelError (at + ": \"" + key + "\" must be false or an object");
    const std::string where = at + " \"" + key + "\"";
    f.active = boolMember (*it, "active", where, true);
    f.shift = boolMember (*it, "shift", where, true);
    f.groups = intMember (*it, "groups", where, 1);
    return f;
}

// Reads one layer array and checks mostly types and list lengths. Ranges and the rules that tie
// arrays together are left to WaveNetConfig::validate.
LayerArrayConfig arrayFrom (const nlohmann::json& j, const std::string& at)
{
    if (! j.is_object())
        throw ModelError (at + " must be an object");
    LayerArrayConfig a;
    a.inputSize = intMember (j, "input_size", at);
    a.conditionSize = intMember (j, "condition_size", at);
    a.channels = intMember (j, "channels", at);
    // The bottleneck defaults to the channels, so channels has to be read first.
    a.bottleneck = intMember (j, "bottleneck", at, a.channels);

    const auto& dil = member (j, "dilations", at);
    if (! dil.is_array() || dil.empty())
        throw ModelError (at + ": \"dilations\" must be a non-empty array");
    for (const auto& d : dil)
        a.dilations.push_back (asInt (d, at + " dilation"));
    const std::size_t n = a.dilations.size();

    const auto* ks = optionalMember (j, "kernel_sizes");
    const auto* k1 = optionalMember (j, "kernel_size");
    // True when both keys are present and also when neither is.
    if ((ks == nullptr) == (k1 == nullptr))
        throw ModelError (at + " needs exactly one of \"kernel_size\" and \"kernel_sizes\"");
    if (ks != nullptr)
    {
        if (! ks->is_array() || ks->size() != n)
            throw ModelError (at + ": \"kernel_sizes\" must have one entry per layer (" + std::to_string (n) + ")");
        for (const auto& k : *ks)
            a.kernelSizes.push_back (asInt (k, at + " kernel size"));
    }
    else
        a.kernelSizes.assign (n, asInt (*k1, at + " \"kernel_size\""));

    a.activations = perLayer<Activation> (member (j, "activation", at), n, at + " \"activation\"",
                                          [] (const nlohmann::json& v, std::size_t) { return Activation::fromJson (v); });
    // "gating_mode" takes precedence; the boolean "gated" is consulted only without it and cannot
    // select blending.
    if (const auto* g = optionalMember (j, "gating_mode"))
        a.gating = perLayer<GatingMode> (*g, n, at + " \"gating_mode\"",
                                         [&] (const nlohmann::json& v, std::size_t) { return gatingFrom (v, at); });
    else
        a.gating.assign (n, boolMember (j, "gated", at, false) ? GatingMode::gated : GatingMode::none);
    // Has to follow the gating, which the reader looks up for each layer.
    if (const auto* s = optionalMember (j, "secondary_activation"))
        a.secondaryActivations = perLayer<Activation> (*s, n, at + " \"secondary_activation\"", [&] (const nlohmann::json& v, std::size_t l) {
            // Ungated layers ignore their entry, which may be null or empty.
            if (a.gating[l] == GatingMode::none)
                return Activation (Activation::Kind::sigmoid);
            if (v.is_null())
                return Activation (Activation::Kind::sigmoid);
            return Activation::fromJson (v);
        });
    else
        a.secondaryActivations.assign (n, Activation (Activation::Kind::sigmoid));

    // The object form must state the kernel size and bias and may set a dilation. The flat form
    // gives only a size and an optional bias, leaving kernel and dilation at their defaults.
    if (const auto* h = optionalMember (j, "head"))
    {
        const std::string where = at + " \"head\"";
        a.headSize = intMember (*h, "out_channels", where);
        a.headKernel = intMember (*h, "kernel_size", where);
        a.headBias = boolMember (*h, "bias", where);
        a.headDilation = intMember (*h, "head_dilation", where, 1);
    }
    else
    {
        a.headSize = intMember (j, "head_size", at);
        a.headBias = boolMember (j, "head_bias", at, false);
    }
    if (const auto* l = optionalMember (j, "layer1x1"))
    {
        a.layer1x1Active = boolMember (*l, "active", at + " \"layer1x1\"");
        a.layer1x1Groups = intMember (*l, "groups", at + " \"layer1x1\"");
    }
    if (const auto* h = optionalMember (j, "head1x1"))
    {
        a.head1x1Active = boolMember (*h, "active", at + " \"head1x1\"");
        a.head1x1OutChannels = intMember (*h, "out_channels", at + " \"head1x1\"");
        a.head1x1Groups = intMember (*h, "groups", at + " \"head1x1\"");
    }
    a.groupsInput = intMember (j, "groups_input", at, 1);
    a.groupsMixin = intMember (j, "groups_input_mixin", at, 1);
    // Indexed by slot number, so the order must match the slot constants. The slots' weights are
    // also listed in that order.
    static const char* filmKeys[filmSlotCount] = { "conv_pre_film",        "conv_post_film",       "input_mixin_pre_film",
                                                    "input_mixin_post_film", "activation_pre_film",  "activation_post_film",
                                                    "layer1x1_post_film",   "head1x1_post_film" };
    for (int s = 0; s < filmSlotCount; ++s)
        a.films[static_cast<std::size_t> (s)] = filmFrom (j, filmKeys[s], at);

    if (const auto* s = optionalMember (j, "slimmable"))
    {
        const std::string where = at + " \"slimmable\"";
        const auto& method = member (*s, "method", where);
        if (! method.is_string())
            throw ModelError (where + " \"method\" must be a string");
        const auto name = method.get<std::string>();
        if (name == "slice_channels_uniform")
        {
            // Without a list every width is allowed: 4 channels give 1, 2, 3 and 4. The limit on
            // the loop keeps an absurd channel count from filling memory before validate rejects
            // it.
            const auto* allowed = optionalMember (*s, "kwargs") ? optionalMember (*optionalMember (*s, "kwargs"), "allowed_channels") : nullptr;
            if (allowed == nullptr)
                for (int c = 1; c <= std::min (a.channels, kMaxChannels); ++c)
                    a.slimChannels.push_back (c);
            else
            {
                if (! allowed->is_array() || allowed->empty())
                    throw ModelError (where + ": \"allowed_channels\" must be a non-empty array");
                for (const auto& c : *allowed)
                {
                    const int w = asInt (c, where + " allowed width");
                    // Strictly ascending, so a repeated width is refused as well. The order makes
                    // larger sizes select larger widths and lets validate look at the last entry
                    // alone.
                    if (w < 1 || (! a.slimChannels.empty() && w <= a.slimChannels.back()))
                        throw ModelError (where + ": \"allowed_channels\" must be positive and ascending");
                    a.slimChannels.push_back (w);
                }
            }
        }
        else if (! name.empty())
            throw ModelError (where + ": unknown method \"" + name + "\"");
    }
    return a;
}
} // namespace

// Builds the configuration only; no weights are needed yet. The model itself follows when create
// is called on the result.
std::unique_ptr<ModelConfig> parseWaveNetConfig (const nlohmann::json& config, double sampleRate)
{
    const std::string where = "WaveNet config";
    auto c = std::make_unique<WaveNetConfig>();
    c->sampleRate = sampleRate;
    const auto& layers = member (config, "layers", where);
    if (! layers.is_array() || layers.empty())
        throw ModelError (where + ": \"layers\" must be a non-empty array");
    for (std::size_t i = 0; i < layers.size(); ++i)
        c->arrays.push_back (arrayFrom (layers[i], where + ", layer array " + std::to_string (i)));
    // Required and numeric, but the value used is the last weight.
    (void) detail::numberMember (config, "head_scale", where);
    c->inChannels = intMember (config, "in_channels", where, 1);
    if (const auto* h = optionalMember (config, "head"))
    {
        const std::string at = where + " \"head\"";
        c->head.present = true;
        c->head.channels = intMember (*h, "channels", at);
        c->head.outChannels = intMember (*h, "out_channels", at);
        const auto& ks = member (*h, "kernel_sizes", at);
        if (! ks.is_array() || ks.empty())
            throw ModelError (at + ": \"kernel_sizes\" must be a non-empty array");
        for (const auto& k : ks)
            c->head.kernelSizes.push_back (asInt (k, at + " kernel size"));
        c->head.activation = Activation::fromJson (member (*h, "activation", at));
        // Only compared with the last array's head size and not stored, so the arrays must be
        // parsed before the head.
        if (const auto* in = optionalMember (*h, "in_channels"); in != nullptr && asInt (*in, at + " \"in_channels\"") != c->arrays.back().headSize)
            throw ModelError (at + ": \"in_channels\" must equal the last array's head size");
    }
    if (const auto* d = optionalMember (config, "condition_dsp"))
    {
        if (! d->is_object())
            throw ModelError (where + ": \"condition_dsp\" must be a model document");
        // Keeps its own copy of the nested document, because the configuration may outlive the
        // parsed one. Copies of the configuration share it, and each WaveNet built from them
        // creates its own conditioning model.
        c->conditionDsp = std::make_shared<const nlohmann::json> (*d);
    }
    // Comes last because its rules link the arrays, the post-stack head and the conditioning
    // model, which must all be filled in.
    c->validate();
    return c;
}
} // namespace nam
