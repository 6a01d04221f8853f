#pragma once

// What the state tests share: blobs read and written, processors without their timer, and
// signals and bytes made up for them.

#include "processor/AmpProcessor.h"
#include "tests/harness/ProcessorHarness.h"

#include <memory>
#include <string>

namespace vantrellamp::statetest
{
juce::MemoryBlock blobOf (AmpProcessor& processor);

// What a host thread other than the message thread reads: the cache as it stands.
juce::MemoryBlock cachedBlobOf (AmpProcessor& processor);

juce::ValueTree treeOf (const juce::MemoryBlock& blob);

void restore (AmpProcessor& processor, const juce::MemoryBlock& blob);

// The framing around text bytes taken as they are, valid UTF-8 or not.
juce::MemoryBlock blobFromBytes (const std::string& text);

juce::MemoryBlock blobFromXml (const juce::String& xml);

float raw (AmpProcessor& processor, const char* id);

void setPlain (AmpProcessor& processor, const char* id, float plain);

std::unique_ptr<AmpProcessor> quietProcessor();

juce::MemoryBlock irBytes (int seed, size_t size);

qdtest::Channels testSignal (int length);

int countOfType (const juce::ValueTree& tree, const char* type);
} // namespace vantrellamp::statetest
