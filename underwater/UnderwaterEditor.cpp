/*
 * Builds the underwater editor and keeps its one OpenGL context in step with the console's layout.
 * The constructor places the controls in design coordinates, 1672 by 941, makes its wiring one
 * workspace change and attaches the context only once the renderer, the windscreen and the feeds
 * are set. resizedExtras and updateViewRect store the view rectangle in atomics and ask for a
 * repaint; renderOpenGL reads them on the GL thread to place the scene. keysPlaced fits the rings
 * and tone places to the channel's knobs, and the destructor detaches the context before it frees
 * what a frame reads.
 */
#include "underwater/UnderwaterEditor.h"

#include "channels/ChannelEngine.h"
#include "face/ArtFiles.h"
#include "face/FactoryMissingEditor.h"
#include "processor/AmpProcessor.h"
#include "processor/SettingsStore.h"
#include "underwater/GpuLog.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/UnderwaterPlaces.h"
#include "underwater/scene/ScenePictures.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <cmath>

namespace vantrellamp::underwater
{
namespace
{
// To the nearest whole number, halves to even (the default rounding mode).
int evenRound (float v)
{
    // 2.5 gives 2 and 3.5 gives 4, where std::round would give 3 and 4.
    return (int) std::nearbyint (v);
}

juce::StringArray leverNameList()
{
    juce::StringArray names;
    for (const auto* n : leverNames)
        names.add (n);
    return names;
}
} // namespace

juce::Rectangle<int> evenBox (juce::Rectangle<float> box)
{
    return { evenRound (box.getX()), evenRound (box.getY()), evenRound (box.getWidth()), evenRound (box.getHeight()) };
}

juce::Rectangle<int> viewRectFor (int width, int height)
{
    const float w = (float) width, h = (float) height;
    // The width sets the scale unless the height then falls short by more than one pixel. At 1672
    // x 900 the scale becomes 900 / 941, the content 1599 wide, and the left margin (1672 -
    // 1599.15) / 2 rounds to 36; at 1672 x 940 the one pixel of slack keeps the scale at 1.
    float s = w / 1672.0f;
    if (h + 1.0f < s * 941.0f)
        s = h / 941.0f;
    const float ox = (float) evenRound (std::max ((w - s * 1672.0f) / 2.0f, 0.0f));
    const float oy = (float) evenRound (std::max ((h - s * 941.0f) / 2.0f, 0.0f));
    return { evenRound (ox + s * 0.0f), evenRound (oy + s * 0.0f), evenRound (s * 1672.0f), evenRound (s * 941.0f) };
}

std::unique_ptr<ashfinch::Drive> makeUnderwaterDrive()
{
    // The pictures are decoded when the renderer asks for them, on the GL thread; only the
    // dashboard is decoded here, once, for the glass's hit mask.
    return std::make_unique<UnderwaterDrive> (
        loadScenePictures (face::shippedFiles (productCode, artFolderVariable, {})));
}

UnderwaterEditor::UnderwaterEditor (AmpProcessor& p)
    // 1, 2
    : face::Console (p, std::make_unique<Cabin>(), underwaterPlaces(), underwaterLook()),
      // 5 to 12
      blendColumn (faceArt()[faderCapArt]),
      octaveColumn (faceArt()[faderCapArt]),
      chorusColumn (faceArt()[faderCapArt]),
      reverbColumn (faceArt()[faderCapArt]),
      compColumn (faceArt()[faderCapArt]),
      spareKnob (faceArt()[toneKnobArt], { 0.3f, 0.64f, 0.07f }),
      channelLever (cabinInk(), leverNameList(), { leverStops.begin(), leverStops.end() }, 214.0f, leverLabelPoints(),
                    { 188.0f, 797.0f }),
      stringSwitch (cabinInk(), {}, "4 STR", "5 STR", true),
      styleSwitch (cabinInk(), {}, "FING", "SLAP", false),
      cabinetScreen (cabinInk(), faceArt()[faderCapArt], 16.0f, 0.5f)
{
    // Every windscreen of the process reports its GL trouble to the product's log.
    ashfinch::viewLogHook.exchange (&gpuLogCallback);

    // 3, 4: the windscreen over the scene; without one the editor works on the painted panel.
    if (auto drive = makeUnderwaterDrive())
        windscreen = std::make_unique<ashfinch::Windscreen> (std::move (drive));

    // 6
    squeezeColumn.source = [&reduction = processor.compReductionDb] { return reduction.load(); };
    // A display only: clicks pass through to whatever lies under the column.
    squeezeColumn.setInterceptsMouseClicks (false, false);
    squeezeColumn.startTimerHz (30);

    // 12
    if (auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (processor.getBypassParameter()))
        bypassAttachment = std::make_unique<juce::ParameterAttachment> (
            *bypass, [this] (float v) { bypassChanged (v); }, nullptr);

    // Only a channels::Engine gives the editor a lineup. With any other engine both pointers stay
    // unset, and the cabinet screen below gets a single step.
    if (auto* engine = dynamic_cast<channels::Engine*> (processor.productEngine()))
    {
        lineupChannels = std::make_unique<LineupChannels> (processor, *engine, [this] { channelChanged(); });
        // A plain pointer to what lineupChannels owns, so the destructor clears it before it
        // resets the owner.
        channels = lineupChannels.get();
    }

    {
        // 13: everything the wiring writes is one change.
        Workspace::Change change (processor.workspace);

        // 14
        const std::array<face::PushButton*, 6> holeKeys { undoKey.get(), redoKey.get(), registerKeys[0].get(),
                                                          registerKeys[1].get(), registerKeys[2].get(),
                                                          registerKeys[3].get() };
        // The position in holeKeys becomes the painter's index: 0 and 1 are undo and redo, 2 to 5
        // the registers. HoleKeyPainter picks its rules by that number, so the order has to stay;
        // a key that does not exist is skipped.
        for (size_t k = 0; k < holeKeys.size(); ++k)
            if (auto* key = holeKeys[k])
                key->paintOverride = [this, key, k] (juce::Graphics& g, juce::Rectangle<float> bounds, bool down, float) {
                    // A fresh painter for each paint reads the label, the lit state and the hover
                    // as they are at that moment, so nothing has to be kept in step.
                    HoleKeyPainter painter;
                    painter.workspace = &processor.workspace;
                    painter.index = (int) k;
                    painter.text = key->label;
                    painter.lit = key->on;
                    painter.hovered = key->isHovered();
                    painter.paint (g, bounds, down);
                };

        // 15, 16
        knobRings.push_back (std::make_unique<face::KnobRing> (&driveKnob, cabinColours::lilac,
                                                               juce::Point<float> { 465.0f, 849.8f }, 112.0f * 0.5f - 3.5f,
                                                               3.0f));
        // The drive knob's ring has to be the first in the list: keysPlaced leaves entry 0 alone
        // and gives tone knob k the ring k + 1.
        addToContent (*knobRings.back());
        for (auto& knob : toneKnobs)
        {
            // Every tone ring starts at the same point; the keysPlaced call further down moves
            // each to its knob or hides it.
            knobRings.push_back (std::make_unique<face::KnobRing> (knob.get(), cabinColours::lilac,
                                                                   juce::Point<float> { 694.0f, 845.8f }, 36.5f, 2.5f));
            addToContent (*knobRings.back());
        }

        // 17
        spareKnob.setBounds (751, 813, 66, 66);
        // The spare knob is a picture only: disabled, deaf to the mouse and dimmed. Its box, 66
        // wide from x = 751, centres on 784, the middle tone place.
        spareKnob.setEnabled (false);
        spareKnob.setInterceptsMouseClicks (false, false);
        spareKnob.setAlpha (0.4f);
        addToContent (spareKnob);
        spareKnobRing = std::make_unique<face::KnobRing> (&spareKnob, cabinColours::lilac,
                                                          juce::Point<float> { 784.0f, 845.8f }, 36.5f, 2.5f);
        spareKnobRing->setAlpha (0.4f);
        // addToContent makes the knob and its ring visible, so both go in before keysPlaced, which
        // decides whether they show.
        addToContent (*spareKnobRing);

        // 18
        keysPlaced (keyLayout);

        // 19, 20
        const auto slots = cabinSlots();
        // The look the columns share. It sets six ticks on each column it is given, so a column
        // that differs is changed after this call, as BLEND is below.
        const auto column = [this] (face::ColumnFader& c, juce::Rectangle<float> box, const char* id) {
            c.capSize = 16.0f;
            c.capSquash = 0.5f;
            c.hoverColour = cabinColours::hoverGlow;
            c.tickCount = 6;
            c.majorTick = -1;
            c.setBounds (evenBox (box));
            c.setComponentID (id);
            addToContent (c);
        };
        // The slot keeps its centre and height, but the column is made 40 wide around it.
        column (blendColumn, slots.blendSlot.withSizeKeepingCentre (40.0f, slots.blendSlot.getHeight()), "blend");
        blendColumn.tickCount = 4;
        column (octaveColumn, slots.octave, "octave");
        column (chorusColumn, slots.chorus, "chorus");
        column (reverbColumn, slots.reverb, "reverb");
        column (compColumn, slots.compSlot.withSizeKeepingCentre (40.0f, slots.compSlot.getHeight()), "comp");
        squeezeColumn.setBounds (evenBox (slots.squeezeSlot.reduced (2.0f, 4.0f)));
        squeezeColumn.setComponentID ("squeeze");
        addToContent (squeezeColumn);

        // 21: the readouts, and the columns bound to their parameters.
        wireReadoutsAndColumns();

        // 22
        channelLever.setBounds (evenBox (slots.lever));
        channelLever.labelWidth = 39.0f;
        channelLever.fontHeight = smallTextPx;
        channelLever.hoverColour = cabinColours::hoverGlow;
        wireLever();
        channelLever.setComponentID ("lever");
        addToContent (channelLever);

        // 23
        placeSwitch (stringSwitch, slots.stringSwitch);
        placeSwitch (styleSwitch, slots.styleSwitch);
        wireSwitches();
        stringSwitch.setComponentID ("lowCut");
        styleSwitch.setComponentID ("highCut");

        // 24
        wireCabinetScreen();
        cabinetScreen.steps = channels != nullptr ? channels->cabinetCount() : 1;
        cabinetScreen.accent = cabinColours::hoverGlow;
        cabinetScreen.setBounds (evenBox (slots.cabinetStrip.reduced (12.0f, 0.0f)));
        cabinetScreen.setComponentID ("cabinet");
        addToContent (cabinetScreen);
        cabinetScreen.nameReadout = addReadout (slots.cabinetReadout, false);
        // Called once by hand instead of waiting for the first tick; the steps and the name
        // readout have to be set before it.
        cabinetScreen.timerCallback();

        // 25
        learnGlass.setBounds (evenBox (slots.tunerStrip));
        learnGlass.inset = { 10.0f, 4.0f };
        // The tuner is faded out rather than hidden, so its visible flag stays as it was while the
        // learn glass covers it.
        learnGlass.onShow = [this] (bool shown) { tunerFace.setAlpha (shown ? 0.0f : 1.0f); };
        // Passes the glass's present visibility on, because addToContent would show it by default.
        addToContent (learnGlass, learnGlass.isVisible());

        // 26
        if (windscreen != nullptr)
        {
            // Index 0 puts the scene behind every other child of the content, so the controls are
            // painted over it.
            content.addAndMakeVisible (*windscreen, 0);
            windscreen->setBounds (0, 0, designWidth, designHeight);
            nameTag.toFront (false);
            // GlassClicks passes on popup-menu presses only. The menu opens asynchronously,
            // against a one-pixel target at the pointer, so the handler returns before a choice is
            // made.
            glassClicks.callback = [this] (const juce::MouseEvent& e) {
                juce::PopupMenu menu;
                addWindowSections (menu);
                menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
                    juce::Rectangle<int> (1, 1).withPosition (e.getScreenPosition())));
            };
            windscreen->addMouseListener (&glassClicks, false);
        }

