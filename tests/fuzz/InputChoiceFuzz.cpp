// The stand-alone program's stored input choices come from its settings file, which anyone may
// edit: whatever the text, parseChoice returns nothing or a choice whose inputs are 0..63, made
// of nothing but one or two digits, maybe a separator and one or two more; its stored text reads
// back as the same choice, and fitting it to any set of open inputs gives open inputs.
#include "standalonekit/Picker.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace vantrellamp::standaloneInputs;
    if (size < 8 || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data) + 8, (int) size - 8))
        return 0;

    std::uint64_t open = 0;
    for (int i = 0; i < 8; ++i)
        open = (open << 8) | data[i];
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data) + 8, (int) size - 8);

    const auto choice = parseChoice (text);
    if (! choice)
        return 0;

    const auto inRange = [] (int input) { return input >= 0 && input < Picker::maxInputs; };
    if (choice->mode > 2 || ! inRange (choice->first) || ! inRange (choice->second) || (choice->mode == 0 && choice->second != 0))
        std::abort();
    if (text.length() > 5 || ! text.containsOnly ("0123456789+/"))
        std::abort();

    const auto again = parseChoice (choiceText (*choice));
    if (! again || *again != *choice || choiceText (*choice).length() > text.length())
        std::abort();

    const auto fitted = fitChoice (*choice, open);
    const auto isOpen = [open] (int input) { return input >= 0 && input < 64 && ((open >> input) & 1u) != 0; };
    if (open != 0 && (! isOpen (fitted.first) || (fitted.mode != 0 && ! isOpen (fitted.second))))
        std::abort();
    if (open == 0 && fitted != Picker::Choice { 0, 0, 0 })
        std::abort();
    const auto routed = choiceOfWord (choiceWord (fitted));
    if (routed.mode != fitted.mode || routed.first != fitted.first || (fitted.mode != 0 && routed.second != fitted.second))
        std::abort();
    return 0;
}
