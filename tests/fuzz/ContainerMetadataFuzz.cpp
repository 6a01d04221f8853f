#include "captures/Container.h"

#include <cstddef>
#include <cstdint>

// Container bytes from outside: the metadata reader returns a map or nothing, never crashes.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto metadata = vantrellamp::readContainerMetadata (data, size);
    volatile std::size_t total = 0;
    for (const auto& [key, value] : metadata)
        total = total + key.size() + value.size(); // touch every byte's length under ASan
    return 0;
}