        // 27
        cabin().panelDrawnByGl = [this] {
            // Asked anew at each call, since the context can fail or close while the editor is
            // open. One condition that does not hold is enough for false.
            return windscreen != nullptr && windscreen->isVisible() && windscreen->mode == 0
                   && windscreen->contextAttached && ! windscreen->glFailed.load() && windscreen->glDrawsPanel.load();
        };
        cabin().blendLocked = [this] { return channelLocksBlend(); };

        // 28
        if (bypassAttachment != nullptr)
            bypassAttachment->sendInitialUpdate();
        rebindChannelKnobs();

        if (windscreen != nullptr)
        {
            // 29, 30
            windscreen->logName = processor.hostDescription();
            // The windscreen gets the context before it is attached below, so the first GL
            // callback already finds it there.
            windscreen->handContext (glContext);
            // A context that never starts paints nothing: the editor paints in software then.
            windscreen->onGlGaveUp = [this] { glContext.detach(); };
        }
        wireFeeds();

        // 31: only where the display offers GL, for the framework's context crashes its render
        // thread on a display without it; the windscreen then draws in software.
        glContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        // JUCE wants the version, the renderer and component painting set while the context is
        // still detached; keep these calls ahead of attachTo.
        glContext.setRenderer (this);
        glContext.setComponentPaintingEnabled (true);
        // Frames are drawn on request, so whatever changes the picture has to trigger a repaint,
        // as updateViewRect does.
        glContext.setContinuousRepainting (false);
        if (windscreen != nullptr ? windscreen->glMayStart() : ashfinch::displayOffersGl())
            glContext.attachTo (*this);

