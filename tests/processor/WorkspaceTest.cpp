/*
 * Drives a Workspace through the two callbacks it is built with, one reading the live parameter
 * tree and one writing it, and checks what ends up in the snaps, the histories and the saved tree.
 * Time is simulated: a test changes the gain in the live tree and calls settleTick, so that
 * settling and timeouts are counted in ticks without waiting. Two tables hold the edit sequences
 * and the saved trees to restore, each row run on a fresh harness; the remaining tests cover snap
 * writes, switching, notices and both history scopes. A recorded entry holds the state from before
 * the edit, which is why the expected gains lag one step behind the gain last set.
 */
#include "processor/Workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using vantrellamp::HistoryEntry;
using vantrellamp::Workspace;

namespace
{
// A parameter state like the processor's: a "state" root with one PARAM child per parameter.
juce::ValueTree makeState (double gain)
{
    // gainOf and both harnesses' set() reach the gain as child 0, so it has to be appended first.
    juce::ValueTree state ("state");
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "gain" }, { "value", gain } }), nullptr);
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "mix" }, { "value", 0.5 } }), nullptr);
    return state;
}

double gainOf (const juce::ValueTree& state)
{
    return (double) state.getChild (0).getProperty ("value");
}

// The tick that first sees a change does not count as still. A test that sets a value and then
// ticks needs settleTicks + 1 = 13 ticks for an entry: one to notice the change and twelve without
// another.
constexpr int settleTicks = 12;
// Ticks without a change after which an open labelled edit is closed for its owner. It is counted
// like settling, so a change made between ticks is followed by 301 ticks before the edit is
// closed.
constexpr int timeoutTicks = 300;

// A Workspace over a live tree of our own, with the processor's configuration.
struct Harness
{
    // Declared before ws, so that it exists for as long as the callbacks can run. Those callbacks
    // capture this, so a harness must stay where it was built; a test that has to end one early
    // holds it by unique_ptr.
    juce::ValueTree live = makeState (0.0);
    // Counts writes to the live tree, which lets a test tell a switch or a load that applied a
    // state from one that only changed the stored snaps.
    int applies = 0;
    std::function<void()> duringApply;   // runs inside applyLive, as a parameter listener would

    Workspace ws {
        [this] { return live.createCopy(); },
        [this] (const juce::ValueTree& tree) {
            ++applies;
            // The root stays the same tree while its children are replaced by copies, so a child
            // handle taken before an apply no longer belongs to live. That is why set() and gainOf
            // look the child up on each call.
            live.copyPropertiesAndChildrenFrom (tree, nullptr);
            if (duringApply)
                duringApply();
        },
        Workspace::Config { 4, 64, settleTicks }
    };

    // Changes the tree without telling the workspace, which has only its read callback to find out
    // by. The edit is noticed at the next tick, or when a call such as commit or switchTo compares
    // the states.
    void set (double gain) { live.getChild (0).setProperty ("value", gain, nullptr); }
    double gain() const { return gainOf (live); }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            ws.settleTick();
    }

    // Puts an entry straight into the active history's redo list, with no undo before it, so a
    // test can see whether a later action empties that list. The gain of 9.0 is used nowhere else,
    // so it would stand out if it were ever applied.
    void fillRedo() { vantrellamp::pushHistoryEntry (ws.currentHistory().redo, { makeState (9.0), {}, 0 }); }

    // Bit i is set when snap i holds a stored state; with snaps 0, 1 and 3 stored the result is
    // 0b1011. The active snap reads as not stored in these tests, because its sound lives in the
    // live tree, so its bit is expected to be 0.
    unsigned storedMask() const
    {
        unsigned mask = 0;
        for (int i = 0; i < ws.snapCount(); ++i)
            if (ws.snapAt (i).stored)
                mask |= 1u << i;
        return mask;
    }
};

//==============================================================================
// How edits become undo entries: settling, labelled edits, transactions and their guards.
struct SettleCase
{
    const char* name;
    // A plain function pointer, so the rows' lambdas cannot capture and work on the harness alone.
    // Guards declared in a lambda end when it returns, before the expectations below are checked.
    void (*run) (Harness&);
    int undoCount;
    // The state in an entry is the one undo goes back to, from before the edit: a single drag from
    // 0 to 0.3 expects 0.0 here, not 0.3.
    double oldestGain = 0.0;   // the entries' states, when there are any
    double newestGain = 0.0;
    int newestKind = HistoryEntry::settledEdit;
    const char* newestLabel = "";
    int redoCount = 0;
};

void PrintTo (const SettleCase& c, std::ostream* os) { *os << c.name; }

// The loop ends on a tick that sees the last change, so the still ticks start counting right after
// it. That is why the rows using drag expect no entry after 11 more ticks and one after 12,
// without the extra tick other rows need.
void drag (Harness& h)
{
    for (int i = 1; i <= 30; ++i)   // one second of knob movement, one change per tick
    {
        h.set (i * 0.01);
        h.tick();
    }
}

