/*
 * Binds the console's tone knobs, selector keys and cabinet slider to the channel in use, and
 * works out where they stand. A channel change runs through rebindChannelKnobs, which binds the
 * knobs, derives the key spots from the channel's selectors, lays them out and then sets the
 * slider. The cached key spots are shared by layout, hover and switching, so they must be
 * refreshed before the layout is computed. A key press goes the other way, from its spot to a
 * selector parameter. Tone curves are computed here from filter sections or a grid of levels.
 */
#include "console/Console.h"

#include "processor/AmpProcessor.h"

#include <cmath>

namespace vantrellamp::face
{
namespace
{
bool readsOff (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    return t == "off" || t == "0" || t == "false" || t == "no";
}

// On and off count as numbers because, like a bare figure, they mean nothing without the
// selector's name. The test looks only at the characters: "-6.5" passes and "3 dB" does not.
bool readsAsNumber (const juce::String& text)
{
    const auto t = text.trim();
    const auto lower = t.toLowerCase();
    if (lower == "off" || lower == "on")
        return true;
    return t.isNotEmpty() && t.containsOnly ("0123456789.+-");
}

// The level in dB that one second-order filter section adds at a frequency, worked out from its
// analogue response, so no sample rate enters into it.
double sectionLevel (const ToneControl::Section& section, double frequency)
{
    // Written as negated comparisons so that a NaN is turned away too. Such a section counts as
    // flat.
    if (! (section.f0 > 0.0) || ! (section.q > 0.0))
        return 0.0;
    // The second gain replaces the first when it is not practically zero; the two are not added.
    const double g = std::abs (section.secondGainDb) > 1.0e-6 ? section.secondGainDb : section.gainDb;
    // Dividing by 40 makes a the square root of the amplitude gain, so a to the fourth is the
    // power gain and 10 log10 of it gives back g. For g = 12, a is about 2.
    const double a = std::pow (10.0, g / 40.0);
    const double w = frequency / section.f0;
    const double q = section.q;
    const double t = std::pow (std::sqrt (a) * w / q, 2.0);
    const double u = w * w;
    // v and r are the squared magnitudes of the two shelf polynomials. Far below f0 they tend to a
    // squared and 1, far above to u squared and a squared times u squared; which one is divided by
    // the other decides the end that is raised.
    const double v = (a - u) * (a - u) + t;
    const double r = (1.0 - a * u) * (1.0 - a * u) + t;
    const auto highShelf = [&] { return v > 0.0 && r * a * a > 0.0 ? 10.0 * std::log10 (r * a * a / v) : 0.0; };
    switch (section.type)
    {
        // Low shelf: well below f0 the ratio is a to the fourth, giving g, and well above it is 1,
        // giving 0 dB.
        case 0:
            return r > 0.0 && v * a * a > 0.0 ? 10.0 * std::log10 (v * a * a / r) : 0.0;
        // Bell: at f0 the (1 - u) terms vanish and the ratio is a to the fourth, which gives
        // exactly g. Far from f0 both sums are ruled by those terms and the level returns to 0.
        case 1:
        {
            const double num = std::pow (a * w / q, 2.0) + (1.0 - u) * (1.0 - u);
            const double den = std::pow (w / (q * a), 2.0) + (1.0 - u) * (1.0 - u);
            return num > 0.0 && den > 0.0 ? 10.0 * std::log10 (num / den) : 0.0;
        }
        case 2:
            return highShelf();
        // The high shelf lowered by a share of its gain, so it turns about a middle point. With g
        // = 6 and tilt = 0.5 it runs from -3 dB to +3 dB.
        case 3:
            return highShelf() - g * section.tilt;
        default:
            return 0.0;
    }
}
} // namespace

// Gives the shape of a tone control as 40 values from 0 to 1. The scale is the curve's own lowest
// and highest level, so controls of different strength fill the same height.
std::vector<float> toneCurve (const ToneControl& control)
{
    constexpr int points = 40;
    std::vector<double> level ((size_t) points, 0.0);
    const auto& grid = control.grid;
    for (int i = 0; i < points; ++i)
    {
        // The points are evenly spaced by ratio: 30 Hz at i = 0 and 30 * 533.33 = 16000 Hz at i =
        // 39.
        const double frequency = 30.0 * std::pow (533.3333333333334, (double) i / 39.0);
        double d = 0.0;
        // Sections win over a grid when both are given, and their dB levels add up. With neither,
        // the level stays 0.
        if (! control.sections.empty())
        {
            for (const auto& section : control.sections)
                d += sectionLevel (section, frequency);
        }
        else if (grid.size() >= 2)
        {
            // A low end that is not positive, or a high end not above it, is replaced, which keeps
            // the logarithms below defined and their divisor above zero.
            const double low = control.gridLowHz > 0.0 ? control.gridLowHz : 20.0;
            const double high = control.gridHighHz > low ? control.gridHighHz : 20000.0;
            const int n = (int) grid.size();
            // The grid is read as evenly spaced in log frequency. Three entries from 20 Hz to 20
            // kHz put the middle one near 632 Hz, where position is 1. Frequencies beyond the grid
            // take its end value.
            const double position = (n - 1) * std::clamp (std::log (frequency / low) / std::log (high / low), 0.0, 1.0);
            // Stops at n - 2 so that m + 1 exists. At the top end position is n - 1, and the
            // fraction of 1 then gives the last entry exactly.
            const int m = std::min (n - 2, (int) std::floor (position));
            d = (double) grid[(size_t) m] + (double) (grid[(size_t) m + 1] - grid[(size_t) m]) * (position - m);
        }
        level[(size_t) i] = d;
    }
    const auto [lowest, highest] = std::minmax_element (level.begin(), level.end());
    const double span = *highest - *lowest;
    std::vector<float> curve ((size_t) points, 0.5f);
    // A curve that varies by less than 0.1 stays a flat line at 0.5. This avoids dividing by zero
    // and keeps tiny differences from being blown up to full height.
    if (span >= 0.1)
        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] = (float) ((level[i] - *lowest) / span);
    return curve;
}

