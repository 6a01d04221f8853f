// The console in the stand-alone program: the product's processor made by a running holder, so
// the console sees the program's holder, its settings, its input picker and its MIDI sheet.

#include "tests/face/ConsoleFixtures.h"

#include "processor/AmpProcessor.h"
#include "standalone/MidiPanel.h"
#include "standalonekit/MidiSheetMaker.h"
#include "standalonekit/Picker.h"
#include "standalone/StandaloneApp.h"
#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrellamp::face;
using vantrellamp::AmpProcessor;
using vantrellamp::StandalonePluginHolder;
using vantrellamp::standaloneInputs::Picker;

struct StandaloneRig
{
    // The framework readies the display for a program of its own (the handler of the errors a
    // display without a window manager reports) only when it is one.
    const juce::ScopedValueSetter<juce::JUCEApplicationBase::CreateInstanceFunction> program {
        juce::JUCEApplicationBase::createInstance, &vantrellamp::createStandaloneApp
    };
    juce::PropertySet settings;
    std::unique_ptr<StandalonePluginHolder> holder = std::make_unique<StandalonePluginHolder> (&settings, false);
    qdtest::TestArt art;
    std::unique_ptr<Console> console;

    StandaloneRig()
    {
        vantrellamp::standaloneInputs::registerPickerMaker();
        registerMidiSheetMaker();
        console = qdtest::makeConsole (amp(), art);
    }
    ~StandaloneRig()
    {
        console.reset();
        holder.reset();
    }

    AmpProcessor& amp() { return *dynamic_cast<AmpProcessor*> (holder->processor.get()); }
};

std::vector<const juce::PopupMenu::Item*> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<const juce::PopupMenu::Item*> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (&it.getItem());
    return items;
}