const std::vector<SettleCase> settleCases {
    { "drag_not_settled_after_eleven_still_ticks", [] (Harness& h) { drag (h); h.tick (settleTicks - 1); }, 0 },
    { "drag_is_one_entry_twelve_ticks_after_it_stops", [] (Harness& h) { drag (h); h.tick (settleTicks); }, 1, 0.0, 0.0 },
    { "drag_then_long_wait_stays_one_entry", [] (Harness& h) { drag (h); h.tick (200); }, 1, 0.0, 0.0 },
    { "away_and_back_records_nothing",
      [] (Harness& h) {
          h.set (0.5);
          // Ten ticks, two short of settling, so the value is back at 0 before the first change
          // could be recorded. The later wait then finds the state equal to the baseline.
          h.tick (settleTicks - 2);
          h.set (0.0);
          h.tick (100);
      },
      0 },
    { "seventy_edits_keep_the_newest_64",
      [] (Harness& h) {
          // The entries hold the gains before each edit, 0 to 69. With room for 64 the six oldest,
          // 0 to 5, drop out, which leaves 6.0 at the front and 69.0 at the back.
          for (int i = 1; i <= 70; ++i)
          {
              h.set (i);
              h.tick (settleTicks + 1);
          }
      },
      64, 6.0, 69.0 },
    { "commit_records_an_unsettled_edit_at_once",
      [] (Harness& h) {
          h.set (0.3);
          h.tick (2);
          // The first commit records the edit although only two ticks have passed. The second
          // finds nothing new and returns false, and the wait after it must not record the same
          // edit again through settling.
          EXPECT_TRUE (h.ws.commit());
          EXPECT_FALSE (h.ws.commit());
          h.tick (100);
      },
      1, 0.0, 0.0 },
    { "new_entry_empties_redo",
      [] (Harness& h) {
          h.fillRedo();
          h.set (0.3);
          h.tick (settleTicks + 1);
      },
      1, 0.0, 0.0 },

    { "labelled_edit_is_one_entry",
      [] (Harness& h) {
          auto edit = h.ws.beginLabelledEdit ("Tap tempo");
          for (double bpm : { 100.0, 120.0, 125.0 })
          {
              h.set (bpm);
              // Forty still ticks are well past the 12 that would settle an ordinary edit but
              // below the 300 of the timeout, so the three values stay in one entry only because
              // the labelled edit is open.
              h.tick (40);
          }
          h.ws.commitPending();
          h.tick (100);
      },
      1, 0.0, 0.0, HistoryEntry::labelledEdit, "Tap tempo" },
    { "labelled_edit_gives_an_unsettled_edit_its_own_entry",
      [] (Harness& h) {
          h.set (0.3);
          h.tick (3);
          // Opening the labelled edit first closes off the pending change to 0.3. That gives two
          // entries: one holding 0.0 for the plain edit and one holding 0.3 for the labelled one.
          auto edit = h.ws.beginLabelledEdit ("Tap tempo");
          h.set (120.0);
          edit.close();
      },
      2, 0.0, 0.3, HistoryEntry::labelledEdit, "Tap tempo" },
    { "labelled_edit_ending_where_it_began_records_nothing",
      [] (Harness& h) {
          auto edit = h.ws.beginLabelledEdit ("Tap tempo");
          h.set (120.0);
          h.tick (40);
          h.set (0.0);
          h.ws.commitPending();
          h.tick (100);
      },
      0 },
    { "labelled_edit_closes_when_its_owner_goes",
      [] (Harness& h) {
          {
              auto edit = h.ws.beginLabelledEdit ("Tap tempo");
              h.set (120.0);
              h.tick (3);
          }
      },
      1, 0.0, 0.0, HistoryEntry::labelledEdit, "Tap tempo" },
    { "labelled_edit_never_closed_times_out_and_undo_goes_on",
      [] (Harness& h) {
          auto edit = h.ws.beginLabelledEdit ("Tap tempo");
          h.set (120.0);
          h.tick (timeoutTicks / 2);
          // This change restarts the timeout after 150 ticks. The edit therefore lasts 451 ticks
          // in all, 150 + 300 + 1, and is still open one tick before the end.
          h.set (121.0);
          h.tick (timeoutTicks);
          EXPECT_TRUE (edit.isOpen());   // the timeout counts ticks since the last change
          h.tick();
          EXPECT_FALSE (edit.isOpen());
          // An ordinary edit after the timeout has to be recorded again. Its entry holds 121.0,
          // the gain the timed-out edit ended on, and carries no label.
          h.set (0.7);
          h.tick (settleTicks + 1);
      },
      2, 0.0, 121.0 },
    { "timed_out_handle_leaves_a_newer_edit_open",
      [] (Harness& h) {
          auto first = h.ws.beginLabelledEdit ("First");
          h.tick (timeoutTicks + 1);
          auto second = h.ws.beginLabelledEdit ("Second");
          h.set (120.0);
          // The first edit has already timed out, so its handle must not act on whichever edit is
          // open now. If it did, the second would be closed here and the checks after the 50 ticks
          // would fail.
          first.close();
          h.tick (50);
          EXPECT_TRUE (second.isOpen());
          EXPECT_TRUE (h.ws.currentHistory().undo.empty());
          second.close();
      },
      1, 0.0, 0.0, HistoryEntry::labelledEdit, "Second" },
    { "labelled_edit_owner_going_while_busy_closes_on_the_next_tick",
      [] (Harness& h) {
          // Held by pointer so that the handle can be destroyed inside the busy scope. Closing is
          // not possible at that moment, so it is put off: the history is still empty after the
          // scope and the next tick records the edit.
          auto edit = std::make_unique<Workspace::LabelledEdit> (h.ws.beginLabelledEdit ("Tap tempo"));
          h.set (120.0);
          {
              const Workspace::ScopedBusy busy (h.ws);
              edit.reset();
          }
          EXPECT_TRUE (h.ws.currentHistory().undo.empty());
          h.tick();
      },
      1, 0.0, 0.0, HistoryEntry::labelledEdit, "Tap tempo" },

    { "change_records_nothing",
      [] (Harness& h) {
          {
              // The state at the end of the scope becomes the new baseline. Without that, the 100
              // ticks after it would settle the move from 0 to 0.4 into an entry of its own.
              const Workspace::Change change (h.ws);
              h.set (0.4);
              h.tick (50);
          }
          h.tick (100);
      },
      0 },
    { "change_gives_an_unsettled_edit_its_own_entry",
      [] (Harness& h) {
          h.set (0.3);
          h.tick (3);
          {
              const Workspace::Change change (h.ws);
              h.set (0.4);
          }
          h.tick (100);
      },
      1, 0.0, 0.0 },
    { "nested_changes_count_once",
      [] (Harness& h) {
          {
              const Workspace::Change outer (h.ws);
              {
                  const Workspace::Change inner (h.ws);
                  h.set (0.4);
              }
              // Comes after the inner scope has ended and is followed by 50 ticks, so an inner end
              // that closed the whole transaction would show up as a recorded entry.
              h.set (0.5);
              h.tick (50);
          }
          h.tick (100);
      },
      0 },
    { "changing_transaction_empties_redo",
      [] (Harness& h) {
          h.fillRedo();
          const Workspace::Change change (h.ws);
          h.set (0.4);
      },
      0 },
    { "unchanged_transaction_keeps_redo",
      [] (Harness& h) {
          h.fillRedo();
          const Workspace::Change change (h.ws);
      },
      0, 0.0, 0.0, 0, "", 1 },
    { "change_ended_while_busy_does_not_stop_undo",
      [] (Harness& h) {
          auto change = std::make_unique<Workspace::Change> (h.ws);
          {
              const Workspace::ScopedBusy busy (h.ws);
              // The end of the change has to count even while the workspace is busy. If it were
              // lost, the change would stay open for good and the edit below would never become an
              // entry.
              change.reset();
          }
          h.set (0.4);
          h.tick (settleTicks + 1);
      },
      1, 0.0, 0.0 },
    { "change_begun_while_busy_does_not_end_the_outer_one",
      [] (Harness& h) {
          {
              const Workspace::Change outer (h.ws);
              std::unique_ptr<Workspace::Change> inner;
              {
                  const Workspace::ScopedBusy busy (h.ws);
                  // Begun while busy, this change is not counted as open, so its end must not be
                  // counted either. Otherwise inner.reset() would end the outer change, and the
                  // edit to 0.4 would settle into an entry.
                  inner = std::make_unique<Workspace::Change> (h.ws);
              }
              inner.reset();
              h.set (0.4);
              h.tick (50);
          }
          h.tick (100);
      },
      0 },
    { "reset_drops_open_changes_without_breaking_later_ones",
      [] (Harness& h) {
          auto stale = std::make_unique<Workspace::Change> (h.ws);
          h.ws.reset();
          {
              // Opened after the reset, while the stale guard from before it still exists. If the
              // stale guard's end were counted against this one, the 50 ticks inside would record
              // the move from 0 to 0.4, giving two entries instead of the one that holds 0.4.
              const Workspace::Change change (h.ws);
              stale.reset();   // must not close the change opened after the reset
              h.set (0.4);
              h.tick (50);
          }
          h.tick (50);
          h.set (0.6);
          h.tick (settleTicks + 1);
      },
      1, 0.4, 0.4 },
};