//==============================================================================
void Console::setChannels (ConsoleChannels* lineup)
{
    channels = lineup;
    if (channels != nullptr)
        cabinetsChanged(); // which rebinds the channel knobs
    else
        rebindChannelKnobs();
}

void Console::pickChannel (int channel)
{
    if (channels == nullptr || channel < 0 || channel >= channels->channelCount())
        return;
    // An open tap run is closed first, so the channel change does not fall inside its undo edit.
    finishTapTempo();
    channels->selectChannel (channel);
    rebindChannelKnobs();
}

void Console::channelChanged()
{
    if (needsRepair())
    {
        // The change is limited to the repair and ends before the controls are rebound.
        Workspace::Change change (processor.workspace);
        syncPreampSmoothing();
    }
    rebindChannelKnobs();
}

// The one place that brings the controls in line with the lineup; run it after a change of
// channel, cabinet or cabinet list. It moves the slider by writing its value directly, without
// going through onStep, so the selection is not made a second time.
void Console::rebindChannelKnobs()
{
    const int c = channels != nullptr ? channels->currentChannel() : 0;
    channelShown (c);
    bindToneKnobs();
    refreshChannelKeys();
    // The cabinet slider on the slot in use, or on the IR entry in use when there is one.
    const int cabinetStep = channels == nullptr ? -1 : channels->drawsCabinets() ? channels->cabinetSlot() : channels->selectedIrIndex();
    // A step of -1 means there is no lineup or no entry in use, and the slider stays where it is.
    // More than one step is needed for the division by steps - 1.
    if (cabinetStep >= 0 && plateSliders[2] != nullptr && plateSliders[2]->steps > 1)
    {
        auto& slider = *plateSliders[2];
        const float v = (float) juce::jlimit (0, slider.steps - 1, cabinetStep) / (float) (slider.steps - 1);
        // The repaint is skipped when the slider already stands there, apart from rounding.
        if (std::abs (v - slider.value) >= 1.0e-6f)
        {
            slider.value = v;
            slider.repaint();
        }
    }
    syncCabinetReadout();
}

