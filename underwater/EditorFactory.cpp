#include "underwater/EditorFactory.h"

#include "face/FactoryMissingEditor.h"
#include "face/MissingFileBanner.h"

namespace vantrellamp::underwater
{
void attachMissingFileNotice (juce::AudioProcessorEditor& editor, std::function<juce::String()> text)
{
    // The notice that the data folder is missing says all there is to say: one notice only.
    if (dynamic_cast<ui::FactoryMissingEditor*> (&editor) != nullptr)
        return;
    ui::MissingFileBanner::attach (editor, std::move (text));
}
} // namespace vantrellamp::underwater
