#pragma once

#include "face/ArtKnob.h"
#include "face/ColumnFader.h"
#include "console/Console.h"
#include "face/KnobRing.h"
#include "underwater/Cabin.h"
#include "underwater/CabinetScreen.h"
#include "underwater/ChannelLever.h"
#include "underwater/GrColumn.h"
#include "underwater/LineupChannels.h"
#include "underwater/Readout.h"
#include "underwater/SlideSwitch.h"
#include "underwater/ashfinch/Windscreen.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vantrellamp::channels
{
class Channels;
struct ChannelDef;
}

namespace vantrellamp::underwater
{
// What the scene hears of the processor's input since it last asked: the largest pulse peak and
// attack the audio thread raised, else the input level with no attack. Exchanges the pulse
// values with "nothing"; any thread, no allocation, no lock.
ashfinch::Heard hearInput (AmpProcessor& processor) noexcept;

// The product's editor: the console with the underwater face, over a scene shown through the
// cabin's glass. It owns the one GL context, attached to itself: each frame clears to black,
// lets the windscreen draw the scene into the view rectangle and then the context paints the
// console's components over it. Message thread, except the three GL slots.
class UnderwaterEditor : public face::Console, public juce::OpenGLRenderer
{
public:
    explicit UnderwaterEditor (AmpProcessor& processor);
    ~UnderwaterEditor() override;

    // A mouse listener on the scene that hands right-button presses to its callback.
    struct GlassClicks : juce::MouseListener
    {
        std::function<void (const juce::MouseEvent&)> callback;
        void mouseDown (const juce::MouseEvent& e) override
        {
            if (e.mods.isPopupMenu() && callback)
                callback (e);
        }
    };

    struct TonePlace
    {
        juce::String parameterId;
        int control = -1;
        tarnholt::Readout* readout = nullptr;
    };

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void resizedExtras() override;
    // The console shows a channel: the lever goes to it (or stays parked), the scene's gear
    // follows, and BLEND shows the channel's blend, greyed out while the channel locks it.
    void channelShown (int channel) override;
    // Digits 1 to n pick channels through the lever.
    bool takeKey (const juce::KeyPress& key) override;
    void keysPlaced (const face::KeyLayout& layout) override;
    // The console's window section, then the landscape, its frame rate and the lighting.
    void addWindowSections (juce::PopupMenu& menu) override;
    // The web face export's extras (WebExtras.cpp): the cabin's "world", the root's "window"
    // and "stills", and the posters' plan, one poster a channel over the sea's first frame.
    void webExtras (const juce::File& folder, juce::DynamicObject& root, juce::DynamicObject& world) override;
    void updateViewRect();

    Cabin& cabin() noexcept { return static_cast<Cabin&> (*picture); }

    //==============================================================================
    // Bindings of the cabin's controls to the processor (EditorBindings.cpp).

    // A value readout in the cabin ink, owned by the readout list and added to the content.
    tarnholt::Readout* addReadout (juce::Rectangle<float> box, bool small);
    // Two-way binding of a column to a parameter: travel = toTravel (value), value =
    // fromTravel (travel); onValue gets every value the parameter takes. A missing id binds
    // nothing.
    void bindTravel (face::ColumnFader& column, const juce::String& id, std::function<float (float)> toTravel,
                     std::function<float (float)> fromTravel, std::function<void (float)> onValue);
    void bindSwitch (tarnholt::SlideSwitch& which, const char* id);
    // The dB values under the three tone places.
    void refreshToneReadouts();
    // The window menu's actions: each writes the product's settings, then changes the live
    // windscreen (which changes even when the write fails).
    void chooseLandscape (int mode);
    void chooseFrameRate (int framesPerSecond);
    void setLitByTheBass (bool lit);
    // What the cabinet screen names: "CAB: " and the cabinet auditioned, in use or "OFF".
    juce::String cabinetName() const;
    // The name of the cabinet slot n holds: its factory name, else the label of its description.
    juce::String slotName (int slot) const;
    // The blend the active channel forces, when its row locks one.
    std::optional<float> lockedBlendOfChannel() const;
    bool channelLocksBlend() const;
    // A parameter's value in its own range; 0 for an id the processor does not have.
    float parameterValue (const juce::String& id) const;

