#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace vantrellamp::underwater
{
// The product's report of a windscreen's GL trouble (the windscreen's name, the GL context's
// description and the message), which every editor stores in the windscreens' view-log hook:
// one time-stamped line in the product's gpu.log. Any thread; never throws, and a report that
// cannot be written is dropped.
void gpuLogCallback (const std::string& name, const std::string& glDescription, const std::string& message);

// The line for a windscreen whose name begins with a product's display name and two blanks (or
// is that name): "<name>  |  GL: <description, or "no context">  |  <message>", in that product's
// user folder. Any other name writes nothing.
void logGpu (const juce::String& name, const std::string& glDescription, const std::string& message);

// Appends "<local time>  <entry>\n" to the file, making its folder when needed. One lock for the
// process serialises every append; a log that would pass 256 KiB first keeps at most its last
// 128 KiB, from the start of a line. Every failure is silent.
void appendLog (const juce::File& file, const juce::String& entry);

// The size past which the log is cut, and the most it keeps of itself then.
inline constexpr juce::int64 gpuLogLimit = 262144;
inline constexpr juce::int64 gpuLogKept = 131072;
} // namespace vantrellamp::underwater
