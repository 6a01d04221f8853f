/*
 * Tests the editor at two levels. With EditorRig it is built without a window, and the tests call
 * its methods and read its members directly. With ShownEditor or FactoryEditor it stands in a real
 * window where frames come from a GL thread, so those tests pump messages until a counter or flag
 * shows progress and then compare a picture of the screen. The editor pointer is borrowed from its
 * owner in both cases and must not be used after the owner lets the editor go.
 */
#include "captures/Tone.h"
#include "channels/ChannelEngine.h"
#include "face/ArtFiles.h"
#include "face/FactoryMissingEditor.h"
#include "processor/SettingsStore.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/EditorRig.h"
#include "tests/underwater/FactoryEditor.h"
#include "tests/underwater/GlWindow.h"
#include "tests/underwater/ShotCheck.h"
#include "tests/underwater/ShownEditor.h"
#include "tests/underwater/TestDrive.h"
#include "tests/underwater/TestArt.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>


using namespace vantrellamp;
using qdtest::ProcessorHarness;
using qdtest::ArtFolder;
using qdtest::EditorRig;


// Checks that the editor is connected to the engine both ways: the lineup it shows is the
// engine's, with three channels and twelve cabinets, and the engine holds a callback into the
// editor while that is open.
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

    // The rig's engine outlives the editor, so a callback left in place would run on a destroyed
    // object at the next channel change. From here on e points to nothing.
    rig.editor.reset();
    EXPECT_FALSE ((bool) rig.engine().onChannelChanged) << "a closed editor leaves no callback behind";
}

// Runs the factory function against an empty art folder and expects the notice, at its fixed size,
// in place of the console.
TEST (UnderwaterEditor, WithoutThePanelArtTheHostGetsTheNotice)
{
    // The art lookup can find a real installation outside the test's own folder, in which case the
    // condition under test cannot be produced here.
    if (face::artFolder (underwater::productCode).getChildFile ("dashboard.webp").existsAsFile())
        GTEST_SKIP() << "this machine's factory folder holds the panel art, so the notice never shows";

    qdtest::TestFolder empty { "underwater-no-art" };
    // Stays set until the end of the test, so it covers the building of both the processor and the
    // editor.
    qdtest::ScopedVariable variable { "RURIDODERI_VAV_IVE", empty.string() };
    auto processor = ProcessorHarness::create();
    std::unique_ptr<juce::AudioProcessorEditor> editor (underwater::createUnderwaterEditor (*processor));
    EXPECT_NE (dynamic_cast<ui::FactoryMissingEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 420);
}

// Goes from the editor inwards: one pick has to reach the engine's lineup, the channel parameter a
// host sees, and the knobs, which must then be bound to the new channel's parameters.
TEST (UnderwaterEditor, PickingAChannelSwitchesTheEngineAndRebindsTheKnobs)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const int start = rig.engine().channels().currentChannel();
    // Picks a channel that differs from the current one whatever the start: 0 leads to 2, while 1
    // and 2 lead to 0. Picking the current channel would prove nothing.
    const int other = start == 0 ? 2 : 0;

    e->pickChannel (other);
    EXPECT_EQ (rig.engine().channels().currentChannel(), other);
    EXPECT_EQ (rig.engine().channelIndex(), other) << "the channel parameter follows the pick";
    rig.expectKnobsOfChannel (other);
}

// The opposite direction to a pick: the parameter changes first, and the engine's sync carries the
// change out to the editor.
TEST (UnderwaterEditor, AHostChannelChangeReachesTheKnobsThroughTheEngine)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const int start = rig.engine().channels().currentChannel();
    const int other = start == 0 ? 2 : 0;

    auto* parameter = rig.processor->parameters.getParameter ("underwater_channel");
    ASSERT_NE (parameter, nullptr);
    // setValueNotifyingHost takes a value from 0 to 1, so the channel number is converted through
    // the parameter's own range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) other));
    // Called by hand, with no messages pumped afterwards, so the checks below show that the knobs,
    // lever and gear are updated within this call.
    rig.engine().sync();
    EXPECT_EQ (rig.engine().channels().currentChannel(), other);
    rig.expectKnobsOfChannel (other);
    // Lever and gear count from 1 while channels count from 0, so channel 2 is position 3.
    EXPECT_EQ (e->channelLever.index, other + 1) << "the lever moves to the channel at once";
    EXPECT_EQ (e->windscreen->gear.load(), other + 1) << "and the scene's gear with it";
}

