// The picker's choice helpers and its menu side as a plug-in links them: this binary links the
// stand-alone kit alone (no holder, no program), so it would not link if the menu side reached
// the device side, and it sees what a plug-in sees: no maker, no picker.

#include "standalonekit/Picker.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using vantrellamp::standaloneInputs::Picker;
using Choice = Picker::Choice;

// Table-driven checks of the pure functions that turn an input choice into stored text, into the
// router's word and into one that fits the active inputs, then of the static menu calls made while
// no picker exists. A choice is a mode (0 single, 1 sum, 2 split) with two zero-based indices,
// while its text counts inputs from one. Choices are compared through the text built here, so a
// failure prints the mode and both indices, and an absent choice compares like a present one.
std::string describe (const std::optional<Choice>& c)
{
    if (! c)
        return "absent";
    return "mode " + std::to_string (c->mode) + ", " + std::to_string (c->first) + ", " + std::to_string (c->second);
}

TEST (PickerChoice, StoredTextsReadAsChoicesOrAsAbsent)
{
    struct Case
    {
        const char* text;
        std::optional<Choice> expected;
    };
    // One number alone is a single input, "+" joins a sum and "/" a split, so "4/5" reads as mode
    // 2 with indices 3 and 4. Each number runs from 1 to 64 in at most two digits: "09" passes,
    // "001" does not.
    const Case cases[] = {
        { "1", Choice { 0, 0, 0 } },
        { "2+3", Choice { 1, 1, 2 } },
        { "4/5", Choice { 2, 3, 4 } },
        { "64", Choice { 0, 63, 0 } },
        { "64/1", Choice { 2, 63, 0 } },
        { "7+7", Choice { 1, 6, 6 } },
        { "09", Choice { 0, 8, 0 } },
        { "0", std::nullopt },
        { "65", std::nullopt },
        { "123", std::nullopt },
        { "1+", std::nullopt },
        { "+2", std::nullopt },
        { "1-2", std::nullopt },
        { "x", std::nullopt },
        { "", std::nullopt },
        { " 1", std::nullopt },
        { "1+2+3", std::nullopt },
        { "1/0", std::nullopt },
        { "001", std::nullopt },
        { "1/2 ", std::nullopt },
        { "-1", std::nullopt },
        { "\xd9\xa3", std::nullopt }, // an Arabic-Indic digit three
    };

    // Decoding as UTF-8 makes the last row arrive as one non-ASCII digit, which a Unicode-aware
    // digit check would let through.
    for (const auto& c : cases)
        EXPECT_EQ (describe (vantrellamp::standaloneInputs::parseChoice (juce::String::fromUTF8 (c.text))), describe (c.expected))
            << "\"" << c.text << "\"";
}

TEST (PickerChoice, EveryChoiceIsStoredAsTheTextThatReadsBackAsIt)
{
    struct Case
    {
        Choice choice;
        const char* text;
    };
    const Case cases[] = {
        { { 0, 0, 0 }, "1" },
        { { 0, 11, 5 }, "12" },
        { { 1, 1, 2 }, "2+3" },
        { { 2, 3, 4 }, "4/5" },
        { { 2, 63, 63 }, "64/64" },
    };

    for (const auto& c : cases)
    {
        const auto text = vantrellamp::standaloneInputs::choiceText (c.choice);
        EXPECT_EQ (text, c.text);
        const auto back = vantrellamp::standaloneInputs::parseChoice (text);
        // The text of a single choice holds one number, so its second index is lost: { 0, 11, 5 }
        // is written as "12" and reads back as { 0, 11, 0 }.
        const auto expected = c.choice.mode == 0 ? Choice { 0, c.choice.first, 0 } : c.choice;
        EXPECT_EQ (describe (back), describe (expected)) << c.text;
    }
}

TEST (PickerChoice, AChoiceIsFittedToTheActiveInputs)
{
    struct Case
    {
        const char* name;
        Choice choice;
        // Bit i stands for input i, so 0b10100 means that inputs 2 and 4 are active.
        std::uint64_t active;
        Choice expected;
    };
    // A choice that fits comes back untouched, even the unused second index of a single one.
    // Otherwise no index is kept: the split { 2, 7, 1 } on 0b1010 becomes 1 and 3, although input
    // 1 was active. Inputs 64 and -1 matter because shifting a 64-bit mask by such counts is
    // undefined.
    const Case cases[] = {
        { "single on an active input stays", { 0, 5, 9 }, 0b100000, { 0, 5, 9 } },
        { "sum on active inputs stays", { 1, 2, 4 }, 0b10100, { 1, 2, 4 } },
        { "split on one active input twice stays", { 2, 3, 3 }, 0b1000, { 2, 3, 3 } },
        { "single on an inactive input takes the lowest", { 0, 1, 0 }, 0b11000, { 0, 3, 0 } },
        { "sum with its second inactive takes the two lowest", { 1, 0, 5 }, 0b1101, { 1, 0, 2 } },
        { "split with its first inactive takes the two lowest", { 2, 7, 1 }, 0b1010, { 2, 1, 3 } },
        { "sum with one active input becomes single", { 1, 0, 1 }, 0b100, { 0, 2, 0 } },
        { "split with one active input becomes single", { 2, 0, 1 }, 1ull << 63, { 0, 63, 0 } },
        { "an input beyond 63 is never active", { 0, 64, 0 }, ~0ull, { 0, 0, 0 } },
        { "a negative input is never active", { 1, -1, 2 }, 0b110, { 1, 1, 2 } },
        { "no active input gives input 0", { 2, 4, 5 }, 0, { 0, 0, 0 } },
        { "single with no active input gives input 0", { 0, 4, 0 }, 0, { 0, 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (vantrellamp::standaloneInputs::fitChoice (c.choice, c.active)), describe (c.expected)) << c.name;
}

TEST (PickerChoice, TheRoutersWordHoldsTheChoiceWithItsIndicesClamped)
{
    using vantrellamp::standaloneInputs::choiceOfWord;
    using vantrellamp::standaloneInputs::choiceWord;

    EXPECT_EQ (choiceWord ({ 0, 0, 0 }), 0u);
    EXPECT_EQ (choiceWord ({ 0, 1, 0 }), 256u) << "the router's own word for the second input";
    EXPECT_EQ (choiceWord ({ 1, 0, 1 }), 65537u) << "the router's own word for both inputs summed";
    EXPECT_EQ (choiceWord ({ 2, 3, 4 }), (2u << 16) | (3u << 8) | 4u);
    // Index 90 is clamped to 63 and -4 to 0, so neither spills into the neighbouring byte.
    EXPECT_EQ (choiceWord ({ 1, 90, -4 }), (1u << 16) | (63u << 8)) << "no index byte may read as none";
    EXPECT_EQ (describe (choiceOfWord (choiceWord ({ 2, 17, 40 }))), describe (Choice { 2, 17, 40 }));
    EXPECT_EQ (describe (choiceOfWord ((7u << 16) | (5u << 8) | 6u)), describe (Choice { 0, 5, 6 })) << "any other mode is single";
}

TEST (PickerChoice, APlugInHasNoPickerAndItsMenuSideDoesNothing)
{
    vantrellamp::standaloneInputs::makePicker();
    EXPECT_EQ (Picker::instance, nullptr) << "no maker is registered outside the program";

    // Both calls are static, so they have to cope with the null instance themselves.
    Picker::clickInput (0, juce::ModifierKeys::shiftModifier);
    juce::PopupMenu menu;
    Picker::addTo (menu);
    EXPECT_EQ (menu.getNumItems(), 0);
    EXPECT_EQ (Picker::instance, nullptr);
}
} // namespace
