// The console's menus in a plug-in, walked as built: texts, ticks, enabled flags and ids, and
// their actions run as a chosen item would run them.

#include "tests/face/ConsoleFixtures.h"

#include "processor/AmpProcessor.h"
#include "processor/Preferences.h"
#include "processor/SettingsStore.h"
#include "standalonekit/DemoLoops.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrellamp::face;
using qdtest::ConsoleRig;
using Item = juce::PopupMenu::Item;

// Lists the top level only, as the iterator does not descend into submenus; section headers are
// included. The pointers lead into the menu's own items, so the menu must outlive them: a named
// variable, or a temporary used within one statement.
std::vector<const Item*> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<const Item*> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (&it.getItem());
    return items;
}

const Item* find (const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto* item : itemsOf (menu))
        if (item->text == text)
            return item;
    return nullptr;
}

// For lines that end in their current value, such as "Threshold  -47 dB", where only the fixed
// part is known beforehand.
const Item* findStarting (const juce::PopupMenu& menu, const juce::String& start)
{
    for (const auto* item : itemsOf (menu))
        if (item->text.startsWith (start))
            return item;
    return nullptr;
}

// Parameters hold a value from 0 to 1; this turns it back into the parameter's own units, such as
// dB.
float realOf (juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

void setReal (juce::RangedAudioParameter& p, float v)
{
    p.setValueNotifyingHost (p.convertTo0to1 (v));
}

TEST (ConsoleMenus, AMonoPlugInHasNoInputLinesAnywhere)
{
    ConsoleRig rig;
    qdtest::ProcessorHarness::prepare (*rig.processor, 48000.0, 256, 1);
    ASSERT_EQ (rig.processor->getTotalNumInputChannels(), 1);
    juce::PopupMenu menu;
    EXPECT_FALSE (rig.console->addInputLines (menu, true));
    EXPECT_TRUE (itemsOf (menu).empty());
    EXPECT_EQ (findStarting (rig.console->settingsMenu(), "IN  "), nullptr);
}

TEST (ConsoleMenus, AStereoPlugInOffersTheThreeInputPicks)
{
    ConsoleRig rig;
    qdtest::ProcessorHarness::prepare (*rig.processor, 48000.0, 256, 2);
    // Choices count from 0 while the header takes items[0], so choice 1, Right, is items[2], and
    // the third pick is items[3], which stores 2.
    rig.processor->inputChoice.store (1);
    juce::PopupMenu menu;
    ASSERT_TRUE (rig.console->addInputLines (menu, true));
    const auto items = itemsOf (menu);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_TRUE (items[0]->isSectionHeader);
    EXPECT_EQ (items[0]->text, "IN  Right");
    EXPECT_EQ (items[1]->text, "Left");
    EXPECT_EQ (items[3]->text, "L+R, combs a DI with a mic");
    EXPECT_TRUE (items[2]->isTicked);
    EXPECT_FALSE (items[1]->isTicked);
    EXPECT_EQ (items[3]->itemID, 4); // the header counts as an item

    items[3]->action();
    EXPECT_EQ (rig.processor->inputChoice.load(), 2);
    const auto settings = rig.console->settingsMenu();
    const auto* sub = findStarting (settings, "IN  ");
    ASSERT_NE (sub, nullptr);
    EXPECT_EQ (sub->text, "IN  L+R");
    ASSERT_NE (sub->subMenu, nullptr);
    EXPECT_EQ (itemsOf (*sub->subMenu).size(), 3u); // no header inside the submenu
}

TEST (ConsoleMenus, CeilingTicksWithinAHalfTenthAndAllNeedTheLimiter)
{
    ConsoleRig rig;
    auto& on = rig.parameter ("limiter_on");
    auto& ceiling = rig.parameter ("limiter_ceiling");
    struct Case
    {
        float ceiling;
        bool on;
        bool ticked;
    };
    // -0.96 is 0.04 from -1.0 and ticks it; -0.94 is 0.06 away and ticks nothing, as the count
    // below confirms. The third row has the limiter off: the items are disabled but the tick
    // stays.
    for (const auto& c : { Case { -0.96f, true, true }, Case { -0.94f, true, false }, Case { -0.96f, false, true } })
    {
        setReal (ceiling, c.ceiling);
        setReal (on, c.on ? 1.0f : 0.0f);
        const auto menu = rig.console->outputMenu();
        const auto* item = find (menu, "-1.0 dB");
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->isTicked, c.ticked) << c.ceiling;
        int ticks = 0;
        for (const auto* i : itemsOf (menu))
            if (i->text.endsWith (" dB"))
            {
                EXPECT_EQ (i->isEnabled, c.on) << i->text;
                ticks += i->isTicked ? 1 : 0;
            }
        EXPECT_EQ (ticks, c.ticked ? 1 : 0);
    }
    // The temporary menu lives to the end of the statement, long enough for the action. The last
    // case left the limiter off, but an action called directly does not go through the disabled
    // flag.
    find (rig.console->outputMenu(), "-3.0 dB")->action();
    EXPECT_NEAR (realOf (ceiling), -3.0f, 0.01f);
    find (rig.console->outputMenu(), "On")->action();
    EXPECT_GT (realOf (on), 0.5f);
}

