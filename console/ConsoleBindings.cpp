/*
 * Binds the console's controls to processor parameters in both directions and puts short texts on
 * the name tag. A parameter change arrives as a real value, is mapped to 0..1 and painted; a drag
 * runs the other way, inside a begin and end gesture pair. The handlers hold raw pointers to the
 * attachments, so an attachment must outlive its control's last callback. The name tag functions
 * wrap handlers already set on a fader, so they have to run after attach, which overwrites them.
 */
#include "console/Console.h"

#include "processor/AmpProcessor.h"

#include <cmath>

namespace vantrellamp::face
{
namespace
{
// The knob keeps the unmapped value beside the shown one; the others hold one value.
void showValue (ArtKnob& knob, float v)
{
    // Compared before the store below, since afterwards the difference would be zero and nothing
    // would repaint.
    const bool moved = std::abs (knob.value - v) >= 1.0e-6f;
    knob.value = v;
    knob.rawValue = v;
    if (moved)
        knob.repaint();
}

template <typename Widget>
void showValue (Widget& widget, float v)
{
    const bool moved = std::abs (widget.value - v) >= 1.0e-6f;
    widget.value = v;
    if (moved)
        widget.repaint();
}
} // namespace

template <typename Widget>
std::unique_ptr<juce::ParameterAttachment> Console::attach (Widget& widget, const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter (id);
    // An unknown id yields an empty pointer and leaves the widget's handlers untouched.
    if (parameter == nullptr)
        return {};

    auto attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter,
        [&widget, parameter] (float real) {
            showValue (widget, juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (real)));
        },
        nullptr);
    // The heap object stays put when the unique_ptr is moved to the caller, so this pointer
    // remains valid.
    auto* a = attachment.get();
    widget.onDragStart = [a] { a->beginGesture(); };
    // The widget works in 0..1 while the attachment expects the real value, hence the conversion
    // back.
    widget.onChange = [a, parameter] (float x) { a->setValueAsPartOfGesture (parameter->convertFrom0to1 (x)); };
    widget.onDragEnd = [a] { a->endGesture(); };
    widget.defaultValue = processor.parameterDefault (*parameter);
    attachment->sendInitialUpdate();
    return attachment;
}

// The template body lives in this source file, so each widget type used elsewhere needs an
// instantiation here.
template std::unique_ptr<juce::ParameterAttachment> Console::attach<ArtKnob> (ArtKnob&, const juce::String&);
template std::unique_ptr<juce::ParameterAttachment> Console::attach<PlateSlider> (PlateSlider&, const juce::String&);
template std::unique_ptr<juce::ParameterAttachment> Console::attach<ColumnFader> (ColumnFader&, const juce::String&);

void Console::bindButton (PushButton& key, const char* id)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return;
    auto attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter, [&key] (float real) { key.setOn (real > 0.5f, false); }, nullptr);
    auto* a = attachment.get();
    key.onToggle = [a] (bool on) { a->setValueAsCompleteGesture (on ? 1.0f : 0.0f); };
    attachment->sendInitialUpdate();
    attachments.push_back (std::move (attachment));
}

juce::ParameterAttachment* Console::watchParameter (const char* id, std::function<void (float)> onValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return nullptr;
    // No initial update is sent here; the returned pointer is borrowed, as the list keeps
    // ownership.
    attachments.push_back (std::make_unique<juce::ParameterAttachment> (*parameter, std::move (onValue), nullptr));
    return attachments.back().get();
}

juce::String Console::decibelText (float db)
{
    // Without this, -0.04 would print with a minus sign before a rounded zero.
    if (std::abs (db) < 0.05f)
        db = 0.0f;
    return (db > 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

void Console::sayLever (ColumnFader& fader, const juce::String& label, std::function<float()> valueDb)
{
    sayLeverAs (fader, label, [source = std::move (valueDb)] { return decibelText (source ? source() : 0.0f); });
}

void Console::sayLeverAs (ColumnFader& fader, const juce::String& label, std::function<juce::String()> text)
{
    const auto say = [this, &fader, label, text] {
        const auto box = content.getLocalArea (&fader, fader.getLocalBounds()).toFloat();
        nameTag.say ({ box.getCentreX(), box.getY() - 24.0f }, label + "  " + (text ? text() : juce::String()));
    };
    // The earlier handler runs first, so the text is built after the parameter has been given the
    // new value.
    fader.onDragStart = [previous = std::move (fader.onDragStart), say] {
        if (previous)
            previous();
        say();
    };
    fader.onChange = [previous = std::move (fader.onChange), say] (float v) {
        if (previous)
            previous (v);
        say();
    };
    fader.onDragEnd = [this, previous = std::move (fader.onDragEnd)] {
        if (previous)
            previous();
        nameTag.say ({}, {});
    };
}

void Console::sayForAMoment (juce::Point<float> at, const juce::String& text)
{
    nameTag.say (at, text);
    // A later message restarts the wait, so only the newest one is hidden.
    hideSayLater.call = [this] {
        // A juce::Timer repeats until stopped, so stopping it here makes the message a one-shot.
        hideSayLater.stopTimer();
        nameTag.say ({}, {});
    };
    hideSayLater.startTimer (1500);
}
} // namespace vantrellamp::face
