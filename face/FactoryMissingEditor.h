#pragma once

#include "catalogue/Product.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantrellamp::ui
{
// Shown instead of the product's editor when the shipped data folder (the panel artwork)
// is missing: it tells the user where the folder belongs.
class FactoryMissingEditor final : public juce::AudioProcessorEditor
{
public:
    FactoryMissingEditor (juce::AudioProcessor& owner, const Product& product);

    // The notice: its first line is the title, the rest the body.
    static juce::String message (const Product& product);

    void paint (juce::Graphics&) override;

private:
    const Product& product;
};
} // namespace vantrellamp::ui
