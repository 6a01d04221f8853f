/*
 * Keeps a set of snaps, one of them live and reached through the capture and apply callbacks, and
 * records undo and redo entries either per snap (historyScope 1) or for the whole workspace tree.
 * Each history has a baseline, the state last recorded or accepted; settleTick, commit and
 * commitPending compare the current state with it, push the older one and move it on. An open
 * Change holds that recording back, and a labelled edit gathers its changes into one entry. The
 * busy flag keeps ticks and reset from cutting into a running operation.
 */
#include "processor/Workspace.h"
#include "processor/StateKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vantrellamp
{
namespace
{
using namespace statekeys;

// Restored trees come from saved projects, which travel between people. A parameter state is
// a handful of levels deep; anything much deeper is refused before a recursive copy or
// comparison can run over it.
constexpr int maxRestoredDepth = 64;

// Sets the flag for a scope and puts back what it was, so an operation that the editor runs
// while already busy leaves the flag set.
class HoldBusy
{
public:
    explicit HoldBusy (bool& f) : flag (f), previous (f) { flag = true; }
    ~HoldBusy() { flag = previous; }

private:
    bool& flag;
    bool previous;

    JUCE_DECLARE_NON_COPYABLE (HoldBusy)
};

// Later code indexes and counts with these values unchecked: slot 0 must exist because reset and
// restore fall back to it. A historyScope other than 0 becomes 1, so 7 means one history per snap.
Workspace::Config sanitised (Workspace::Config c)
{
    c.snapCount = std::max (1, c.snapCount);
    c.maxHistory = std::max (1, c.maxHistory);
    c.settleTicks = std::max (1, c.settleTicks);
    c.pendingTimeoutTicks = std::max (1, c.pendingTimeoutTicks);
    c.historyScope = c.historyScope == 0 ? 0 : 1;
    return c;
}

// An index read from a restored tree. Properties read back from XML are strings, so a string
// counts when it is a plain decimal integer; anything else (text, fractions, huge numbers,
// arrays) gives the fallback instead of whatever a lenient conversion would make of it.
int readIndex (const juce::var& value, int fallback)
{
    const auto fits = [] (juce::int64 v) {
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    };

    if (value.isInt() || value.isInt64())
        return fits ((juce::int64) value) ? (int) (juce::int64) value : fallback;

    if (value.isDouble())
    {
        const double d = value;
        if (std::isfinite (d) && d == std::floor (d) && d >= std::numeric_limits<int>::min()
            && d <= std::numeric_limits<int>::max())
            return (int) d;
        return fallback;
    }

    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
        // Ten digits are enough for an int and cannot overflow the 64-bit conversion: "2147483648"
        // passes here and is refused by fits, "-7" gives -7, and "+7" gives the fallback.
        if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
            return fallback;
        const auto v = text.getLargeIntValue();
        return fits (v) ? (int) v : fallback;
    }

    return fallback;
}

// Uses an explicit stack instead of recursion, so the tree being measured cannot exhaust the call
// stack. The root counts as level 1, so with a limit of 64 a chain of 65 nodes is refused.
bool depthWithin (const juce::ValueTree& root, int maxDepth)
{
    std::vector<std::pair<juce::ValueTree, int>> pending { { root, 1 } };

    while (! pending.empty())
    {
        auto [node, level] = std::move (pending.back());
        pending.pop_back();

        if (level > maxDepth)
            return false;

        for (int i = 0; i < node.getNumChildren(); ++i)
            pending.emplace_back (node.getChild (i), level + 1);
    }

    return true;
}

// A restored tree is taken as a parameter state only when it has the live state's type.
bool acceptable (const juce::ValueTree& tree, const juce::Identifier& stateType)
{
    return tree.isValid() && stateType.isValid() && tree.getType() == stateType
           && depthWithin (tree, maxRestoredDepth);
}
} // namespace

