/*
 * Converts an input choice between its stored text, its struct and the router's packed word, and
 * fits it to the inputs that are open. The functions keep no state and work only on their
 * arguments. Text counts inputs from 1, while the struct and the word count from 0, so parseChoice
 * and choiceText shift by one.
 */
#include "standalonekit/Picker.h"

#include <algorithm>

namespace vantrellamp::standaloneInputs
{
namespace
{
// One or two decimal digits with a value from 1 to 64, as an input index from 0.
std::optional<int> inputNumber (juce::String::CharPointerType text, int length)
{
    // Two digits at most also keep the value below 100, so the sum cannot overflow.
    if (length < 1 || length > 2)
        return std::nullopt;

    int value = 0;
    for (int i = 0; i < length; ++i)
    {
        const auto c = text.getAndAdvance();
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (int) (c - '0');
    }

    if (value < 1 || value > Picker::maxInputs)
        return std::nullopt;
    return value - 1;
}

int lowestBit (std::uint64_t mask, int skip) noexcept
{
    // The skip count drops only at set bits, because && evaluates it last. Mask 0b10100 gives 2
    // for skip 0, 4 for skip 1 and -1 for skip 2.
    for (int i = 0; i < Picker::maxInputs; ++i)
        if (((mask >> i) & 1u) != 0 && skip-- == 0)
            return i;
    return -1;
}

bool active (int input, std::uint64_t mask) noexcept
{
    // The range test comes first, since shifting a 64-bit value by a negative count or by 64 or
    // more is undefined.
    return input >= 0 && input < Picker::maxInputs && ((mask >> input) & 1u) != 0;
}

int clampedIndex (int input) noexcept
{
    return std::clamp (input, 0, Picker::maxInputs - 1);
}
} // namespace

std::optional<Picker::Choice> parseChoice (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;

    const auto length = text.length();
    const auto separator = text.indexOfAnyOf ("+/");
    if (separator < 0)
    {
        const auto only = inputNumber (text.getCharPointer(), length);
        if (! only)
            return std::nullopt;
        return Picker::Choice { 0, *only, 0 };
    }

    // "12/3" has its separator at 2: the left part is 2 characters and gives 11, the right is 4 -
    // 2 - 1 = 1 character and gives 2, so the choice is { 2, 11, 2 }. An empty side has length 0
    // and is refused, and a second separator fails as a non-digit.
    const auto left = inputNumber (text.getCharPointer(), separator);
    const auto right = inputNumber (text.getCharPointer() + separator + 1, length - separator - 1);
    if (! left || ! right)
        return std::nullopt;
    return Picker::Choice { (std::uint8_t) (text[separator] == '+' ? 1 : 2), *left, *right };
}

juce::String choiceText (const Picker::Choice& choice)
{
    const auto first = juce::String (choice.first + 1);
    if (choice.mode == 1)
        return first + "+" + juce::String (choice.second + 1);
    if (choice.mode == 2)
        return first + "/" + juce::String (choice.second + 1);
    return first;
}

Picker::Choice fitChoice (const Picker::Choice& choice, std::uint64_t activeMask)
{
    if (active (choice.first, activeMask) && (choice.mode == 0 || active (choice.second, activeMask)))
        return choice;

    // One closed input replaces both, even if the other is open. With inputs 1 and 3 open, { 2, 3,
    // 0 } becomes { 2, 1, 3 }, so input 3 moves from first to second.
    const auto a = lowestBit (activeMask, 0);
    const auto b = lowestBit (activeMask, 1);
    if (a < 0)
        return { 0, 0, 0 };
    if (choice.mode != 0 && b >= 0)
        return { choice.mode, a, b };
    return { 0, a, 0 };
}

std::uint32_t choiceWord (const Picker::Choice& choice) noexcept
{
    return InputRouter::routingWord (choice.mode, clampedIndex (choice.first), clampedIndex (choice.second));
}

Picker::Choice choiceOfWord (std::uint32_t word) noexcept
{
    // Mode sits in bits 16 to 23, first in 8 to 15, second in 0 to 7: 0x020103 gives { 2, 1, 3 }.
    // The indices are not clamped here.
    const auto mode = (std::uint8_t) ((word >> 16) & 0xffu);
    return { mode == 1 || mode == 2 ? mode : (std::uint8_t) 0, (int) ((word >> 8) & 0xffu), (int) (word & 0xffu) };
}
} // namespace vantrellamp::standaloneInputs