    // The three frequency menus of the right clicks, built from the values of the moment.
    void showStringMenu();
    void showStyleMenu();
    void showCrossoverMenu();

    // The web face export's pieces. The world object's keys, boxes read from the controls now.
    void writeWorld (juce::DynamicObject& world) const;
    // The sea's first frame at twice the design size for the channel the windscreen shows,
    // through a fresh scene driver; delivered as stillDelivery says.
    void renderStill (const juce::File& folder, std::function<void (juce::Image)> answer);
    // What a first frame is handed to: nothing at all once the editor is gone, else
    // deliverStill.
    std::function<void (juce::Image)> stillDelivery (const juce::File& folder, std::function<void (juce::Image)> answer);
    // The export's first valid frame becomes the first still and goes to "still.webp"; every
    // answer gets a copy of its own, valid or not.
    void deliverStill (const juce::File& folder, const juce::Image& image, const std::function<void (juce::Image)>& answer);

    // The design area's place in the editor, in editor pixels.
    juce::Rectangle<int> viewRect() const;

    std::unique_ptr<ashfinch::Windscreen> windscreen;
    juce::OpenGLContext glContext;
    std::atomic<int> viewX { 0 }, viewY { 0 }, viewWidth { 0 }, viewHeight { 0 };
    GlassClicks glassClicks;
    face::ColumnFader blendColumn, octaveColumn, chorusColumn, reverbColumn, compColumn;
    tarnholt::GrColumn squeezeColumn;
    std::vector<std::unique_ptr<face::KnobRing>> knobRings;
    std::vector<std::unique_ptr<tarnholt::Readout>> readouts;
    tarnholt::Readout* blendReadout = nullptr;
    std::array<TonePlace, 3> tonePlaces;
    face::ArtKnob spareKnob;
    std::unique_ptr<face::KnobRing> spareKnobRing;
    tarnholt::ChannelLever channelLever;
    tarnholt::SlideSwitch stringSwitch;
    tarnholt::SlideSwitch styleSwitch;
    tarnholt::CabinetScreen cabinetScreen;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;
    bool parked = false;
    int cabinetPreviewSlot = -1;
    juce::Image firstStill;
    // Makes the scene driver of each first frame; empty: the product's own (makeUnderwaterDrive).
    std::function<std::unique_ptr<ashfinch::Drive>()> makeStillDrive;

private:
    // Adds a child to the content and keeps the name tag over it.
    void addToContent (juce::Component& child, bool visible = true);
    void placeSwitch (tarnholt::SlideSwitch& which, juce::Rectangle<float> r);

    // The constructor's wiring, in its order.
    void wireReadoutsAndColumns();
    void wireLever();
    void wireSwitches();
    void wireCabinetScreen();
    void wireFeeds();
    void bypassChanged (float value);
    // Sends the lever to PARK when parked, else to the channel's detent, unless it is held.
    // The lever's change callback is not called.
    void leverToChannel (int channel);
    void leverMoved (int index);
    void sayOverSwitch (const tarnholt::SlideSwitch& which, const char* text, bool entering);

    channels::Channels* lineupFacade() const;
    // The lineup row of the active channel; none without a lineup.
    const channels::ChannelDef* activeRow() const;

    std::unique_ptr<LineupChannels> lineupChannels;

    JUCE_DECLARE_NON_COPYABLE (UnderwaterEditor)
};

// The scene driver with its pictures.
std::unique_ptr<ashfinch::Drive> makeUnderwaterDrive();

// The design rectangle scaled into an editor of width x height, rounded halves to even: where
// the console's content lies.
juce::Rectangle<int> viewRectFor (int width, int height);

// A design rectangle as component bounds: each number to the nearest, halves to even.
juce::Rectangle<int> evenBox (juce::Rectangle<float> box);

// The product's editor when the panel art ("dashboard.webp") is installed, else the notice that
// the data is missing. The caller owns the result.
juce::AudioProcessorEditor* createUnderwaterEditor (AmpProcessor& processor);
} // namespace vantrellamp::underwater
