/*
 * Builds three right-click menus of preset frequencies from the parameter tree, shows them without
 * blocking and applies the pick. The section builders all end in addSteps, which reads the current
 * value once, marks it in the list and stores one action per item. show then moves those actions
 * into the menu's callback, and runPicked turns the returned id back into an index. The actions
 * refer to the tree, so it must outlive an open menu.
 */
#include "underwater/DaviMenus.h"

#include "face/MenuPlace.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrellamp::davi
{
namespace
{
// One decimal, the tenths rounded halves to even on the decimal value (9.85 reads 9.8, not
// whatever its binary neighbour rounds to), and never "-0.0".
juce::String oneDecimal (double value)
{
    // 9.85 * 10 gives 98.5, which goes to the even 98 and prints as 9.8; the 0.0 added below turns
    // a negative zero into a plain one.
    const double tenths = std::nearbyint (value * 10.0);
    return juce::String (tenths / 10.0 + 0.0, 1);
}

float valueOf (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    if (const auto* raw = tree.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

// A choice parameter's index, to the nearest whole number (halves to even).
int choiceOf (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return (int) std::nearbyint (valueOf (tree, id));
}

// One gesture the host sees as one undo step; nothing when the tree has no such parameter.
void setParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    if (auto* parameter = tree.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

// The then action of a bass filter's section: the filter goes to that mode and is switched on.
std::function<void()> selectMode (juce::AudioProcessorValueTreeState& tree, const char* choiceId, int mode,
                                  const char* onId)
{
    // The ids are copied into strings because the action runs after this call has returned. Mode
    // and switch are separate gestures, and both follow the one that sets the frequency.
    return [&tree, choiceId = juce::String (choiceId), mode, onId = juce::String (onId)] {
        setParameter (tree, choiceId, (float) mode);
        setParameter (tree, onId, 1.0f);
    };
}

void addCustom (Menu& menu, juce::PopupMenu& popup, const std::function<juce::String (float)>& format, float value)
{
    juce::PopupMenu::Item item (format (value) + " (custom)");
    // Even an item that can't be picked takes its id from the menu, so the ids of the items after
    // it still match their actions.
    item.itemID = menu.add ({});
    item.isEnabled = false;
    item.isTicked = true;
    popup.addItem (std::move (item));
}

void addBassFilter (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree, const char* choiceId,
                    const char* onId, const char* firstHeader, const char* firstId, std::initializer_list<float> firstSteps,
                    const char* secondHeader, const char* secondId, std::initializer_list<float> secondSteps)
{
    // Only the section of the current mode is active, so the other shows neither a tick nor a
    // custom item, even when its own stored frequency equals a step.
    const int mode = choiceOf (tree, choiceId);

    popup.addSectionHeader (firstHeader);
    addSteps (menu, popup, tree, firstId, firstSteps, frequencyText, mode == 0, selectMode (tree, choiceId, 0, onId));

    popup.addSectionHeader (secondHeader);
    addSteps (menu, popup, tree, secondId, secondSteps, frequencyText, mode == 1, selectMode (tree, choiceId, 1, onId));
}
} // namespace

int Menu::add (std::function<void()> action)
{
    actions.push_back (std::move (action));
    return (int) actions.size();
}

juce::String frequencyText (float hz)
{
    // The unit is chosen before rounding, so 999.6 reads 1000 Hz rather than 1.0 kHz, and 9.96
    // reads 10.0 Hz.
    if (hz >= 1000.0f)
        return oneDecimal ((double) hz / 1000.0) + " kHz";
    if (hz >= 10.0f)
        return juce::String ((int) std::nearbyint (hz)) + " Hz";
    return oneDecimal ((double) hz) + " Hz";
}

bool matchesStep (float value, float step)
{
    // 28.1 stands for 28, where the tolerance is 0.14, but 28.2 does not; at 12000 the tolerance
    // is 60.
    return std::abs (value - step) <= 0.005f * std::max (std::abs (step), 1.0f);
}

void addSteps (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree, const char* id,
               std::initializer_list<float> steps, const std::function<juce::String (float)>& format, bool active,
               std::function<void()> then)
{
    const float value = valueOf (tree, id);
    const juce::String parameterId (id);

    bool matched = false, customAdded = false;
    for (auto s = steps.begin(); s != steps.end(); ++s)
    {
        // Needs the steps in ascending order. With 18, 20, 22, 25, 28 and a value of 23, the
        // custom item goes in before 25. A value of 21.95 lies below 22 yet matches it, so the
        // look ahead holds the custom item back; 20.05 is held back at 22 by the tick already
        // given to 20.
        if (active && ! matched && ! customAdded && value < *s
            && std::none_of (s, steps.end(), [value] (float step) { return matchesStep (value, step); }))
        {
            addCustom (menu, popup, format, value);
            customAdded = true;
        }

        const bool ticked = active && matchesStep (value, *s);
        matched = matched || ticked;

        juce::PopupMenu::Item item (format (*s));
        // The step is copied because the list it comes from is gone by the time of a pick.
        item.itemID = menu.add ([&tree, parameterId, step = *s, then] {
            setParameter (tree, parameterId, step);
            if (then)
                then();
        });
        item.isTicked = ticked;
        popup.addItem (std::move (item));
    }

    // Reached with a value above the last step, such as 30 in a list that ends at 28.
    if (active && ! matched && ! customAdded)
        addCustom (menu, popup, format, value);
}

void addHpf (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree)
{
    addBassFilter (menu, popup, tree, "davi_hpf", "davi_hpf_on", "5 STR", "davi_hpf_hz_5", { 18.0f, 20.0f, 22.0f, 25.0f, 28.0f },
                   "4 STR", "davi_hpf_hz_4", { 28.0f, 30.0f, 32.0f, 35.0f, 40.0f });
}

void addLpf (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree)
{
    addBassFilter (menu, popup, tree, "davi_lpf", "davi_lpf_on", "FINGERS", "davi_lpf_hz_fingers",
                   { 3500.0f, 4000.0f, 4500.0f, 5000.0f, 6000.0f }, "SLAP", "davi_lpf_hz_slap",
                   { 8000.0f, 9000.0f, 9500.0f, 10500.0f, 12000.0f });
}

void addCrossover (Menu& menu, juce::PopupMenu& popup, juce::AudioProcessorValueTreeState& tree)
{
    popup.addSectionHeader ("BLEND CROSSOVER");
    addSteps (menu, popup, tree, "amp_blend_hz", { 80.0f, 100.0f, 120.0f, 150.0f, 180.0f, 200.0f, 250.0f }, frequencyText,
              true, {});
}

void show (Menu menu, juce::Component* target)
{
    // Next to the widget and on the desktop: parented to the plug-in's window it would open far
    // from the click, and in the stand-alone program under the editor's GL surface.
    const auto options = target != nullptr ? face::menuAtWidget (*target) : juce::PopupMenu::Options().withMousePosition();
    // The callback takes over the actions, since this menu object ends with the call while the
    // pop-up is still open.
    menu.popup.showMenuAsync (options, [actions = std::move (menu.actions),
                                        weak = juce::Component::SafePointer<juce::Component> (target)] (int result) {
        runPicked (actions, weak, result);
    });
}

void runPicked (const std::vector<std::function<void()>>& actions, const juce::Component::SafePointer<juce::Component>& target,
                int result)
{
    if (target == nullptr || result < 1 || result > (int) actions.size())
        return;
    if (const auto& action = actions[(size_t) (result - 1)])
        action();
}
} // namespace vantrellamp::davi