// Starts several kinds of delayed work, destroys the editor while they are pending, and then lets
// the message loop run. A callback that still held the editor would reach freed memory, so getting
// to the end is the result.
TEST (UnderwaterEditor, AnEditorClosedWithEverythingPendingLeavesNothingBehind)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    e->sayForAMoment ({ 400.0f, 400.0f }, "PENDING");
    // The drive smoothing made to disagree with the drive steps posts a repair.
    if (auto* smooth = rig.processor->parameters.getParameter ("preamp_smooth"))
        smooth->setValueNotifyingHost (e->driveSteps ? 1.0f : 0.0f);
    // Makes sure that the mismatch was really produced; without it the repair would not be among
    // the pending work and the test would pass for nothing.
    ASSERT_TRUE (e->needsRepair());
    e->workspaceChanged();
    e->focusLater.startTimer (300); // the construction's focus grab pending again

    rig.editor.reset();
    // Well past the 300 ms timer started above, so it would have fired by now if it had survived
    // the editor.
    ProcessorHarness::pumpMessages (1700);
    SUCCEED();
}

// Covers the three kinds of input to toneControlOf: a tone with sections of its own, one with
// sections in its positions, and one with neither.
TEST (UnderwaterEditor, AToneKnobDrawsItsOwnSectionsElseItsLastPosition)
{
    Tone moving;
    moving.sections.resize (1);
    moving.sections[0].type = 2;
    moving.sections[0].hz = 2500.0;
    moving.sections[0].q = 0.7;
    // The two ends of the range arrive as separate gains, the low end in gainDb and the high end
    // in secondGainDb, and the pivot arrives as tilt.
    moving.sections[0].range_db = { -6.0, 9.0 };
    moving.sections[0].pivot = 0.25;
    moving.positions.resize (2); // ignored: the control has sections of its own
    // A decoy: had the last position been used, there would be three sections instead of one.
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
    // The first position's values differ from the last one's in number and size, so taking the
    // wrong position would show in the grid compared below.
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
    // A section from a position has one gain, so the second stays at zero.
    EXPECT_DOUBLE_EQ (last.sections[0].secondGainDb, 0.0);
    EXPECT_EQ (last.grid, (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    EXPECT_DOUBLE_EQ (last.gridLowHz, 40.0);
    EXPECT_DOUBLE_EQ (last.gridHighHz, 12000.0);

    // With neither sections nor positions there is no last position to look at, and the result
    // must simply be empty.
    EXPECT_TRUE (underwater::toneControlOf (Tone {}).sections.empty());
}

// Checks places and stacking together. JUCE paints children in list order, so a child's index also
// tells what it covers.
TEST (UnderwaterEditor, EveryCabinControlSitsAtItsBoxInItsOrder)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const auto& children = e->content.getChildren();
    ASSERT_FALSE (children.isEmpty());
    EXPECT_EQ (children.getFirst(), e->windscreen.get()) << "the scene lies behind everything";
    EXPECT_EQ (children.getLast(), &e->nameTag) << "the name tag stays over every control";
    EXPECT_EQ (e->windscreen->getBounds(), juce::Rectangle<int> (0, 0, 1672, 941));

    struct Row
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // The cabin's own controls in the order they are added, each design box rounded to the
    // nearest with halves to even (810.55 to 811, 70.5 to 70, 843.2 - 3 to 840).
    const Row rows[] = {
        { "blend", { 544, 811, 40, 78 } },    { "octave", { 971, 811, 44, 78 } },
        { "chorus", { 1046, 811, 44, 78 } },  { "reverb", { 1121, 811, 44, 78 } },
        { "comp", { 311, 811, 40, 78 } },     { "squeeze", { 351, 815, 10, 70 } },
        { "lever", { 188, 797, 104, 122 } },  { "lowCut", { 1274, 840, 160, 34 } },
        { "highCut", { 1274, 882, 160, 34 } }, { "cabinet", { 1244, 792, 220, 38 } },
    };
    // Starting below the first index lets the first row pass wherever it is; after that each
    // control must have a higher index than the row before it. Other children may lie in between.
    int previous = -1;
    for (const auto& row : rows)
    {
        juce::Component* found = nullptr;
        for (auto* c : children)
            if (c->getComponentID() == row.id)
                found = c;
        ASSERT_NE (found, nullptr) << row.id;
        EXPECT_EQ (found->getBounds(), row.bounds) << row.id;
        const int z = children.indexOf (found);
        EXPECT_GT (z, previous) << row.id << " is added after the one before it";
        previous = z;
    }

    // The console's widgets at the face's places.
    EXPECT_EQ (e->driveKnob.getBounds(), juce::Rectangle<int> (416, 801, 97, 97));
    EXPECT_EQ (e->tunerFace.getBounds(), juce::Rectangle<int> (50, 702, 434, 32));
    EXPECT_EQ (e->inFader.getBounds(), juce::Rectangle<int> (50, 780, 40, 88));
    EXPECT_EQ (e->undoKey->getBounds(), juce::Rectangle<int> (1195, 704, 74, 30));
    EXPECT_EQ (e->registerKeys[3]->getBounds(), juce::Rectangle<int> (1567, 704, 48, 30));
    EXPECT_EQ (e->learnGlass.getBounds(), juce::Rectangle<int> (44, 698, 446, 38));
    ASSERT_NE (e->cabinetScreen.nameReadout, nullptr);
    EXPECT_EQ (e->cabinetScreen.nameReadout->getBounds(), juce::Rectangle<int> (1232, 768, 244, 20)) << "the cabinet's name";
    // The glass has to cover the cabinet control, so it must come later in the list.
    EXPECT_GT (children.indexOf (&e->learnGlass), children.indexOf (e->findChildWithID ("cabinet")));

    // A three-knob channel rings its three knobs and hides the dimmed middle knob.
    ASSERT_EQ (e->keyLayout.tones.size(), 3u);
    // The tone rings start at index 1, hence the shift: with three tones rings 1 to 3 are visible
    // and rings 4 to 6 are hidden.
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ (e->knobRings[k + 1]->isVisible(), k < 3) << "ring " << k + 1;
    EXPECT_FALSE (e->spareKnob.isVisible());
}

// Tests the pure function with sizes that fit, are too tall and are too wide, and then checks that
// a live editor arrives at the same rectangle after being resized.
TEST (UnderwaterEditor, TheViewRectangleFollowsTheEditorsSize)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> view;
    };
    // In the last case the height limits the scale to 470 / 941, so the content is 835.1 wide and
    // half of the remaining 836.9 puts its left edge at 418.
    const Case cases[] = {
        { 1672, 941, { 0, 0, 1672, 941 } },
        { 836, 941, { 0, 235, 836, 470 } }, // 235.25 and 470.5: halves to even
        { 1672, 470, { 418, 0, 835, 470 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (underwater::viewRectFor (c.w, c.h), c.view) << c.w << " x " << c.h;

    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    e->setSize (1672, 941);
    EXPECT_EQ (e->viewRect(), juce::Rectangle<int> (0, 0, 1672, 941));
    e->setSize (1200, 941);
    EXPECT_EQ (e->viewRect(), underwater::viewRectFor (1200, 941));
    // Works the rectangle out again at an unchanged size; a result that drifted here would mean
    // that the two ways of finding the origin disagree.
    e->updateViewRect();
    EXPECT_EQ (e->viewRect(), underwater::viewRectFor (1200, 941)) << "the console's origin gives the same place";
}

// Shows how stored settings become a scene mode and a frame cap. In these rows rates of 60 and 90
// give a cap of 60, while 45 and 59 give 30, and "moon" ends in the same mode as "sea".
TEST (UnderwaterEditor, TheLandscapeSettingsPickTheSceneAndItsFrameRate)
{
    struct Case
    {
        const char* landscape;
        int fps;
        int mode, cap;
    };
    const Case cases[] = { { "1993", 45, 1, 30 }, { "moon", 60, 0, 60 }, { "still", 90, 2, 60 }, { "sea", 59, 0, 30 } };
    for (const auto& c : cases)
    {
        ArtFolder art;
        auto processor = ProcessorHarness::create();
        auto& settings = tollvane::appkit::SettingsStore::forProduct (processor->getProduct());
        // Stored before the editor is built, and no messages are pumped after it, so the values
        // have to be taken up during construction.
        settings.set (underwater::landscapeKey, c.landscape);
        settings.set (underwater::landscapeFpsKey, c.fps);
        std::unique_ptr<juce::AudioProcessorEditor> editor (underwater::createUnderwaterEditor (*processor));
        auto* e = dynamic_cast<underwater::UnderwaterEditor*> (editor.get());
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->windscreen->mode, c.mode) << c.landscape;
        EXPECT_EQ (e->windscreen->fpsCap, c.cap) << c.fps;
    }
}

// Binding controls to parameters can look like edits by the user. The test therefore compares the
// undo history from before the editor existed with the one after its building has settled.
TEST (UnderwaterEditor, BuildingTheEditorMakesAtMostOneUndoStep)
{
    ArtFolder art;
    auto processor = ProcessorHarness::create();
    const auto before = processor->workspace.currentHistory().undo.size();
    std::unique_ptr<juce::AudioProcessorEditor> editor (underwater::createUnderwaterEditor (*processor));
    ASSERT_NE (dynamic_cast<underwater::UnderwaterEditor*> (editor.get()), nullptr);
    // Ticks the workspace by hand so that changes still waiting to settle can become undo steps
    // before the count is taken.
    for (int i = 0; i < 40; ++i)
        processor->workspace.settleTick();
    EXPECT_LE (processor->workspace.currentHistory().undo.size(), before + 1);
}

// Uses two processors with an editor each, as when a host loads the product twice, and checks that
// decoded pictures are shared between them.
TEST (UnderwaterEditor, TwoEditorsShareOneSetOfPictures)
{
    EditorRig rig;
    auto second = ProcessorHarness::create();
    std::unique_ptr<juce::AudioProcessorEditor> other (underwater::createUnderwaterEditor (*second));
    auto* a = rig.cabinEditor();
    auto* b = dynamic_cast<underwater::UnderwaterEditor*> (other.get());
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    const auto& art = underwater::faceArt();
    ASSERT_TRUE (art[underwater::dashboardArt].isValid());
    EXPECT_EQ (art[underwater::dashboardArt].getFormat(), juce::Image::ARGB);
    // Both editors' column caps are the one decoded picture.
    EXPECT_EQ (a->compColumn.cap.getPixelData(), art[underwater::faderCapArt].getPixelData());
    EXPECT_EQ (b->compColumn.cap.getPixelData(), art[underwater::faderCapArt].getPixelData());
}

using qdtest::ShownEditor;

// Lets the editor's own context start and draw the real scene, and then closes the window while
// more frames have been asked for. The last part has no expectation of its own: a crash or hang
// while closing is what would fail it.
TEST (UnderwaterEditor, InAWindowItsContextStartsOnTheGlThreadAndClosesCleanlyWhileFramesRun)
{
    SKIP_OFF_LINUX();
    ShownEditor shown;
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    // The counter is written away from this thread, so the test polls it while pumping messages,
    // for five seconds at most.
    ASSERT_TRUE (qdtest::pumpUntil ([e] { return e->windscreen->contextsCreated.load() > 0; }, 5000))
        << "the editor's context hands its start to the scene";
    EXPECT_TRUE (e->windscreen->createdOffMessageThread.load());
    qdtest::keepGlDriverLoaded();

    // The whole scene draws: the floor and its objects, the water, the jellies and particles.
    ASSERT_TRUE (qdtest::pumpUntil ([e] { return e->windscreen->sceneWidth.load() > 0; }, 10000))
        << "frames of the scene are drawn";
    ProcessorHarness::pumpMessages (300);
    EXPECT_FALSE (e->windscreen->glFailed.load()) << e->windscreen->status;
    EXPECT_EQ (e->windscreen->mode, 0);
    qdtest::keepShot (qdtest::screenPicture (e->getScreenBounds()), "editor-full-scene");

    // Frames asked for one after another; the window goes in the middle of them.
    for (int i = 0; i < 20; ++i)
    {
        e->glContext.triggerRepaint();
        ProcessorHarness::pumpMessages (5);
    }
}

// Drives the real scene over the built faces and brings on its rare events by writing to the
// scene's world, so that the test need not wait for them. Each event follows the same steps:
// change the state on the GL thread, poll until the scene reacts, keep a picture.
TEST (UnderwaterEditor, OverTheFactoryArtTheWholeSceneShowsBehindThePanelWithTheVisitorAndAKick)
{
    SKIP_OFF_LINUX();
    const juce::File faces { QD_FACES_FOLDER };
    if (! faces.getChildFile ("atlas.webp").existsAsFile())
        GTEST_SKIP() << "the built faces folder is missing: " << QD_FACES_FOLDER;
    qdtest::FactoryEditor shown;
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    auto& w = *e->windscreen;
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return w.sceneWidth.load() > 0; }, 10000)) << "frames of the scene are drawn";
    qdtest::keepGlDriverLoaded();
    EXPECT_EQ (w.mode, 0);
    EXPECT_FALSE (w.glFailed.load());

    // What the GL thread alone touches is asked and changed there.
    const auto onGl = [e] (const std::function<void (underwater::UnderwaterDrive&)>& work) {
        // The final true makes the call wait until the work has run, which is why the lambdas may
        // refer to locals of this thread.
        e->glContext.executeOnGLThread ([&] (juce::OpenGLContext&) {
            if (auto* d = dynamic_cast<underwater::UnderwaterDrive*> (e->windscreen->drive.get()))
                work (*d);
        }, true);
    };
    const auto glSays = [&] (const std::function<bool (underwater::UnderwaterDrive&)>& question) {
        // Stays false when the driver is not an UnderwaterDrive, since the work is not run then;
        // the polling ends in a failed expectation instead of reading a wrong type.
        bool answer = false;
        onGl ([&] (underwater::UnderwaterDrive& d) { answer = question (d); });
        return answer;
    };
    ProcessorHarness::pumpMessages (1500);
    qdtest::keepShot (qdtest::screenPicture (e->getScreenBounds()), "editor-factory-scene");

    // The visitor's time comes early; it starts beside the course, out of view, so it is then
    // taken 18 m ahead, a little to the right, crossing the view, as it is once it has caught up.
    onGl ([] (underwater::UnderwaterDrive& d) { d.world.nextVisitorAt = d.world.clock; });
    EXPECT_TRUE (qdtest::pumpUntil ([&] { return glSays ([] (auto& d) { return d.world.visitorOn; }); }, 5000))
        << "the visitor is out";
    onGl ([] (underwater::UnderwaterDrive& d) {
        auto& v = d.world;
        const double a = v.yaw + 0.2;
        // At a yaw of 0 the angle is 0.2, which puts the visitor 3.6 to the right and 17.6 ahead,
        // 18 away in all, and its direction of 1, 0 takes it straight across the view.
        v.visitorX = v.posX + 18.0 * std::sin (a);
        v.visitorZ = v.posZ - 18.0 * std::cos (a);
        v.visitorDirX = std::cos (v.yaw);
        v.visitorDirZ = std::sin (v.yaw);
        v.visitorAge = 6.0;
    });
    EXPECT_TRUE (qdtest::pumpUntil ([&] { return glSays ([] (auto& d) { return d.world.visitorFade > 0.9; }); }, 10000))
        << "the visitor has faded in";
    ProcessorHarness::pumpMessages (600);
    EXPECT_TRUE (glSays ([] (auto& d) { return d.gl.visitorShown(); }));
    qdtest::keepShot (qdtest::screenPicture (e->getScreenBounds()), "editor-factory-visitor");

    // A loud note after silence, through the heard source, is a kick.
    onGl ([] (underwater::UnderwaterDrive& d) { d.world.kickAge = 10000.0; });
    e->glContext.executeOnGLThread ([&w] (juce::OpenGLContext&) {
        // Both sources are replaced in one job on the GL thread, so a frame cannot see the new
        // listening answer together with the old sound.
        w.listeningSource = [] { return true; };
        w.heardSource = [] { return ashfinch::Heard { 0.9f, 1.0f }; };
    }, true);
    EXPECT_TRUE (qdtest::pumpUntil ([&] { return glSays ([] (auto& d) { return d.world.kickAge < 0.3; }); }, 5000))
        << "the kick is heard";
    qdtest::keepShot (qdtest::screenPicture (e->getScreenBounds()), "editor-factory-kick");

    // Printed for whoever reads the log and not checked, since scale and rate depend on the
    // machine.
    std::cout << "windscreen: scale " << w.scale.load() << ", " << w.fps << " fps, status \"" << w.status << "\"\n";
}

