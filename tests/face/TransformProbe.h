#pragma once

// A software renderer that notes every transform and path it is handed, so that a test can
// tell whether a drawing ever asked for a non-finite scale.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace qdtest
{
class TransformProbe : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    bool allFinite = true;
    int imagesDrawn = 0;

    void addTransform (const juce::AffineTransform& t) override
    {
        note (t);
        LowLevelGraphicsSoftwareRenderer::addTransform (t);
    }

    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        ++imagesDrawn;
        note (t);
        LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        note (t);
        const auto box = path.getBounds();
        allFinite = allFinite && std::isfinite (box.getX()) && std::isfinite (box.getY()) && std::isfinite (box.getWidth())
                    && std::isfinite (box.getHeight());
        LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

private:
    void note (const juce::AffineTransform& t)
    {
        for (const float v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
            allFinite = allFinite && std::isfinite (v);
    }
};
} // namespace qdtest
