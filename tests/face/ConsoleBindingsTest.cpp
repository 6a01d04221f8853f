/*
 * Checks how the console ties its widgets to the processor's parameters, in both directions, and
 * how it handles work it puts off. Tests move a widget by mouse or by calling its hooks, or set a
 * parameter as a host would, then look at the other side. Hiding a label after a moment, closing a
 * sheet and repairing the smoothing happen only once pumpMessages lets the message loop run.
 * Several tests destroy the console with such work pending, to show that it then does nothing.
 */
#include "console/DesktopServices.h"
#include "tests/face/ConsoleFixtures.h"
#include "tests/face/MouseEvents.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace vantrellamp::face;
using qdtest::ConsoleRig;
using qdtest::ProcessorHarness;

// Turns the normalised 0 to 1 value into the parameter's own units, so that expectations can be
// written in decibels.
float realOf (juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

TEST (ConsoleBindings, DraggingTheInputFaderSaysItsValueAboveItAndHidesOnRelease)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& trim = rig.parameter ("in_trim");
    const float wanted = trim.convertTo0to1 (3.0f);

    // pressed on the cap and dragged to where the value sits
    const auto t = c.inFader.track();
    qdtest::Mouse mouse (c.inFader);
    mouse.down ({ c.inFader.getWidth() / 2.0f, t.capY });
    EXPECT_TRUE (c.nameTag.isVisible());
    // Nothing has been dragged yet: the press alone must show the tag, with the value the
    // parameter has now.
    EXPECT_EQ (c.nameTag.text, "INPUT  " + Console::decibelText (realOf (trim)));
    // the mouse moves in whole pixels, coarser than a tenth of a decibel: the value the
    // fader's drag reports is handed on as it would be
    c.inFader.onChange (wanted);

    EXPECT_NEAR (realOf (trim), 3.0f, 0.05f);
    EXPECT_TRUE (c.nameTag.isVisible());
    EXPECT_EQ (c.nameTag.text, "INPUT  +3.0 dB");
    const auto fader = c.inFader.getBounds().toFloat();
    const auto tag = c.nameTag.getBounds().toFloat();
    EXPECT_NEAR (tag.getCentreX(), fader.getCentreX(), 1.0f);
    // The tag's centre sits 24 px above the fader's top edge.
    EXPECT_NEAR (tag.getCentreY(), fader.getY() - 24.0f, 1.0f);

    mouse.up ({ c.inFader.getWidth() / 2.0f, t.capY });
    EXPECT_FALSE (c.nameTag.isVisible());
    EXPECT_TRUE (c.nameTag.text.isEmpty());
}

TEST (ConsoleBindings, TheOutputFaderSaysItsOwnLabel)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& trim = rig.parameter ("out_trim");
    // The hooks are called in the order of a real drag: start, change, end. The tag shows from the
    // start and goes at the end.
    c.outFader.onDragStart();
    c.outFader.onChange (trim.convertTo0to1 (-12.5f));
    EXPECT_EQ (c.nameTag.text, "OUTPUT  -12.5 dB");
    EXPECT_NEAR (realOf (trim), -12.5f, 0.05f);
    c.outFader.onDragEnd();
    EXPECT_FALSE (c.nameTag.isVisible());
}

TEST (ConsoleBindings, DecibelTexts)
{
    // The value is rounded to a tenth before the sign is chosen: -0.04 becomes 0.0 and loses its
    // minus, while -0.06 becomes -0.1 and keeps it.
    const std::pair<float, const char*> cases[] = {
        { 3.0f, "+3.0 dB" }, { -12.5f, "-12.5 dB" }, { 0.0f, "0.0 dB" }, { -0.04f, "0.0 dB" },
        { 0.049f, "0.0 dB" }, { -0.06f, "-0.1 dB" }, { 0.06f, "+0.1 dB" },
    };
    for (const auto& [db, text] : cases)
        EXPECT_EQ (Console::decibelText (db), text) << db;
}

TEST (ConsoleBindings, ASecondMomentKeepsItsOwnFullTime)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    c.sayForAMoment ({ 400.0f, 400.0f }, "FIRST");
    EXPECT_EQ (c.nameTag.text, "FIRST");
    // SECOND is said after 900, looked at after 1800 and again after 2700. By 1800 the hide posted
    // for FIRST is due, and it must not take SECOND's text away. By 2700 SECOND has had its own
    // time.
    ProcessorHarness::pumpMessages (900);
    c.sayForAMoment ({ 400.0f, 400.0f }, "SECOND");
    ProcessorHarness::pumpMessages (900); // the first one's time is over, the second's is not
    EXPECT_TRUE (c.nameTag.isVisible());
    EXPECT_EQ (c.nameTag.text, "SECOND");
    ProcessorHarness::pumpMessages (900);
    EXPECT_FALSE (c.nameTag.isVisible());
}