// Puts the test driver behind the real panel, so the glass has a known colour and the picture can
// be checked exactly, from the context's frame through to the screen.
TEST (UnderwaterEditor, InTheSeaItsFramesReachTheWindscreenInTheViewRectangle)
{
    SKIP_OFF_LINUX();
    ShownEditor shown (std::make_unique<qdtest::TestDrive>());
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->windscreen->mode, 0);
    EXPECT_TRUE (e->windscreen->contextAttached) << "the handed-in context counts as attached in the sea";
    // The driver now belongs to the windscreen; testDrive is a plain pointer into it and is good
    // as long as the editor is open.
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return shown.testDrive->count ("render") >= 2; }, 5000))
        << "renderOpenGL reaches the windscreen's frame";
    qdtest::keepGlDriverLoaded();
    EXPECT_FALSE (e->windscreen->glFailed.load());
    // The frames come through the editor's context, so the windscreen must not have attached a
    // second one of its own.
    EXPECT_FALSE (e->windscreen->ownContext.isAttached());
    EXPECT_EQ (e->windscreen->sceneWidth.load(), e->getWidth()) << "the view rectangle of a 16:9 editor is all of it";
    EXPECT_TRUE (shown.reports.empty());

    // The panel painted over the scene's two colours.
    ProcessorHarness::pumpMessages (300);
    const auto shot = qdtest::screenPicture (e->getScreenBounds());
    qdtest::keepShot (shot, "editor-test-drive");
    EXPECT_EQ (qdtest::checkConsoleShot (shot, e->getLocalBounds(), true), juce::String());
    // Twenty rows from the top lies in the upper half; a frame drawn upside down, or at the wrong
    // offset, would give another colour.
    EXPECT_EQ (shot.getPixelAt (e->getWidth() / 2, 20).getARGB(), qdtest::TestDrive::upperColour);
}

