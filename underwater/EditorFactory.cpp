#include "underwater/EditorFactory.h"

#include "face/FactoryMissingEditor.h"
#include "processor/AmpProcessor.h"

namespace vantrellamp::underwater
{
juce::AudioProcessorEditor* createEditor (AmpProcessor& processor)
{
    return new ui::FactoryMissingEditor (processor, processor.getProduct());
}
} // namespace vantrellamp::underwater
