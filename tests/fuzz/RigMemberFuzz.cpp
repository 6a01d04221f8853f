#include "captures/RigMember.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Zip bytes from outside through a memory-backed archive: every member read stays within
// its cap, whatever the headers declare.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t cap = 1 << 16;
    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    const auto description = vantrellamp::device::readZipMember (zip, "rig.json", cap);
    if (description.getSize() > cap)
        std::abort();

    for (int i = 0; i < juce::jmin (zip.getNumEntries(), 16); ++i)
        if (const auto* entry = zip.getEntry (i))
            if (vantrellamp::device::readZipMember (zip, entry->filename, cap).getSize() > cap)
                std::abort();
    return 0;
}