TEST (UnderwaterEditor, WhenTheScenesGlBuildFailsThePanelStandsOverTheSoftwareFrame)
{
   #if QD_SANITIZED_BUILD
    // Under the sanitizers this case's software frames after the failed build run for more than
    // ten minutes without ending; why is not found yet, and it is listed as left open.
    GTEST_SKIP() << "does not end in the sanitizer build";
   #endif
    SKIP_OFF_LINUX();
    // The settings are made before the driver is handed over, because ShownEditor shows the window
    // in its constructor and the GL build can follow at once.
    auto failing = std::make_unique<qdtest::TestDrive>();
    failing->failBuild = true;
    failing->buildError = "its programs did not build";
    ShownEditor shown (std::move (failing));
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    // Mode 1 is the software landscape. The change is awaited because the failed build is noticed
    // while frames run, after the window is up.
    ASSERT_TRUE (qdtest::pumpUntil ([e] { return e->windscreen->mode == 1; }, 5000)) << "the software landscape takes over";
    qdtest::keepGlDriverLoaded();
    EXPECT_TRUE (e->windscreen->glFailed.load());
    // The status is the last scaler or fallback message: on a slow machine the software
    // frames may already have moved the scale, whose message then stands instead.
    if (e->windscreen->scale.load() == 1.0f && e->windscreen->foot.load() == 0)
        EXPECT_EQ (e->windscreen->status, "the GPU's shaders did not build");
    else
        EXPECT_TRUE (e->windscreen->status.startsWith ("scale ") || e->windscreen->status.startsWith ("foot "))
            << e->windscreen->status;
    EXPECT_TRUE (e->glContext.isAttached()) << "the editor's context still paints the panel";
    // One failed build must give one report, made of the driver's name and its build error;
    // repeated attempts or repeated messages would raise the count.
    ASSERT_EQ (shown.reports.size(), 1u);
    EXPECT_EQ (shown.reports[0], "Test drive: its programs did not build");
    EXPECT_EQ (e->windscreen->glReports.load(), 1);
    // Bit 0 tells the cabin that the GL frame draws the panel, which is not so once the software
    // landscape has taken over.
    EXPECT_EQ (e->cabin().liveState() & 1, 0);

    ProcessorHarness::pumpMessages (500);
    const auto shot = qdtest::screenPicture (e->getScreenBounds());
    qdtest::keepShot (shot, "editor-after-failed-build");
    EXPECT_EQ (e->getWidth(), 1024);
    EXPECT_EQ (e->getHeight(), 576);
    // The last argument also asks for a scene in the glass, so a black or blank area left by the
    // failed build would be a fault.
    EXPECT_EQ (qdtest::checkConsoleShot (shot, e->getLocalBounds(), true, true), juce::String());
}

