// The four registers, undo and redo, and tap tempo on the delay readout. The workspace owns the
// data; the console runs its operations under the workspace's busy flag, so a callback fired
// while a state is applied cannot start a second one. Message thread only.

#include "console/Console.h"

#include "face/MenuPlace.h"
#include "processor/AmpProcessor.h"

#include <numeric>

namespace vantrellamp::face
{
// The tap run is ended before the workspace is marked busy, so its edit is closed before another
// register is applied. If the workspace is busy already, the pick is dropped.
void Console::pickRegister (int index)
{
    finishTapTempo();
    Workspace::ScopedBusy busy (processor.workspace);
    if (! busy.entered())
        return;
    processor.workspace.pickSnap (index);
}

void Console::undo()
{
    finishTapTempo();
    Workspace::ScopedBusy busy (processor.workspace);
    if (busy.entered())
        processor.workspace.stepHistory (false);
}

void Console::redo()
{
    finishTapTempo();
    Workspace::ScopedBusy busy (processor.workspace);
    if (busy.entered())
        processor.workspace.stepHistory (true);
}

juce::PopupMenu Console::registerMenu (int index)
{
    juce::PopupMenu menu;
    const auto letter = [] (int k) { return juce::String::charToString ((juce::juce_wchar) ('A' + k)); };
    for (int i = 0; i < processor.workspace.snapCount(); ++i)
    {
        if (i == index)
            continue;
        juce::PopupMenu::Item item ("Copy " + letter (index) + " to " + letter (i));
        // Menu ids start at 1, because JUCE uses 0 for a menu closed without a choice.
        item.itemID = i + 1;
        item.action = [weak = juce::WeakReference<Console> (this), index, i] {
            if (auto* console = weak.get())
                console->copyRegister (index, i);
        };
        menu.addItem (std::move (item));
    }
    return menu;
}

// Register keys may not have been made yet, so the slot is checked as well as the index.
void Console::showRegisterMenu (int index)
{
    if (index < 0 || index >= (int) registerKeys.size() || registerKeys[(size_t) index] == nullptr)
        return;
    showMenu (registerMenu (index), menuAtWidget (*registerKeys[(size_t) index]));
}

void Console::copyRegister (int from, int to)
{
    auto& workspace = processor.workspace;
    Workspace::ScopedBusy busy (workspace);
    if (! busy.entered() || from < 0 || from >= workspace.snapCount() || to == from)
        return;
    // Pending edits are committed before the source is read and the target overwritten.
    workspace.commitPending();
    juce::ValueTree source;
    // The active register is copied from the live state, which may be ahead of its stored one.
    // Another register is deep-copied, so two registers never share a tree. If it holds nothing,
    // source stays an invalid tree and is passed on as such.
    if (from == workspace.activeSnap())
        source = workspace.liveState();
    else if (const auto snap = workspace.snapAt (from); snap.stored)
        source = snap.state.createCopy();
    workspace.copyIntoSnap (to, source, {});
}

//==============================================================================
void Console::tapTempo()
{
    if (! bpmShown)
        return;
    const double now = tapClock();

    // A tap after the run's two seconds starts a run of its own, whether or not the timer
    // that ends runs has fired yet.
    if (tapRunOpen && now - lastTapMs > 2000.0)
        finishTapTempo();

    if (tapRunOpen)
    {
        tapIntervals.push_back (now - lastTapMs);
        if (tapIntervals.size() > 4)
            tapIntervals.erase (tapIntervals.begin());
        const double mean = std::accumulate (tapIntervals.begin(), tapIntervals.end(), 0.0) / (double) tapIntervals.size();
        const int bpm = juce::jlimit (40, 240, (int) std::lround (60000.0 / mean));
        if (delayBpmWatch != nullptr)
            delayBpmWatch->setValueAsCompleteGesture ((float) bpm);
    }
    else
    {
        tapEdit = processor.workspace.beginLabelledEdit ("Tap tempo");
        tapRunOpen = true;
        tapIntervals.clear();
    }

    lastTapMs = now;
    delayLegend.flash();
    after.startTimer (2000);
}

void Console::finishTapTempo()
{
    if (! tapRunOpen)
        return;
    // Cleared first, so a call that comes back here while the edit closes returns at once.
    tapRunOpen = false;
    after.stopTimer();
    tapIntervals.clear();
    tapEdit.close();
}

void Console::delayHover (bool entering)
{
    if (! entering)
    {
        nameTag.say ({}, {});
        return;
    }
    const auto box = delayLegend.getBounds().toFloat();
    nameTag.say ({ box.getX() + box.getWidth() / 2.0f, box.getY() - 22.0f }, bpmShown ? "TAP TEMPO" : "HOST TEMPO");
}

void Console::bpmDragStart()
{
    if (delayBpmWatch != nullptr)
        delayBpmWatch->beginGesture();
}

// Three units of drag make one BPM, and the remainder is carried over. Two moves of 2 add up to
// 1.33: the first does nothing, the second steps by 1 and leaves 0.33. The cast cuts towards zero,
// so both directions behave alike. The step is added to the parameter's present value, between the
// gesture calls of bpmDragStart and bpmDragEnd.
void Console::bpmDragBy (float amount)
{
    bpmDrag += amount / 3.0f;
    const int step = (int) bpmDrag;
    if (step == 0)
        return;
    bpmDrag -= (float) step;
    if (delayBpmWatch != nullptr)
        delayBpmWatch->setValueAsPartOfGesture ((float) juce::jlimit (40, 240, juce::roundToInt (realValue ("delay_bpm")) + step));
}

void Console::bpmDragEnd()
{
    if (delayBpmWatch != nullptr)
        delayBpmWatch->endGesture();
}

void Console::bpmDoubleClick()
{
    // Ends the run first, so the reset to 120 is not recorded as part of the tapping.
    finishTapTempo();
    if (delayBpmWatch != nullptr)
        delayBpmWatch->setValueAsCompleteGesture (120.0f);
}
} // namespace vantrellamp::face