class Settling : public ::testing::TestWithParam<SettleCase> {};

TEST_P (Settling, RecordsTheExpectedEntries)
{
    const auto& c = GetParam();
    Harness h;
    c.run (h);

    const auto& history = h.ws.currentHistory();
    ASSERT_EQ ((int) history.undo.size(), c.undoCount);
    EXPECT_EQ ((int) history.redo.size(), c.redoCount);

    // The undo list runs from oldest to newest, so back() is the entry the next undo takes.
    // front() and back() need the list not to be empty, hence the condition.
    if (c.undoCount > 0)
    {
        EXPECT_DOUBLE_EQ (gainOf (history.undo.front().state), c.oldestGain);
        EXPECT_DOUBLE_EQ (gainOf (history.undo.back().state), c.newestGain);
        EXPECT_EQ (history.undo.back().kind, c.newestKind);
        EXPECT_EQ (history.undo.back().label, juce::String (c.newestLabel));
    }
}

INSTANTIATE_TEST_SUITE_P (Workspace, Settling, ::testing::ValuesIn (settleCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (WorkspaceEdits, LabelledEditIsRefusedWhileBusyAndHandlesMayOutliveTheWorkspace)
{
    auto h = std::make_unique<Harness>();
    {
        const Workspace::ScopedBusy busy (h->ws);
        EXPECT_FALSE (h->ws.beginLabelledEdit ("Tap tempo").isOpen());
    }

    auto edit = h->ws.beginLabelledEdit ("Tap tempo");
    EXPECT_TRUE (edit.isOpen());
    auto change = std::make_unique<Workspace::Change> (h->ws);
    // Destroys the workspace while an edit and a change on it are still held. From here on the
    // handle has to report itself closed, and ending either guard must not reach into the
    // workspace that is gone.
    h.reset();

    EXPECT_FALSE (edit.isOpen());
    edit.close();
    change.reset();
}

//==============================================================================
// Snap writes and register switching.
TEST (WorkspaceSnaps, LoadIntoTheActiveSnapIsOneLabelledStep)
{
    Harness h;
    h.set (0.3);   // not settled yet: gets its own entry first
    h.tick (2);

    h.ws.loadIntoSnap (0, makeState (0.8), "Load Warm");
    EXPECT_DOUBLE_EQ (h.gain(), 0.8);

    // A reference into the history rather than a copy, so the size check at the end sees whatever
    // the second load did. That load brings the state already there and must add nothing, neither
    // at once nor after settling.
    const auto& undo = h.ws.currentHistory().undo;
    ASSERT_EQ (undo.size(), 2u);
    EXPECT_DOUBLE_EQ (gainOf (undo[0].state), 0.0);
    EXPECT_EQ (undo[0].kind, HistoryEntry::settledEdit);
    EXPECT_DOUBLE_EQ (gainOf (undo[1].state), 0.3);
    EXPECT_EQ (undo[1].kind, HistoryEntry::snapWrite);
    EXPECT_EQ (undo[1].label, "Load Warm");

    h.ws.loadIntoSnap (0, makeState (0.8), "Load Warm");
    h.tick (100);
    EXPECT_EQ (undo.size(), 2u);
}

TEST (WorkspaceSnaps, LoadIntoAnIdleSnapRecordsOnlyWhenItReplacesSomething)
{
    Harness h;
    const auto changesBefore = h.ws.changeCount();

    // The snap was empty, so there is nothing to go back to and no entry is made. The live tree
    // stays untouched as well, which the apply count shows.
    h.ws.loadIntoSnap (2, makeState (0.4), "Load A");
    EXPECT_TRUE (h.ws.snapAt (2).stored);
    EXPECT_DOUBLE_EQ (gainOf (h.ws.snapAt (2).state), 0.4);
    EXPECT_EQ (h.applies, 0);
    EXPECT_GT (h.ws.changeCount(), changesBefore);

    const auto afterFirst = h.ws.changeCount();
    h.ws.loadIntoSnap (2, makeState (0.4), "Load A");
    EXPECT_EQ (h.ws.changeCount(), afterFirst);

    h.ws.loadIntoSnap (2, makeState (0.6), "Load B");
    // The entry went into snap 2's own history, which currentHistory only shows once that snap is
    // active. It holds 0.4, the state that the load of 0.6 replaced; the first load and the
    // repeated one left nothing there.
    h.ws.switchTo (2);
    EXPECT_DOUBLE_EQ (h.gain(), 0.6);

    const auto& undo = h.ws.currentHistory().undo;
    ASSERT_EQ (undo.size(), 1u);
    EXPECT_DOUBLE_EQ (gainOf (undo[0].state), 0.4);
    EXPECT_EQ (undo[0].kind, HistoryEntry::snapWrite);
    EXPECT_EQ (undo[0].label, "Load B");
}

TEST (WorkspaceSnaps, WritesOutsideTheRegistersOrOfNoStateDoNothing)
{
    struct Case { const char* name; int snap; bool validState; };
    constexpr Case cases[] = { { "below", -1, true }, { "above", 4, true }, { "far_above", 1000, true },
                               { "active_no_state", 0, false }, { "idle_no_state", 1, false } };

    for (const auto& c : cases)
    {
        for (bool viaCopy : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (viaCopy ? " copy" : " load"));
            Harness h;
            const auto changesBefore = h.ws.changeCount();
            // A default ValueTree is invalid and stands for having no state at all. The index is
            // in range in those rows, so the missing state alone has to stop the write.
            const auto state = c.validState ? makeState (0.8) : juce::ValueTree();

            if (viaCopy)
                h.ws.copyIntoSnap (c.snap, state, {});
            else
                h.ws.loadIntoSnap (c.snap, state, {});

            EXPECT_EQ (h.applies, 0);
            EXPECT_EQ (h.storedMask(), 0u);
            EXPECT_EQ (h.ws.changeCount(), changesBefore);
            EXPECT_TRUE (h.ws.currentHistory().undo.empty());
        }
    }
}

TEST (WorkspaceSnaps, CopyWorksForABusyCallerAndLeavesLabelledEditsOpen)
{
    Harness h;
    auto edit = h.ws.beginLabelledEdit ("Tap tempo");
    const Workspace::ScopedBusy busy (h.ws);

    // loadIntoSnap gives up while the workspace is busy, whereas copyIntoSnap is meant for a
    // caller that is itself the reason for it and writes anyway. The copy must neither close the
    // open labelled edit nor clear the busy flag.
    h.ws.loadIntoSnap (1, makeState (0.4), {});
    EXPECT_FALSE (h.ws.snapAt (1).stored);

    h.ws.copyIntoSnap (1, makeState (0.4), {});
    EXPECT_TRUE (h.ws.snapAt (1).stored);
    EXPECT_TRUE (edit.isOpen());
    EXPECT_TRUE (h.ws.isBusy());
}

TEST (WorkspaceSnaps, LoadInsideAChangeRecordsNothingButEmptiesTheSnapsRedo)
{
    Harness h;
    h.ws.switchTo (1);
    // Switching to snap 1 first makes this land in that snap's redo list. The load into it further
    // down happens while it is idle, so the list that gets emptied is the target's, not the active
    // one's.
    h.fillRedo();
    h.ws.switchTo (0);

    {
        const Workspace::Change change (h.ws);
        // Snap 1 was stored when it was left, so this load replaces something and would normally
        // be recorded there. The open change is what keeps both histories empty.
        h.ws.loadIntoSnap (1, makeState (0.7), "Load");
        h.ws.loadIntoSnap (0, makeState (0.8), "Load");
    }

    EXPECT_TRUE (h.ws.currentHistory().undo.empty());
    EXPECT_DOUBLE_EQ (h.gain(), 0.8);
    h.tick (100);
    EXPECT_TRUE (h.ws.currentHistory().undo.empty());

    h.ws.switchTo (1);
    EXPECT_DOUBLE_EQ (h.gain(), 0.7);
    EXPECT_TRUE (h.ws.currentHistory().undo.empty());
    EXPECT_TRUE (h.ws.currentHistory().redo.empty());
}

TEST (WorkspaceSnaps, ListenerOpeningAChangeDuringALoadCannotReenter)
{
    Harness h;
    // Runs in the middle of the load's write to the live tree, when the workspace is busy. The
    // load sets 0.5 and the listener raises it to 0.6; the single entry still holds 0.0, and the
    // 100 ticks that follow must not record the extra 0.1 as a separate edit.
    h.duringApply = [&h] {
        const Workspace::Change change (h.ws);
        h.set (h.gain() + 0.1);
    };

    h.ws.loadIntoSnap (0, makeState (0.5), "Load");
    h.duringApply = nullptr;
    h.tick (100);

    const auto& undo = h.ws.currentHistory().undo;
    ASSERT_EQ (undo.size(), 1u);
    EXPECT_EQ (undo[0].kind, HistoryEntry::snapWrite);
    EXPECT_DOUBLE_EQ (gainOf (undo[0].state), 0.0);
    EXPECT_DOUBLE_EQ (h.gain(), 0.6);
}

TEST (WorkspaceSnaps, SwitchKeepsEachRegistersSound)
{
    Harness h;
    h.set (0.2);

    h.ws.switchTo (1);   // never stored: starts as a copy of what it left
    EXPECT_EQ (h.ws.activeSnap(), 1);
    EXPECT_DOUBLE_EQ (h.gain(), 0.2);
    EXPECT_EQ (h.applies, 0);
    // Only the snap that was left is stored; the one now active is held by the live tree.
    // Switching back swaps the two bits, from 0b0001 to 0b0010.
    EXPECT_EQ (h.storedMask(), 0b0001u);

    h.set (0.9);
    h.ws.switchTo (0);
    EXPECT_DOUBLE_EQ (h.gain(), 0.2);
    EXPECT_EQ (h.storedMask(), 0b0010u);
    EXPECT_DOUBLE_EQ (gainOf (h.ws.snapAt (1).state), 0.9);

    const auto changesBefore = h.ws.changeCount();
    for (int outside : { -1, 4, 0 })
    {
        SCOPED_TRACE (outside);
        h.ws.switchTo (outside);
        EXPECT_EQ (h.ws.activeSnap(), 0);
        EXPECT_EQ (h.storedMask(), 0b0010u);
        // The one apply is the earlier switch back to snap 0. Picking an index outside the range,
        // or the snap that is already active, must not write the live state again.
        EXPECT_EQ (h.applies, 1);
    }
    EXPECT_EQ (h.ws.changeCount(), changesBefore);
}

//==============================================================================
// The saved "Workspace" tree.
TEST (WorkspaceTree, FreshWorkspaceWritesLiveAndFourEmptySnaps)
{
    Harness h;
    const auto tree = h.ws.toValueTree();

    EXPECT_EQ (tree.getType().toString(), "Workspace");
    ASSERT_EQ (tree.getNumProperties(), 3);
    // The order of the properties is checked along with their values, since it decides the order
    // of the attributes in the XML text that the round trip compares.
    EXPECT_EQ (tree.getPropertyName (0).toString(), "schema");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "count");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "active");
    EXPECT_EQ ((int) tree["schema"], 1);
    EXPECT_EQ ((int) tree["count"], 4);
    EXPECT_EQ ((int) tree["active"], 0);

    ASSERT_EQ (tree.getNumChildren(), 2);
    const auto live = tree.getChild (0);
    EXPECT_EQ (live.getType().toString(), "Live");
    ASSERT_EQ (live.getNumChildren(), 1);
    EXPECT_TRUE (live.getChild (0).isEquivalentTo (h.live));

    const auto snaps = tree.getChild (1);
    EXPECT_EQ (snaps.getType().toString(), "Snaps");
    ASSERT_EQ (snaps.getNumChildren(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (snaps.getChild (i).getType().toString(), "Snap");
        EXPECT_EQ ((int) snaps.getChild (i)["i"], i);
        EXPECT_EQ (snaps.getChild (i).getNumChildren(), 0);
    }
}