// Needs a display without GLX, so it runs only where the environment variable announces one; on
// other displays it is skipped.
TEST (UnderwaterEditor, OnADisplayWithoutGlItShowsThePanelInSoftware)
{
    if (juce::SystemStats::getEnvironmentVariable ("QD_DISPLAY_WITHOUT_GL", {}).isEmpty())
        GTEST_SKIP() << "runs on a virtual display without GLX (its own test entry)";
    ShownEditor shown;
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    EXPECT_FALSE (ashfinch::displayOffersGl());
    // The decision has to be taken before attaching, so the fallback is already in place here,
    // before any messages are pumped.
    EXPECT_FALSE (e->glContext.isAttached()) << "no context is attached where it would crash";
    EXPECT_EQ (e->windscreen->mode, 1);
    EXPECT_TRUE (e->windscreen->glFailed.load());
    ProcessorHarness::pumpMessages (1500);
    // Read after 1500 ms of messages, so a later attempt that reported again would show up as a
    // second report.
    EXPECT_EQ (e->windscreen->glReports.load(), 1) << "reported once, to the product's log, as the editor was built";
    EXPECT_EQ (e->windscreen->mode, 1);
    EXPECT_EQ (e->windscreen->contextsCreated.load(), 0);
    const auto shot = qdtest::screenPicture (e->getScreenBounds());
    qdtest::keepShot (shot, "editor-without-glx");
    EXPECT_EQ (qdtest::checkConsoleShot (shot, e->getLocalBounds(), true, true), juce::String());
}

