/*
 * Builds the bass-filter and blend-crossover menus on a parameter tree of their own and checks
 * them as rows of text, then picks items and checks what the parameters' listeners hear. A case
 * goes through daviHost for its starting values, a builder that fills a Menu, rowsOf or idOf to
 * read the popup back, and runPicked to act on an item id, with a HostView recording the result.
 * The popup items and the menu's actions are separate lists tied only by number: item id n belongs
 * to action n - 1. The step tolerance and the frequency texts that the rows depend on have tables
 * of their own.
 */
#include "processor/ParameterLayout.h"
#include "tests/harness/LayoutHost.h"
#include "underwater/DaviMenus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantrellamp::davi
{
namespace
{
using qdtest::LayoutHost;

using Values = std::vector<std::pair<const char*, float>>;

// A tree of the product's own Davi parameters (the bass filters and the blend), set to values
// as a host would.
std::unique_ptr<LayoutHost> daviHost (const Values& values = {})
{
    ParameterLayout layout;
    addDaviParameters (layout, LayoutDefaults {});
    auto host = std::make_unique<LayoutHost> (std::move (layout));
    // The starting values go in here, before a caller can attach a HostView, so they never show up
    // in its record.
    for (const auto& [id, value] : values)
        host->set (id, value);
    return host;
}

using Builder = void (*) (Menu&, juce::PopupMenu&, juce::AudioProcessorValueTreeState&);

// The menu as rows of text: "#HEADER" for a section header, otherwise the id and the text,
// followed by " ticked" and " disabled" where they apply.
std::vector<std::string> rowsOf (const juce::PopupMenu& popup)
{
    std::vector<std::string> rows;
    // The iterator walks the top level only, and next() has to succeed before getItem() may be
    // read.
    for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
        {
            rows.push_back (std::string ("#") + item.text.toStdString());
            continue;
        }
        // The order of the suffixes is part of the text the tables compare: a custom item in force
        // reads "3 21 Hz (custom) ticked disabled", ticked before disabled.
        auto row = std::to_string (item.itemID) + " " + item.text.toStdString();
        if (item.isTicked)
            row += " ticked";
        if (! item.isEnabled)
            row += " disabled";
        rows.push_back (row);
    }
    return rows;
}

// The id of the item with this text under this section header; 0 when there is none.
int idOf (const juce::PopupMenu& popup, const juce::String& header, const juce::String& text)
{
    // The header is needed because a text can occur twice: with no custom row, "28 Hz" has id 5
    // under 5 STR and id 6 under 4 STR. The latest header passed is remembered, and the first
    // matching item below it wins.
    juce::String section;
    for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            section = item.text;
        else if (section == header && item.text == text)
            return item.itemID;
    }
    // Item ids start at 1, which leaves 0 free to mean not found.
    return 0;
}