void pushHistoryEntry (std::vector<HistoryEntry>& list, HistoryEntry entry)
{
    list.push_back (std::move (entry));
}

//==============================================================================
Workspace::Workspace (CaptureLive capture, ApplyLive apply, Config c)
    : captureLive (std::move (capture)), applyLive (std::move (apply)), config (sanitised (c)),
      snaps ((size_t) config.snapCount),
      histories (config.historyScope == 1 ? (size_t) config.snapCount : 1u)
{
    rebaseline();
}

Workspace::~Workspace() = default;

// ValueTree handles share their nodes, so the capture callback has to return a tree that is not
// altered afterwards; otherwise a baseline kept from it would change along with the live state and
// no edit would be found.
juce::ValueTree Workspace::currentState() const
{
    return captureLive ? captureLive() : juce::ValueTree();
}

// Decides what one undo step covers: the live state alone with a history per snap, otherwise the
// whole workspace including the other snaps and the active index. applyHistoryState must use the
// same split.
juce::ValueTree Workspace::historyState() const
{
    return config.historyScope == 1 ? currentState() : toValueTree();
}

void Workspace::applyHistoryState (const juce::ValueTree& state)
{
    if (config.historyScope == 1)
    {
        if (applyLive && state.isValid())
            applyLive (state);
        return;
    }
    restore (state);
}

// Raising the epoch and the serial makes handles that are still open stale: a Change that ends
// later fails the epoch test in endChange instead of lowering a depth it did not raise, and a
// LabelledEdit no longer counts as open.
void Workspace::dropOpenEdits()
{
    pendingCount = 0;
    depth = 0;
    pendingLabel = {};
    liveBefore = {};
    pendingSeen = {};
    pendingIdleTicks = 0;
    pendingOrphaned = false;
    ++changeEpoch;
    ++pendingSerial;
}

void Workspace::reset()
{
    if (busy)
        return;

    const HoldBusy hold (busy);
    dropOpenEdits();
    active = 0;

    for (auto& s : snaps)
        s = {};

    for (auto& h : histories)
        moveHistory (h, History {});

    rebaseline();
    ++changes;
}

//==============================================================================
juce::ValueTree Workspace::toValueTree() const
{
    juce::ValueTree tree (workspaceType);
    tree.setProperty (schemaKey, 1, nullptr);
    tree.setProperty (countKey, config.snapCount, nullptr);
    tree.setProperty (activeKey, juce::jlimit (0, config.snapCount - 1, active), nullptr);

    juce::ValueTree live (liveType);
    // A tree that already has a parent would not be adopted and the live state would be lost.
    if (auto current = currentState(); current.isValid())
        live.appendChild (current.getParent().isValid() ? current.createCopy() : current, nullptr);
    tree.appendChild (live, nullptr);

    juce::ValueTree list (snapsType);
    for (int i = 0; i < config.snapCount; ++i)
    {
        juce::ValueTree snap (snapType);
        snap.setProperty (indexKey, i, nullptr);

        const auto& s = snaps[(size_t) i];
        if (i != active && s.stored && s.state.isValid())
            snap.appendChild (s.state.createCopy(), nullptr);

        list.appendChild (snap, nullptr);
    }
    tree.appendChild (list, nullptr);

    return tree;
}

// The visitor gets handles to the kept trees, not copies. Baselines, last-seen trees and
// liveBefore are passed even when invalid, and with a whole-workspace history the entries and
// baselines are Workspace trees rather than bare parameter states.
void Workspace::forEachKeptTree (const std::function<void (const juce::ValueTree&)>& visit) const
{
    for (const auto& s : snaps)
        if (s.state.isValid())
            visit (s.state);

    for (const auto& h : histories)
    {
        for (const auto* list : { &h.undo, &h.redo })
            for (const auto& entry : *list)
                visit (entry.state);
        visit (h.baseline);
        visit (h.lastSeen);
    }
    visit (liveBefore);
}