void Console::bindToneKnobs()
{
    const int c = channels != nullptr ? channels->currentChannel() : 0;
    for (size_t i = 0; i < toneKnobs.size(); ++i)
    {
        const auto id = channels != nullptr ? channels->toneParameterId (c, (int) i) : juce::String();
        auto& knob = *toneKnobs[i];
        // A knob whose parameter is unchanged keeps its attachment. An empty id never takes this
        // way out, so a knob without a parameter is always released.
        if (id.isNotEmpty() && id == toneIds[i])
            continue;
        // The hooks go with the binding they call into.
        knob.onDragStart = nullptr;
        knob.onChange = nullptr;
        knob.onDragEnd = nullptr;
        // The old attachment goes before the new one is made, so a knob is never tied to two
        // parameters.
        toneAttachments[i].reset();
        toneIds[i] = id;
        if (id.isNotEmpty())
            toneAttachments[i] = attach (knob, id);
    }
}

// Decides which selector values the free keys stand for. If the layout names controls, each name
// gets a key in the listed order; otherwise the channel's own selectors are dealt out until the
// keys run out. Pinned selectors get no key either way.
std::vector<ChannelKeySpot> Console::channelKeySpots (int channel) const
{
    std::vector<ChannelKeySpot> spots;
    if (channels == nullptr)
        return spots;
    // Keys 0 and 1 are not given out here; the selectors share keys 2 to 7.
    constexpr int firstKey = 2, freeKeys = 6;
    const auto selectors = channels->defaultSelections (channel);

    if (! places.keyControls.empty())
    {
        // A channel beyond the last list uses the last list.
        const auto& list = places.keyControls[(size_t) juce::jlimit (0, (int) places.keyControls.size() - 1, channel)];
        for (int j = 0; j < (int) list.size() && j < freeKeys; ++j)
        {
            const auto listed = list[(size_t) j].trim();
            const ChannelSelector* found = nullptr;
            for (const auto& s : selectors)
                if (! s.pinned && s.values.size() >= 2 && s.name.trim().equalsIgnoreCase (listed))
                {
                    found = &s;
                    break;
                }
            ChannelKeySpot spot;
            spot.key = firstKey + j;
            spot.valueText = list[(size_t) j].toUpperCase();
            // A listed control this channel lacks still takes its key, marked absent, so the keys
            // after it keep their places.
            if (found == nullptr)
            {
                spot.absent = true;
            }
            else
            {
                // k is the first value that reads as off, or 0 if none does. The key then switches
                // between that value and 0, or 1 when off is 0 itself: { "On", "Off" } gives off =
                // 1 and on = 0.
                int k = 0;
                for (int v = 0; v < found->values.size(); ++v)
                    if (readsOff (found->values[v]))
                    {
                        k = v;
                        break;
                    }
                spot.control = found->index;
                spot.onValue = k == 0 ? 1 : 0;
                spot.offValue = k;
                spot.name = found->name;
            }
            spots.push_back (spot);
        }
        return spots;
    }

    int used = 0;
    for (const auto& s : selectors)
    {
        if (s.pinned)
            continue;
        const int n = s.values.size();
        // Two values make a switch only when exactly one reads as off. { "Off", "Bright" } needs
        // one key; { "Low", "High" } is a group of two.
        const bool isSwitch = n == 2 && (readsOff (s.values[0]) != readsOff (s.values[1]));
        const int needed = isSwitch ? 1 : n;
        // A selector gets all its keys or none. With 4 used, one needing 3 is passed over, yet a
        // switch after it can still take the fifth.
        if (needed <= 0 || used + needed > freeKeys)
            continue;
        if (isSwitch)
        {
            ChannelKeySpot spot;
            spot.key = firstKey + used++;
            spot.control = s.index;
            spot.onValue = readsOff (s.values[0]) ? 1 : 0;
            spot.offValue = 1 - spot.onValue;
            spot.name = s.name;
            spot.valueText = s.name.toUpperCase();
            spots.push_back (spot);
            continue;
        }
        // Decides where the name goes. If every value reads as a number, the name becomes a
        // heading over the group: "Gain" with 1, 2, 3 gives keys 1, 2, 3 under GAIN. In a mixed
        // selector only the bare figures carry it, so "Mode" with "Low" and "2" gives LOW and MODE
        // 2.
        bool numeric = true;
        for (const auto& v : s.values)
            numeric = numeric && readsAsNumber (v);
        for (int j = 0; j < n; ++j)
        {
            ChannelKeySpot spot;
            spot.key = firstKey + used++;
            spot.control = s.index;
            spot.onValue = j;
            // Marks a key of a group, which has no value to go to when it is put out;
            // switchChannelKey tests for it.
            spot.offValue = -1;
            spot.name = s.name;
            const auto value = s.values[j].trim();
            if (numeric)
                spot.valueText = value.toUpperCase();
            else if (readsAsNumber (value))
                spot.valueText = (s.name.trim() + " " + value).toUpperCase();
            else
                spot.valueText = value.toUpperCase();
            spot.prefix = numeric ? s.name.trim().toUpperCase() : juce::String();
            spots.push_back (spot);
        }
    }
    return spots;
}

