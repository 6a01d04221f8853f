/*
 * Builds the three stock network shapes and works out, from a shape alone, where its weights sit
 * in the flat list and how much input an output reaches back over. The layout is walked in one
 * place, weightOffsets, and weightCount takes its answer from that walk, so offsets and length
 * cannot disagree. Neither checks what it is given; isValidShape is the separate test that the
 * arrays fit together.
 */
#include "tools/factory/NetShape.h"

namespace vantrellamp::factory
{
namespace
{
// An int holds powers of two up to 1 << 30, so count must not exceed 31; 7 gives 1 ... 64, and 0
// an empty list.
std::vector<int> powersOfTwo (int count)
{
    std::vector<int> d;
    for (int i = 0; i < count; ++i)
        d.push_back (1 << i);
    return d;
}

// The second array of the smaller A1 shapes: 128, 256, 512, then 1 ... 512.
std::vector<int> longTail()
{
    std::vector<int> d { 128, 256, 512 };
    for (int v : powersOfTwo (10))
        d.push_back (v);
    return d;
}

NetShape twoArrays (std::string name, int channels, int headSize, std::vector<int> first, std::vector<int> second)
{
    NetShape shape;
    shape.name = std::move (name);
    // The values are positional and follow the field order of ArrayShape. For nano the first array
    // is 4 wide with a head of 2, so the second takes 4 in and is 2 wide, the chaining
    // isValidShape demands.
    shape.arrays.push_back ({ 1, channels, headSize, false, 3, std::move (first) });
    shape.arrays.push_back ({ channels, headSize, 1, true, 3, std::move (second) });
    return shape;
}
} // namespace

NetShape a1Nano() { return twoArrays ("nano", 4, 2, powersOfTwo (7), longTail()); }
NetShape a1Feather() { return twoArrays ("feather", 8, 4, powersOfTwo (7), longTail()); }
NetShape a1Standard() { return twoArrays ("standard", 16, 8, powersOfTwo (10), powersOfTwo (10)); }

NetShape a1ShapeNamed (const std::string& name)
{
    if (name == "nano")
        return a1Nano();
    if (name == "feather")
        return a1Feather();
    if (name == "standard")
        return a1Standard();
    // Without arrays this fails isValidShape, yet weightCount still gives 1 for it, the head
    // scale.
    return {};
}

WeightOffsets weightOffsets (const NetShape& shape)
{
    WeightOffsets offsets;
    int at = 0;
    for (const auto& array : shape.arrays)
    {
        const int c = array.channels;
        ArrayOffsets a;
        a.rechannel = at;
        at += c * array.inputSize;
        for (std::size_t l = 0; l < array.dilations.size(); ++l)
        {
            // The order of these steps is the file order, so moving one shifts the blocks after
            // it. At 4 channels and kernel 3 a layer takes 48 + 4 + 4 + 16 + 4 = 76 weights.
            LayerOffsets layer;
            layer.conv = at;
            at += c * c * array.kernelSize;
            layer.convBias = at;
            at += c;
            layer.mixin = at;
            at += c;
            layer.layer1x1 = at;
            at += c * c;
            layer.layer1x1Bias = at;
            at += c;
            a.layers.push_back (layer);
        }
        a.head = at;
        at += array.headSize * c;
        if (array.headBias)
        {
            a.headBias = at;
            at += array.headSize;
        }
        offsets.arrays.push_back (a);
    }
    offsets.headScale = at;
    offsets.count = at + 1;
    return offsets;
}

int weightCount (const NetShape& shape) { return weightOffsets (shape).count; }

int receptiveField (const NetShape& shape)
{
    // Nano's dilations sum to 127 + 1919 = 2046, standard's to 1023 + 1023, so both reach 1 + 2 x
    // 2046 = 4093 samples.
    int field = 1;
    for (const auto& array : shape.arrays)
        for (int d : array.dilations)
            field += (array.kernelSize - 1) * d;
    return field;
}

bool isValidShape (const NetShape& shape)
{
    if (shape.arrays.empty())
        return false;
    for (std::size_t i = 0; i < shape.arrays.size(); ++i)
    {
        const auto& a = shape.arrays[i];
        if (a.channels < 1 || a.headSize < 1 || a.kernelSize < 1 || a.dilations.empty())
            return false;
        for (int d : a.dilations)
            if (d < 1)
                return false;
        const int wantedInput = i == 0 ? 1 : shape.arrays[i - 1].channels;
        if (a.inputSize != wantedInput)
            return false;
        if (i > 0 && a.channels != shape.arrays[i - 1].headSize)
            return false;
    }
    return shape.arrays.back().headSize == 1;
}
} // namespace vantrellamp::factory