// Replaces the active index, the snaps and the live state but neither records nor moves a
// baseline; stepHistory and restoreWithoutHistory do that afterwards. It does not refuse while
// busy, because both call it with the flag held.
void Workspace::restore (const juce::ValueTree& tree)
{
    if (! tree.hasType (workspaceType))
        return;

    const HoldBusy hold (busy);
    const auto stateType = currentState().getType();

    active = readIndex (tree.getProperty (activeKey), 0);
    if (active < 0 || active >= config.snapCount)
        active = 0;

    for (auto& s : snaps)
        s = {};

    const auto list = tree.getChildWithName (snapsType);
    for (int c = 0; c < list.getNumChildren(); ++c)
    {
        const auto child = list.getChild (c);
        const int i = readIndex (child.getProperty (indexKey), -1);

        if (i < 0 || i >= config.snapCount || i == active || child.getNumChildren() < 1)
            continue;

        if (const auto content = child.getChild (0); acceptable (content, stateType))
            snaps[(size_t) i] = { content.createCopy(), true };
    }

    snaps[(size_t) active] = {};

    if (const auto content = restorableLive (tree, stateType); content.isValid() && applyLive)
        applyLive (content.createCopy());

    ++changes;
}

juce::ValueTree Workspace::restorableLive (const juce::ValueTree& tree, const juce::Identifier& stateType)
{
    if (! tree.hasType (workspaceType))
        return {};

    const auto content = tree.getChildWithName (liveType).getChild (0);
    return acceptable (content, stateType) ? content : juce::ValueTree {};
}

bool Workspace::restoreWithoutHistory (const juce::ValueTree& tree)
{
    if (busy || ! tree.hasType (workspaceType) || tree.getChildWithName (liveType).getNumChildren() < 1)
        return false;

    const HoldBusy hold (busy);
    dropOpenEdits();
    restore (tree);

    for (auto& h : histories)
        moveHistory (h, History {});

    rebaseline();
    return true;
}

//==============================================================================
bool Workspace::commit()
{
    if (depth > 0)
        return false;

    auto& h = currentHistory();
    if (! h.baseline.isValid())
        return false;

    auto current = historyState();
    if (current.isEquivalentTo (h.baseline))
        return false;

    // The entry holds the older state, the one undo returns to: with baseline A and current state
    // B, A is pushed and B becomes the baseline.
    pushUndo (h, { h.baseline, {}, HistoryEntry::settledEdit });
    h.baseline = h.lastSeen = current;
    h.stableTicks = 0;
    ++changes;
    return true;
}

void Workspace::pushUndo (History& h, HistoryEntry entry)
{
    pushHistoryEntry (h.undo, std::move (entry));
    trimHistory (h.undo);
    clearEntries (h.redo);
}

void Workspace::trimHistory (std::vector<HistoryEntry>& list) const
{
    const auto limit = (size_t) config.maxHistory;
    if (list.size() > limit)
        list.erase (list.begin(), list.begin() + (std::ptrdiff_t) (list.size() - limit));
}

// Accepts the current state without recording it: whatever changed since the old baseline gets no
// entry. Operations that have done their own recording use it, so that later ticks do not record
// their result again.
void Workspace::rebaseline()
{
    auto& h = currentHistory();
    h.baseline = h.lastSeen = historyState();
    h.stableTicks = 0;
}

void Workspace::clearEntries (std::vector<HistoryEntry>& list)
{
    list.clear();
}

void Workspace::moveHistory (History& target, History&& source)
{
    target = std::move (source);
}