TEST (WorkspaceTree, SurvivesAnXmlRoundTrip)
{
    Harness saved;
    saved.ws.loadIntoSnap (1, makeState (0.4), {});
    saved.ws.loadIntoSnap (3, makeState (0.7), {});
    saved.ws.switchTo (2);
    saved.set (0.5);
    const auto tree = saved.ws.toValueTree();

    // Read back from text, every property is a string.
    const auto parsed = juce::ValueTree::fromXml (tree.toXmlString());
    Harness restored;
    restored.ws.restore (parsed);

    EXPECT_EQ (restored.ws.activeSnap(), 2);
    // Snaps 1 and 3 were loaded and snap 0 was stored on leaving it for snap 2, which gives bits
    // 0, 1 and 3. Snap 2 is active, so its sound comes back through the live state.
    EXPECT_EQ (restored.storedMask(), 0b1011u);
    EXPECT_DOUBLE_EQ (restored.gain(), 0.5);
    EXPECT_EQ (restored.ws.toValueTree().toXmlString(), tree.toXmlString());
}

// A void index or an invalid content leaves that part out of the element altogether, which is how
// the rows build a snap without a number or without a state.
juce::ValueTree snapElement (const juce::var& index, const juce::ValueTree& content)
{
    juce::ValueTree snap ("Snap");
    if (! index.isVoid())
        snap.setProperty ("i", index, nullptr);
    if (content.isValid())
        snap.appendChild (content, nullptr);
    return snap;
}