// The keys are lit from the parameters, so this also corrects them after a change made elsewhere.
void Console::refreshChannelKeys()
{
    keySpots = channelKeySpots (channels != nullptr ? channels->currentChannel() : 0);
    for (const auto& spot : keySpots)
    {
        auto& key = *keys[(size_t) spot.key];
        if (spot.absent)
        {
            if (key.on)
                key.setOn (false, false);
            key.setEnabled (false);
            keyNames[(size_t) spot.key] = spot.valueText;
        }
        else if (spot.control >= 0)
        {
            key.setEnabled (true);
            // Control 0 is the first selector parameter and any other index the second.
            // switchChannelKey uses the same mapping, and the two must agree.
            const char* selector = spot.control == 0 ? "preamp_sel1" : "preamp_sel2";
            key.setOn (juce::roundToInt (realValue (selector)) == spot.onValue, false);
            keyNames[(size_t) spot.key] = spot.prefix.isNotEmpty() ? spot.prefix + " " + spot.valueText : spot.valueText;
        }
    }
    // Last, because the layout reads the keySpots filled above.
    placeKeys();
}

// Computes the places of knobs, keys, labels, groups and frame for a channel without moving
// anything, so it can also be asked about a channel that is not in use.
KeyLayout Console::layoutChannelKeys (int channel) const
{
    KeyLayout layout;
    if (channels != nullptr)
    {
        const auto names = channels->toneNames (channel);
        const auto controls = channels->toneControls (channel);
        const auto row = places.toneRow.place (names.size());
        layout.toneScale = row.scale;
        const float labelWidth = row.scale * places.toneRow.pitch - 8.0f;
        const float knob = row.scale * places.toneSize;
        for (size_t i = 0; i < row.centres.size(); ++i)
        {
            const auto centre = row.centres[i];
            ToneSpot tone;
            tone.box = { centre.x - knob / 2.0f, centre.y - knob / 2.0f, knob, knob };
            tone.labelBox = { centre.x - labelWidth / 2.0f, places.toneLabelY + places.toneLabelOffset - 14.0f, labelWidth, 28.0f };
            tone.name = names[(int) i].toUpperCase();
            tone.index = (int) i;
            tone.paramId = channels->toneParameterId (channel, (int) i);
            if (i < controls.size())
                tone.curve = toneCurve (controls[i]);
            layout.tones.push_back (tone);
        }
    }
    layout.curveHeight = places.curveHeight;

    // Keys drawn ahead of the selector keys are counted here, because placeKeys has to skip them
    // to match the rest with keySpots.
    layout.fixedKeyCount = 0;
    if (places.keysShown)
    {
        const float w = places.keyWidth > 0.0f ? places.keyWidth : places.keySize;
        const float h = places.keyHeight > 0.0f ? places.keyHeight : places.keySize;
        for (int i = 0; i < 2; ++i)
        {
            KeySpot key;
            key.box = juce::Rectangle<float> (w, h).withCentre (places.keys[(size_t) i]);
            key.labelBox = key.box;
            key.text = i == 0 ? "HPF" : "LPF";
            key.enabled = true;
            key.flat = true;
            layout.keys.push_back (key);
        }
        layout.fixedKeyCount = 2;
    }

    // The channel in use takes its cached spots, so they must be fresh by now; for another channel
    // they are worked out anew.
    const bool current = channels == nullptr || channel == channels->currentChannel();
    const auto spots = current ? keySpots : channelKeySpots (channel);
    const auto row = places.keyRow.place ((int) spots.size());
    const float t = row.scale;
    layout.keyScale = t;
    const float g = t * places.keySize;
    const auto& centres = row.centres;
    for (size_t j = 0; j < centres.size() && j < spots.size(); ++j)
    {
        const auto c = centres[j];
        KeySpot key;
        key.box = { c.x - g / 2.0f, c.y - g / 2.0f, g, g };
        if (places.labelsOnKeys)
        {
            key.labelBox = key.box;
        }
        else
        {
            // Every second label moves to the upper line so that neighbours do not collide. Keys
            // with a prefix stay on the lower line, since the group's heading may take the upper
            // one.
            const bool upper = places.staggerLabels && (j % 2) == 1 && spots[j].prefix.isEmpty();
            const float y = upper ? places.keyUpperLabelY : places.keyLabelY;
            key.labelBox = { c.x - places.keyLabelWidth / 2.0f, y - 10.0f, places.keyLabelWidth, 20.0f };
        }
        key.text = spots[j].valueText;
        key.enabled = ! spots[j].absent;
        key.flat = places.labelsOnKeys;
        layout.keys.push_back (key);
    }

    const size_t placed = std::min (centres.size(), spots.size());
    // Finds runs of neighbouring keys with the same control and prefix and gives each run one
    // heading. k ends on the last key of the run, and the next run starts after it.
    for (size_t j = 0; j < placed;)
    {
        size_t k = j;
        while (k + 1 < placed && spots[k + 1].control == spots[j].control && spots[k + 1].prefix == spots[j].prefix)
            ++k;
        if (spots[j].prefix.isNotEmpty())
        {
            // From centre to centre plus one pitch, so half a pitch sticks out on each side. Three
            // keys at a pitch of 40 and scale 1 give 80 + 40 = 120.
            const float width = t * places.keyRow.pitch + (centres[k].x - centres[j].x);
            const float cx = (centres[j].x + centres[k].x) / 2.0f;
            const float above = centres[j].y - g / 2.0f - 12.0f;
            const float y = places.labelsOnKeys ? above : places.keyUpperLabelY > 0.0f ? places.keyUpperLabelY : above;
            layout.groups.push_back ({ { cx - width / 2.0f, y - 10.0f, width, 20.0f }, spots[j].prefix });
        }
        j = k + 1;
    }

    if (placed > 0 && places.keyFrameHeight > 0.0f)
    {
        // The frame reaches half a pitch and its own margin past the outer keys. With pitch 40,
        // scale 1, margins of 6 and centres from 100 to 180, left is 74 and the width 132, so it
        // ends at 206.
        const float half = places.keyRow.pitch * 0.5f * t;
        const float left = centres.front().x - half - t * places.keyFrameLeft;
        layout.frame = { left, places.keyRow.area.getCentreY() - places.keyFrameHeight * t / 2.0f,
                         t * places.keyFrameRight + half + centres[placed - 1].x - left, places.keyFrameHeight * t };
    }
    return layout;
}