// Turns unannounced changes into undo entries once they have stood still. With settleTicks 3, the
// tick that first sees a new state sets the count to 0, the next three raise it to 3, and the last
// of those records one entry. A state equal to the baseline does not advance the count.
void Workspace::settleTick()
{
    if (busy)
        return;

    const HoldBusy hold (busy);
    auto current = historyState();
    auto& h = currentHistory();

    if (pendingCount > 0)
    {
        if (current.isEquivalentTo (pendingSeen))
        {
            ++pendingIdleTicks;
        }
        else
        {
            pendingSeen = current;
            pendingIdleTicks = 0;
        }
    }

    if (! h.baseline.isValid())
    {
        h.baseline = h.lastSeen = current;
        h.stableTicks = 0;
    }
    else if (depth <= 0)
    {
        if (pendingCount > 0)
        {
            // The baseline stays at the state before the labelled edit, so that commitPending can
            // record all of it as one entry.
            h.lastSeen = current;
        }
        else if (! current.isEquivalentTo (h.lastSeen))
        {
            h.lastSeen = current;
            h.stableTicks = 0;
        }
        else if (! current.isEquivalentTo (h.baseline) && ++h.stableTicks >= config.settleTicks)
        {
            pushUndo (h, { h.baseline, {}, HistoryEntry::settledEdit });
            h.baseline = current;
            h.stableTicks = 0;
            ++changes;
        }
    }
    else if (pendingCount <= 0)
    {
        // Inside a Change the baseline follows the state, so what the Change does is not taken for
        // a settled edit later.
        h.baseline = h.lastSeen = current;
        h.stableTicks = 0;
    }

    if (pendingCount > 0 && (pendingOrphaned || pendingIdleTicks >= config.pendingTimeoutTicks))
        commitPending();
}

//==============================================================================
Workspace::LabelledEdit Workspace::beginLabelledEdit (const juce::String& label)
{
    if (busy)
        return {};

    // The first begin opens the edit; a later one joins it, keeping the first label and sharing
    // the serial, so whichever handle closes first records for both.
    if (pendingCount++ <= 0)
    {
        pendingCount = 1;
        commit();
        rebaseline();
        pendingLabel = label;
        pendingSeen = currentHistory().baseline;
        pendingIdleTicks = 0;
        pendingOrphaned = false;
        ++pendingSerial;
    }

    return LabelledEdit (*this, pendingSerial);
}

void Workspace::commitPending()
{
    if (pendingCount <= 0)
        return;

    pendingCount = 0;
    pendingIdleTicks = 0;
    pendingOrphaned = false;
    pendingSeen = {};

    if (depth <= 0)
    {
        auto& h = currentHistory();
        if (h.baseline.isValid())
        {
            auto current = historyState();
            if (! current.isEquivalentTo (h.baseline))
            {
                pushUndo (h, { h.baseline, pendingLabel, HistoryEntry::labelledEdit });
                h.baseline = h.lastSeen = current;
                h.stableTicks = 0;
                ++changes;
            }
        }
    }

    pendingLabel = {};
    notify (0);
}

Workspace::LabelledEdit::LabelledEdit (Workspace& owner, std::uint64_t s) : workspace (&owner), serial (s) {}

Workspace::LabelledEdit::LabelledEdit (LabelledEdit&& other) noexcept
    : workspace (std::move (other.workspace)), serial (other.serial)
{
    other.workspace = nullptr;
}

Workspace::LabelledEdit& Workspace::LabelledEdit::operator= (LabelledEdit&& other) noexcept
{
    if (this != &other)
    {
        close();
        workspace = std::move (other.workspace);
        serial = other.serial;
        other.workspace = nullptr;
    }
    return *this;
}

Workspace::LabelledEdit::~LabelledEdit()
{
    close();
}

bool Workspace::LabelledEdit::isOpen() const
{
    auto* w = workspace.get();
    // The serial tells this edit from a later one: the next edit to be opened raises it, so an old
    // handle cannot close the new edit.
    return w != nullptr && w->pendingCount > 0 && w->pendingSerial == serial;
}

void Workspace::LabelledEdit::close()
{
    if (isOpen())
    {
        auto* w = workspace.get();
        // Recording now would write into the middle of whatever operation holds the flag;
        // the next settle tick closes it instead.
        if (w->busy)
            w->pendingOrphaned = true;
        else
            w->commitPending();
    }

    workspace = nullptr;
}

