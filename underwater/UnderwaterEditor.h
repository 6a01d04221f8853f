#pragma once

#include "face/Console.h"
#include "underwater/Cabin.h"
#include "underwater/LineupChannels.h"

#include <memory>

namespace vantrellamp::underwater
{
// The product's editor: the console with the underwater face's places, look and cabin picture,
// over the product's channel lineup.
class UnderwaterEditor : public face::Console
{
public:
    explicit UnderwaterEditor (AmpProcessor& processor);
    ~UnderwaterEditor() override;

    Cabin& cabin() noexcept { return static_cast<Cabin&> (*picture); }

private:
    std::unique_ptr<LineupChannels> lineupChannels;

    JUCE_DECLARE_NON_COPYABLE (UnderwaterEditor)
};

// The product's editor when the panel art ("dashboard.webp") is installed, else the notice that
// the data is missing. The caller owns the result.
juce::AudioProcessorEditor* createUnderwaterEditor (AmpProcessor& processor);
} // namespace vantrellamp::underwater
