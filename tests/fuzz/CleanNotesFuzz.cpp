#include "tests/fuzz/UpdateFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Release notes from outside: cleanNotes never throws, and its result keeps its promises
// (well-formed, at most 1000 code points, nothing that could reorder or hide text, trimmed,
// unchanged by a second cleaning) and is made only of what stood before the first ill-formed
// byte, so nothing after a byte that starts no sequence can change it.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tollvane::appkit;
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    const auto notes = cleanNotes (text);
    updatefuzz::requireCleanNotes (notes);

    // 0xFF continues no sequence and starts none.
    const auto extended = std::string (text) + "\xff" + std::string (text);
    updatefuzz::require (cleanNotes (extended) == notes);
    return 0;
}