//==============================================================================
// Every begin is matched by its end whatever the busy flag says, so the depth cannot drift;
// only the recording side effects are skipped while busy.
std::uint64_t Workspace::beginChange()
{
    if (depth <= 0)
    {
        depth = 0;
        liveBefore = {};

        if (! busy)
        {
            const HoldBusy hold (busy);
            if (pendingCount <= 0)
                commit();   // a settled edit in progress gets its own entry first
            liveBefore = currentState();
        }
    }

    ++depth;
    return changeEpoch;
}

void Workspace::endChange (std::uint64_t openedInEpoch)
{
    // A stale epoch means that dropOpenEdits already set the depth to 0; lowering it here would
    // end a Change opened since.
    if (openedInEpoch != changeEpoch || depth <= 0)
        return;

    if (--depth > 0 || busy)
        return;

    const HoldBusy hold (busy);
    bool changed = false;
    if (liveBefore.isValid() && ! currentState().isEquivalentTo (liveBefore))
    {
        // A Change adds no undo entry of its own; it voids the redo entries, because they lead to
        // states that do not include it.
        clearEntries (currentHistory().redo);
        ++changes;
        changed = true;
    }
    liveBefore = {};

    // With a labelled edit open the baseline stays, so the edit's entry also covers what this
    // Change altered.
    if (pendingCount <= 0)
        rebaseline();
    if (changed)
        notify (0);
}

Workspace::Change::Change (Workspace& owner) : workspace (&owner), epoch (owner.beginChange()) {}

Workspace::Change::~Change()
{
    if (auto* w = workspace.get())
        w->endChange (epoch);
}

// Just the holder that found the flag clear clears it again. It keeps a plain reference, so the
// workspace must outlive it, whereas a Change checks its pointer first.
Workspace::ScopedBusy::ScopedBusy (Workspace& owner) : workspace (owner), took (! owner.busy)
{
    workspace.busy = true;
}

Workspace::ScopedBusy::~ScopedBusy()
{
    if (took)
        workspace.busy = false;
}

//==============================================================================
void Workspace::loadIntoSnap (int n, const juce::ValueTree& state, const juce::String& label)
{
    if (busy)
        return;

    const HoldBusy hold (busy);
    commitPending();
    writeSnap (n, state, label);
    if (n >= 0 && n < config.snapCount && state.isValid())
        notify (0);
}

// Unlike loadIntoSnap this also runs while busy and does not close an open labelled edit first.
void Workspace::copyIntoSnap (int n, const juce::ValueTree& state, const juce::String& label)
{
    const HoldBusy hold (busy);
    writeSnap (n, state, label);
    if (n >= 0 && n < config.snapCount && state.isValid())
        notify (4);
}

void Workspace::writeSnap (int n, const juce::ValueTree& state, const juce::String& label)
{
    if (n < 0 || n >= config.snapCount || ! state.isValid())
        return;

    commit();

    if (config.historyScope != 1)
    {
        auto& h = currentHistory();
        const auto before = historyState();
        if (n == active)
        {
            if (applyLive)
                applyLive (state);
        }
        else
        {
            snaps[(size_t) n] = { state.createCopy(), true };
        }
        recordWrite (h, before, historyState(), label);
        return;
    }

    if (n == active)
    {
        auto& h = currentHistory();
        const auto before = currentState();
        if (applyLive)
            applyLive (state);
        recordWrite (h, before, currentState(), label);
        return;
    }

    auto& s = snaps[(size_t) n];
    if (s.stored && s.state.isEquivalentTo (state))
        return;

    auto& h = histories[(size_t) n];
    if (depth <= 0)
    {
        // The first write to an empty slot has no earlier state to return to and so makes no
        // entry.
        if (s.stored)
            pushUndo (h, { s.state, label, HistoryEntry::snapWrite });
    }
    else
    {
        clearEntries (h.redo);
    }

    s = { state.createCopy(), true };
    ++changes;
}

