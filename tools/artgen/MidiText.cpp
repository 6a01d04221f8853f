#include "targets/product/QuillmereDaviProduct.h"
#include "tools/artgen/Art.h"

namespace vantrellamp::artgen
{
namespace
{
// What the console does with each control change it reads (its pulse applies them), in the
// order of their numbers: the command column holds the number, the description what it moves.
struct ControlRow
{
    int number;
    const char* what;
};

constexpr ControlRow controls[] = {
    { 21, "CAB LOW CUT" },  // on at 64 and up
    { 22, "CAB HIGH CUT" }, // on at 64 and up
    { 23, "DRIVE" },
    { 24, "DAVI" },   // the channel's knob of that name
    { 25, "MIDDLE" }, // or its "Mid" knob
    { 26, "TREBLE" },
};
} // namespace

std::string midiCommandsText()
{
    // Program changes pick the channels in the lineup's order.
    std::string text = "PROGRAM CHANGE\n";
    const auto& channels = underwaterLineup().channels;
    for (size_t i = 0; i < channels.size(); ++i)
        text += std::to_string (i) + "\t" + juce::String (channels[i].name).toUpperCase().toStdString() + "\n";
    text += "\nCONTROL CHANGE\n";
    for (const auto& row : controls)
        text += std::to_string (row.number) + "\t" + row.what + "\n";
    text += "CONTROLS 21 AND 22 SWITCH THE CUT ON AT 64 AND UP.\n";
    text += "\nCONTROLS THAT ARRIVE TOGETHER ARE ONE UNDO STEP.\n";
    return text;
}
} // namespace vantrellamp::artgen
