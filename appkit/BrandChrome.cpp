/*
 * Supplies the maker's logo, the brand font and small text helpers to the code that draws and
 * measures. The logo and its tinted copies live in one holder, which is made on first use and
 * keeps ownership, so callers get plain pointers that last until the framework shuts down.
 */
#include "appkit/BrandChrome.h"

#include "appkit/BrandTypeface.h"
#include "appkit/MakerLogo.h"

#include <map>

namespace tollvane::appkit
{
namespace
{
// A drawable is a component, so it goes with the framework's other message-thread objects
// when the framework shuts down rather than in the process's static destruction.
class MakerLogoHolder : public juce::DeletedAtShutdown
{
public:
    MakerLogoHolder()
    {
        const auto svg = makerLogoSvg();
        drawable = juce::Drawable::createFromImageData (svg.data(), svg.size());
    }

    // Lets the singleton forget this object, so getInstance() does not return a deleted one.
    ~MakerLogoHolder() override { clearSingletonInstance(); }

    std::unique_ptr<juce::Drawable> drawable;
    // Recoloured copies by the tint's ARGB value, made once each.
    std::map<juce::uint32, std::unique_ptr<juce::Drawable>> tinted;

    JUCE_DECLARE_SINGLETON (MakerLogoHolder, false)
};

JUCE_IMPLEMENT_SINGLETON (MakerLogoHolder)
} // namespace

const juce::Drawable* makerLogo()
{
    auto* holder = MakerLogoHolder::getInstance();
    // A logo that could not be read when the holder was made is tried again on each call.
    if (holder->drawable == nullptr)
    {
        const auto svg = makerLogoSvg();
        holder->drawable = juce::Drawable::createFromImageData (svg.data(), svg.size());
    }
    return holder->drawable.get();
}

const juce::Drawable* tintedMakerLogo (juce::Colour tint)
{
    const auto* logo = makerLogo();
    if (logo == nullptr || tint == juce::Colours::white)
        return logo;

    // The lookup adds an empty slot for a new tint, and the reference lets the code below fill it
    // in place.
    auto& copy = MakerLogoHolder::getInstance()->tinted[tint.getARGB()];
    if (copy == nullptr)
    {
        // The logo's three greys become the tint at full, 0.8 and 0.45 of its light.
        const auto scaled = [tint] (float k) {
            // Alpha is not scaled: a red of 200 becomes 200, 160 and 90 while the opacity stays
            // the tint's own.
            return juce::Colour::fromFloatRGBA (tint.getFloatRed() * k, tint.getFloatGreen() * k,
                                                tint.getFloatBlue() * k, tint.getFloatAlpha());
        };
        copy = logo->createCopy();
        copy->replaceColour (juce::Colour (0xffffffff), scaled (1.0f));
        copy->replaceColour (juce::Colour (0xff999999), scaled (0.8f));
        copy->replaceColour (juce::Colour (0xff444444), scaled (0.45f));
    }
    return copy.get();
}

juce::Font brandFont (float height)
{
    if (auto typeface = brandTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, juce::Font::bold);
}

float textLineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The -1 takes in all glyphs and true counts white space, so trailing spaces add to the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

std::string withTypographicApostrophe (std::string_view text)
{
    std::string result;
    // A starting size only, since each apostrophe grows from one byte to three.
    result.reserve (text.size());

    // Going byte by byte works for UTF-8, where an apostrophe's byte never occurs inside a longer
    // character.
    for (const char c : text)
    {
        if (c == '\'')
            result += "\xe2\x80\x99";
        else
            result += c;
    }

    return result;
}

std::string fullProductName (const vantrellamp::ProductInfo& row)
{
    return withTypographicApostrophe (row.maker) + " " + withTypographicApostrophe (row.displayName);
}
} // namespace tollvane::appkit
