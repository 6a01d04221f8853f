#pragma once

#include "channels/Lineup.h"
#include "catalogue/Product.h"

#include <array>

namespace vantrellamp
{
extern const Product quillmereDaviProduct;

// Ids of the factory drawn-cabinet presets the lineup offers, in menu order.
extern const std::array<const char*, 12> cabIdTable;

// This product's channel lineup, built once on first use.
const channels::Lineup& underwaterLineup();

namespace quillmere
{
// The product's hooks, exposed for tests.
void addParameters (const Product& product, juce::AudioProcessorValueTreeState::ParameterLayout& layout);
void fillDefaults (const Product& product, LayoutDefaults& defaults, int autoStereoMode);
} // namespace quillmere
} // namespace vantrellamp
