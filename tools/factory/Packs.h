#pragma once

#include "tools/factory/Devices.h"

#include <juce_core/juce_core.h>

#include <string>

// The factory folder as the build makes it from the committed content: one rig pack per
// device, "<label>.vantrellrig.zip" holding "rig.json" and the model files it names, and the
// set list "sets/QuillmereDavi.txt" naming the packs in the channels' order. The zips are
// the same bytes on every build: fixed entry times, entries in the description's order.
namespace vantrellamp::factory
{
// The time every zip entry carries (local fields, so the stored date reads the same in every
// time zone).
juce::Time packEntryTime();

// The pack of one device from its content folder (rig.json and the model files); empty with
// error set when a member is missing or the description does not name its files.
juce::MemoryBlock packBytes (const juce::File& contentFolder, juce::String& error);

// The set list's text.
std::string setListText();

// Writes every device's pack and the set list below factory; false with error set on failure.
bool writeFactoryFolder (const juce::File& resources, const juce::File& factory, juce::String& error);
} // namespace vantrellamp::factory