        // 32
        if (windscreen != nullptr)
        {
            auto& settings = tollvane::appkit::SettingsStore::forProduct (processor.getProduct());
            // Only two rates come out: a stored 45 gives 30, while 60, 120 or no setting gives 60.
            windscreen->fpsCap = (int) settings.get (landscapeFpsKey, 60) < 60 ? 30 : 60;
            // The position of the stored word in landscapeValues is the mode: "1993" gives 1 and
            // "still" gives 2. An unknown word matches nothing and leaves 0, the same as "sea".
            const auto landscape = settings.get (landscapeKey, landscapeValues[0]).toString();
            int mode = 0;
            for (size_t i = 0; i < landscapeValues.size(); ++i)
                if (landscape == landscapeValues[i])
                    mode = (int) i;
            windscreen->setLandscape (mode);
        }

        // 33
        updateViewRect();
    } // 34
}

UnderwaterEditor::~UnderwaterEditor()
{
    // 1, 2: the GL thread stops before anything it reads goes.
    if (windscreen != nullptr)
        windscreen->removeMouseListener (&glassClicks);
    // JUCE runs openGLContextClosing before detach() returns, so the windscreen still has to exist
    // here.
    glContext.detach();
    // The console reads the lineup until it goes; it goes first here.
    channels = nullptr;
    lineupChannels.reset();
    // 3 to 5 follow in the members' reverse order; the bindings go before the widgets they fill.
    for (auto& a : toneAttachments)
        a.reset();
    attachments.clear();
    firstStill = {};
    bypassAttachment.reset();
}