// Everything the host would see of the parameters, in order: "begin id", "id = value" (in the
// parameter's own units, one decimal), "end id".
class HostView final : public juce::AudioProcessorParameter::Listener
{
public:
    // Listens to every parameter of the processor, not just the expected ones, so a stray write
    // lands in seen as well.
    explicit HostView (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    // Must run while the processor still exists; the tests declare the view after its host, so it
    // is destroyed first.
    ~HostView() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    // Listeners get the value as 0 to 1, so it is converted back before it is written down: a slap
    // pick of 10.5 kHz reads "davi_lpf_hz_slap = 10500.0", and a choice shows its index, as in
    // "davi_hpf = 1.0".
    void parameterValueChanged (int index, float newValue) override
    {
        const auto& parameter = ranged (index);
        seen.push_back (parameter.paramID.toStdString() + " = "
                        + juce::String (parameter.convertFrom0to1 (newValue), 1).toStdString());
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        seen.push_back ((starting ? "begin " : "end ") + ranged (index).paramID.toStdString());
    }

    std::vector<std::string> seen;

private:
    // The index a listener receives is the parameter's place in the processor's list. The cast is
    // to a reference, so a parameter that is not ranged throws std::bad_cast instead of giving
    // null.
    const juce::RangedAudioParameter& ranged (int index) const
    {
        return dynamic_cast<const juce::RangedAudioParameter&> (*processor.getParameters()[index]);
    }

    juce::AudioProcessor& processor;
};

// The three settings of one pick, each one gesture.
std::vector<std::string> gestures (std::initializer_list<std::pair<const char*, const char*>> settings)
{
    // The pairs keep their order and each becomes three entries: "amp_blend_hz" with "200.0" gives
    // "begin amp_blend_hz", "amp_blend_hz = 200.0" and "end amp_blend_hz".
    std::vector<std::string> out;
    for (const auto& [id, value] : settings)
    {
        out.push_back (std::string ("begin ") + id);
        out.push_back (std::string (id) + " = " + value);
        out.push_back (std::string ("end ") + id);
    }
    return out;
}

// Has the shape of Builder, so the crossover can stand in the same tables as addHpf and addLpf.
void addCrossoverMenu (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree)
{
    addCrossover (menu, popup, tree);
}

// The values are set before build fills the menu; rows is the whole menu as rowsOf writes it, ids
// included.
struct MenuCase
{
    const char* name;
    Builder build;
    Values values;
    std::vector<std::string> rows;
};

// Mode 0 puts the five-string or fingers section in force, mode 1 the four-string or slap one, and
// only the section in force may show a tick or a custom row. A custom row takes an id like any
// other, so the items after it move up by one: at 21 Hz the 22 Hz step goes from id 3 to 4, and
// the four-string section starts at 7 instead of 6.
TEST (DaviMenus, ListTheStepsTickTheOneInForceAndPlaceACustomValueInOrder)
{
    // The four-string section, not in force, its ids counted from first.
    const auto withFourString = [] (std::vector<std::string> rows, int first) {
        // The rows come in by value, so the caller's five-string rows are extended in a copy. With
        // first at 6 the section runs from "6 28 Hz" to "10 40 Hz".
        rows.push_back ("#4 STR");
        for (const char* step : { "28 Hz", "30 Hz", "32 Hz", "35 Hz", "40 Hz" })
            rows.push_back (std::to_string (first++) + " " + step);
        return rows;
    };

    // A parameter that a case leaves out keeps its layout default. A ticked step shows its own
    // text, not the exact value: 22.1 Hz still reads "22 Hz".
    const std::vector<MenuCase> cases {
        { "the five-string value is a step; the four-string one is too, but that section is not in force", addHpf,
          { { "davi_hpf", 0.0f }, { "davi_hpf_hz_5", 22.0f }, { "davi_hpf_hz_4", 32.0f } },
          withFourString ({ "#5 STR", "1 18 Hz", "2 20 Hz", "3 22 Hz ticked", "4 25 Hz", "5 28 Hz" }, 6) },
        { "a value between two steps goes between them", addHpf, { { "davi_hpf", 0.0f }, { "davi_hpf_hz_5", 21.0f } },
          withFourString ({ "#5 STR", "1 18 Hz", "2 20 Hz", "3 21 Hz (custom) ticked disabled", "4 22 Hz", "5 25 Hz",
                            "6 28 Hz" },
                          7) },
        { "a value above every step goes last", addHpf, { { "davi_hpf", 0.0f }, { "davi_hpf_hz_5", 30.0f } },
          withFourString ({ "#5 STR", "1 18 Hz", "2 20 Hz", "3 22 Hz", "4 25 Hz", "5 28 Hz",
                            "6 30 Hz (custom) ticked disabled" },
                          7) },
        { "a value below every step goes first", addHpf, { { "davi_hpf", 0.0f }, { "davi_hpf_hz_5", 16.0f } },
          withFourString ({ "#5 STR", "1 16 Hz (custom) ticked disabled", "2 18 Hz", "3 20 Hz", "4 22 Hz", "5 25 Hz",
                            "6 28 Hz" },
                          7) },
        { "a value within the tolerance of a step ticks it", addHpf, { { "davi_hpf", 0.0f }, { "davi_hpf_hz_5", 22.1f } },
          withFourString ({ "#5 STR", "1 18 Hz", "2 20 Hz", "3 22 Hz ticked", "4 25 Hz", "5 28 Hz" }, 6) },
        { "four strings: only that section ticks, whatever the five-string value", addHpf,
          { { "davi_hpf", 1.0f }, { "davi_hpf_hz_5", 21.0f }, { "davi_hpf_hz_4", 35.0f } },
          { "#5 STR", "1 18 Hz", "2 20 Hz", "3 22 Hz", "4 25 Hz", "5 28 Hz", "#4 STR", "6 28 Hz", "7 30 Hz", "8 32 Hz",
            "9 35 Hz ticked", "10 40 Hz" } },
        { "four strings: a custom value lands in that section", addHpf,
          { { "davi_hpf", 1.0f }, { "davi_hpf_hz_5", 22.0f }, { "davi_hpf_hz_4", 33.0f } },
          { "#5 STR", "1 18 Hz", "2 20 Hz", "3 22 Hz", "4 25 Hz", "5 28 Hz", "#4 STR", "6 28 Hz", "7 30 Hz", "8 32 Hz",
            "9 33 Hz (custom) ticked disabled", "10 35 Hz", "11 40 Hz" } },
        { "slap: kHz with one decimal", addLpf,
          { { "davi_lpf", 1.0f }, { "davi_lpf_hz_fingers", 4200.0f }, { "davi_lpf_hz_slap", 12000.0f } },
          { "#FINGERS", "1 3.5 kHz", "2 4.0 kHz", "3 4.5 kHz", "4 5.0 kHz", "5 6.0 kHz", "#SLAP", "6 8.0 kHz",
            "7 9.0 kHz", "8 9.5 kHz", "9 10.5 kHz", "10 12.0 kHz ticked" } },
        { "fingers: a custom value in kHz", addLpf, { { "davi_lpf", 0.0f }, { "davi_lpf_hz_fingers", 4200.0f } },
          { "#FINGERS", "1 3.5 kHz", "2 4.0 kHz", "3 4.2 kHz (custom) ticked disabled", "4 4.5 kHz", "5 5.0 kHz",
            "6 6.0 kHz", "#SLAP", "7 8.0 kHz", "8 9.0 kHz", "9 9.5 kHz", "10 10.5 kHz", "11 12.0 kHz" } },
        { "the crossover at a step", addCrossoverMenu, { { "amp_blend_hz", 120.0f } },
          { "#BLEND CROSSOVER", "1 80 Hz", "2 100 Hz", "3 120 Hz ticked", "4 150 Hz", "5 180 Hz", "6 200 Hz",
            "7 250 Hz" } },
        { "the crossover between steps", addCrossoverMenu, { { "amp_blend_hz", 135.0f } },
          { "#BLEND CROSSOVER", "1 80 Hz", "2 100 Hz", "3 120 Hz", "4 135 Hz (custom) ticked disabled", "5 150 Hz",
            "6 180 Hz", "7 200 Hz", "8 250 Hz" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto holder = daviHost (c.values);

        Menu menu;
        c.build (menu, menu.popup, holder->tree);
        EXPECT_EQ (rowsOf (menu.popup), c.rows);

        // Every item owns the action at its id - 1; only the custom item's does nothing.
        int items = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu.popup); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                continue;
            ++items;
            // These two stop the test instead of just noting a failure, because the id is used as
            // a subscript right below.
            ASSERT_GE (item.itemID, 1);
            ASSERT_LE (item.itemID, (int) menu.actions.size());
            EXPECT_EQ (menu.actions[(size_t) item.itemID - 1] == nullptr, item.text.endsWith (" (custom)")) << item.text;
        }
        // Equal counts rule out an action that no item can reach, which the checks on the ids
        // alone would miss.
        EXPECT_EQ ((int) menu.actions.size(), items);
    }
}

// From 1000 Hz up the text is in kHz with one decimal, from 10 Hz to below 1000 in whole Hz, and
// below 10 Hz in Hz with one decimal. Halves go to the even digit, so 22.5 reads 22 and 23.5 reads
// 24, and a tiny negative value loses its sign.
TEST (DaviMenus, FrequencyTexts)
{
    const std::vector<std::pair<float, const char*>> cases {
        { 12000.0f, "12.0 kHz" }, { 10500.0f, "10.5 kHz" }, { 1000.0f, "1.0 kHz" }, { 4250.0f, "4.2 kHz" },
        { 4350.0f, "4.4 kHz" },   { 999.0f, "999 Hz" },     { 28.0f, "28 Hz" },     { 22.5f, "22 Hz" },
        { 23.5f, "24 Hz" },       { 10.0f, "10 Hz" },       { 9.5f, "9.5 Hz" },     { 0.0f, "0.0 Hz" },
        { -0.04f, "0.0 Hz" },
    };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (frequencyText (hz), juce::String (text)) << hz;
}

TEST (DaviMenus, AValueMatchesAStepWithinHalfAPercentOrWithinAHundredthBelowOne)
{
    struct Case
    {
        float value, step;
        bool matches;
    };
    const std::vector<Case> cases {
        { 22.1f, 22.0f, true },    { 21.9f, 22.0f, true },     { 22.12f, 22.0f, false },  { 21.88f, 22.0f, false },
        { 12055.0f, 12000.0f, true }, { 12065.0f, 12000.0f, false }, { 0.504f, 0.5f, true }, { 0.506f, 0.5f, false },
        { 0.004f, 0.0f, true },   { -0.006f, 0.0f, false },   { -199.1f, -200.0f, true }, { -198.9f, -200.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (matchesStep (c.value, c.step), c.matches) << c.value << " against " << c.step;
}

// The filter cases start in the other mode with the switch off, so the pick has to change the mode
// and the switch as well as the frequency. Comparing the whole record fixes the order of the
// gestures and also catches any additional write.
TEST (DaviMenus, APickSetsTheFrequencyThenTheModeThenTheSwitchEachAsOneGesture)
{
    struct Case
    {
        const char* name;
        Builder build;
        Values values;
        const char* header;
        const char* item;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases {
        { "four strings picked while five are in force", addHpf, { { "davi_hpf", 0.0f }, { "davi_hpf_on", 0.0f } }, "4 STR",
          "35 Hz", gestures ({ { "davi_hpf_hz_4", "35.0" }, { "davi_hpf", "1.0" }, { "davi_hpf_on", "1.0" } }) },
        { "five strings picked while four are in force", addHpf, { { "davi_hpf", 1.0f }, { "davi_hpf_on", 0.0f } }, "5 STR",
          "28 Hz", gestures ({ { "davi_hpf_hz_5", "28.0" }, { "davi_hpf", "0.0" }, { "davi_hpf_on", "1.0" } }) },
        { "slap picked while fingers are in force", addLpf, { { "davi_lpf", 0.0f }, { "davi_lpf_on", 0.0f } }, "SLAP",
          "10.5 kHz",
          gestures ({ { "davi_lpf_hz_slap", "10500.0" }, { "davi_lpf", "1.0" }, { "davi_lpf_on", "1.0" } }) },
        { "fingers picked while slap is in force", addLpf, { { "davi_lpf", 1.0f }, { "davi_lpf_on", 0.0f } }, "FINGERS",
          "3.5 kHz",
          gestures ({ { "davi_lpf_hz_fingers", "3500.0" }, { "davi_lpf", "0.0" }, { "davi_lpf_on", "1.0" } }) },
        { "the crossover sets nothing else", addCrossoverMenu, {}, "BLEND CROSSOVER", "200 Hz",
          gestures ({ { "amp_blend_hz", "200.0" } }) },
    };

    // Outlives every case, so the pointer stays live and runPicked has no reason to drop a pick.
    juce::Component target;
    const juce::Component::SafePointer<juce::Component> live (&target);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto holder = daviHost (c.values);

        Menu menu;
        c.build (menu, menu.popup, holder->tree);
        const int id = idOf (menu.popup, c.header, c.item);
        // An id of 0 would make runPicked do nothing, and the mismatch below would then hide that
        // the item was not found.
        ASSERT_NE (id, 0);

        HostView host (*holder);
        runPicked (menu.actions, live, id);
        EXPECT_EQ (host.seen, c.seen);
    }
}

// The menu has three entries, the middle one with an empty action. Each result is run against it,
// and ran shows which action was called, if any.
TEST (DaviMenus, APickRunsOnlyALiveTargetsNonEmptyActionForAnItemId)
{
    struct Case
    {
        const char* name;
        int result;
        bool targetDeleted;
        std::vector<int> ran;
    };
    const std::vector<Case> cases {
        { "the first item", 1, false, { 1 } },
        { "the last item", 3, false, { 3 } },
        { "a dismissed menu", 0, false, {} },
        { "an item with an empty action", 2, false, {} },
        { "past the last item", 4, false, {} },
        { "a negative result", -1, false, {} },
        { "the target deleted while the menu was open", 1, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> ran;
        Menu menu;
        EXPECT_EQ (menu.add ([&ran] { ran.push_back (1); }), 1);
        // An empty action still takes its place and its id, so the next entry gets 3 and the
        // numbering stays in step with the popup.
        EXPECT_EQ (menu.add ({}), 2);
        EXPECT_EQ (menu.add ([&ran] { ran.push_back (3); }), 3);

        auto target = std::make_unique<juce::Component>();
        const juce::Component::SafePointer<juce::Component> weak (target.get());
        // Deleting the component sets the SafePointer to null. The result in this case is 1, an id
        // that has a real action, so an empty ran can only come from the missing target.
        if (c.targetDeleted)
            target.reset();

        runPicked (menu.actions, weak, c.result);
        EXPECT_EQ (ran, c.ran);
    }
}

TEST (DaviMenus, AMissingStepParameterReadsZeroAndItsPickSetsNothingButStillRunsThen)
{
    auto holder = daviHost();
    int thens = 0;

    Menu menu;
    addSteps (menu, menu.popup, holder->tree, "no_such_hz", { 10.0f, 20.0f }, frequencyText, true, [&thens] { ++thens; });
    // The missing parameter reads 0, which matches neither 10 nor 20 and lies below both, so a
    // custom row goes first and the steps move to ids 2 and 3.
    EXPECT_EQ (rowsOf (menu.popup), (std::vector<std::string> { "1 0.0 Hz (custom) ticked disabled", "2 10 Hz", "3 20 Hz" }));

    juce::Component target;
    HostView host (*holder);
    // Id 3 is the 20 Hz step; its action finds no parameter to set but still has to reach the
    // callback.
    runPicked (menu.actions, juce::Component::SafePointer<juce::Component> (&target), 3);
    EXPECT_EQ (thens, 1);
    EXPECT_TRUE (host.seen.empty());
}

TEST (DaviMenus, APickSkipsAMissingModeParameterAndStillSwitchesTheFilterOn)
{
    // A tree with the four-string frequency and the switch but no mode choice (nor five-string
    // frequency): the mode then reads 0, so the five-string section is in force and shows 0.
    ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "davi_hpf_hz_4", 1 }, "4 Hz",
                                                             juce::NormalisableRange<float> (20.0f, 60.0f, 0.1f), 32.0f),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "davi_hpf_on", 1 }, "On", false));
    auto holder = std::make_unique<LayoutHost> (std::move (layout));

    Menu menu;
    addHpf (menu, menu.popup, holder->tree);
    // The four-string default of 32 Hz is a step, yet it gets no tick, because that section is not
    // in force.
    EXPECT_EQ (rowsOf (menu.popup),
               (std::vector<std::string> { "#5 STR", "1 0.0 Hz (custom) ticked disabled", "2 18 Hz", "3 20 Hz", "4 22 Hz",
                                           "5 25 Hz", "6 28 Hz", "#4 STR", "7 28 Hz", "8 30 Hz", "9 32 Hz", "10 35 Hz",
                                           "11 40 Hz" }));

    juce::Component target;
    HostView host (*holder);
    runPicked (menu.actions, juce::Component::SafePointer<juce::Component> (&target), idOf (menu.popup, "4 STR", "35 Hz"));
    // The two gestures follow each other directly: the mode's place between them is skipped, and
    // the missing parameter does not stop the switch.
    EXPECT_EQ (host.seen, gestures ({ { "davi_hpf_hz_4", "35.0" }, { "davi_hpf_on", "1.0" } }));
}
} // namespace
} // namespace vantrellamp::davi