TEST (ConsoleStandalone, TheFirstTickShowsTheMemory)
{
    StandaloneRig rig;
    ASSERT_EQ (rig.amp().wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (rig.console->memoryLegend.isVisible());
    EXPECT_EQ (rig.console->memoryLegend.caption, "MEM");
    EXPECT_TRUE (rig.console->memoryLegend.value.endsWith (" MB") || rig.console->memoryLegend.value.endsWith (" GB"));
}

TEST (ConsoleStandalone, TheInputMenuHoldsThePickersListUnderItsHeader)
{
    StandaloneRig rig;
    auto* picker = Picker::instance;
    ASSERT_NE (picker, nullptr); // made as the console was built
    picker->stopTimer();         // the test's device stands still
    picker->deviceName = "Probe";
    picker->numInputs = 4;
    picker->activeMask = 0xF;
    picker->applied = { 1, 0, 2 };
    EXPECT_EQ (rig.console->inputLineText(), "IN 1 + IN 3");
    picker->applied = { 2, 1, 3 };
    EXPECT_EQ (rig.console->inputLineText(), "IN 2, IN 4");
    picker->applied = { 0, 3, 0 };
    EXPECT_EQ (rig.console->inputLineText(), "IN 4");

    juce::PopupMenu menu;
    ASSERT_TRUE (rig.console->addInputLines (menu, true));
    const auto items = itemsOf (menu);
    ASSERT_EQ (items.size(), 3u);
    EXPECT_TRUE (items[0]->isSectionHeader);
    EXPECT_EQ (items[0]->text, "IN  IN 4");
    EXPECT_EQ (items[1]->itemID, Picker::listItemId);
    EXPECT_EQ (items[2]->itemID, Picker::hintItemId);
    EXPECT_FALSE (items[2]->isEnabled);

    picker->numInputs = 0; // the device went: the processor's own lines
    juce::PopupMenu own;
    ASSERT_TRUE (rig.console->addInputLines (own, true));
    EXPECT_EQ (itemsOf (own)[1]->text, "Left");
}

TEST (ConsoleStandalone, TheSettingsMenuOffersFullScreenAndTheMidiSheet)
{
    StandaloneRig rig;
    auto& c = *rig.console;
    const auto menu = c.settingsMenu();
    const juce::PopupMenu::Item* midi = nullptr;
    bool window = false, fullScreen = false;
    for (const auto* item : itemsOf (menu))
    {
        window = window || (item->isSectionHeader && item->text == "WINDOW");
        fullScreen = fullScreen || item->text == "Full screen";
        if (item->text == "MIDI...")
            midi = item;
    }
    EXPECT_TRUE (window);
    EXPECT_TRUE (fullScreen);
    ASSERT_NE (midi, nullptr);
    EXPECT_FALSE (midi->isTicked);
    midi->action();
    ASSERT_NE (c.sheet, nullptr);
    EXPECT_NE (dynamic_cast<MidiPanel*> (c.sheet->content.get()), nullptr);
    EXPECT_EQ (c.sheet->getBounds(), c.getLocalBounds());
}

TEST (ConsoleStandalone, AMenuOpensAsynchronouslyAndIsDismissed)
{
    StandaloneRig rig;
    juce::DocumentWindow window ("Console", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setContentNonOwned (rig.console.get(), true);
    window.setVisible (true);
    rig.console->showSettingsMenu(); // returns at once; the menu waits in its own window
    qdtest::ProcessorHarness::pumpMessages (300);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()); // there was one to dismiss
    qdtest::ProcessorHarness::pumpMessages (100);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    window.clearContentComponent();
}

TEST (ConsoleStandalone, FullScreenIsKioskModeAndLeavingItStoresThePosition)
{
    StandaloneRig rig;
    auto& c = *rig.console;
    juce::DocumentWindow window ("Console", juce::Colours::black, juce::DocumentWindow::allButtons);
    juce::TextButton options ("Options");
    window.Component::addAndMakeVisible (options);
    window.setContentNonOwned (&c, true);
    window.setTopLeftPosition (123, 77);
    window.setVisible (true);
    qdtest::ProcessorHarness::pumpMessages (100);
    const int titleBar = window.getTitleBarHeight();
    const auto before = window.getPosition();

    c.setFullScreen (true);
    EXPECT_TRUE (c.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), &window);
    EXPECT_FALSE (options.isVisible());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_DOUBLE_EQ (c.getConstrainer()->getFixedAspectRatio(), 0.0);

    c.setFullScreen (false);
    EXPECT_FALSE (c.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_TRUE (options.isVisible());
#if ! JUCE_WINDOWS
    // Under Wine on a bare virtual display the window's peer still reports full screen once
    // kiosk mode has ended, and the title bar reads 0 while it does.
    EXPECT_EQ (window.getTitleBarHeight(), titleBar);
#endif
    EXPECT_NEAR (c.getConstrainer()->getFixedAspectRatio(), 1672.0 / 941.0, 1.0e-9);
    EXPECT_EQ ((int) rig.settings.getIntValue ("windowX", -1), before.x);
    EXPECT_EQ ((int) rig.settings.getIntValue ("windowY", -1), before.y);
    window.clearContentComponent();
}

TEST (ConsoleStandalone, TheFirstRunStartsInStereoSpaceOnceAndASecondEditorMakesNoSecondPicker)
{
    StandaloneRig rig; // its settings are fresh: the program's very first run
    auto* mode = rig.amp().parameters.getParameter ("stereo_mode");
    ASSERT_NE (mode, nullptr);
    EXPECT_TRUE (rig.settings.getBoolValue ("stereoSpaceSet"));
    EXPECT_EQ (mode->convertFrom0to1 (mode->getValue()), 2.0f);
    auto* picker = Picker::instance;
    ASSERT_NE (picker, nullptr);

    // The player leaves "Stereo Space"; the next editor of the same run keeps the choice.
    mode->setValueNotifyingHost (mode->convertTo0to1 (0.0f));
    rig.console.reset();
    rig.console = qdtest::makeConsole (rig.amp(), rig.art);
    EXPECT_EQ (mode->convertFrom0to1 (mode->getValue()), 0.0f);
    EXPECT_EQ (Picker::instance, picker);
}

TEST (ConsoleStandalone, APlugInsConsoleLeavesTheStereoModeAlone)
{
    qdtest::ConsoleRig rig;
    ASSERT_NE (rig.processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    auto* mode = rig.processor->parameters.getParameter ("stereo_mode");
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getValue(), mode->getDefaultValue());
}
} // namespace