TEST (UnderwaterEditor, In1993ItShowsTheSoftwareLandscapeBehindThePanelAndTheArrowsSteerIt)
{
    SKIP_OFF_LINUX();
    {
        // This processor serves only to reach the product's settings and is gone before
        // ShownEditor builds its own, which then finds the stored value.
        auto processor = ProcessorHarness::create();
        tollvane::appkit::SettingsStore::forProduct (processor->getProduct()).set (underwater::landscapeKey, "1993");
    }
    ShownEditor shown;
    auto* e = shown.e;
    ASSERT_NE (e, nullptr);
    auto& w = *e->windscreen;
    EXPECT_EQ (w.mode, 1);
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return w.fps > 0.0f; }, 5000)) << "software frames are drawn";
    ProcessorHarness::pumpMessages (300);
    // At a scale of 0.5 the height is 470.5, rounded to 471, and clearing the lowest bit makes it
    // 470.
    EXPECT_EQ (w.terrain.height, (int) std::round (941.0 * (double) w.scale.load()) & ~1)
        << "the windscreen's design height at the render scale, made even";
    // A loaded machine may take a while to put the window's first painted frame on the screen.
    qdtest::pumpUntil ([e] {
        return qdtest::checkConsoleShot (qdtest::screenPicture (e->getScreenBounds()), e->getLocalBounds(), true, true).isEmpty();
    }, 5000);
    const auto before = qdtest::screenPicture (e->getScreenBounds());
    qdtest::keepShot (before, "editor-1993");
    EXPECT_EQ (qdtest::checkConsoleShot (before, e->getLocalBounds(), true, true), juce::String());

    // Left held for a while: the camera moves left, six cells a second.
    static bool leftDown = false;
    w.keyIsDown = [] (int key) { return key == juce::KeyPress::leftKey && leftDown; };
    leftDown = true;
    EXPECT_TRUE (w.keyStateChanged (true));
    const double x = w.cpuX;
    const double z = w.cpuZ;
    const double start = w.now();
    ProcessorHarness::pumpMessages (1000);
    leftDown = false;
    w.keyStateChanged (false);
    const double elapsed = w.now() - start;
    // Positions wrap at 65536, and the addition keeps the distance positive across the seam: from
    // 10 down to 65500 gives 46.
    const double moved = std::fmod (x - w.cpuX + 65536.0, 65536.0);
    // A cell is 16 units, so six cells a second for 0.3 seconds is 28.8 units; the low bound
    // leaves room for a slow machine.
    EXPECT_GT (moved, 16.0 * 6.0 * 0.3) << "a third of a second's worth at least";
    // From the last frame before the start, at most a tenth of a second earlier.
    EXPECT_LE (moved, 16.0 * 6.0 * (elapsed + 0.1) + 1e-6) << "six cells a second at the most";
    EXPECT_NE (w.cpuZ, z) << "and it keeps driving";
    ProcessorHarness::pumpMessages (200);
    const auto after = qdtest::screenPicture (e->getScreenBounds());
    qdtest::keepShot (after, "editor-1993-left");
    int changed = 0;
    // Samples 37 rows of 101 points. At this size the glass ends at about row 392, so the grid
    // stays above the panel, whose pixels would not change.
    for (int y = 10; y < 380; y += 10)
        for (int px = 10; px < 1014; px += 10)
            changed += before.getPixelAt (px, y) != after.getPixelAt (px, y) ? 1 : 0;
    EXPECT_GT (changed, 100) << "the glass shows another view";
}

