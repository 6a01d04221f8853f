// Drawn-cabinet requests through the processor with a renderer double: which requests render,
// which results land, what a landing stores, what a restore in between does, the restore path's
// once-per-process renders, and a processor destroyed while a job renders.

#include "channels/ChannelEngine.h"
#include "processor/AmpProcessor.h"
#include "cabir/CabCatalog.h"
#include "processor/CabChoice.h"
#include "processor/CabSynth.h"
#include "processor/IrBlobCache.h"
#include "processor/StateBlob.h"
#include "tests/channels/CabRenderDouble.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// JUCE's factory entry point, which a plugin wrapper calls to make the processor; it returns an
// owning raw pointer.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace cabtest
{
namespace
{
using vantrellamp::channels::Channels;
using vantrellamp::channels::Engine;

std::unique_ptr<AmpProcessor> makeProcessor()
{
    return std::unique_ptr<AmpProcessor> (dynamic_cast<AmpProcessor*> (createPluginFilter()));
}

// The reference belongs to the processor and is valid only as long as it. A product engine of
// another type makes the cast throw std::bad_cast, which fails the test.
Channels& channelsOf (AmpProcessor& processor)
{
    return dynamic_cast<Engine&> (*processor.productEngine()).channels();
}

// A missing property gives an empty string, so absent and empty read alike here.
juce::String stateText (AmpProcessor& processor, const char* key)
{
    return processor.parameters.state.getProperty (key).toString();
}

// The key of the bytes the double would answer with. The preview flag matters: it flips the sign
// of the second tap, so a preview and a final of one description have different keys.
juce::String keyOf (const cabir::State& state, bool preview)
{
    return vantrellamp::irBlobKey (RenderDouble::imageOf (state, preview));
}

// Read straight after a request, this is that request's own number; a later request moves it on,
// so a test that needs an older number must keep it.
std::int32_t lastGeneration (AmpProcessor& processor)
{
    return processor.cabSynth->cabRequestGeneration.load();
}

// A result as a job would post it, for landings out of the pool's order.
AmpProcessor::CabSynthResult resultFor (AmpProcessor& processor, std::int32_t generation, const cabir::State& cab, bool preview)
{
    CabRender render;
    render.wav = std::make_shared<const juce::MemoryBlock> (RenderDouble::imageOf (cab, preview));
    // The result carries the processor's present restore count, so it counts as made since the
    // last restore and its generation alone sets it apart from what has landed.
    return { generation, cab, preview, processor.restoreCount, render };
}

juce::MemoryBlock stateBlob (AmpProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// The live state names the drawn cabinet by its description only, as a restored project whose
// bytes were not embedded does.
void nameDrawnCabOnly (AmpProcessor& processor, const juce::String& from)
{
    // The tree is a shared handle, so these writes reach the processor's own state. Without the
    // key in cab_ir_user, the description is all that names the cabinet.
    auto& state = processor.parameters.state;
    state.removeProperty ("cab_ir_user", nullptr);
    state.removeProperty ("cab_ir_name", nullptr);
    state.setProperty ("cab_ir_from", from, nullptr);
}

// The order of the members matters: the double is installed in the processor, so the processor
// must be initialised first. On destruction the rig's handle to the double goes first, but the
// processor's override still holds a share of it.
struct Rig
{
    std::unique_ptr<AmpProcessor> processor = makeProcessor();
    // Set once the construction's own request for the channel's cabinet has landed.
    std::shared_ptr<RenderDouble> renders = RenderDouble::installIn (*processor);
};

struct Scenario
{
    // Used as the test's name too, so it must be unique in the table and hold only letters, digits
    // and underscores.
    const char* name;
    std::function<void (Rig&)> run;
};

// Each entry runs on a Rig of its own and captures nothing, so entries share no processor. What
// they do share is the process-wide render cache, hence the separate ranges of salts.
const std::vector<Scenario> scenarios {
    { "ThreeQuickFinalsRenderTheFirstAndTheLastAndStoreTheLast", [] (Rig& rig) {
         auto& p = *rig.processor;
         const auto a = saltedCab (1), b = saltedCab (2), c = saltedCab (3);
         rig.renders->hold();
         p.requestCabSynth (a, false);
         const auto first = lastGeneration (p);
         // The first job must be inside the double before the next requests come. Otherwise it too
         // could find a newer request and be skipped, and only the third cabinet would render.
         ASSERT_TRUE (rig.renders->waitForStarted (1));
         p.requestCabSynth (b, false);
         p.requestCabSynth (c, false);
         rig.renders->release();
         settle (p);

         // The second job found a newer request before it started.
         EXPECT_EQ (rig.renders->rendered(), (std::vector<std::string> { textOf (a).toStdString(), textOf (c).toStdString() }));
         EXPECT_EQ (stateText (p, "cab_ir_from"), textOf (c));
         EXPECT_EQ (stateText (p, "cab_ir_user"), keyOf (c, false));
         EXPECT_EQ (p.landedCabGeneration, lastGeneration (p));

         // The first result landing after the third changes nothing.
         p.landCabSynth (resultFor (p, first, a, false));
         EXPECT_EQ (stateText (p, "cab_ir_from"), textOf (c));
     } },
    { "APreviewAfterAFinalPlaysAndTheFinalIsDropped", [] (Rig& rig) {
         auto& p = *rig.processor;
         // A ValueTree copy shares its data, so only a deep copy still holds the values from
         // before the requests.
         const auto before = p.parameters.state.createCopy();
         const auto a = saltedCab (11), b = saltedCab (12);
         rig.renders->hold();
         p.requestCabSynth (a, false);
         ASSERT_TRUE (rig.renders->waitForStarted (1));
         p.requestCabSynth (b, true);
         const auto preview = lastGeneration (p);
         rig.renders->release();
         settle (p);

         // Both render, since the final had already started when the preview was asked for; being
         // superseded only keeps its result from landing.
         EXPECT_EQ (rig.renders->rendered().size(), 2u);
         // A preview is installed under its generation number, while a stored final is installed
         // under "user:" and the key of its bytes.
         EXPECT_EQ (p.installedCab.key, "live:" + juce::String (preview));
         ASSERT_NE (p.installedCab.bytes, nullptr);
         EXPECT_EQ (vantrellamp::irBlobKey (*p.installedCab.bytes), keyOf (b, true));
         EXPECT_EQ (p.landedCabGeneration, preview);
         // Neither the dropped final nor the preview is stored.
         for (const char* key : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
             EXPECT_EQ (p.parameters.state.getProperty (key), before.getProperty (key)) << key;
     } },
    { "AnOlderPreviewLandingAfterANewerResultIsDropped", [] (Rig& rig) {
         auto& p = *rig.processor;
         const auto a = saltedCab (21), b = saltedCab (22);
         // Nothing is held here, so the preview may render or be skipped, depending on timing. The
         // test therefore looks only at the state after settling and then lands the older result
         // by hand.
         p.requestCabSynth (a, true);
         const auto older = lastGeneration (p);
         p.requestCabSynth (b, false);
         settle (p);
         ASSERT_EQ (stateText (p, "cab_ir_from"), textOf (b));

         // Kept along with the key, so that installing the same cabinet a second time would show
         // as well.
         const auto installs = p.installedCab.generation;
         const auto key = p.installedCab.key;
         p.landCabSynth (resultFor (p, older, a, true));
         EXPECT_EQ (p.installedCab.generation, installs);
         EXPECT_EQ (p.installedCab.key, key);
         // The final was the very next request: if the preview was number 5, the final is 6, and 6
         // must remain the landed number.
         EXPECT_EQ (p.landedCabGeneration, older + 1);
     } },
    { "ARestoreBeforeTheLandingDropsTheResultAndForgetsThePendingText", [] (Rig& rig) {
         auto& p = *rig.processor;
         auto& channels = channelsOf (p);
         const auto restoredFrom = stateText (p, "cab_ir_from");
         ASSERT_TRUE (vantrellamp::parseCabDescription (restoredFrom).has_value());
         // Saved before the slot is picked, so the restore brings back the channel's first cabinet
         // while the render for slot 3 is still held.
         const auto blob = stateBlob (p);

         rig.renders->hold();
         channels.setCabinetSlot (3);
         ASSERT_TRUE (rig.renders->waitForStarted (1));
         EXPECT_EQ (channels.drawnCabText(), channels.cabinetSlotText (3));
         p.setStateInformation (blob.getData(), (int) blob.getSize());
         rig.renders->release();
         settle (p);

         EXPECT_EQ (stateText (p, "cab_ir_from"), restoredFrom);
         // The pending text is checked by itself because drawnCabText() prefers it to the stored
         // description; left behind, it would go on naming slot 3 after the restore.
         EXPECT_TRUE (channels.pendingText.isEmpty());
         EXPECT_EQ (channels.drawnCabText(), restoredFrom);
     } },
    { "ARestoreOfAStateWithoutAUserIrDropsTheRenderOfTheStateBefore", [] (Rig& rig) {
         auto& p = *rig.processor;
         auto& channels = channelsOf (p);
         const int savedSlot = channels.cabinetSlot();
         // The saved slot must differ from the one picked below, or the old render and the
         // restored slot's render could not be told apart.
         ASSERT_NE (savedSlot, 3);
         for (const char* key : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
             p.parameters.state.removeProperty (key, nullptr);
         const auto blob = stateBlob (p);

         rig.renders->hold();
         channels.setCabinetSlot (3);
         ASSERT_TRUE (rig.renders->waitForStarted (1));
         p.setStateInformation (blob.getData(), (int) blob.getSize());
         rig.renders->release();
         settle (p);
         // A settle waits for the pool first and runs messages and a timer tick last, so a job
         // queued by those last steps needs another wait.
         settle (p); // the lineup's own request for the restored slot

         EXPECT_EQ (channels.cabinetSlot(), savedSlot);
         EXPECT_NE (stateText (p, "cab_ir_from"), channels.cabinetSlotText (3)) << "the old state's render was stored";
         EXPECT_EQ (stateText (p, "cab_ir_from"), channels.cabinetSlotText (savedSlot));
     } },
    { "AProjectWhoseDrawnCabinetDidNotTravelDrawsItAgainAndPlaysIt", [] (Rig& rig) {
         auto& p = *rig.processor;
         channelsOf (p).setCabinetSlot (3);
         settle (p);
         const auto from = stateText (p, "cab_ir_from");
         const auto key = stateText (p, "cab_ir_user");
         const auto drawn = vantrellamp::parseCabDescription (from);
         ASSERT_TRUE (drawn.has_value());
         ASSERT_TRUE (key.isNotEmpty());

         // Saved without its bytes, as an older writer or a refused embedding leaves it.
         auto tree = vantrellamp::stateblob::read (stateBlob (p).getData(), (int) stateBlob (p).getSize());
         // The description and the key stay in the tree; only the bytes go.
         tree.removeChild (tree.getChildWithName ("EmbeddedIRs"), nullptr);
         ASSERT_FALSE (tree.getChildWithName ("EmbeddedIRs").isValid());
         const auto blob = vantrellamp::stateblob::write (tree);

         auto second = makeProcessor();
         // Serving the second processor first lets its construction render finish, so that this
         // result cannot land on top of the restored state.
         rig.renders->alsoServe (*second);
         ASSERT_FALSE (second->irBlobCache.contains (key));
         second->setStateInformation (blob.getData(), (int) blob.getSize());

         // Until the render lands the notice names the cabinet as the user knows it.
         const auto notice = second->missingFileText();
         const auto label = cabir::cabLabel (*drawn);
         EXPECT_TRUE (notice.contains (juce::String::fromUTF8 (label.data(), (int) label.size()))) << notice;
         EXPECT_TRUE (notice.contains ("choose another cabinet")) << notice;
         EXPECT_FALSE (notice.contains ("Ask whoever sent")) << notice;

         settle (*second);
         EXPECT_TRUE (second->cabChoice().missing.isEmpty()) << second->cabChoice().missing;
         // The double's image depends only on the description and the kind, so drawing the cabinet
         // again gives the same bytes and the very key the project had stored.
         EXPECT_EQ (stateText (*second, "cab_ir_user"), key);
         EXPECT_EQ (stateText (*second, "cab_ir_from"), from);
         EXPECT_EQ (second->installedCab.key, "user:" + key);
         EXPECT_TRUE (second->missingFileText().isEmpty());
     } },
    { "ARestoreTimeRenderLeavesAnUnchangedProjectClean", [] (Rig& rig) {
         auto& p = *rig.processor;
         auto& workspace = p.workspace;
         const auto cab = saltedCab (31);
         {
             // The inner block ends the change before the count is read below, so that the count
             // already includes it.
             const vantrellamp::Workspace::Change change (workspace);
             nameDrawnCabOnly (p, textOf (cab));
         }
         // Equal counts mean an unchanged project, so this marks the present state as saved.
         workspace.savedChangeCount = workspace.changeCount();

         p.requeueDrawnCabs (p.parameters.state);
         settle (p);

         EXPECT_EQ (stateText (p, "cab_ir_user"), keyOf (cab, false));
         EXPECT_EQ (stateText (p, "cab_ir_name"), juce::String (cab.box));
         // The landing has just written the key and the name into the state, yet the two counts
         // must still agree. They are compared with each other, not with a number noted earlier.
         EXPECT_EQ (workspace.changeCount(), workspace.savedChangeCount);
     } },
    { "ARestoreTimeRenderAfterAnEditLeavesTheProjectChanged", [] (Rig& rig) {
         auto& p = *rig.processor;
         auto& workspace = p.workspace;
         const auto cab = saltedCab (41);
         {
             const vantrellamp::Workspace::Change change (workspace);
             nameDrawnCabOnly (p, textOf (cab));
         }
         workspace.savedChangeCount = workspace.changeCount();
         {
             const vantrellamp::Workspace::Change change (workspace);
             auto* gain = p.parameters.getParameter ("preamp_gain");
             // The new value is taken from the far side of the range, so it is a real change
             // wherever the gain stands: 0.7 goes to 0.1, and 0.3 goes to 0.9.
             gain->setValueNotifyingHost (gain->getValue() > 0.5f ? 0.1f : 0.9f);
         }
         ASSERT_GT (workspace.changeCount(), workspace.savedChangeCount);

         p.requeueDrawnCabs (p.parameters.state);
         settle (p);

         EXPECT_EQ (stateText (p, "cab_ir_user"), keyOf (cab, false));
         // A landing that marked the project as saved would hide the gain edit, so the saved count
         // must stay behind.
         EXPECT_GT (workspace.changeCount(), workspace.savedChangeCount);
     } },
    { "OnlyStatesNamingADescriptionQueueARender", [] (Rig& rig) {
         auto& p = *rig.processor;
         const auto cab = saltedCab (51);

         // A user file's "from" is its path in the IR folder; a state whose bytes are stored
         // needs nothing; only the description whose bytes are absent is rendered.
         juce::ValueTree workspace ("Workspace");
         juce::ValueTree live ("Live"), snaps ("Snaps"), snap ("Snap");
         juce::ValueTree file ("state"), stored ("state"), drawn ("state");
         file.setProperty ("cab_ir_from", "Sub/My cab.wav", nullptr);
         file.appendChild (juce::ValueTree ("state").setProperty ("cab_ir_from", textOf (saltedCab (52)), nullptr), nullptr);
         // Adding the bytes to the processor's cache makes the key in the stored state one that
         // can be found, so that state needs no render.
         const auto key = p.irBlobCache.add (RenderDouble::imageOf (saltedCab (53), false));
         stored.setProperty ("cab_ir_user", key, nullptr).setProperty ("cab_ir_from", textOf (saltedCab (53)), nullptr);
         drawn.setProperty ("cab_ir_user", "0000000000000000-1", nullptr).setProperty ("cab_ir_from", textOf (cab), nullptr);
         live.appendChild (file, nullptr);
         snap.appendChild (stored, nullptr);
         snaps.appendChild (snap, nullptr);
         // The state to be rendered sits in a second snapshot, after one that needs nothing, so
         // the search has to go on past the first.
         juce::ValueTree second ("Snap");
         second.appendChild (drawn, nullptr);
         snaps.appendChild (second, nullptr);
         workspace.appendChild (live, nullptr);
         workspace.appendChild (snaps, nullptr);

         // Here the state itself is the root. Its own text is a path, and the description nested
         // in it must not be picked up.
         p.requeueDrawnCabs (file);
         EXPECT_EQ (p.cabPool->getNumJobs(), 0);

         p.requeueDrawnCabs (workspace);
         // The list of renders checked below covers both calls, so it would also show a job from
         // the first call that had ended before the pool was counted.
         settle (p);
         // The state inside a state is not one the processor reads.
         EXPECT_EQ (rig.renders->rendered(), (std::vector<std::string> { textOf (cab).toStdString() }));
     } },
    { "TwoProcessorsRenderARestoredCabinetOnce", [] (Rig& rig) {
         auto& p = *rig.processor;
         auto second = makeProcessor();
         rig.renders->alsoServe (*second);
         const auto cab = saltedCab (61);
         nameDrawnCabOnly (p, textOf (cab));
         nameDrawnCabOnly (*second, textOf (cab));

         p.requeueDrawnCabs (p.parameters.state);
         // The first render must be finished before the second processor asks, so that the cache
         // can answer it.
         settle (p);
         second->requeueDrawnCabs (second->parameters.state);
         settle (*second);

         // One double serves both processors, so this counts their renders together. The renders
         // of their construction are not in it, as the double is installed only after those have
         // finished.
         EXPECT_EQ (rig.renders->started(), 1);
         EXPECT_EQ (stateText (p, "cab_ir_user"), keyOf (cab, false));
         EXPECT_EQ (stateText (*second, "cab_ir_user"), keyOf (cab, false));
     } },
};

class CabRequests : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (CabRequests, Scenario)
{
    Rig rig;
    ASSERT_NE (rig.processor, nullptr);
    // A failed ASSERT inside a scenario returns from its lambda only, so nothing that depends on
    // its success may follow this call.
    GetParam().run (rig);
}

// The printer puts the scenario's name in place of the index in the test's full name, so a single
// one can be picked with a filter.
INSTANTIATE_TEST_SUITE_P (Table, CabRequests, ::testing::ValuesIn (scenarios),
                          [] (const ::testing::TestParamInfo<Scenario>& shown) { return std::string (shown.param.name); });

//==============================================================================
TEST (CabTeardown, AProcessorDestroyedWhileItsJobRendersLeavesTheJobItsOwnData)
{
    auto processor = makeProcessor();
    auto renders = RenderDouble::installIn (*processor);
    // A weak pointer watches the core without keeping it alive, so it expires exactly when the
    // processor and the last job have let go.
    const std::weak_ptr<vantrellamp::CabSynthCore> core = processor->cabSynth;

    renders->hold();
    processor->requestCabSynth (saltedCab (71), false);
    ASSERT_TRUE (renders->waitForStarted (1));
    // With the first job held, a preview, a final and a restore-time render are asked for behind
    // it, so the processor goes away with each kind of request outstanding.
    processor->requestCabSynth (saltedCab (72), true);
    processor->requestCabSynth (saltedCab (73), false);
    nameDrawnCabOnly (*processor, textOf (saltedCab (74)));
    processor->requeueDrawnCabs (processor->parameters.state);

    // The destructor waits for the held render as long as it may, then leaves it running.
    processor.reset();
    // The held render still owns a share of the core, and through the core's override a share of
    // the double.
    EXPECT_FALSE (core.expired());

    renders->release();
    // Waits up to about 10 s, since the job lets go of the core on its own thread some time after
    // the release.
    for (int waited = 0; ! core.expired() && waited < 10000; ++waited)
        juce::Thread::sleep (1);
    EXPECT_TRUE (core.expired()) << "the abandoned job still holds its data";

    // Its result, posted after the processor went, is dropped without reaching it.
    pump (50);
    // Only the held render ever reached the double; a queued request that outlived the processor
    // would make this 2 or more.
    EXPECT_EQ (renders->started(), 1);
}
} // namespace
} // namespace cabtest