void Workspace::recordWrite (History& h, const juce::ValueTree& before, const juce::ValueTree& after,
                             const juce::String& label)
{
    if (after.isEquivalentTo (before))
        return;
    h.baseline = h.lastSeen = after;
    h.stableTicks = 0;
    if (depth <= 0)
        pushUndo (h, { before, label, HistoryEntry::snapWrite });
    ++changes;
}

void Workspace::switchTo (int n)
{
    if (n < 0 || n >= config.snapCount || n == active)
        return;

    const HoldBusy hold (busy);
    swapSnaps (n);
    ++changes;
    notify (1);
}

void Workspace::swapSnaps (int n)
{
    // The live state has to be saved under the old index before active moves. If the new slot is
    // empty, nothing is applied and the new snap starts with the live state of the one just left.
    snaps[(size_t) active] = { currentState(), true };
    active = n;

    // The live snap's slot is always empty, also while applyLive runs.
    const auto next = std::exchange (snaps[(size_t) n], Snap {});
    if (next.stored && next.state.isValid() && applyLive)
        applyLive (next.state);
}

bool Workspace::pickSnap (int n)
{
    if (n < 0 || n >= config.snapCount || n == active)
        return false;

    const HoldBusy hold (busy);
    // commitPending goes first: commit knows nothing of labels and would record the labelled edit
    // as a plain one, leaving no difference for commitPending.
    commitPending();
    commit();

    if (config.historyScope == 1)
    {
        swapSnaps (n);
        rebaseline();
        ++changes;
        notify (1);
        return true;
    }

    const auto before = toValueTree();
    swapSnaps (n);
    const auto after = toValueTree();
    // The active index is part of both trees, so even a switch to an empty snap counts as a
    // difference and can be undone.
    if (! after.isEquivalentTo (before))
    {
        auto& h = currentHistory();
        h.baseline = h.lastSeen = after;
        h.stableTicks = 0;
        if (depth <= 0)
        {
            pushUndo (h, { before, {}, HistoryEntry::registerSwitch });
            ++changes;
            notify (1);
        }
    }
    return true;
}

bool Workspace::stepHistory (bool forward)
{
    const HoldBusy hold (busy);
    commitPending();
    // An edit not yet settled becomes the step that undo takes back: if undo holds A, the baseline
    // is B and the live state is C, commit pushes B, so B is restored and C goes to redo. The same
    // push empties redo, so a redo right after a new edit finds nothing.
    commit();

    auto& h = currentHistory();
    auto& from = forward ? h.redo : h.undo;
    auto& to = forward ? h.undo : h.redo;
    if (from.empty())
        return false;

    auto taken = std::move (from.back());
    from.pop_back();
    pushHistoryEntry (to, { historyState(), taken.label, taken.kind });
    trimHistory (to);

    applyHistoryState (taken.state);
    // Without a new baseline the next ticks would record the step itself as an edit and clear
    // redo.
    rebaseline();
    ++changes;
    notify (forward ? 3 : 2);
    return true;
}

void Workspace::notify (int jump)
{
    // The codes are 1 for a switch, 2 for undo, 3 for redo and 4 for a copy into a snap; 0 reports
    // a change without a jump. pickSnap and stepHistory still hold the busy flag here, so reset or
    // beginLabelledEdit called from a callback does nothing.
    if (jump != 0 && onJump)
        onJump (jump);
    if (onChanged)
        onChanged();
}

Workspace::Snap Workspace::snapAt (int index) const
{
    if (index < 0 || index >= config.snapCount)
        return {};
    // The returned tree shares its nodes with the slot, so the caller must not alter it. The
    // active snap's slot is empty; its state is the live one.
    return snaps[(size_t) index];
}
} // namespace vantrellamp