TEST (ConsoleMenus, AtMostOneThresholdIsTicked)
{
    ConsoleRig rig;
    auto& threshold = rig.parameter ("gate_threshold");
    setReal (rig.parameter ("gate_on"), 1.0f);
    // Around these values the entries are 5 dB apart, so the tick changes over at -47.5: -47.4 is
    // 2.4 from -45 and 2.6 from -50 and goes to -45, while -48 goes to -50.
    const std::pair<float, const char*> cases[] = { { -47.0f, "-45 dB" }, { -48.0f, "-50 dB" }, { -47.4f, "-45 dB" } };
    for (const auto& [value, ticked] : cases)
    {
        setReal (threshold, value);
        const auto menu = rig.console->gateMenu();
        const auto* sub = findStarting (menu, "Threshold  ");
        ASSERT_NE (sub, nullptr);
        ASSERT_NE (sub->subMenu, nullptr);
        EXPECT_TRUE (sub->isEnabled);
        juce::StringArray ticks;
        for (const auto* i : itemsOf (*sub->subMenu))
            if (i->isTicked)
                ticks.add (i->text);
        EXPECT_EQ (ticks, juce::StringArray (ticked)) << value;
        EXPECT_EQ (itemsOf (*sub->subMenu).size(), 15u);
    }
    // The last case left the threshold at -47.4. The line shows that value rounded to whole dB,
    // not the ticked entry, -45.
    EXPECT_EQ (findStarting (rig.console->gateMenu(), "Threshold  ")->text, "Threshold  -47 dB");
    setReal (rig.parameter ("gate_on"), 0.0f);
    EXPECT_FALSE (findStarting (rig.console->gateMenu(), "Closes  ")->isEnabled);
}

TEST (ConsoleMenus, LearnStartsARunThatTheGlassShows)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    bool shownFor = false;
    c.learnGlass.onShow = [&shownFor] (bool on) { shownFor = on; };
    const auto menu = c.gateMenu();
    const auto* learn = find (menu, "Learn");
    ASSERT_NE (learn, nullptr);
    EXPECT_FALSE (learn->isTicked);
    learn->action();
    EXPECT_TRUE (c.gateLearner.running);
    EXPECT_TRUE (c.learnGlass.showing);
    EXPECT_TRUE (shownFor);
    EXPECT_TRUE (find (c.gateMenu(), "Learn")->isTicked);
    EXPECT_TRUE (find (c.settingsMenu(), "Learn")->isTicked);
    // Ends the learner's timer, so that it does not keep ticking once the checks are done.
    c.gateLearner.stopTimer();
}

TEST (ConsoleMenus, APlugInWithoutTempoEndsTheDelayMenuWithTheDisabledHostLine)
{
    ConsoleRig rig;
    const auto menu = rig.console->delayMenu(); // the items point into it
    auto items = itemsOf (menu);
    ASSERT_FALSE (items.empty());
    EXPECT_EQ (items.back()->text, "HOST  (no tempo)");
    EXPECT_FALSE (items.back()->isEnabled);
    EXPECT_EQ (items.back()->itemID, -1);
    rig.processor->hostTempo.store (120.0f);
    EXPECT_EQ (itemsOf (rig.console->delayMenu()).back()->text, "HOST  120.0 BPM");

    // A division's id is one more than its parameter value, so 4 gives 3. The host line's own id,
    // -1, must not upset the pick that follows, and 14 leaves the value at 3.
    rig.console->delayChosen (-1);
    rig.console->delayChosen (4);
    EXPECT_EQ (juce::roundToInt (realOf (rig.parameter ("delay_div"))), 3);
    rig.console->delayChosen (14);
    EXPECT_EQ (juce::roundToInt (realOf (rig.parameter ("delay_div"))), 3);
}