// Follows the layout toValueTree writes, but without the count property, so the restore rows also
// show that the number of registers does not have to come from the tree. A void active index and
// invalid live content are left out in the same way as in snapElement.
juce::ValueTree workspaceTree (const juce::var& active, const juce::ValueTree& liveContent,
                               std::vector<juce::ValueTree> snapElements)
{
    juce::ValueTree tree ("Workspace");
    tree.setProperty ("schema", 1, nullptr);
    if (! active.isVoid())
        tree.setProperty ("active", active, nullptr);

    juce::ValueTree live ("Live");
    if (liveContent.isValid())
        live.appendChild (liveContent, nullptr);
    tree.appendChild (live, nullptr);

    juce::ValueTree snaps ("Snaps");
    for (auto& s : snapElements)
        snaps.appendChild (s, nullptr);
    tree.appendChild (snaps, nullptr);
    return tree;
}

// A parameter state with a chain of nested children below it.
juce::ValueTree nestedState (double gain, int levels)
{
    auto state = makeState (gain);
    // ValueTree is a handle to a shared node, so node and state refer to the same tree here.
    // Assigning child to node in the loop moves the handle one level down without changing state's
    // own handle, and state ends up holding the whole chain.
    auto node = state;
    for (int i = 0; i < levels; ++i)
    {
        juce::ValueTree child ("node");
        node.appendChild (child, nullptr);
        node = child;
    }
    return state;
}

