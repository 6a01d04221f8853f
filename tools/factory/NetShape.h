#pragma once

#include <string>
#include <vector>

// The shapes of the NAM WaveNets this tool trains: the A1 family as model files carry it
// (all Tanh, ungated, kernel 3, a condition of one channel that is the input itself, two
// arrays, the first without a head bias, the second with a head of one channel and a bias),
// and any smaller network of the same build for the tests.
namespace vantrellamp::factory
{
struct ArrayShape
{
    int inputSize = 1;
    int channels = 1;   // residual width; the bottleneck equals it
    int headSize = 1;   // channels of the array's head (kernel 1)
    bool headBias = false;
    int kernelSize = 3;
    std::vector<int> dilations;
};

struct NetShape
{
    std::string name;
    std::vector<ArrayShape> arrays;
    double headScale = 0.02; // what the config carries; the file's last weight is the one used
};

NetShape a1Nano();     // 842 weights
NetShape a1Feather();  // 3026 weights
NetShape a1Standard(); // 13802 weights

// "nano", "feather" or "standard"; an empty shape for any other name.
NetShape a1ShapeNamed (const std::string& name);

// The length of the flat weight list in file order, the head scale last.
int weightCount (const NetShape& shape);

// Samples of input one output depends on: 1 + the sum of (kernel - 1) x dilation.
int receptiveField (const NetShape& shape);

// Offsets of every block in the flat weight list (file order). A block of a matrix holds it
// row-major; a convolution holds [output][input][tap].
struct LayerOffsets
{
    int conv = 0;      // channels x channels x kernel
    int convBias = 0;  // channels
    int mixin = 0;     // channels x 1, no bias
    int layer1x1 = 0;  // channels x channels
    int layer1x1Bias = 0;
};

struct ArrayOffsets
{
    int rechannel = 0; // channels x inputSize, no bias
    std::vector<LayerOffsets> layers;
    int head = 0;      // headSize x channels
    int headBias = -1; // headSize, or -1 without
};

struct WeightOffsets
{
    std::vector<ArrayOffsets> arrays;
    int headScale = 0;
    int count = 0;
};

WeightOffsets weightOffsets (const NetShape& shape);

// True when the shape is one the tool builds: at least one array, each array's input size the
// previous array's channels (the first 1), each array's channels the previous head size, the
// last head size 1, kernel sizes and dilations at least 1.
bool isValidShape (const NetShape& shape);
} // namespace vantrellamp::factory
