#include "underwater/EditorFactory.h"

#include "face/MissingFileBanner.h"

namespace vantrellamp::underwater
{
void attachMissingFileNotice (juce::AudioProcessorEditor& editor, std::function<juce::String()> text)
{
    ui::MissingFileBanner::attach (editor, std::move (text));
}
} // namespace vantrellamp::underwater