struct RestoreCase
{
    const char* name;
    juce::ValueTree (*make)();
    int active;
    // Snap 3 is filled before each restore. Bit 3 alone therefore means the tree was turned away
    // whole, while a mask without it means the old snaps were cleared before the new ones were
    // placed.
    unsigned storedMask;
    double liveGain;   // 0.25 when the live state must stay as it was
};

void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.name; }

const std::vector<RestoreCase> restoreCases {
    { "not_a_workspace", [] { return juce::ValueTree ("Other"); }, 0, 0b1000u, 0.25 },
    { "active_out_of_range",
      [] { return workspaceTree (9, makeState (0.6), { snapElement (1, makeState (0.4)) }); }, 0, 0b0010u, 0.6 },
    { "active_negative_text",
      [] { return workspaceTree ("-3", makeState (0.6), { snapElement ("1", makeState (0.4)) }); }, 0, 0b0010u, 0.6 },
    { "active_not_a_number",
      [] { return workspaceTree ("two", makeState (0.6), { snapElement (2, makeState (0.4)) }); }, 0, 0b0100u, 0.6 },
    { "active_missing", [] { return workspaceTree ({}, makeState (0.6), { snapElement (0, makeState (0.4)) }); }, 0, 0u, 0.6 },
    { "snap_at_the_active_index_ignored",
      [] { return workspaceTree (1, makeState (0.6), { snapElement (1, makeState (0.4)), snapElement (2, makeState (0.4)) }); },
      1, 0b0100u, 0.6 },
    { "snap_indices_that_are_not_integers_ignored",
      [] {
          // Snap 3 is the active one, so the mask has room for a snap placed in any of the others.
          // Text that is no whole number, fractions, a missing index, an array, and numbers below
          // 0, above 3 or too large for an int must each be skipped without being rounded or cut
          // to a register that exists.
          return workspaceTree (3, makeState (0.6),
                                { snapElement ("x", makeState (0.4)), snapElement ("1.5", makeState (0.4)),
                                  snapElement (1.5, makeState (0.4)), snapElement ({}, makeState (0.4)),
                                  snapElement ("-1", makeState (0.4)), snapElement (99, makeState (0.4)),
                                  snapElement ("99999999999", makeState (0.4)), snapElement (juce::Array<juce::var> { 1 }, makeState (0.4)) });
      },
      3, 0u, 0.6 },
    { "eight_snaps_keep_the_four_registers",
      [] {
          // Of the indices 0 to 7, snap 0 is the active one and is ignored, and 4 to 7 have no
          // register. Snaps 1, 2 and 3 remain, which is the mask 0b1110.
          std::vector<juce::ValueTree> snaps;
          for (int i = 0; i < 8; ++i)
              snaps.push_back (snapElement (i, makeState (0.1 * i)));
          return workspaceTree (0, makeState (0.6), snaps);
      },
      0, 0b1110u, 0.6 },
    { "snap_without_content_stays_empty", [] { return workspaceTree (0, makeState (0.6), { snapElement (2, {}) }); }, 0, 0u, 0.6 },
    { "snap_of_another_type_ignored",
      [] { return workspaceTree (0, makeState (0.6), { snapElement (1, juce::ValueTree ("Workspace")) }); }, 0, 0u, 0.6 },
    { "live_of_another_type_not_applied",
      [] { return workspaceTree (0, juce::ValueTree ("Other"), { snapElement (1, makeState (0.4)) }); }, 0, 0b0010u, 0.25 },
    { "empty_live_leaves_the_live_state", [] { return workspaceTree (0, {}, { snapElement (1, makeState (0.4)) }); }, 0, 0b0010u, 0.25 },
    { "no_snaps_element", [] {
          auto tree = workspaceTree (0, makeState (0.6), {});
          tree.removeChild (tree.getChildWithName ("Snaps"), nullptr);
          return tree;
      },
      0, 0u, 0.6 },
    { "too_deep_trees_ignored",
      [] { return workspaceTree (0, nestedState (0.6, 500), { snapElement (1, nestedState (0.4, 500)) }); }, 0, 0u, 0.25 },
    { "moderately_nested_trees_accepted",
      [] { return workspaceTree (0, nestedState (0.6, 8), { snapElement (1, nestedState (0.4, 8)) }); }, 0, 0b0010u, 0.6 },
};

