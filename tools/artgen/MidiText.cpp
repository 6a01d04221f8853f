#include "face/MidiControls.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tools/artgen/Art.h"

namespace vantrellamp::artgen
{
std::string midiCommandsText()
{
    // Program changes pick the channels in the lineup's order.
    std::string text = "PROGRAM CHANGE\n";
    const auto& channels = underwaterLineup().channels;
    for (size_t i = 0; i < channels.size(); ++i)
        text += std::to_string (i) + "\t" + juce::String (channels[i].name).toUpperCase().toStdString() + "\n";
    text += "\nCONTROL CHANGE\n";
    // The console's own table: the sheet lists what its pulse applies.
    for (const auto& control : face::midiControls)
    {
        if (control.kind == face::MidiControl::Kind::hook)
            continue; // the product's switch: this product does nothing with it
        const juce::String what = control.kind == face::MidiControl::Kind::tone ? juce::String (control.toneNames[0]).toUpperCase()
                                                                                 : juce::String (control.sheetName);
        text += std::to_string (control.number) + "\t" + what.toStdString() + "\n";
    }
    text += "CONTROLS 21 AND 22 SWITCH THE CUT ON AT 64 AND UP.\n";
    text += "\nCONTROLS THAT ARRIVE TOGETHER ARE ONE UNDO STEP.\n";
    return text;
}
} // namespace vantrellamp::artgen
