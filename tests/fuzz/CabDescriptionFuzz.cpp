#include "cabir/CabCatalog.h"
#include "cabir/CabDescription.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Drawn-cabinet descriptions from outside (a host's saved state, a preset): the readers never
// throw and either refuse the text or give a State that the catalogues know; the text written
// for that State reads back, and writing what it reads gives the same text again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace cabir;
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto state = readCabToml (text);
    const auto plain = readCabState (text);
    if (! state)
        return 0;
    if (! plain || ! (*plain == *state) || cabFamilyOf (state->box) == 0)
        std::abort();
    (void) cabLabel (*state);

    const auto written = writeCabToml (*state);
    if (written.empty())
        std::abort();
    const auto back = readCabToml (written);
    if (! back)
        std::abort();
    if (writeCabToml (*back) != written)
        std::abort();
    return 0;
}
