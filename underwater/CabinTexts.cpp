#include "underwater/CabinTexts.h"

#include <cmath>
#include <cstdlib>

namespace vantrellamp::underwater
{
namespace
{
// The default rounding mode rounds halves to even.
long evenWhole (float v)
{
    return std::lrint (v);
}
} // namespace

juce::String wholeText (float v)
{
    return juce::String ((juce::int64) evenWhole (v));
}

juce::String oneDecimalText (float v)
{
    const long tenths = evenWhole (v * 10.0f);
    const long size = std::labs (tenths);
    return (tenths < 0 ? "-" : "") + juce::String ((juce::int64) (size / 10)) + "." + juce::String ((int) (size % 10));
}

juce::String percentText (float share)
{
    return wholeText (share * 100.0f) + "%";
}

juce::String trimText (float db)
{
    return (db > 0.04f ? "+" : "") + oneDecimalText (db) + " dB";
}

juce::String dialText (float normalised)
{
    return oneDecimalText (normalised * 10.0f);
}

juce::String cabinetScreenText (const juce::String& name)
{
    // A leading "NN: " numbers the cabinet in a list the screen does not show.
    auto text = name;
    const int colon = text.indexOf (": ");
    if (colon > 0 && text.substring (0, colon).containsOnly ("0123456789"))
        text = text.substring (colon + 2);
    return "CAB: " + text;
}
} // namespace vantrellamp::underwater
