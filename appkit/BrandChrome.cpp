#include "appkit/BrandChrome.h"

#include "appkit/BrandTypeface.h"
#include "appkit/MakerLogo.h"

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

    ~MakerLogoHolder() override { clearSingletonInstance(); }

    std::unique_ptr<juce::Drawable> drawable;

    JUCE_DECLARE_SINGLETON (MakerLogoHolder, false)
};

JUCE_IMPLEMENT_SINGLETON (MakerLogoHolder)
} // namespace

const juce::Drawable* makerLogo()
{
    return MakerLogoHolder::getInstance()->drawable.get();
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
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

std::string withTypographicApostrophe (std::string_view text)
{
    std::string result;
    result.reserve (text.size());

    for (const char c : text)
    {
        if (c == '\'')
            result += "\xe2\x80\x99";
        else
            result += c;
    }

    return result;
}
} // namespace tollvane::appkit