// Runs the handover without a window: the test sets the flag itself and calls tick by hand, and
// tick is what passes the state on to the cabin.
TEST (UnderwaterEditor, TheCabinFollowsWhetherTheGlFrameDrawsThePanel)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& w = *e->windscreen;
    EXPECT_TRUE (w.contextAttached);
    EXPECT_EQ (e->cabin().liveState() & 1, 0);
    w.glDrawsPanel = true;
    w.tick();
    EXPECT_TRUE (w.panelByGl);
    EXPECT_EQ (e->cabin().liveState() & 1, 1);
    // The test does not clear glDrawsPanel itself, so the change of landscape must be enough for
    // the next tick to give the panel back to the cabin.
    w.setLandscape (1);
    w.tick();
    EXPECT_FALSE (w.panelByGl);
    EXPECT_EQ (e->cabin().liveState() & 1, 0);
}

// A measurement, not a check: the frames a second the windscreen reports after ten seconds of
// the test driver in the default editor, under each cap.
TEST (UnderwaterEditor, DISABLED_FramesASecondPerCap)
{
    // Each cap gets a window and a driver of its own, so the second figure does not carry over
    // frames counted under the first.
    for (const int cap : { 60, 30 })
    {
        ShownEditor shown (std::make_unique<qdtest::TestDrive>());
        ASSERT_NE (shown.e, nullptr);
        shown.e->windscreen->fpsCap = cap;
        ProcessorHarness::pumpMessages (10000);
        std::cout << "cap " << cap << ": " << shown.e->windscreen->fps << " frames a second at " << shown.e->getWidth()
                  << " x " << shown.e->getHeight() << std::endl;
    }
}

// Follows one preset from saving through a change of sound to loading, and checks the changed mark
// at each step.
TEST (UnderwaterEditor, TheLineupOffersThePresetStoreToTheConsole)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    ASSERT_TRUE (e->channels->hasPresets());
    EXPECT_EQ (e->channels->lineupNodeType(), juce::Identifier ("underwater"));
    EXPECT_TRUE (e->channels->presetSuffix().startsWith ("."));

    ASSERT_TRUE (e->channels->savePreset ("Deep Water"));
    EXPECT_TRUE (e->channels->presetExists ("Deep Water"));
    EXPECT_TRUE (e->channels->presetFile ("Deep Water").existsAsFile());
    EXPECT_EQ (e->channels->currentPresetName(), "Deep Water");
    EXPECT_FALSE (e->channels->presetSoundChanged());

    // Any audible change would do; the mark has to be set by it and cleared again by loading the
    // saved sound.
    rig.processor->parameters.getParameter ("preamp_gain")->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (e->channels->presetSoundChanged());
    EXPECT_TRUE (e->channels->loadPreset ("Deep Water"));
    EXPECT_FALSE (e->channels->presetSoundChanged());
    // Loading an unknown name must answer false, not appear to succeed.
    EXPECT_FALSE (e->channels->loadPreset ("No Such Water"));
}

