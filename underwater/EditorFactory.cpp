#include "underwater/EditorFactory.h"

#include "captures/DeviceLibrary.h"
#include "face/FactoryMissingEditor.h"
#include "processor/AmpProcessor.h"

namespace vantrellamp::underwater
{
juce::File artFolder (const AmpProcessor& processor)
{
    const auto& product = processor.getProduct();
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("RURIDODERI_VAV_IVE", {});

    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    return device::factoryFolder (product.code)
        .getChildFile ("Faces")
        .getChildFile (product.code);
}

juce::AudioProcessorEditor* createEditor (AmpProcessor& processor)
{
    return new ui::FactoryMissingEditor (processor, processor.getProduct());
}
} // namespace vantrellamp::underwater
