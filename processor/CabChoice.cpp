#include "processor/CabChoice.h"

#include "processor/FactoryIrs.h"
#include "processor/AmpProcessor.h"

#include <cmath>

namespace vantrellamp
{
juce::String CabChoice::key() const
{
    if (missingName.isNotEmpty())
        return "missing:" + missingName;
    if (storedEntry != nullptr)
        return "user:" + userKey;
    return "factory:" + juce::String (factoryIndex);
}

CabChoice AmpProcessor::cabChoice()
{
    CabChoice choice;

    if (auto* parameter = parameters.getParameter ("cab_ir"))
    {
        const float plain = parameter->convertFrom0to1 (parameter->getValue());
        const int index = std::isfinite (plain) ? (int) std::nearbyint (plain) : 0;
        choice.factoryIndex = juce::jlimit (0, cabIrCount - 1, index);
    }

    const auto& state = parameters.state;
    choice.userKey = state.getProperty ("cab_ir_user").toString();
    if (choice.userKey.isNotEmpty())
    {
        {
            const juce::ScopedLock held (irBlobCache.lock);
            if (const auto found = irBlobCache.entries.find (choice.userKey); found != irBlobCache.entries.end())
                choice.storedEntry = &found->second;
        }

        choice.name = state.getProperty ("cab_ir_name").toString();
        choice.from = state.getProperty ("cab_ir_from").toString();
        if (choice.storedEntry == nullptr)
            choice.missingName = choice.name.isNotEmpty() ? choice.name : choice.userKey;
        return choice;
    }

    if (engine == nullptr || ! engine->drawsCabinets())
        if (loadFactoryIr (product, choice.factoryIndex) == nullptr && product.factoryIrFits (choice.factoryIndex))
            choice.missingName = cabIrTable[(std::size_t) choice.factoryIndex].file;

    return choice;
}
} // namespace vantrellamp
