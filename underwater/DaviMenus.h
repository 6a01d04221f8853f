#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <vector>

// The cabin's three frequency menus (the low cut's frequencies on the string switch, the high
// cut's on the style switch, the clean blend's crossover on the BLEND column). Each menu is
// built from the parameter values at the moment of the right click, ticks the step in force
// and offers the value in force as a disabled custom item when it is none of the steps.
// Message thread only.
namespace vantrellamp::davi
{
// A pop-up menu and the actions of its items: an item's id is its action's index + 1, and an
// item that does nothing when picked (a custom value) still owns an empty action.
struct Menu
{
    juce::PopupMenu popup;
    std::vector<std::function<void()>> actions;

    // Appends the action; returns the id of the item that owns it (the action count after).
    int add (std::function<void()> action);
};

// "12.0 kHz", "28 Hz", "9.5 Hz": kHz with one decimal from 1000 up, whole Hz from 10 up, one
// decimal below; the last digit to the nearest, halves to even.
juce::String frequencyText (float hz);

// True when value stands for the step: within half a percent of it, and within 0.005 of it
// for steps smaller than 1.
bool matchesStep (float value, float step);

// Adds one item per step to popup: ticked when active and the parameter's value matches it.
// When active and the value matches no step, a disabled, ticked "<value> (custom)" item with
// an empty action goes where it keeps the list in order (last when the value lies above every
// step). Picking a step sets parameter id to it as one gesture (nothing when the tree has no
// such parameter; its value then reads 0) and then runs then, when given.
void addSteps (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree, const char* id,
               std::initializer_list<float> steps, const std::function<juce::String (float)>& format, bool active,
               std::function<void()> then);

// The string menu: the low cut's "5 STR" and "4 STR" sections. A pick also puts the low cut in
// that mode and switches it on.
void addHpf (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree);

// The style menu: the high cut's "FINGERS" and "SLAP" sections. A pick also puts the high cut
// in that mode and switches it on.
void addLpf (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree);

// The BLEND column's menu: one "BLEND CROSSOVER" section that sets only the crossover.
void addCrossover (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree);

// Shows the menu asynchronously next to target (the widget clicked), as a window of its own on
// the desktop. The pick runs only while target still exists.
void show (Menu menu, juce::Component* target);

// What a shown menu does with its result: runs action result - 1 when target still exists,
// result is an item's id and that item's action is not empty; nothing otherwise (result 0 is
// a dismissed menu).
void runPicked (const std::vector<std::function<void()>>& actions, const juce::Component::SafePointer<juce::Component>& target,
                int result);
} // namespace vantrellamp::davi