// Applies the layout to the real controls. Knobs and keys the channel does not use are hidden, not
// destroyed.
void Console::placeKeys()
{
    keyLayout = layoutChannelKeys (channels != nullptr ? channels->currentChannel() : 0);
    for (size_t i = 0; i < toneKnobs.size(); ++i)
    {
        const bool shown = i < keyLayout.tones.size();
        if (shown)
        {
            toneKnobs[i]->setBounds (roundedBox (keyLayout.tones[i].box));
            hoverSpots[i]->setBounds (roundedBox (keyLayout.tones[i].labelBox));
        }
        toneKnobs[i]->setVisible (shown);
        hoverSpots[i]->setVisible (shown);
    }
    std::array<bool, 8> marked {};
    // keySpots has no entries for the fixed keys at the front of the layout, hence the offset by
    // fixedKeyCount.
    for (size_t j = 0; j < keySpots.size() && j + (size_t) keyLayout.fixedKeyCount < keyLayout.keys.size(); ++j)
    {
        const auto key = (size_t) keySpots[j].key;
        keys[key]->setBounds (roundedBox (keyLayout.keys[j + (size_t) keyLayout.fixedKeyCount].box));
        marked[key] = true;
    }
    for (size_t k = 2; k < keys.size(); ++k)
        keys[k]->setVisible (marked[k]);
    // The drawn background is thrown away only when the layout has really changed, so a plain
    // refresh of the keys costs no redrawing. keysPlaced is called in both cases.
    if (picture != nullptr && ! (picture->keyLayout == keyLayout))
    {
        picture->keyLayout = keyLayout;
        picture->cache = {};
        picture->cacheScale = 0.0f;
        picture->repaint();
    }
    keysPlaced (keyLayout);
}

