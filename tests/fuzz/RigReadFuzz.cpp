#include "captures/Rig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Rig descriptions from outside: readRig never throws, and a description it refuses leaves
// no chain behind, never a part of one.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    bool ok = true;
    const auto rig = vantrellamp::readRig (text, &ok);
    if (! ok && ! rig.chain.empty())
        std::abort();

    volatile std::size_t total = 0;
    for (const auto& item : rig.chain)
    {
        total = total + item.tones.size() + item.blends.size() + item.models.files.size();
        for (const auto& control : item.models.controls)
            total = total + vantrellamp::pickDefaultValue (control).size();
        for (const auto& tone : item.tones)
            if (tone.name.empty() || tone.positions.empty() == tone.sections.empty())
                std::abort(); // a kept tone has a name and exactly one of the two
    }
    return 0;
}