TEST (ConsoleMenus, DriveTurnsChangeTheSmoothingInOneUndoStep)
{
    ConsoleRig rig;
    auto& smooth = rig.parameter ("preamp_smooth");
    auto& workspace = rig.processor->workspace;
    // The test needs smoothing on at the start, or choosing steps would not change the parameter
    // and the undo count below would prove little.
    ASSERT_GT (realOf (smooth), 0.5f);
    const auto steps = workspace.currentHistory().undo.size();

    const auto drive = rig.console->driveMenu();
    const auto* steps1 = find (drive, "In steps");
    ASSERT_NE (steps1, nullptr);
    EXPECT_EQ (steps1->itemID, 2);
    steps1->action();
    EXPECT_TRUE (rig.console->driveSteps);
    EXPECT_LT (realOf (smooth), 0.5f);
    EXPECT_EQ (workspace.currentHistory().undo.size(), steps + 1);
    EXPECT_TRUE ((bool) tollvane::appkit::SettingsStore::forProduct (rig.processor->getProduct()).get ("drive_steps", false));
    EXPECT_EQ (find (rig.console->driveMenu(), "Save the current sound as .nam...")->itemID, 3);

    const auto settings = rig.console->settingsMenu();
    const auto* turns = findStarting (settings, "DRIVE turns  ");
    ASSERT_NE (turns, nullptr);
    EXPECT_EQ (turns->text, "DRIVE turns  In steps");
    find (*turns->subMenu, "Smoothly")->action();
    EXPECT_GT (realOf (smooth), 0.5f);
    EXPECT_FALSE (rig.console->driveSteps);
}

TEST (ConsoleMenus, TheReferenceSubmenuSnapsAndStores)
{
    ConsoleRig rig;
    const auto& product = rig.processor->getProduct();
    const auto tuner = rig.console->tunerMenu();
    const auto* reference = findStarting (tuner, "Reference  A = ");
    ASSERT_NE (reference, nullptr);
    EXPECT_EQ (itemsOf (*reference->subMenu).size(), 11u);
    find (*reference->subMenu, "437 Hz")->action();
    EXPECT_EQ (vantrellamp::TunerPrefs::referenceHz (product), 437);
    // Read from the store itself as well as through TunerPrefs; a missing entry would come back as
    // 0 and fail.
    EXPECT_EQ ((int) tollvane::appkit::SettingsStore::forProduct (product).get ("tuner_reference_hz", 0), 437);
    EXPECT_EQ (findStarting (rig.console->tunerMenu(), "Reference  A = ")->text, "Reference  A = 437 Hz");

    const auto* display = findStarting (tuner, "Display  ");
    juce::StringArray names;
    for (const auto* i : itemsOf (*display->subMenu))
        names.add (i->text);
    EXPECT_EQ (names, (juce::StringArray { "Needle", "Strobe" }));
    // Strobe is second in the list and is stored as 1. The tuner menu was built before the
    // reference changed, yet its actions still work on the current preferences.
    find (*display->subMenu, "Strobe")->action();
    EXPECT_EQ (vantrellamp::TunerPrefs::displayRef (product), 1);
    EXPECT_EQ (findStarting (rig.console->tunerMenu(), "Display  ")->text, "Display  Strobe");
    // displayRef refers to state that is looked up by product and not held by the rig, so it is
    // put back for the tests that follow.
    vantrellamp::TunerPrefs::displayRef (product) = 0;
}

TEST (ConsoleMenus, ReverbPlaceAndTypeResults)
{
    ConsoleRig rig;
    const auto menu = rig.console->reverbMenu();
    // The place choice is optional: a processor without this parameter skips the block.
    if (rig.processor->parameters.getParameter ("reverb_place") != nullptr)
    {
        ASSERT_NE (find (menu, "POST, after the cabinet"), nullptr);
        EXPECT_EQ (find (menu, "POST, after the cabinet")->itemID, 9002);
        rig.console->reverbChosen (9002);
        EXPECT_GT (rig.parameter ("reverb_place").getValue(), 0.5f);
    }
    // Place and type share one handler and are told apart by their ids: 9002 is a place, while 2
    // is the type at index 1. A result of 0, which a popup menu gives when dismissed, leaves the
    // type alone.
    rig.console->reverbChosen (2);
    EXPECT_EQ (juce::roundToInt (realOf (rig.parameter ("reverb_type"))), 1);
    rig.console->reverbChosen (0);
    EXPECT_EQ (juce::roundToInt (realOf (rig.parameter ("reverb_type"))), 1);
}

