#pragma once

#include "face/Ink.h"
#include "face/Look.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace vantrellamp
{
class Workspace;
}

namespace vantrellamp::underwater
{
inline constexpr const char* productCode = "QuillmereDavi";
inline constexpr const char* artFolderVariable = "RURIDODERI_VAV_IVE";

// Colours of the cabin.
namespace cabinColours
{
inline const juce::Colour lilac { 0xff8b6cff };     // rings and key outlines
inline const juce::Colour dark { 0xff22222e };      // key faces
inline const juce::Colour hotOrange { 0xffff8a3d };
inline const juce::Colour hoverGlow { 0xccff8a3d }; // hover glows and the hand light
inline const juce::Colour dimReadout { 0xff8592a8 };
inline const juce::Colour badgeText { 0xff9eabc0 };
inline const juce::Colour caption { 0xffa9b6cc };
} // namespace cabinColours

// The heights of the cabin's lettering, in design units.
inline constexpr float smallTextPx = 19.59375f;
inline constexpr float readingTextPx = 21.2265625f;
inline constexpr float captionPx = 24.4921875f;

// The face's pictures, decoded once per process: the dashboard, the drive knob, the tone knob,
// the fader cap and a null image that stands for every lamp. A file that is missing or does not
// decode stays a null image. Message thread.
enum FaceArtIndex
{
    dashboardArt = 0,
    driveKnobArt,
    toneKnobArt,
    faderCapArt,
    noArt,
};
const std::array<juce::Image, 5>& faceArt();

// The cabin's lettering colours.
face::Ink cabinInk();

// The console's look for this face: its pictures from faceArt, the cabin ink, the mark from the
// art folder's "mark.svg" (else the built-in one) and the MIDI text of its "midi.txt".
face::Look underwaterLook();

// The width of text in the face font at height with tracking extra kerning.
float textWidthAt (const juce::String& text, float height, float tracking);

// The largest height up to height at which text fits maxWidth: a proportional first guess, then
// at most 16 steps of x 0.995 while it is still too wide.
float fitTextHeight (const juce::String& text, float height, float maxWidth, float tracking);

// The lever's stop names, their face heights, and where each name is written beside its stop.
extern const std::array<const char*, 4> leverNames;
extern const std::array<float, 4> leverStops;
std::vector<juce::Point<float>> leverLabelPoints();

// The stored values of the landscape setting and their menu names.
extern const std::array<const char*, 3> landscapeValues;
extern const std::array<const char*, 3> landscapeNames;
inline constexpr const char* landscapeKey = "landscape";
inline constexpr const char* landscapeFpsKey = "landscape_fps";

extern const char* const stringSwitchHelp;
extern const char* const styleSwitchHelp;

// Paints hole key index (0 UNDO, 1 REDO, 2 to 5 the registers) for the workspace: outlined in
// lilac, dimmed while its history step is missing, lit in hot orange while its register is the
// active one or it is pressed, with a glow while the pointer is over it.
struct HoleKeyPainter
{
    const Workspace* workspace = nullptr;
    int index = 0;
    juce::String text;
    bool lit = false;     // the key's register is the active one
    bool hovered = false; // the pointer is over the key

    bool enabled() const;
    void paint (juce::Graphics& g, juce::Rectangle<float> bounds, bool pressed) const;
};
} // namespace vantrellamp::underwater
