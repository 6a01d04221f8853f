#include "underwater/EditorFactory.h"

#include "face/FactoryMissingEditor.h"
#include "face/MissingFileBanner.h"
#include "processor/AmpProcessor.h"

namespace vantrellamp::underwater
{
juce::AudioProcessorEditor* createEditor (AmpProcessor& processor)
{
    return new ui::FactoryMissingEditor (processor, processor.getProduct());
}

void attachMissingFileNotice (juce::AudioProcessorEditor& editor, std::function<juce::String()> text)
{
    ui::MissingFileBanner::attach (editor, std::move (text));
}
} // namespace vantrellamp::underwater
