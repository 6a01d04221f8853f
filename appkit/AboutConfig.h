#pragma once

#include "appkit/VersionBadge.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tollvane::appkit
{
// Lower case, only a-z, 0-9 and '-', no '-' at the start, after another '-' or at the end:
// "Quillmere Davi" gives "quillmeredavi", "--a--b--" gives "a-b".
juce::String slugOf (const juce::String& text);

// The donation page: baseUrl with its own query first, then "from" (slugOf from, when not
// empty), "platform" (the build's platform, e.g. "windows" or "linux") and "format" (format
// lower-cased with only a-z and 0-9 kept, when that leaves anything).
juce::URL donationLinkUrl (const juce::String& from, const juce::String& baseUrl, const juce::String& format);
// The same, from the catalogue row's update slug.
juce::URL donationLinkUrl (const vantrellamp::ProductInfo& row, const juce::String& baseUrl,
                           const juce::String& format);

// The emblem drawn when a configuration has no product logo: a dark disc of diameter size
// centred at (cx, cy) with two rings, four chevrons pointing in and an orange dot.
void defaultMark (juce::Graphics& g, float cx, float cy, float size);

// The rows of the about panel's library table: the product (name from the config, the
// running version, the code-host repository when there is one), the config's extra row
// while its version is not empty, then every component.
std::vector<VersionBadge::ComponentRow> aboutTableEntries (const VersionBadge::Config& config,
                                                           const juce::String& runningVersion,
                                                           const juce::String& repository);
} // namespace tollvane::appkit

namespace vantrellamp
{
// The values every product of the maker shares, with this product's name, page and campaign
// query ("utm_source=...&utm_medium=app" or "plugin").
tollvane::appkit::VersionBadge::Config aboutConfig (const juce::String& product, const juce::String& pageUrl,
                                                    const juce::String& query);

namespace face
{
// The about configuration of one product: its catalogue row, page, campaign query and logo
// (SVG text; a logo that does not parse draws nothing).
tollvane::appkit::VersionBadge::Config aboutTheProduct (const Product& product, const juce::String& logoSvg,
                                                        bool standalone);
} // namespace face
} // namespace vantrellamp
