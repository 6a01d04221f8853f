#include "captures/Tone.h"
#include "channels/ChannelEngine.h"
#include "face/ArtFiles.h"
#include "face/FactoryMissingEditor.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/TestArt.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantrellamp;
using qdtest::ProcessorHarness;

namespace
{
struct ArtFolder
{
    qdtest::TestFolder folder { "underwater-art" };
    qdtest::ScopedVariable variable { "RURIDODERI_VAV_IVE", folder.string() };
    bool written = qdtest::writeTestArt (juce::File (folder.string()));
};

struct EditorRig
{
    ArtFolder art;
    std::unique_ptr<AmpProcessor> processor = ProcessorHarness::create();
    std::unique_ptr<juce::AudioProcessorEditor> editor { underwater::createUnderwaterEditor (*processor) };

    underwater::UnderwaterEditor* cabinEditor() const
    {
        return dynamic_cast<underwater::UnderwaterEditor*> (editor.get());
    }
    channels::Engine& engine() const { return *dynamic_cast<channels::Engine*> (processor->productEngine()); }

    void expectKnobsOfChannel (int channel) const
    {
        auto* e = cabinEditor();
        ASSERT_NE (e, nullptr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (e->toneIds[(size_t) i], engine().channels().toneParameterId (channel, i)) << "knob " << i;
    }
};
} // namespace

TEST (UnderwaterEditor, WithThePanelArtTheHostGetsTheConsoleOverTheLineup)
{
    EditorRig rig;
    ASSERT_TRUE (rig.art.written);
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    EXPECT_NE (dynamic_cast<underwater::Cabin*> (e->picture.get()), nullptr);
    ASSERT_NE (e->channels, nullptr);
    EXPECT_EQ (e->channels->channelCount(), 3);
    EXPECT_EQ (e->channels->currentChannel(), rig.engine().channels().currentChannel());
    EXPECT_TRUE (e->channels->drawsCabinets());
    EXPECT_EQ (e->channels->cabinetCount(), 12);
    rig.expectKnobsOfChannel (rig.engine().channels().currentChannel());
    EXPECT_TRUE ((bool) rig.engine().onChannelChanged);

    rig.editor.reset();
    EXPECT_FALSE ((bool) rig.engine().onChannelChanged) << "a closed editor leaves no callback behind";
}

TEST (UnderwaterEditor, WithoutThePanelArtTheHostGetsTheNotice)
{
    if (face::artFolder (underwater::productCode).getChildFile ("dashboard.webp").existsAsFile())
        GTEST_SKIP() << "this machine's factory folder holds the panel art, so the notice never shows";

    qdtest::TestFolder empty { "underwater-no-art" };
    qdtest::ScopedVariable variable { "RURIDODERI_VAV_IVE", empty.string() };
    auto processor = ProcessorHarness::create();
    std::unique_ptr<juce::AudioProcessorEditor> editor (underwater::createUnderwaterEditor (*processor));
    EXPECT_NE (dynamic_cast<ui::FactoryMissingEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 420);
}

TEST (UnderwaterEditor, PickingAChannelSwitchesTheEngineAndRebindsTheKnobs)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const int start = rig.engine().channels().currentChannel();
    const int other = start == 0 ? 2 : 0;

    e->pickChannel (other);
    EXPECT_EQ (rig.engine().channels().currentChannel(), other);
    EXPECT_EQ (rig.engine().channelIndex(), other) << "the channel parameter follows the pick";
    rig.expectKnobsOfChannel (other);
}

TEST (UnderwaterEditor, AHostChannelChangeReachesTheKnobsThroughTheEngine)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const int start = rig.engine().channels().currentChannel();
    const int other = start == 0 ? 2 : 0;

    auto* parameter = rig.processor->parameters.getParameter ("underwater_channel");
    ASSERT_NE (parameter, nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) other));
    rig.engine().sync();
    EXPECT_EQ (rig.engine().channels().currentChannel(), other);
    rig.expectKnobsOfChannel (other);
}

TEST (UnderwaterEditor, AnEditorClosedWithEverythingPendingLeavesNothingBehind)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    e->sayForAMoment ({ 400.0f, 400.0f }, "PENDING");
    // The drive smoothing made to disagree with the drive steps posts a repair.
    if (auto* smooth = rig.processor->parameters.getParameter ("preamp_smooth"))
        smooth->setValueNotifyingHost (e->driveSteps ? 1.0f : 0.0f);
    ASSERT_TRUE (e->needsRepair());
    e->workspaceChanged();
    e->focusLater.callAfter (300, [e] { e->grabKeyboardFocus(); });

    rig.editor.reset();
    ProcessorHarness::pumpMessages (1700);
    SUCCEED();
}

TEST (UnderwaterEditor, AToneKnobDrawsItsOwnSectionsElseItsLastPosition)
{
    Tone moving;
    moving.sections.resize (1);
    moving.sections[0].type = 2;
    moving.sections[0].hz = 2500.0;
    moving.sections[0].q = 0.7;
    moving.sections[0].range_db = { -6.0, 9.0 };
    moving.sections[0].pivot = 0.25;
    moving.positions.resize (2); // ignored: the control has sections of its own
    moving.positions[1].sections.resize (3);

    const auto own = underwater::toneControlOf (moving);
    ASSERT_EQ (own.sections.size(), 1u);
    EXPECT_EQ (own.sections[0].type, 2);
    EXPECT_DOUBLE_EQ (own.sections[0].f0, 2500.0);
    EXPECT_DOUBLE_EQ (own.sections[0].q, 0.7);
    EXPECT_DOUBLE_EQ (own.sections[0].gainDb, -6.0);
    EXPECT_DOUBLE_EQ (own.sections[0].secondGainDb, 9.0);
    EXPECT_DOUBLE_EQ (own.sections[0].tilt, 0.25);
    EXPECT_TRUE (own.grid.empty());

    Tone stepped;
    stepped.grid.f_lo = 40.0;
    stepped.grid.f_hi = 12000.0;
    stepped.positions.resize (2);
    stepped.positions[0].db = { 9.0, 9.0 };
    stepped.positions[1].db = { 1.0, 2.0, 3.0 };
    stepped.positions[1].sections.resize (1);
    stepped.positions[1].sections[0].type = 1;
    stepped.positions[1].sections[0].hz = 800.0;
    stepped.positions[1].sections[0].q = 1.2;
    stepped.positions[1].sections[0].gain_db = 4.5;

    const auto last = underwater::toneControlOf (stepped);
    ASSERT_EQ (last.sections.size(), 1u);
    EXPECT_DOUBLE_EQ (last.sections[0].f0, 800.0);
    EXPECT_DOUBLE_EQ (last.sections[0].gainDb, 4.5);
    EXPECT_DOUBLE_EQ (last.sections[0].secondGainDb, 0.0);
    EXPECT_EQ (last.grid, (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    EXPECT_DOUBLE_EQ (last.gridLowHz, 40.0);
    EXPECT_DOUBLE_EQ (last.gridHighHz, 12000.0);

    EXPECT_TRUE (underwater::toneControlOf (Tone {}).sections.empty());
}
