#include "captures/CaptureLoading.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>

// Capture bytes from outside, container or plain JSON: loading either builds models that run
// or throws, and never crashes.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace vantrellamp;

    ModelHolder models;
    CaptureInfo info;
    int n = 0;
    try
    {
        n = loadCapture (data, size, 1, models, info);
    }
    catch (const std::exception&)
    {
        return 0;
    }

    if (n < 1 || n > 2 || info.identity == 0 || info.receptiveField < 0)
        __builtin_trap();

    // Run each model briefly; without its prewarm a large receptive field stays quick.
    std::array<float, 64> in {}, out {};
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (float) ((int) (i % 7) - 3) * 0.1f;
    for (int i = 0; i < n; ++i)
    {
        auto* model = models[(std::size_t) i].get();
        if (model == nullptr)
            __builtin_trap();
        if (model->numInputChannels() != 1 || model->numOutputChannels() != 1)
            continue;
        try
        {
            model->setPrewarmOnReset (false);
            model->Reset (48000.0, (int) in.size());
        }
        catch (const std::exception&)
        {
            continue; // a model too large to allocate is refused, not crashed on
        }
        const float* inputs[] = { in.data() };
        float* outputs[] = { out.data() };
        model->process (inputs, outputs, (int) in.size());
    }
    return 0;
}