TEST (ConsoleBindings, AnEditorGoneWithAMomentPendingIsLeftAlone)
{
    {
        ConsoleRig rig;
        rig.console->sayForAMoment ({ 400.0f, 400.0f }, "GONE");
    }
    // Waits until the moment would have ended, so that its callback comes due after the console is
    // destroyed. Getting past this line is the whole check.
    ProcessorHarness::pumpMessages (1700);
    SUCCEED();
}

TEST (ConsoleBindings, AnIdTheProcessorLacksKeepsTheWidgetsHooksAndDefault)
{
    ConsoleRig rig;
    ArtKnob knob ({}, {});
    // A change adds 1 and a drag start adds 10, so 11 shows that the knob's own two hooks each ran
    // once.
    int calls = 0;
    knob.onChange = [&calls] (float) { ++calls; };
    knob.onDragStart = [&calls] { calls += 10; };
    knob.defaultValue = 0.3f;
    // An unknown id gives no attachment and must leave the knob's hooks and default as they were.
    EXPECT_EQ (rig.console->attach (knob, "no_such_parameter"), nullptr);
    ASSERT_TRUE ((bool) knob.onChange);
    knob.onChange (0.5f);
    knob.onDragStart();
    EXPECT_EQ (calls, 11);
    EXPECT_EQ (knob.defaultValue, 0.3f);

    PushButton key ("X");
    const auto before = rig.console->attachments.size();
    rig.console->bindButton (key, "no_such_parameter");
    EXPECT_EQ (rig.console->attachments.size(), before);
    EXPECT_FALSE ((bool) key.onToggle);
}

TEST (ConsoleBindings, AttachShowsTheValueAtOnceAndTakesTheProcessorsDefault)
{
    ConsoleRig rig;
    auto& gain = rig.parameter ("preamp_gain");
    // Set before attaching, so the knob can show 0.3 only if attach itself passes on the current
    // value.
    gain.setValueNotifyingHost (0.3f);
    ArtKnob knob ({}, {});
    // Declared after the knob and so destroyed before it, while the widget it is tied to still
    // exists.
    auto attachment = rig.console->attach (knob, "preamp_gain");
    ASSERT_NE (attachment, nullptr);
    EXPECT_NEAR (knob.value, 0.3f, 1.0e-6f);
    EXPECT_NEAR (knob.rawValue, 0.3f, 1.0e-6f);
    EXPECT_FLOAT_EQ (knob.defaultValue, rig.processor->parameterDefault (gain));
    knob.onDragStart();
    knob.onChange (0.8f);
    knob.onDragEnd();
    EXPECT_NEAR (gain.getValue(), 0.8f, 1.0e-6f);
}

TEST (ConsoleBindings, AKeyTheHostSwitchesOnLightsWithoutEchoingBack)
{
    ConsoleRig rig;
    auto& key = *rig.console->keys[0];
    auto& hpf = rig.parameter ("cab_hpf_on");
    hpf.setValueNotifyingHost (0.0f);
    ASSERT_FALSE (key.on);
    ASSERT_TRUE ((bool) key.onToggle);
    int toggles = 0;
    // Counts toggles and then passes them on. The capture copies the console's own hook before it
    // is replaced, so a click still reaches the parameter.
    key.onToggle = [&toggles, bound = key.onToggle] (bool on) {
        ++toggles;
        bound (on);
    };
    hpf.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (key.on);
    // The key lights without calling onToggle. Otherwise a change from the host would be sent
    // straight back to it.
    EXPECT_EQ (toggles, 0);

    // and a click on the key switches the parameter
    key.onToggle (false);
    EXPECT_EQ (hpf.getValue(), 0.0f);
}

TEST (ConsoleBindings, AValueSetOnAnotherThreadReachesItsWidgetThroughTheLoop)
{
    ConsoleRig rig;
    auto& trim = rig.parameter ("out_trim");
    // Chosen on the other side of the middle, so it differs from the current value whatever the
    // default is.
    const float wanted = trim.getValue() > 0.5f ? 0.2f : 0.8f;
    std::thread host ([&trim, wanted] { trim.setValueNotifyingHost (wanted); });
    // After the join the parameter is set, but the fader follows only when the message loop runs.
    host.join();
    ProcessorHarness::pumpMessages (100);
    EXPECT_NEAR (rig.console->outFader.value, wanted, 1.0e-6f);
}

TEST (ConsoleBindings, TheReverbLegendFollowsTheReverbType)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    EXPECT_EQ (c.reverbLegend.caption, "REVERB");
    auto& type = rig.parameter ("reverb_type");
    // The cast to a reference throws if the parameter is not a choice, which fails the test.
    const auto& names = dynamic_cast<juce::AudioParameterChoice&> (type).choices;
    // The last choice has index size - 1, and convertTo0to1 turns that index into the normalised
    // value a host would send.
    type.setValueNotifyingHost (type.convertTo0to1 ((float) (names.size() - 1)));
    EXPECT_EQ (c.reverbLegend.value, names[names.size() - 1]);
    type.setValueNotifyingHost (0.0f);
    EXPECT_EQ (c.reverbLegend.value, names[0]);
}

