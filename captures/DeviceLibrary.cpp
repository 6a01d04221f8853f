#include "captures/DeviceLibrary.h"

#include "processor/Product.h"

namespace vantrellamp
{
ControlPositions defaultControlPositions (const Device&)
{
    // Rig packs are not read yet, so no device has known control defaults.
    return {};
}

juce::File devicesFolder (const juce::String& productCode)
{
    auto folder = userProductFolder (productCode).getChildFile ("Devices");
    folder.createDirectory();
    return folder;
}

juce::File factoryFolder (const juce::String&, const juce::Array<juce::File>& candidates)
{
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;

    return candidates.isEmpty() ? juce::File() : candidates.getFirst();
}

juce::StringArray readSetList (const juce::File& factory, const juce::String& productCode)
{
    juce::ignoreUnused (factory, productCode);
    return {};
}

DeviceList readDeviceLibrary (const juce::String& productCode, std::int32_t slotFilter)
{
    // The rig pack reader is not part of this build yet: the library lists no devices.
    juce::ignoreUnused (productCode, slotFilter);
    return {};
}

} // namespace vantrellamp