// Works on the menu as data: it reads the entries, calls one entry's action directly and looks at
// the engine, so no popup has to be opened.
TEST (UnderwaterEditor, TheCabinetMenuPicksADrawnSlotAndNoFileIsTakenByDropping)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& lineup = rig.engine().channels();
    // Switched off first, so that "CABINET OFF" is the one ticked entry and choosing a cabinet can
    // be seen to switch it on again.
    lineup.setCabOn (false);

    auto menu = e->drawnCabsMenu();
    juce::StringArray texts;
    // Points into the menu's own items, so menu has to stay alive and unchanged until the action
    // has been called.
    juce::PopupMenu::Item* fourth = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
        {
            texts.add (it.getItem().text);
            if (texts.size() == 4)
                fourth = &it.getItem();
            EXPECT_EQ (it.getItem().isTicked, it.getItem().text == "CABINET OFF") << it.getItem().text;
        }
    // Twelve cabinets and the entry that switches them off. The fourth text is cabinet 3, so the
    // entries before it are cabinets 0 to 2.
    ASSERT_EQ (texts.size(), 13);
    EXPECT_EQ (texts[3], lineup.factoryCabName (3));
    ASSERT_NE (fourth, nullptr);
    fourth->action();
    EXPECT_EQ (lineup.cabinetSlot(), 3);
    // Picking a slot also turns the cabinet on; without that the choice would have no effect on
    // the sound.
    EXPECT_TRUE (lineup.isCabOn());
    EXPECT_EQ (lineup.pendingText, lineup.cabinetSlotText (3)); // its render was asked for
    EXPECT_EQ (e->cabinetLegend.value, lineup.factoryCabName (3));

    const qdtest::TestFolder drops ("drops");
    // A real file with a sound file's extension, so a refusal cannot be put down to a missing
    // path; the folder that holds it is offered next.
    const auto wav = juce::File (drops.string()).getChildFile ("take.wav");
    wav.replaceWithText ("RIFF");
    EXPECT_FALSE (e->isInterestedInFileDrag (juce::StringArray (wav.getFullPathName())));
    EXPECT_FALSE (e->isInterestedInFileDrag (juce::StringArray (juce::String (drops.string()))));
}

// Exports the face into a temporary folder and reads the JSON back, comparing it with the live
// editor and lineup where it can.
TEST (UnderwaterEditor, TheWebFaceTellsTheProductsPlacesAndLineup)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    const qdtest::TestFolder out ("web");
    const juce::File folder (out.string());
    // The posters follow one another over the message loop; the pauses are the export's own.
    e->poseDelayMs = 20;
    e->liveFrameTimeoutMs = 200;
    e->exportForWeb (folder);
    // The export goes on after exportForWeb returns, so places.json is read only once done.txt has
    // appeared.
    ASSERT_TRUE (qdtest::pumpUntil ([&] { return folder.getChildFile ("done.txt").existsAsFile(); }, 60000));
    const auto places = juce::JSON::parse (folder.getChildFile ("places.json"));
    EXPECT_EQ ((int) places["world"]["gears"], 3);
    EXPECT_EQ (places["world"]["columns"].size(), 5);
    EXPECT_EQ (places["stills"][0].toString(), "still.webp");
    EXPECT_EQ (places["posters"].size(), 3) << "one poster a channel";
    const auto drive = e->places.drive;
    // Compared with the editor's own places and not with fixed numbers, so moving the knob in the
    // design does not break the test.
    EXPECT_EQ ((double) places["drive"]["x"], (double) drive.getX());
    EXPECT_EQ ((double) places["drive"]["w"], (double) drive.getWidth());
    const auto channels = places["lineup"]["channels"];
    ASSERT_EQ (channels.size(), 3);
    EXPECT_EQ (channels[0]["name"].toString(), "CLEAN");
    EXPECT_EQ (channels[2]["pack"].toString(), "vadadu-bass-drive-2655");
    EXPECT_EQ ((int) places["lineup"]["cabSteps"], 12);
    EXPECT_EQ (places["lineup"]["cabinets"].size(), 12);
    EXPECT_EQ (places["lineup"]["cabinets"][0]["name"].toString(), rig.engine().channels().factoryCabName (0));
    EXPECT_FALSE (places["lineup"]["cabinet"].toString().isEmpty());
}
