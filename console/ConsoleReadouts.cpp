/*
 * Turns parameter values into what the console shows: the delay, cabinet and tuner readouts, and
 * the stepped position of the gain. The sync methods pull the current state through realValue and
 * push it into the legends and the tuner face, so they can be called again at any time. The delay
 * row is also laid out here, as its widths depend on its texts.
 */
#include "console/Console.h"

#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"

#include <cmath>

namespace vantrellamp::face
{
// Gives the value in the parameter's own range, and 0 for an unknown id.
float Console::realValue (const char* id) const
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

bool Console::hostTempoInUse() const
{
    return processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone
           && processor.hostTempo.load (std::memory_order_relaxed) > 0.0f;
}

void Console::syncDelayReadout()
{
    delayLegend.setTexts ("DELAY", {});
    // Clamped first, then checked against the list, so a shorter list gives an empty text.
    const int division = juce::jlimit (0, 12, juce::roundToInt (realValue ("delay_div")));
    divisionLegend.setTexts ({}, division < noteDivisionNames.size() ? noteDivisionNames[division] : juce::String());

    bpmShown = ! hostTempoInUse();
    bpmLegend.setVisible (bpmShown && places.slidersShown);
    bpmLegend.setTexts ({}, juce::String (juce::roundToInt (realValue ("delay_bpm"))) + " BPM");

    // The group is centred on the readout's box: DELAY, a gap of 6, the division, and with
    // its own tempo a gap of 22 and the BPM.
    const auto box = places.sliderNames[1];
    // Measured only after the texts are set. With widths 60, 40 and 70 in a box from 100 to 300,
    // the group is 66 + 40 + 92 = 198 wide and starts at 101.
    const float a = delayLegend.naturalWidth() + 8.0f;
    const float b = divisionLegend.naturalWidth() + 8.0f;
    const float c = bpmShown ? bpmLegend.naturalWidth() + 8.0f : 0.0f;
    const float left = box.getX() + box.getWidth() / 2.0f - ((a + 6.0f) + b + (bpmShown ? c + 22.0f : 0.0f)) / 2.0f;
    const float y = box.getY(), h = box.getHeight();
    delayLegend.setBounds (roundedBox ({ left, y, a, h }));
    divisionLegend.setBounds (roundedBox ({ left + a + 6.0f, y, b, h }));
    bpmLegend.setBounds (roundedBox ({ left + a + 6.0f + b + 22.0f, y, c, h }));
}

void Console::syncCabinetReadout()
{
    const bool on = channels != nullptr ? channels->isCabOn() : realValue ("cab_on") > 0.5f;
    juce::String value;
    if (channels != nullptr && channels->drawsCabinets())
    {
        value = on ? channels->factoryCabName (channels->cabinetSlot()) : juce::String ("OFF");
    }
    else
    {
        const auto* slider = plateSliders[2].get();
        int index = -1;
        // Turns the slider's 0 to 1 into a step: 5 steps at 0.5 give index 2. Without a slider it
        // stays -1 and the value is blank.
        if (slider != nullptr)
            index = slider->steps < 2 ? 0 : juce::roundToInt ((float) (slider->steps - 1) * slider->value);
        if (! on)
            value = "OFF";
        else if (channels != nullptr && index >= 0)
            value = channels->irDisplayText (index);
    }
    cabinetLegend.setTexts ("CAB", value);
}

void Console::syncTunerFace()
{
    const bool on = realValue ("tuner_on") > 0.5f;
    const bool muted = on && realValue ("tuner_mute") > 0.5f;
    // Repaints only on a change, so frequent calls cost little.
    if (on != tunerFace.on || muted != tunerFace.muted)
    {
        tunerFace.on = on;
        tunerFace.muted = muted;
        tunerFace.repaint();
    }
}

// Moves a gain of 0 to 1 to the nearest captured position when the drive turns in steps. With 10
// steps, 0.43 is looked up as 4.3 and the answer divided by 10 again. Without steps or candidates
// v comes back unsnapped.
float Console::snapGain (float v) const
{
    if (! driveSteps)
        return v;
    v = juce::jlimit (0.0f, 1.0f, v);
    const auto& rig = processor.capturedBlock.rig();
    const int top = rig.gainSteps;
    if (rig.plan.candidates.empty() || top <= 0)
        return v;
    return (float) (processor.capturedBlock.nearestGainPosition ((double) v * top) / top);
}
} // namespace vantrellamp::face