TEST (ConsoleMenus, APlugInsSettingsMenuHasNoWindowNorMidi)
{
    ConsoleRig rig;
    const auto menu = rig.console->settingsMenu();
    EXPECT_EQ (find (menu, "WINDOW"), nullptr);
    EXPECT_EQ (find (menu, "MIDI..."), nullptr);
    // Shows that the menu was really built, so the two nulls above do not just come from an empty
    // one.
    EXPECT_NE (find (menu, "OUTPUT"), nullptr);
}

//==============================================================================
// A demo loop file under this test process's home: short, loud and known.
struct DemoRig : ConsoleRig
{
    juce::File file;

    DemoRig()
    {
        const auto& loops = vantrellamp::demoLoops (true);
        // Only the second loop, index 1, gets a file; the play test relies on the first one being
        // missing. With the folder in place the settings menu has its DEMO section.
        file = vantrellamp::demoLoopFile (loops, 1);
        file.getParentDirectory().createDirectory();
        // Each sample tells its own index, i / 1000, running from 0 to 0.299, so a wrong offset or
        // order shows in a single reading.
        std::vector<float> samples (300);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (float) i / 1000.0f;
        const auto bytes = qdtest::monoWavFile (samples, 44100.0);
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }
    // Removes the parent of the loop folder with all it holds, since a folder left behind could
    // bring the DEMO section into a later test that expects none. This runs before the ConsoleRig
    // part is destroyed, so console and processor still exist.
    ~DemoRig() { vantrellamp::demoLoopFolder (vantrellamp::demoLoops (true)).getParentDirectory().deleteRecursively(); }
};

TEST (ConsoleDemo, WithoutTheLoopFolderThereIsNoDemoSection)
{
    ConsoleRig rig;
    EXPECT_EQ (find (rig.console->settingsMenu(), "DEMO"), nullptr);
}

TEST (ConsoleDemo, PlayTwiceStopsAndRewindsAndATitleRestartsWithItsLoop)
{
    DemoRig rig;
    auto& feed = rig.processor->demoLoop;
    const auto& loops = vantrellamp::demoLoops (true);
    auto menu = rig.console->settingsMenu();
    ASSERT_NE (find (menu, "DEMO"), nullptr);
    ASSERT_NE (find (menu, "Play"), nullptr);
    for (const auto& title : loops.titles)
        EXPECT_NE (find (menu, title), nullptr) << title;
    EXPECT_TRUE (find (menu, loops.titles[0])->isTicked); // none chosen counts as the first

    // the first loop's file is missing: playing starts all the same, with nothing loaded
    find (menu, "Play")->action();
    EXPECT_TRUE (feed.enabled.load());
    EXPECT_EQ (feed.selected, 0);
    EXPECT_EQ (feed.samples.getNumSamples(), 0);

    find (rig.console->settingsMenu(), loops.titles[1])->action();
    EXPECT_TRUE (feed.enabled.load());
    EXPECT_EQ (feed.selected, 1);
    ASSERT_EQ (feed.samples.getNumSamples(), 300);
    EXPECT_NEAR (feed.samples.getSample (0, 123), 0.123f, 1.0e-6f);
    EXPECT_DOUBLE_EQ (feed.loopRate, 44100.0);
    EXPECT_TRUE (find (rig.console->settingsMenu(), "Play")->isTicked);
    EXPECT_TRUE (find (rig.console->settingsMenu(), loops.titles[1])->isTicked);

    // No audio runs in this test, so the position is moved by hand to make a rewind visible.
    feed.position = 120.0; // played a while
    // Choosing the title that is already playing restarts it from 0 and does not switch it off.
    find (rig.console->settingsMenu(), loops.titles[1])->action();
    EXPECT_DOUBLE_EQ (feed.position, 0.0);
    EXPECT_TRUE (feed.enabled.load());

    feed.position = 50.0;
    // Play is a toggle whose off side also rewinds, here from 50 to 0. Switching it on again needs
    // no title, as the samples stay loaded.
    find (rig.console->settingsMenu(), "Play")->action();
    EXPECT_FALSE (feed.enabled.load());
    EXPECT_DOUBLE_EQ (feed.position, 0.0);
    find (rig.console->settingsMenu(), "Play")->action();
    EXPECT_TRUE (feed.enabled.load());
    EXPECT_EQ (feed.samples.getNumSamples(), 300); // the chosen loop stays
}
} // namespace
