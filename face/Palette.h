#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace vantrellamp::face
{
// The base colour's ARGB with its alpha set to fraction x 255, rounded to the nearest
// integer with ties to even.
constexpr std::uint32_t alphaVariant (std::uint32_t argb, float fraction) noexcept
{
    const double scaled = (double) fraction * 255.0;
    auto whole = (std::int64_t) scaled;
    const double rest = scaled - (double) whole;

    if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0))
        ++whole;

    whole = whole < 0 ? 0 : (whole > 255 ? 255 : whole);
    return (std::uint32_t) whole << 24 | (argb & 0x00ffffffu);
}

// The colours shared by the face, the underwater view and the panels.
namespace guiPalette
{
inline const juce::Colour accent { 0xffff8a3du };     // orange: active text, the tuner's far-off colour
inline const juce::Colour brand { 0xff9778ffu };      // violet, the product's accent colour
inline const juce::Colour lilac { 0xffb9a6ffu };      // light violet: secondary texts, menus
inline const juce::Colour inTune { 0xff5fc97au };     // green: an in-tune note
inline const juce::Colour paper { 0xffece9f6u };      // near-white reading text
inline const juce::Colour mauve { 0xffc9b8f5u };      // captions
inline const juce::Colour mauveText { alphaVariant (0xffc9b8f5u, 0.85f) };
inline const juce::Colour mauveFaint { alphaVariant (0xffc9b8f5u, 0.45f) };
inline const juce::Colour brandWash { alphaVariant (0xff9778ffu, 0.12f) };
inline const juce::Colour brandVeil { alphaVariant (0xff9778ffu, 0.24f) };
inline const juce::Colour night { 0xff050509u };      // darkest fill
inline const juce::Colour panelDark { 0xff111119u };
inline const juce::Colour bannerDark { 0xff15151fu }; // missing-file banner
inline const juce::Colour pageDark { 0xff08080du };   // the factory-missing page
inline const juce::Colour mutedText { 0xffa6a2bdu };
inline const juce::Colour dimText { 0xff6f6b86u };
inline const juce::Colour aboutViolet { 0xffac93ffu }; // the about panel's accent
} // namespace guiPalette
} // namespace vantrellamp::face
