#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vantrellamp
{
// One undo or redo step: the live parameter tree to go back (or forward) to.
struct HistoryEntry
{
    static constexpr int settledEdit = 0;
    static constexpr int registerSwitch = 1; // with one history for the whole workspace
    static constexpr int snapWrite = 4;
    static constexpr int labelledEdit = 6;

    juce::ValueTree state;
    juce::String label;   // empty for a settled edit
    int kind = settledEdit;
};

void pushHistoryEntry (std::vector<HistoryEntry>& list, HistoryEntry entry);

// The snapshot registers and their undo histories. One snap is live: its content is the
// processor's parameter state, seen only through captureLive and applyLive. Every other snap
// is empty or holds its own copy of a parameter tree.
//
// Edits are not recorded one by one: the timer calls settleTick, and a changed state becomes
// one undo entry once it has stayed put for settleTicks ticks. Programmatic changes go inside
// a Change, which records nothing but moves the baseline; a gesture that spans time is one
// labelled edit.
//
// Entry trees are shared, never modified in place: captureLive must return a fresh copy and
// applyLive must copy what it is given.
//
// Message thread only. The busy flag is a re-entrancy guard, not a lock: while an operation
// runs, callbacks fired from applyLive (listeners opening changes, say) cannot re-enter.
class Workspace
{
public:
    struct Config
    {
        int snapCount = 4;
        int maxHistory = 64;
        int settleTicks = 12;
        // A labelled edit whose owner never closes it is closed after the live state has not
        // moved for this many ticks, so undo cannot stay blocked.
        int pendingTimeoutTicks = 300;
        // 1: every snap keeps its own history of the live state; 0: one history of the whole
        // workspace tree (snaps included), so undo can also step back over a register switch.
        int historyScope = 1;
    };

    struct History
    {
        std::vector<HistoryEntry> undo;   // oldest first
        std::vector<HistoryEntry> redo;
        juce::ValueTree baseline;         // what the last entry led to; invalid until first seen
        juce::ValueTree lastSeen;
        int stableTicks = 0;
    };

    struct Snap
    {
        juce::ValueTree state;
        bool stored = false;
    };

    using CaptureLive = std::function<juce::ValueTree()>;
    using ApplyLive = std::function<void (const juce::ValueTree&)>;

    Workspace (CaptureLive capture, ApplyLive apply, Config config);
    ~Workspace();

    // Forgets snaps, histories and open edits; the live state becomes the baseline.
    void reset();

    juce::ValueTree toValueTree() const;
    // Reads a "Workspace" tree into snaps, active and live state; histories are left alone.
    // Entries nested deeper than a fixed bound or of another type than the live state are skipped.
    void restore (const juce::ValueTree& tree);
    // A host state restore: drops open edits, restores, empties every history and rebaselines.
    // False, with nothing changed, while busy or when the tree has no live state.
    bool restoreWithoutHistory (const juce::ValueTree& tree);

    // The live parameter state that restoring the tree would apply (a "state" of the given
    // type, not too deep), or an invalid tree. Reads only the tree: any thread.
    static juce::ValueTree restorableLive (const juce::ValueTree& tree, const juce::Identifier& stateType);

    History& currentHistory() noexcept { return histories[historyIndex (active)]; }
    const History& currentHistory() const noexcept { return histories[historyIndex (active)]; }
    int historyScope() const noexcept { return config.historyScope; }

    // Records an edit not yet settled at once; false when there was nothing to record.
    bool commit();
    void pushUndo (History& history, HistoryEntry entry);
    void trimHistory (std::vector<HistoryEntry>& list) const;
    void rebaseline();
    void settleTick();   // timer

    static void clearEntries (std::vector<HistoryEntry>& list);
    static void moveHistory (History& target, History&& source);

    //==============================================================================
    // Keeps a labelled edit open while it lives; closing it, or destroying it, records what
    // changed since it opened as one entry. May outlive the Workspace.
    class LabelledEdit
    {
    public:
        LabelledEdit() = default;
        LabelledEdit (LabelledEdit&& other) noexcept;
        LabelledEdit& operator= (LabelledEdit&& other) noexcept;
        ~LabelledEdit();

        // Closes the edit unless it was already closed (by commitPending or the timeout).
        void close();
        bool isOpen() const;

    private:
        friend class Workspace;
        LabelledEdit (Workspace& owner, std::uint64_t serial);

        juce::WeakReference<Workspace> workspace;
        std::uint64_t serial = 0;
    };

    [[nodiscard]] LabelledEdit beginLabelledEdit (const juce::String& label);
    // Closes every open labelled edit.
    void commitPending();

    // Wraps changes made on the user's behalf that must not become an undo step of their own.
    class Change
    {
    public:
        explicit Change (Workspace& owner);
        ~Change();

    private:
        juce::WeakReference<Workspace> workspace;
        std::uint64_t epoch = 0;

        JUCE_DECLARE_NON_COPYABLE (Change)
    };

    // Held by a caller that runs several steps as one operation (the editor's undo, redo and
    // register switch). entered() is false when the workspace was busy already: do nothing then.
    class ScopedBusy
    {
    public:
        explicit ScopedBusy (Workspace& owner);
        ~ScopedBusy();
        bool entered() const noexcept { return took; }

    private:
        Workspace& workspace;
        bool took = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedBusy)
    };

    //==============================================================================
    void loadIntoSnap (int snap, const juce::ValueTree& state, const juce::String& label);
    // The same, for a caller that already holds the busy flag and has closed labelled edits.
    void copyIntoSnap (int snap, const juce::ValueTree& state, const juce::String& label);
    // Stores the live state in the active snap and makes another one live; an index outside
    // 0..snapCount-1 or the active one does nothing.
    void switchTo (int snap);

    // The editor's register switch, for a caller that holds the busy flag (ScopedBusy): closes
    // open edits, records a settled edit, then switches. With one history per snap the new
    // snap's history starts from what is now live; with one history for the workspace the
    // switch itself becomes an undo step (kind 1) unless a change scope is open. False when
    // the index is out of range or already active.
    bool pickSnap (int snap);

    // The editor's undo (forward false) and redo (forward true), for a caller that holds the
    // busy flag: closes open edits and records a settled edit first, then moves one entry of
    // the current history between its two lists and applies it. False when there was nothing
    // to step to.
    bool stepHistory (bool forward);

    int snapCount() const noexcept { return config.snapCount; }
    int activeSnap() const noexcept { return active; }
    Snap snapAt (int index) const;   // an empty snap for an index out of range

    // Every tree the workspace keeps besides the live state: the stored snaps and every
    // history's entries, baselines and the edit still open.
    void forEachKeptTree (const std::function<void (const juce::ValueTree&)>& visit) const;

    bool isBusy() const noexcept { return busy; }
    // A fresh copy of the live state.
    juce::ValueTree liveState() const { return currentState(); }
    // Counts every change to the live state or the snaps that the workspace saw; it only grows.
    std::int64_t changeCount() const noexcept { return changes; }

    std::int64_t savedChangeCount = 0;   // the changeCount at which the state counts as unchanged

    // Called after every applied change: a change scope that moved the live state, a closed
    // labelled edit, a register switch. onJump comes first for a jump: 1 register switch,
    // 2 undo, 3 redo, 4 copy into a register.
    std::function<void()> onChanged;
    std::function<void (int kind)> onJump;

private:
    std::uint64_t beginChange();
    void endChange (std::uint64_t openedInEpoch);
    void writeSnap (int snap, const juce::ValueTree& state, const juce::String& label);
    // A write that moved the history's state from before to after: the new baseline, and one
    // undo step unless a change is open.
    void recordWrite (History& h, const juce::ValueTree& before, const juce::ValueTree& after, const juce::String& label);
    void dropOpenEdits();
    void notify (int jump);
    juce::ValueTree currentState() const;
    // What the histories record and apply: the live state, or with one history for the
    // workspace the whole workspace tree.
    juce::ValueTree historyState() const;
    void applyHistoryState (const juce::ValueTree& state);
    size_t historyIndex (int snap) const noexcept { return config.historyScope == 1 ? (size_t) snap : 0; }
    void swapSnaps (int snap);

    CaptureLive captureLive;
    ApplyLive applyLive;
    Config config;
    std::vector<Snap> snaps;
    int active = 0;
    std::vector<History> histories;
    int pendingCount = 0;
    int depth = 0;
    juce::String pendingLabel;
    juce::ValueTree liveBefore;
    bool busy = false;

    std::int64_t changes = 0;
    // Bumped whenever open edits are dropped, so a guard opened before cannot close a later one.
    std::uint64_t changeEpoch = 1;
    std::uint64_t pendingSerial = 0;
    juce::ValueTree pendingSeen;
    int pendingIdleTicks = 0;
    bool pendingOrphaned = false;   // its owner went while busy: close on the next tick

    JUCE_DECLARE_WEAK_REFERENCEABLE (Workspace)
    JUCE_DECLARE_NON_COPYABLE (Workspace)
};
} // namespace vantrellamp
