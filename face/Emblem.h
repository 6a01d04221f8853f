#pragma once

#include "face/Spring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// The maker's mark on the face: it answers the pointer only inside its outline, where its
// glow rises (sprung at 60 Hz while it moves), and a click inside calls onClick. The glow is
// either plain (the mark's mask in one colour) or drawn (halos and fills), rendered once per
// device pixel scale and cached. The owner builds it in place. Message thread only.
class Emblem : public juce::Component, public juce::Timer
{
public:
    Emblem();
    ~Emblem() override;

    // Bounds: the outline's bounding box grown by 6 on every side (in whole pixels).
    void placeAroundOutline();

    // Forgets the drawn glow (after a change of its colours).
    void clearGlowCache();

    // Seconds the glow takes from 0 to 0.95 with this emblem's spring, in 1/60 s steps; at
    // most 5.
    float riseTime() const;

    // The drawn glow at pixel scale s (cached per scale); a null image when the glow is plain
    // or the mark's mask is empty.
    const juce::Image& drawnGlow (float s);

    // The box the glow is drawn into, in the parent's coordinates.
    juce::Rectangle<float> glowBounds() const;

    bool hitTest (int x, int y) override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;
    juce::Path outline;              // click area, in the parent's coordinates
    juce::Rectangle<float> markBox;  // box of the mark, in the parent's coordinates
    Spring glow;
    juce::Colour glowColour;         // transparent: the plain glow
    juce::Colour fillCentre, fillEdge; // transparent fillCentre: the simple drawn glow
    juce::Colour innerHaloColour;
    float innerHaloRadius = 0.0f;    // device pixels per unit of scale
    juce::Colour outerHaloColour;
    float outerHaloRadius = 0.0f;
    juce::Colour areaColour;         // radial fill of the outline; transparent: none
    juce::Image glowCache;
    float glowCacheScale = 0.0f;     // 0: nothing cached yet

private:
    bool outlineContains (juce::Point<float> local) const;
    juce::Image renderGlow (float s) const;
};

// The maker's mark (an SVG embedded in the program, parsed once) as a brightness mask of
// round (scale x box size) pixels, the mark scaled by scale and centred in the box: a
// single-channel image whose value is the brightness of the drawn mark on black. Empty when
// either side has no pixels. The last mask is kept and returned again for the same box and a
// scale within 0.001. Shared by every emblem; message thread only.
juce::Image emblemMask (float scale, juce::Rectangle<float> box);
} // namespace vantrellamp::face
