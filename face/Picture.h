#pragma once

#include "face/KeyLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrellamp::face
{
// The panel's background art: drawn once per pixel scale into a cache of the whole 1672 x 941
// design and stretched onto the component at every paint. The cache is drawn again when the
// scale moves by more than 0.001 or the number paintLive returns changes. Message thread only.
class Picture : public juce::Component
{
public:
    static constexpr int designWidth = 1672;
    static constexpr int designHeight = 941;

    // Colour of text drawn over the picture (key and tone labels, exported icons).
    virtual juce::Colour labelColour() const;

    // The art of the whole design, into the cache; g is scaled to design units.
    virtual void paintPicture (juce::Graphics& g, float scale) = 0;

    // Labels over the art, into the same cache.
    virtual void paintLabels (juce::Graphics& g, float scale);

    // On top of the cached picture, at every paint.
    virtual void paintOver (juce::Graphics& g);

    // What the web export shoots as the window of a poster.
    virtual juce::Rectangle<int> windowArea() const;

    // A state number of the live parts; a change redraws the cache.
    virtual int paintLive();

    void paint (juce::Graphics& g) override;

    juce::String brandWords;
    juce::String modelWords;
    bool undoLit = false;
    bool redoLit = false;
    int litRegister = 0;
    KeyLayout keyLayout;  // as the Console last placed it, for paintLabels
    float labelHeight = 13.0f; // of the tone labels: the face's places give it
    bool renderingArt = false; // true while paintPicture draws into the cache
    juce::Image cache;
    float cacheScale = 0.0f;
    int cacheState = 0;
};
} // namespace vantrellamp::face