class Restoring : public ::testing::TestWithParam<RestoreCase> {};

TEST_P (Restoring, PlacesOnlyWhatFits)
{
    const auto& c = GetParam();
    Harness h;
    // A live gain and a filled snap that no row's tree contains, so that whatever survives the
    // restore can be told from whatever it brought.
    h.set (0.25);
    h.ws.loadIntoSnap (3, makeState (0.9), {});

    h.ws.restore (c.make());

    EXPECT_EQ (h.ws.activeSnap(), c.active);
    EXPECT_EQ (h.storedMask(), c.storedMask);
    EXPECT_DOUBLE_EQ (h.gain(), c.liveGain);
    EXPECT_FALSE (h.ws.isBusy());
}

INSTANTIATE_TEST_SUITE_P (Workspace, Restoring, ::testing::ValuesIn (restoreCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (WorkspaceTree, HostRestoreEmptiesHistoriesAndDropsOpenEdits)
{
    Harness h;
    h.set (0.3);
    h.tick (settleTicks + 1);
    h.fillRedo();
    auto edit = h.ws.beginLabelledEdit ("Tap tempo");
    auto change = std::make_unique<Workspace::Change> (h.ws);

    const auto saved = workspaceTree (1, makeState (0.6), { snapElement (0, makeState (0.4)) });

    {
        const Workspace::ScopedBusy busy (h.ws);
        EXPECT_FALSE (h.ws.restoreWithoutHistory (saved));
    }
    // A tree without a live state is refused as a whole: the call returns false and the gain stays
    // at 0.3, although a plain restore of such a tree would still place its snaps.
    EXPECT_FALSE (h.ws.restoreWithoutHistory (workspaceTree (1, {}, {})));
    EXPECT_DOUBLE_EQ (h.gain(), 0.3);

    ASSERT_TRUE (h.ws.restoreWithoutHistory (saved));
    EXPECT_EQ (h.ws.activeSnap(), 1);
    EXPECT_DOUBLE_EQ (h.gain(), 0.6);
    EXPECT_FALSE (edit.isOpen());
    // The first pass looks at the history of snap 1, the restored active one, then switches to
    // snap 0, whose history the second pass checks. The switch at the end of the second pass does
    // nothing.
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (h.ws.currentHistory().undo.empty());
        EXPECT_TRUE (h.ws.currentHistory().redo.empty());
        h.ws.switchTo (0);
    }
    h.ws.switchTo (1);

    // Neither the stale guard nor the stale edit may hold up what follows.
    change.reset();
    edit.close();
    h.tick (100);
    EXPECT_TRUE (h.ws.currentHistory().undo.empty());
    h.set (0.8);
    h.tick (settleTicks + 1);
    ASSERT_EQ (h.ws.currentHistory().undo.size(), 1u);
    // The entry holds the restored 0.6, so the restore set the baseline; the 0.3 from before it
    // can no longer be reached by undo.
    EXPECT_DOUBLE_EQ (gainOf (h.ws.currentHistory().undo[0].state), 0.6);
}

TEST (WorkspaceTree, ResetForgetsSnapsAndHistories)
{
    Harness h;
    h.set (0.3);
    h.tick (settleTicks + 1);
    h.ws.loadIntoSnap (2, makeState (0.4), {});
    h.ws.switchTo (1);

    h.ws.reset();
    EXPECT_EQ (h.ws.activeSnap(), 0);
    EXPECT_EQ (h.storedMask(), 0u);
    EXPECT_TRUE (h.ws.currentHistory().undo.empty());
    // The gain is still 0.3, since a reset leaves the live tree as it is. If the baseline were not
    // taken from it, these ticks would settle the difference into an entry.
    h.tick (100);   // the live state is the new baseline
    EXPECT_TRUE (h.ws.currentHistory().undo.empty());
}
} // namespace

namespace
{
TEST (WorkspaceNotices, ChangesThatMovedSomethingAreAnnouncedWithTheirJump)
{
    Harness h;
    std::vector<int> heard; // 0 for a change, the jump's kind before it for a jump
    h.ws.onChanged = [&heard] { heard.push_back (0); };
    h.ws.onJump = [&heard] (int kind) { heard.push_back (kind); };

    {
        Workspace::Change change (h.ws); // nothing moves: nothing is said
    }
    EXPECT_TRUE (heard.empty());
    {
        Workspace::Change outer (h.ws);
        Workspace::Change inner (h.ws);
        h.set (3.0);
    }
    EXPECT_EQ (heard, (std::vector<int> { 0 })); // nested scopes count once

    heard.clear();
    h.ws.switchTo (2);
    // The jump is announced before the change, so a listener to onChanged already knows what kind
    // of move it was. Kind 1 is a switch of the active snap.
    EXPECT_EQ (heard, (std::vector<int> { 1, 0 }));
    heard.clear();
    h.ws.switchTo (2); // the active one: nothing
    EXPECT_TRUE (heard.empty());

    h.ws.copyIntoSnap (0, makeState (5.0), "Copy");
    // Kind 4 is a write into a snap. It is announced even though snap 0 is idle here and the live
    // sound does not move.
    EXPECT_EQ (heard, (std::vector<int> { 4, 0 }));
    heard.clear();
    h.ws.copyIntoSnap (9, makeState (5.0), "Copy"); // out of range
    EXPECT_TRUE (heard.empty());

    auto edit = h.ws.beginLabelledEdit ("Tap tempo");
    h.set (4.0);
    edit.close();
    // Closing a labelled edit that changed something counts as a plain change, with no jump before
    // it.
    EXPECT_EQ (heard, (std::vector<int> { 0 }));
}
} // namespace

