#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantrellamp
{
// Outside JSON read strictly, as the capture loader reads it: the text is bounded in size and
// nesting before the (recursive) parser sees it, strings must be well-formed UTF-8, numbers
// that do not fit are refused rather than wrapped. The framework's own JSON reader has none
// of these checks.

// The value of the text (objects keep their members in order, without empty names), or
// nothing when it is longer than maxBytes, nests deeper than maxDepth or is not JSON. Never
// throws; any thread.
std::optional<juce::var> readStrictJson (std::string_view text, std::size_t maxBytes, int maxDepth);

// The value of the member named key of the object the stream holds, read as strictly and
// without reading past the member's end: a capture's metadata comes before its weights, which
// are most of the file. Nothing when the stream holds more than maxBytes before the member
// ends, the text up to there is not JSON or nests deeper than maxDepth, the top level is not
// an object or has no such member. Never throws; any thread.
std::optional<juce::var> readStrictJsonMember (juce::InputStream& stream, std::size_t maxBytes, int maxDepth,
                                               const std::string& key);
} // namespace vantrellamp