void UnderwaterEditor::addToContent (juce::Component& child, bool visible)
{
    content.addChildComponent (child);
    child.setVisible (visible);
    // A child added later lies over the earlier ones, so the tag is raised after each addition;
    // false leaves the keyboard focus where it is.
    nameTag.toFront (false);
}

void UnderwaterEditor::placeSwitch (tarnholt::SlideSwitch& which, juce::Rectangle<float> r)
{
    // The slot sits 54 and 3 inside the component, and the bounds below grow by the same margins
    // on each side, so the slot lands on r. For r at (600, 700), 40 x 20, the bounds are (546,
    // 697), 148 x 26. Change the two together.
    which.slot = { 54.0f, 3.0f, r.getWidth(), r.getHeight() };
    which.wordWidth = 48.0f;
    const auto& dashboard = faceArt()[dashboardArt];
    if (dashboard.isValid())
    {
        // The art may be larger than the design: a dashboard 3344 pixels wide gives k = 2, and r
        // is doubled before the cut. Without a valid dashboard the background is left unset.
        const float k = (float) dashboard.getWidth() / 1672.0f;
        which.background = dashboard.getClippedImage ((r * k).toNearestInt());
    }
    which.hoverColour = cabinColours::hoverGlow;
    which.fontHeight = smallTextPx;
    which.setBounds (evenBox ({ r.getX() - 54.0f, r.getY() - 3.0f, r.getWidth() + 108.0f, r.getHeight() + 6.0f }));
    addToContent (which);
}

juce::Rectangle<int> UnderwaterEditor::viewRect() const
{
    return { viewX.load(), viewY.load(), viewWidth.load(), viewHeight.load() };
}

void UnderwaterEditor::resizedExtras()
{
    // Worked out from the editor's size alone, whereas updateViewRect takes the content's actual
    // scale and origin. The values are atomic because renderOpenGL reads them on another thread.
    const auto r = viewRectFor (getWidth(), getHeight());
    viewX.exchange (r.getX());
    viewY.exchange (r.getY());
    viewWidth.exchange (r.getWidth());
    viewHeight.exchange (r.getHeight());
    glContext.triggerRepaint();
}

void UnderwaterEditor::updateViewRect()
{
    // Uses the scale and origin the console has given its content, so the scene lines up with the
    // controls painted over it.
    const float s = contentScale();
    const auto origin = contentOrigin();
    viewX.exchange (evenRound ((float) origin.x + s * 0.0f));
    viewY.exchange (evenRound ((float) origin.y + s * 0.0f));
    viewWidth.exchange (evenRound (s * 1672.0f));
    viewHeight.exchange (evenRound (s * 941.0f));
    glContext.triggerRepaint();
}

