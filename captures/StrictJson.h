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
} // namespace vantrellamp
