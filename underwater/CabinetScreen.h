#pragma once

#include "face/ColumnFader.h"
#include "face/Ink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::tarnholt
{
class Readout;

// The strip under the cabinet's name: a horizontal step slider, one step per cabinet. Four
// times a second (and whenever the owner calls timerCallback) it shows the source's name
// through the readout and, unless the slider is being dragged, moves the slider to the step in
// force. A drag reports each newly crossed step and commits the step on release. The screen
// draws nothing itself. Message thread only.
class CabinetScreen : public juce::Component, public juce::Timer
{
public:
    CabinetScreen (const face::Ink& ink, const juce::Image& cap, float capWidth, float capSquash);

    void resized() override;
    void timerCallback() override;

    std::function<juce::String()> nameSource; // the text to show
    Readout* nameReadout = nullptr;           // shows the text; not owned
    std::function<int()> stepGetter;          // the step in force, -1 for none
    int steps = 6;                            // below 1 counts as 1
    std::function<void (int)> onStep;         // a newly crossed step during a drag
    std::function<void (int)> onCommit;       // the step when the slider is let go
    juce::Colour accent;                      // glow of the slider's cap while hovered
    face::Ink ink;
    face::ColumnFader slider;
    juce::String lastText;
    int draggedStep = -1;                     // the step during a drag, -1 otherwise

private:
    int lastStep() const noexcept;     // steps - 1, never below 0
    float stepSpan() const noexcept;   // lastStep(), never below 1
    int stepOf (float value) const noexcept;
    void snapSlider (int step);
};
} // namespace vantrellamp::tarnholt
