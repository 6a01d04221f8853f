#include "captures/DeviceLibrary.h"

#include <cstddef>
#include <cstdint>

// ".nam" text from the user's folders, read while the processor is built: a map or nothing,
// never a crash, however deep the text nests.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto metadata = vantrellamp::device::readNamMetadata (reinterpret_cast<const char*> (data), size);
    volatile std::size_t total = 0;
    for (const auto& [key, value] : metadata)
        total = total + key.size() + value.size();
    return 0;
}
