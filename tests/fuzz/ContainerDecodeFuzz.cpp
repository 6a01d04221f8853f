#include "captures/CaptureInfo.h"
#include "captures/Container.h"

#include <cstddef>
#include <cstdint>

// Container bytes from outside: every reader must refuse or succeed, never crash or throw.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace vantrellamp;

    (void) isContainer (data, size);

    if (const auto decoded = decodeContainer (data, size, containerMaxWeights))
    {
        const auto info = captureInfo (decoded->model);
        if (info.identity == 0 || info.receptiveField < 0)
            __builtin_trap();
    }

    // A small limit keeps each run quick while still reaching the size checks.
    const auto json = containerToJson (data, size, 1 << 20);
    if (! json.empty() && ! nlohmann::json::accept (json.begin(), json.end()))
        __builtin_trap();
    return 0;
}