//==============================================================================
void Console::toneHover (int knob, bool entering)
{
    // A knob number outside the layout clears the tag, just as leaving does.
    if (entering && knob >= 0 && knob < (int) keyLayout.tones.size())
    {
        const auto label = keyLayout.tones[(size_t) knob].labelBox;
        nameTag.say ({ label.getCentreX(), label.getCentreY() - 26.0f }, keyLayout.tones[(size_t) knob].name);
        return;
    }
    nameTag.say ({}, {});
}

void Console::keyHover (int index, bool entering)
{
    if (! entering)
    {
        nameTag.say ({}, {});
        return;
    }
    auto& key = *keys[(size_t) index];
    juce::String text;
    if (key.isEnabled())
    {
        text = keyNames[(size_t) index] + "  " + (key.on ? "ON" : "OFF");
    }
    else
    {
        // A disabled key shows the layout's note when its control is absent from this channel;
        // otherwise the text stays empty.
        for (const auto& spot : keySpots)
            if (spot.key == index && spot.absent)
            {
                text = keyNames[(size_t) index] + "  " + places.offKeyNote;
                break;
            }
    }
    const auto box = key.getBounds().toFloat();
    nameTag.say ({ box.getCentreX(), box.getCentreY() - 40.0f }, text);
}

// Turns a key press into a selector value. For a switch with off = 1 and on = 0, lighting the key
// sends 0 and putting it out sends 1.
void Console::switchChannelKey (int index, bool on)
{
    const ChannelKeySpot* spot = nullptr;
    for (const auto& s : keySpots)
        if (s.key == index)
        {
            spot = &s;
            break;
        }
    // Keys without a spot, or whose spot has no control, change nothing.
    if (spot == nullptr || spot->control < 0)
        return;
    const int value = on ? spot->onValue : spot->offValue;
    auto& key = *keys[(size_t) index];
    if (value < 0)
    {
        // a key of a group cannot be put out: it lights again
        key.setOn (true, false);
        if (key.isHovered())
            keyHover (index, true);
        return;
    }
    auto* parameter = processor.parameters.getParameter (spot->control == 0 ? "preamp_sel1" : "preamp_sel2");
    if (parameter == nullptr)
        return;
    // The gesture calls frame the change so that a host records it as one complete move. The value
    // is normalised first, because setValueNotifyingHost takes 0 to 1.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    parameter->endChangeGesture();
}
} // namespace vantrellamp::face