namespace
{
// The editor's register switch and undo over a Workspace of either history scope.
struct ScopeHarness
{
    juce::ValueTree live = makeState (0.0);
    std::vector<int> jumps;
    // Declared last, because its callbacks use live and jumps, which must be built before it and
    // destroyed after it.
    Workspace ws;

    explicit ScopeHarness (int scope)
        : ws ([this] { return live.createCopy(); },
              [this] (const juce::ValueTree& tree) { live.copyPropertiesAndChildrenFrom (tree, nullptr); },
              [scope] {
                  // The first three settings are given by position and the scope by name
                  // afterwards. A scope of 1 keeps one history per snap, and 0 keeps one for the
                  // whole workspace, switches included.
                  Workspace::Config c { 4, 64, settleTicks };
                  c.historyScope = scope;
                  return c;
              }())
    {
        ws.onJump = [this] (int kind) { jumps.push_back (kind); };
    }

    void set (double gain) { live.getChild (0).setProperty ("value", gain, nullptr); }
    double gain() const { return gainOf (live); }
};

TEST (WorkspaceScopes, OneHistoryPerSnapUndoesWithinTheNewSnapOnly)
{
    ScopeHarness h (1);
    h.set (1.0);
    ASSERT_TRUE (h.ws.commit());      // A: 0 -> 1
    ASSERT_TRUE (h.ws.pickSnap (1));  // B starts as a copy of A
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);
    EXPECT_TRUE (h.ws.currentHistory().undo.empty());
    EXPECT_FALSE (h.ws.stepHistory (false)); // nothing of A's is undone here
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);

    h.set (2.0);
    EXPECT_TRUE (h.ws.stepHistory (false)); // the settled edit is recorded first, then undone
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);
    EXPECT_TRUE (h.ws.stepHistory (true));
    EXPECT_DOUBLE_EQ (h.gain(), 2.0);

    ASSERT_TRUE (h.ws.pickSnap (0));
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);   // A as it was left
    EXPECT_TRUE (h.ws.stepHistory (false));
    EXPECT_DOUBLE_EQ (h.gain(), 0.0);   // A's own history
    // Only steps that succeeded are listed: switch, undo, redo, switch, undo, as kinds 1, 2, 3, 1,
    // 2. The refused undo in the new snap left no trace.
    EXPECT_EQ (h.jumps, (std::vector<int> { 1, 2, 3, 1, 2 }));
    EXPECT_FALSE (h.ws.pickSnap (0));   // the active one
    EXPECT_FALSE (h.ws.pickSnap (4));
}

TEST (WorkspaceScopes, OneHistoryForTheWorkspaceUndoesARegisterSwitch)
{
    ScopeHarness h (0);
    h.set (1.0);
    ASSERT_TRUE (h.ws.pickSnap (1)); // B starts from A's 1
    // Neither this edit nor the first one waits for settling. The switch before it recorded the
    // move from 0 to 1 as its own entry ahead of the switch, which is how the list reaches four.
    h.set (5.0);
    ASSERT_TRUE (h.ws.commit());
    ASSERT_TRUE (h.ws.pickSnap (0)); // back to A: 1
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);
    ASSERT_EQ (h.ws.currentHistory().undo.size(), 4u); // A's edit, the switch, B's edit, the switch
    EXPECT_EQ (h.ws.currentHistory().undo.back().kind, HistoryEntry::registerSwitch);

    EXPECT_TRUE (h.ws.stepHistory (false)); // the switch back to A is undone: B is live again
    EXPECT_EQ (h.ws.activeSnap(), 1);
    EXPECT_DOUBLE_EQ (h.gain(), 5.0);
    EXPECT_TRUE (h.ws.stepHistory (false)); // B's edit
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);
    EXPECT_EQ (h.ws.activeSnap(), 1);
    EXPECT_TRUE (h.ws.stepHistory (false)); // the first switch
    EXPECT_EQ (h.ws.activeSnap(), 0);
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);
    // Undoing the first switch takes back its side effects too: snap 1 had never been used before
    // it, so it must be empty again and not keep the copy it started from.
    EXPECT_FALSE (h.ws.snapAt (1).stored);
    EXPECT_TRUE (h.ws.stepHistory (false)); // A's edit
    EXPECT_DOUBLE_EQ (h.gain(), 0.0);
    EXPECT_FALSE (h.ws.stepHistory (false));

    // Four steps were undone, so four can be redone, switches among them. The result is the state
    // before the first undo: snap 0 live at 1.0 and snap 1 stored with 5.0.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (h.ws.stepHistory (true)) << i;
    EXPECT_EQ (h.ws.activeSnap(), 0);
    EXPECT_DOUBLE_EQ (h.gain(), 1.0);
    EXPECT_DOUBLE_EQ (gainOf (h.ws.snapAt (1).state), 5.0);
}

TEST (WorkspaceScopes, ASwitchInsideAChangeScopeRecordsNoStep)
{
    ScopeHarness h (0);
    {
        Workspace::Change change (h.ws);
        h.set (3.0);
        // Even with a history that records switches, the open change covers this one together with
        // the edit before it. Neither becomes an undo step, though the switch itself takes effect.
        ASSERT_TRUE (h.ws.pickSnap (2));
    }
    EXPECT_EQ (h.ws.activeSnap(), 2);
    EXPECT_TRUE (h.ws.currentHistory().undo.empty());
}
} // namespace
