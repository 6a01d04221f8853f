#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vantrellamp
{
// A product's channel engine, owned by the processor. The processor calls it on the
// message thread only; lockedBlend is also called from preparation under the blend mutex.
class ProductEngine
{
public:
    virtual ~ProductEngine() = default;
    virtual void sync() = 0;
    virtual void noteChannel() = 0;
    virtual void forgetDrawnCab() = 0;
    virtual bool drawsCabinets() const = 0;
    virtual std::optional<float> lockedBlend() const = 0;
    // The shown name of the product's own device of that rig id (a factory device), empty for
    // any other device.
    virtual juce::String factoryDeviceName (const juce::String&) const { return {}; }

    // The devices (indices into the amp slot's list) the product's channels play, each once;
    // the processor keeps them preloaded.
    virtual std::vector<int> channelDevices() const { return {}; }
};
} // namespace vantrellamp