void UnderwaterEditor::keysPlaced (const face::KeyLayout& layout)
{
    // Each tone knob of the channel gets its ring; the rest hide.
    for (size_t k = 0; k + 1 < knobRings.size(); ++k)
    {
        // Entry 0 is the drive knob's ring. Writing the loop's test as k + 1 < size also keeps an
        // empty list from wrapping around below zero.
        auto& ring = *knobRings[k + 1];
        if (k < layout.tones.size())
        {
            // Radius and thickness shrink with the knobs: a toneScale of 0.8 gives 29.2 and 2.0.
            ring.place (layout.tones[k].box.getCentre(), layout.toneScale * 36.5f, layout.toneScale * 2.5f);
            ring.repaint();
            ring.setVisible (true);
        }
        else
        {
            ring.setVisible (false);
        }
    }

    // The three tone places, by where each knob sits.
    for (auto& place : tonePlaces)
    {
        // All places are emptied first, so one that no knob of the new channel sits on does not
        // keep the last channel's parameter.
        place.parameterId = {};
        place.control = -1;
    }
    for (const auto& tone : layout.tones)
    {
        const float cx = tone.box.getX() + tone.box.getWidth() / 2.0f;
        // The places lie 90 apart and each takes knobs less than 22.5 from it, so a knob fits one
        // place at most: a centre of 700 goes to the first, while 739 lies 45 from two places and
        // goes to none. Of two knobs at one place the later in the layout stays.
        for (const auto& [index, x] : { std::pair<size_t, float> { 0, 694.0f }, { 1, 784.0f }, { 2, 874.0f } })
            if (std::abs (cx - x) < 22.5f)
            {
                tonePlaces[index].parameterId = tone.paramId;
                tonePlaces[index].control = tone.index;
            }
    }

    // A two-knob channel leaves the middle free for the dimmed drive knob.
    const bool spare = tonePlaces[1].parameterId.isEmpty() && tonePlaces[1].control < 0 && tonePlaces[0].control >= 0
                       && tonePlaces[2].control >= 0;
    // Shown only when both outer places hold a knob and the middle one has neither a parameter nor
    // a control.
    spareKnob.setVisible (spare);
    if (spareKnobRing != nullptr)
        spareKnobRing->setVisible (spare);

    // Comes last, because the readouts follow the tone places filled above.
    refreshToneReadouts();
}

void UnderwaterEditor::newOpenGLContextCreated()
{
    if (windscreen != nullptr)
        windscreen->newOpenGLContextCreated();
}

void UnderwaterEditor::renderOpenGL()
{
    using namespace juce::gl;
    // Cleared before the early return below, so a frame without a scene still gives the components
    // a black ground.
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    if (windscreen == nullptr || windscreen->sharedContext == nullptr || ! windscreen->contextAttached
        || windscreen->glFailed.load())
        return;

    // The view rectangle is in editor pixels and GL works in physical ones: at a scale of 2 an x
    // of 36 becomes 72.
    const float r = (float) glContext.getRenderingScale();
    const int frameWidth = evenRound ((float) getWidth() * r), frameHeight = evenRound ((float) getHeight() * r);
    const int x = evenRound ((float) viewX.load() * r), y = evenRound ((float) viewY.load() * r);
    const int w = evenRound ((float) viewWidth.load() * r), h = evenRound ((float) viewHeight.load() * r);
    const auto fbo = glContext.getFrameBufferID();
    // GL counts y from the bottom edge: in a frame 1000 high, a view 941 high and 20 from the top
    // starts at 1000 - 20 - 941 = 39.
    windscreen->renderFrame (x, frameHeight - y - h, w, h, fbo);

    ashfinch::leaveGlForComponentPainting (fbo);
    // The viewport goes back to the whole frame, for the components JUCE paints next are not
    // confined to the view rectangle.
    glViewport (0, 0, frameWidth, frameHeight);
}

void UnderwaterEditor::openGLContextClosing()
{
    // The windscreen's own closing steps: the panel is no longer drawn by GL, the scene frees
    // what it built.
    if (windscreen != nullptr)
        windscreen->openGLContextClosing();
}

juce::AudioProcessorEditor* createUnderwaterEditor (AmpProcessor& processor)
{
    // Tests only that the file exists; whether it decodes shows later in the image's isValid(),
    // which placeSwitch checks.
    if (face::resolveArtFile (productCode, "dashboard.webp", artFolderVariable).existsAsFile())
        return new UnderwaterEditor (processor);
    return new ui::FactoryMissingEditor (processor, processor.getProduct());
}
} // namespace vantrellamp::underwater