//==============================================================================
struct PageRecorder : DesktopServices
{
    juce::StringArray pages;
    void openPage (const juce::URL& page) override { pages.add (page.toString (true)); }
};

TEST (ConsoleBindings, TheEmblemOpensTheProductPageThroughTheDesktopServices)
{
    PageRecorder recorder;
    installDesktopServices (&recorder);
    {
        ConsoleRig rig;
        auto& emblem = rig.console->emblem;
        // The outline is in the console's coordinates. Subtracting the emblem's position gives the
        // local point that the mouse helper takes.
        const auto centre = emblem.outline.getBounds().getCentre() - emblem.getPosition().toFloat();
        qdtest::Mouse (emblem).click (centre);
        qdtest::Mouse (emblem).click ({ 0.5f, 0.5f }); // outside the outline
    }
    // Removed before recorder goes out of scope, and before the ASSERT, since a failed ASSERT
    // returns from the test at once.
    installDesktopServices (nullptr);
    ASSERT_EQ (recorder.pages.size(), 1);
    EXPECT_TRUE (recorder.pages[0].startsWith ("https://")) << recorder.pages[0];
    EXPECT_TRUE (recorder.pages[0].contains ("plugin")) << recorder.pages[0];
}
} // namespace

namespace
{
TEST (ConsoleSheets, ASheetClosesOnAPostedMessageAndAGoneEditorIgnoresIt)
{
    {
        ConsoleRig rig;
        auto& c = *rig.console;
        c.setSize (1400, 800);
        c.showSheet (std::make_unique<juce::Component>());
        ASSERT_NE (c.sheet, nullptr);
        EXPECT_EQ (c.sheet->getBounds(), c.getLocalBounds());
        c.sheet->onClose();
        EXPECT_NE (c.sheet, nullptr); // not from inside its own callback
        ProcessorHarness::pumpMessages (50);
        EXPECT_EQ (c.sheet, nullptr);
    }
    {
        ConsoleRig rig;
        rig.console->showSheet (std::make_unique<juce::Component>());
        // The close message is posted here and the rig is destroyed at the brace, so the message
        // arrives when the editor is already gone.
        rig.console->sheet->onClose();
    }
    ProcessorHarness::pumpMessages (50);
}

TEST (ConsoleSheets, TheVersionLegendOpensTheAboutBoxOverTheEditor)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    EXPECT_FALSE (c.badge.isVisible());
    EXPECT_EQ (c.badge.getParentComponent(), &c);
    EXPECT_TRUE (c.versionLegend.value.startsWith ("v"));
    // The badge itself stays hidden. It belongs to the console so that its overlay can open over
    // the editor.
    c.versionLegend.onClick();
    EXPECT_NE (c.badge.openOverlay(), nullptr);
}
} // namespace

namespace
{
TEST (ConsoleWorkspace, RegisterLightsFollowTheWorkspaceAndADisagreeingSmoothingIsRepairedLater)
{
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& smooth = rig.parameter ("preamp_smooth");
    ASSERT_FALSE (c.driveSteps);
    EXPECT_EQ (smooth.getValue(), 1.0f); // no steps: smoothing
    EXPECT_TRUE (c.registerKeys[0]->on);

    rig.processor->workspace.switchTo (2);
    EXPECT_TRUE (c.registerKeys[2]->on);
    EXPECT_FALSE (c.registerKeys[0]->on);
    EXPECT_EQ (c.picture->litRegister, 2);

    {
        // The change ends with this block. The checks after it see a finished change whose
        // smoothing, 0, disagrees with driveSteps being false, which calls for 1.
        vantrellamp::Workspace::Change change (rig.processor->workspace);
        smooth.setValueNotifyingHost (0.0f);
    }
    EXPECT_TRUE (c.repairPending);
    EXPECT_EQ (smooth.getValue(), 0.0f); // not yet: the repair is posted
    ProcessorHarness::pumpMessages (50);
    EXPECT_FALSE (c.repairPending);
    EXPECT_EQ (smooth.getValue(), 1.0f);
}

TEST (ConsoleWorkspace, AnEditorGoneWithARepairPostedIsLeftAlone)
{
    {
        ConsoleRig rig;
        {
            vantrellamp::Workspace::Change change (rig.processor->workspace);
            rig.parameter ("preamp_smooth").setValueNotifyingHost (0.0f);
        }
        EXPECT_TRUE (rig.console->repairPending);
        rig.console.reset();
        // The processor outlives the console, so the console must take its hook out of the
        // workspace. A hook left there would call into a destroyed object.
        EXPECT_FALSE ((bool) rig.processor->workspace.onChanged);
    }
    ProcessorHarness::pumpMessages (50);
}
} // namespace
