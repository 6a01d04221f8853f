/*
 * Builds and runs the amplifier's editor: it lays out the controls in design units inside one
 * content component, binds them to the processor's parameters and fits that component to the
 * window. The constructor does nearly all the wiring, and its order counts, since later steps use
 * widgets and colours that earlier ones set. State comes back to the face through parameter
 * watches, the workspace's onChanged callback, a 4 Hz readout timer and a 100 Hz MIDI pulse.
 * Posted calls that touch the console hold a weak reference and do nothing once it is gone. The
 * destructor cuts the callbacks first and only then drops bindings and the sheet.
 */
#include "console/Console.h"

#include "appkit/AboutConfig.h"
#include "appkit/BrandChrome.h"
#include "appkit/BrandTypeface.h"
#include "appkit/SettingsGuard.h"
#include "appkit/UpdateChecker.h"
#include "face/BadgeWords.h"
#include "console/DesktopServices.h"
#include "face/Palette.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/SettingsStore.h"
#include "standalonekit/Picker.h"
#include "standalonekit/StandaloneAccess.h"

#include <cmath>

namespace vantrellamp::face
{
namespace
{
constexpr juce::uint32 paletteOrange = 0xffff8a3d;
constexpr juce::uint32 clipRed = 0xffff4646;

// Null art gives a null image, so a Look may leave a picture out. Returning by value is cheap, as
// juce::Image shares its pixels between copies.
juce::Image artOf (const juce::Image* art)
{
    return art != nullptr ? *art : juce::Image();
}

bool runsStandalone (const AmpProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// The design's scale for an editor of w x h: the width decides unless the height is short of
// it (one unit of slack, so 1672 x 942 still fits by width).
float scaleFor (int w, int h)
{
    // At the start size of 1024 x 576 the width gives 0.6124, which needs 576.3 units of height;
    // the slack lets the width still decide. At 1672 x 800 the design would need 941, so the
    // height decides and the scale is 800 / 941 = 0.850.
    const float byWidth = (float) w / (float) Console::designWidth;
    if ((float) h + 1.0f >= byWidth * (float) Console::designHeight)
        return byWidth;
    return (float) h / (float) Console::designHeight;
}

juce::Point<int> originFor (int w, int h, float s)
{
    // The spare room is split evenly on both sides. At 1672 x 800 the scaled design is 1421.5
    // wide, so x0 is 125.3 and the origin 125. The clamp at zero matters because of the slack in
    // scaleFor: the design may come out slightly taller than the window, which would otherwise
    // give a negative offset.
    const float x0 = std::max (0.0f, ((float) w - s * (float) Console::designWidth) / 2.0f);
    const float y0 = std::max (0.0f, ((float) h - s * (float) Console::designHeight) / 2.0f);
    return { juce::roundToInt (x0), juce::roundToInt (y0) };
}
} // namespace

// Because position and size are rounded separately, the right edge can land a pixel away from its
// own rounding: x 10.4 with width 10.4 gives 10 and 10, so the box ends at 20 although 20.8 would
// round to 21.
juce::Rectangle<int> roundedBox (juce::Rectangle<float> box)
{
    return { juce::roundToInt (box.getX()), juce::roundToInt (box.getY()), juce::roundToInt (box.getWidth()),
             juce::roundToInt (box.getHeight()) };
}

// The processor is held by reference and read by many of the lambdas below, so it must outlive the
// console. A null cabin is allowed: no panel picture is added then. Places is copied, and so are
// the parts of the Look that are needed after construction.
Console::Console (AmpProcessor& p, std::unique_ptr<Picture> cabin, const Places& facePlaces, const Look& faceLook)
    : juce::AudioProcessorEditor (p),
      processor (p),
      places (facePlaces),
      picture (std::move (cabin)),
      midiText (faceLook.midiText),
      ink (faceLook.ink),
      driveKnob (artOf (faceLook.driveArt), faceLook.drivePointer),
      inFader (artOf (faceLook.faderCapArt)),
      outFader (artOf (faceLook.faderCapArt)),
      inMeter ([this] { return processor.inputLevelDb.load (std::memory_order_relaxed); }),
      outMeter ([this] { return processor.outputLevelDb.load (std::memory_order_relaxed); }),
      tunerFace (&p.needleTuner, &p.strobeTuner, &p.polyTuner, facePlaces),
      gateLearner (p.parameters, p.inputLevelDb),
      learnGlass (gateLearner),
      badge (p.updateChecker, aboutTheProduct (p.getProduct(), faceLook.markSvg, runsStandalone (p)),
             juce::AudioProcessor::getWrapperTypeDescription (p.wrapperType)),
      loadLegend (facePlaces.readingPx),
      memoryLegend (facePlaces.readingPx)
{
    // 1
    nameTag.setInterceptsMouseClicks (false, false);

    // 3: the lamps and their sources
    const std::array<std::function<float()>, 4> sources {
        [this] { return processor.inputClipped.exchange (false) ? 1.0f : 0.0f; },
        [this] { return processor.outputClipped.exchange (false) ? 1.0f : 0.0f; },
        [this] { return -processor.gateGainDb.load (std::memory_order_relaxed) / 20.0f; },
        [this] { return -processor.limiterReductionDb.load (std::memory_order_relaxed) / 3.0f; },
    };
    // One pair for each lamp, in the order of the sources above. The two clip sources use
    // exchange, so reading a flag also clears it, and a clip that falls between two reads is still
    // seen once. The other two turn decibels into a level: a gate gain of -10 dB gives 0.5, and so
    // does a limiter value of -1.5 dB.
    constexpr std::array<std::pair<double, double>, 4> timings { { { 1000.0, 500.0 }, { 1000.0, 500.0 }, { 150.0, 350.0 }, { 300.0, 400.0 } } };
    for (size_t i = 0; i < lamps.size(); ++i)
        lamps[i] = std::make_unique<Lamp> (artOf (faceLook.lampArt[i]), sources[i], timings[i].first, timings[i].second);
    bpmLegend.fontHeight = legendPx;

    // 4
    tunerFace.on = true;
    tunerFace.muted = false;

    // 5
    if (! places.emblemFace.empty())
    {
        // The corner points become one closed polygon in design units. The emblem's bounds are
        // taken from this outline further down, so it has to be complete before then.
        emblem.outline.startNewSubPath (places.emblemFace.front());
        for (size_t i = 1; i < places.emblemFace.size(); ++i)
            emblem.outline.lineTo (places.emblemFace[i]);
        emblem.outline.closeSubPath();
    }
    emblem.markBox = places.emblemMark;
    emblem.glow.stiffness = 220.0f;
    emblem.glow.damping = 30.0f;
    emblem.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // 8: the stand-alone program's one input picker (a plug-in makes none)
    if (runsStandalone (processor))
        standaloneInputs::makePicker();

    // 9: the settings and channel defaults that do not depend on a fresh state, as one change
    {
        // The change lasts until the end of this block. The workspace's onChanged is not set to
        // this console yet, so workspaceChanged cannot run while the keys and legends are still
        // unbuilt.
        Workspace::Change change (processor.workspace);
        // Has to be read before syncPreampSmoothing, which brings "preamp_smooth" in line with
        // this value.
        driveSteps = (bool) tollvane::appkit::SettingsStore::forProduct (processor.getProduct())
                         .get ("drive_steps", false);
        syncPreampSmoothing();
        // The stand-alone program starts in "Stereo Space" once, on its very first run.
        if (runsStandalone (processor))
            if (auto* program = standaloneProgram())
                if (auto* settings = program->programSettings(); settings != nullptr && ! settings->containsKey ("stereoSpaceSet"))
                {
                    // The mark is what limits this to one run: it is set whether or not the
                    // parameter exists, and from then on the mode is left as the user has it.
                    settings->setValue ("stereoSpaceSet", true);
                    // Hosts deal in values from 0 to 1, so the real value 2 is converted before it
                    // is sent.
                    if (auto* mode = processor.parameters.getParameter ("stereo_mode"))
                        mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
                }
    }

    // 10
    addAndMakeVisible (content);
    // Window changes alter only the content's transform, in resized(), so the boxes in Places can
    // be used below without any scaling.
    content.setBounds (0, 0, designWidth, designHeight);
    if (picture != nullptr)
    {
        const auto [brand, model] = spacedBadgeText (processor.getProduct());
        picture->brandWords = brand;
        picture->modelWords = model;
        picture->labelHeight = places.labelHeight;
        // Added before the controls, because JUCE paints later children on top of earlier ones.
        content.addAndMakeVisible (*picture);
        picture->setBounds (content.getLocalBounds());
        // Art only: the clicks go to the panel and to whatever shows through it.
        picture->setInterceptsMouseClicks (false, false);
    }

    // 11
    content.addAndMakeVisible (driveKnob);
    driveKnob.setBounds (roundedBox (places.drive));

    // 12: tone knobs and their hover spots, placed with the channel's layout
    for (size_t i = 0; i < toneKnobs.size(); ++i)
    {
        toneKnobs[i] = std::make_unique<ArtKnob> (artOf (faceLook.toneArt), faceLook.tonePointer);
        hoverSpots[i] = std::make_unique<HoverSpot>();
        content.addChildComponent (*toneKnobs[i]);
        content.addChildComponent (*hoverSpots[i]);
        // The knob and the spot over its label share one handler, so hovering either reports the
        // same knob. The index is captured by value, since the loop is long over when the pointer
        // arrives.
        const auto hover = [this, i] (bool entering) { toneHover ((int) i, entering); };
        toneKnobs[i]->onHover = hover;
        hoverSpots[i]->onHover = hover;
    }

    // 13
    for (size_t i = 0; i < keys.size(); ++i)
    {
        // Keys 0 and 1 are the cabinet filter switches. Keys 2 to 7 belong to the channel and
        // start without a label.
        keys[i] = std::make_unique<PushButton> (i == 0 ? "HPF" : i == 1 ? "LPF" : "");
        content.addChildComponent (*keys[i]);
        keys[i]->onHover = [this, i] (bool entering) { keyHover ((int) i, entering); };
    }
    if (places.keysShown)
    {
        // Width and height fall back separately to the square keySize when they are not positive:
        // a keyWidth of 0 and a keyHeight of 20 with a keySize of 30 give a key of 30 x 20.
        const float w = places.keyWidth > 0.0f ? places.keyWidth : places.keySize;
        const float h = places.keyHeight > 0.0f ? places.keyHeight : places.keySize;
        for (size_t i = 0; i < 2; ++i)
        {
            keys[i]->setBounds (roundedBox (juce::Rectangle<float> (w, h).withCentre (places.keys[i])));
            keys[i]->setVisible (true);
            keyNames[i] = keys[i]->label;
        }
    }

    // 14
    undoKey = std::make_unique<PushButton> ("UNDO");
    redoKey = std::make_unique<PushButton> ("REDO");
    const char* registerNames[] = { "A", "B", "C", "D" };
    for (size_t i = 0; i < registerKeys.size(); ++i)
        registerKeys[i] = std::make_unique<PushButton> (registerNames[i]);
    // Needs UNDO, REDO and all four register keys to exist, as it dereferences each of them
    // unchecked.
    placeHoleKeys();
    undoKey->onClick = [this] { undo(); };
    redoKey->onClick = [this] { redo(); };
    for (size_t i = 0; i < registerKeys.size(); ++i)
    {
        registerKeys[i]->onClick = [this, i] { pickRegister ((int) i); };
        registerKeys[i]->onMenu = [this, i] (const juce::MouseEvent&) { showRegisterMenu ((int) i); };
    }

    // 15
    processor.workspace.onChanged = [this] { workspaceChanged(); };
    // The callback reports later changes only, so the first state is shown by this direct call.
    // The register keys and tone knobs it works on have been made by now.
    workspaceChanged();

    // 16: the plate sliders
    const auto orange = juce::Colour (paletteOrange);
    // The colour parts are divided by 1.3 and alpha is kept: red goes from 255 to about 196 and
    // green from 138 to about 106.
    const auto dimOrange = juce::Colour::fromFloatRGBA (orange.getFloatRed() / 1.3f, orange.getFloatGreen() / 1.3f,
                                                        orange.getFloatBlue() / 1.3f, orange.getFloatAlpha());
    // Slider 0 is the reverb, 1 the delay and 2 the cabinet. The names, bindings and menus below
    // rely on this order.
    for (size_t i = 0; i < plateSliders.size(); ++i)
    {
        auto& slider = *(plateSliders[i] = std::make_unique<PlateSlider>());
        slider.cap = artOf (faceLook.sliderCapArt);
        slider.litStart = i == 1 ? juce::Colour (0xff9778ff) : dimOrange;
        slider.litEnd = orange;
        slider.steps = 0; // the cabinet slider's steps come with the lineup's cabinets
        slider.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        slider.capAngle = places.sliderCapAngle;
        slider.capSize = places.sliderCapLength;
        slider.hoverColour = faceLook.handLight;
        content.addChildComponent (slider);
        slider.setBounds (roundedBox (places.sliders[i]));
        slider.setVisible (places.slidersShown);
    }

    // 17
    buildLegends();

    // 20
    for (auto* c : std::initializer_list<juce::Component*> { &inFader, &outFader, &inMeter, &outMeter, &tunerFace })
        content.addAndMakeVisible (*c);
    tunerFace.setBounds (roundedBox (places.tuner));
    for (auto* fader : { &inFader, &outFader })
    {
        fader->capSize = places.faderCapLength;
        fader->capSquash = places.faderCapSquash;
        fader->hoverColour = faceLook.handLight;
    }
    inFader.setBounds (roundedBox (places.inFader));
    outFader.setBounds (roundedBox (places.outFader));
    inMeter.setBounds (roundedBox (places.inMeter));
    outMeter.setBounds (roundedBox (places.outMeter));
    for (auto* meter : { &inMeter, &outMeter })
    {
        meter->dots = places.meterDots.count;
        meter->dotSize = places.meterDots.size;
    }

    // 21
    for (size_t i = 0; i < lamps.size(); ++i)
    {
        // Lamps 0 and 1 are the clip lamps and 2 and 3 the gate and limiter, in the order of the
        // sources above.
        lamps[i]->dotColour = juce::Colour (i < 2 ? clipRed : paletteOrange);
        lamps[i]->dotSize = places.lampDot;
        content.addAndMakeVisible (*lamps[i]);
        lamps[i]->setBounds (roundedBox (places.lamps[i]));
    }

    // 22: bindings
    if (auto a = attach (driveKnob, "preamp_gain"))
        attachments.push_back (std::move (a));
    driveKnob.onMenu = [this] (const juce::MouseEvent& e) { openDriveMenu (e); };
    driveKnob.valueMap = [this] (float v) { return snapGain (v); };
    if (places.slidersShown)
    {
        // Stops at two: the third slider works the cabinet and gets no parameter binding here.
        for (size_t i = 0; i < 2; ++i)
            if (auto a = attach (*plateSliders[i], i == 0 ? "reverb_mix" : "delay_mix"))
                attachments.push_back (std::move (a));
    }
    if (auto a = attach (outFader, "out_trim"))
        attachments.push_back (std::move (a));
    if (auto a = attach (inFader, "in_trim"))
        attachments.push_back (std::move (a));
    inFader.onMenu = [this] (const juce::MouseEvent& e) { openInputMenu (e); };
    outFader.onMenu = [this] (const juce::MouseEvent&) { openOutputMenu(); };
    watchParameter ("cab_on", [this] (float) { syncCabinetReadout(); });
    watchParameter ("tuner_on", [this] (float) { syncTunerFace(); });
    watchParameter ("tuner_mute", [this] (float) { syncTunerFace(); });
    // A watch sends no first value, so the face is brought in line by hand. The cabinet readout
    // needs no such call here, because buildLegends has already made it.
    syncTunerFace();
    // Gives back a function that looks the parameter up afresh on each call and yields 0 when
    // there is none. It keeps only the pointer to the id, so the id must outlive it, as a string
    // literal does.
    const auto realValueOf = [this] (const char* id) {
        return [this, id] {
            auto* parameter = processor.parameters.getParameter (id);
            return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
        };
    };
    sayLever (inFader, "INPUT", realValueOf ("in_trim"));
    sayLever (outFader, "OUTPUT", realValueOf ("out_trim"));
    if (places.keysShown)
    {
        bindButton (*keys[0], "cab_hpf_on");
        bindButton (*keys[1], "cab_lpf_on");
    }

    // 23: the channel keys switch the device's selectors
    for (size_t i = 2; i < keys.size(); ++i)
        keys[i]->onToggle = [this, i] (bool on) { switchChannelKey ((int) i, on); };
    // The keys switch the selectors, and the selectors are watched in turn, so a change that comes
    // from the host reaches the keys as well.
    watchParameter ("preamp_sel1", [this] (float) { refreshChannelKeys(); });
    watchParameter ("preamp_sel2", [this] (float) { refreshChannelKeys(); });
    rebindChannelKnobs();

    // 24: the emblem opens the product page
    content.addAndMakeVisible (emblem);
    // Six units are added on each side of the outline, so the component is larger than the shape
    // drawn in it.
    emblem.setBounds (roundedBox (emblem.outline.getBounds().expanded (6.0f)));
    emblem.glowColour = faceLook.markLight;
    emblem.fillCentre = faceLook.fillCentre;
    emblem.fillEdge = faceLook.fillEdge;
    emblem.innerHaloColour = faceLook.innerHaloColour;
    emblem.innerHaloRadius = faceLook.innerHaloRadius;
    emblem.outerHaloColour = faceLook.outerHaloColour;
    emblem.outerHaloRadius = faceLook.outerHaloRadius;
    emblem.areaColour = faceLook.areaColour;
    emblem.onClick = [weak = juce::WeakReference<Console> (this)] {
        if (auto* console = weak.get())
        {
            const auto page = tollvane::appkit::productPageUrl (console->processor.getProduct(), runsStandalone (console->processor));
            // A product without a page address leaves the click without effect.
            if (page.isNotEmpty())
                desktopServices().openPage (juce::URL (page));
        }
    };

    // 25: the badge is hidden; it only owns the about box
    badge.typeface = tollvane::appkit::brandTypeface();
    addChildComponent (badge);

    // 26 to 30: the readings and the doors
    const auto reading = ! places.versionColour.isTransparent()
                             ? places.versionColour
                             : ink.words.withAlpha (std::max (ink.leastAlpha, 0.85f));
    // A transparent colour in Places counts as not given. The accent then falls back to the
    // reading colour, and that to the ink's words at an alpha of at least 0.85: a leastAlpha of
    // 0.6 gives 0.85, while 0.95 stays 0.95.
    versionLegend.valueColour = ! places.versionAccent.isTransparent() ? places.versionAccent : reading;
    versionLegend.upperCase = false;
    // Fitted like the other readings, so that the lit dot and its glow stay inside the box.
    versionLegend.squeeze = places.readingsFit;
    versionLegend.setTexts ({}, juce::String ("v") + processor.getProduct().version);
    versionLegend.onClick = [this] { openAbout(); };
    content.addAndMakeVisible (versionLegend);
    versionLegend.setBounds (roundedBox (places.version));

    // The two readings fill screens of their own: their texts keep off the screens' edges.
    constexpr float readingInset = 6.0f;
    loadLegend.captionColour = reading;
    loadLegend.inset = readingInset;
    loadLegend.leftAligned = true;
    loadLegend.squeeze = places.readingsFit;
    loadLegend.onClick = [this] { openLoadSheet(); };
    content.addAndMakeVisible (loadLegend);
    loadLegend.setBounds (roundedBox (places.load));

    memoryLegend.captionColour = reading;
    memoryLegend.inset = readingInset;
    memoryLegend.valueColour = reading;
    memoryLegend.leftAligned = true;
    memoryLegend.squeeze = places.readingsFit;
    memoryLegend.setInterceptsMouseClicks (false, false);
    // Unlike the load reading, this one is added hidden and lets clicks through to what lies under
    // it.
    content.addChildComponent (memoryLegend);
    memoryLegend.setBounds (roundedBox (places.memory));

    presetLegend.captionColour = reading;
    presetLegend.valueColour = reading;
    // With a title, PRESET is the caption and the value stays empty. Without one, the word itself
    // takes the value's place.
    if (places.presetTitled)
    {
        presetLegend.setTexts ("PRESET", {});
        presetLegend.squeeze = places.readingsFit;
    }
    else
    {
        presetLegend.setTexts ({}, "PRESET");
        presetLegend.squeeze = false;
    }
    presetLegend.onClick = [this] { openPresetMenu(); };
    content.addAndMakeVisible (presetLegend);
    presetLegend.setBounds (roundedBox (places.preset));

    const auto doorColour = ink.words.withAlpha (std::max (ink.leastAlpha, 0.85f));
    const auto placeDoor = [this, doorColour] (Legend& legend, const juce::String& word, juce::Rectangle<float> box, float angle) {
        legend.valueColour = doorColour;
        legend.squeeze = places.doorsFit;
        legend.setTexts ({}, word);
        content.addAndMakeVisible (legend);
        // The box is set unturned and the rotation comes on top. JUCE applies a component's
        // transform in its parent's coordinates, so the turn is about the box's centre in the
        // content, not about the legend's own corner.
        legend.setBounds (roundedBox (box));
        if (angle != 0.0f)
            legend.setTransform (juce::AffineTransform::rotation (angle, box.getCentreX(), box.getCentreY()));
    };
    placeDoor (gateLegend, "GATE", places.gateDoor, places.gateDoorAngle);
    gateLegend.onClick = [this] { openGateMenu(); };
    placeDoor (limiterLegend, places.limiterWord, places.limiterDoor, places.limiterDoorAngle);
    limiterLegend.onClick = [this] { openOutputMenu(); };

    // 31
    readoutTick();
    startTimerHz (4);
    // The console's own timer is taken by the slow readouts, so the pulse, every 10 ms, needs a
    // timer object of its own.
    pulse.call = [this] { applyMidi(); };
    pulse.startTimerHz (100);

    // 32
    content.addMouseListener (this, false);
    setWantsKeyboardFocus (true);
    // JUCE timers repeat, so the callback stops its own timer first to fire just once. The focus
    // is taken only if the editor is on screen by then.
    focusLater.call = [this] {
        focusLater.stopTimer();
        if (isShowing())
            grabKeyboardFocus();
    };
    focusLater.startTimer (300);

    // 33
    content.addChildComponent (nameTag);

    // 34
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // This shapes resizing by the constrainer only. A window of other proportions is still handled
    // by scaleFor and paint.
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    // Calls resized() at once, so the content gets its first transform here. A virtual call inside
    // this constructor reaches Console's own empty resizedExtras, not a product's override, so a
    // product has to do its own first layout.
    setSize (startWidth, startHeight);

    // 35
    const std::pair<const char*, const juce::Image*> sprites[] = { { "knob-drive", faceLook.driveArt },
                                                                   { "knob-tone", faceLook.toneArt },
                                                                   { "slider-cap", faceLook.sliderCapArt },
                                                                   { "fader-cap", faceLook.faderCapArt } };
    // These four keep their entry even without art, holding a null image then.
    for (const auto& [name, art] : sprites)
        webSprites.emplace_back (name, artOf (art));
    // Lamps without art are left out and the others keep their number: with art for 0 and 2 only,
    // the names are lamp-0 and lamp-2.
    for (size_t i = 0; i < faceLook.lampArt.size(); ++i)
        if (faceLook.lampArt[i] != nullptr)
            webSprites.emplace_back ("lamp-" + juce::String ((int) i), *faceLook.lampArt[i]);
    // Filled by position, so the order must follow the members of LookCopy. The two pointers share
    // a type, and swapping them would still compile.
    look = { faceLook.drivePointer, faceLook.tonePointer, faceLook.handLight, faceLook.ink };

    // 36: the web face export, once the console stands
    const auto exportFolder = juce::SystemStats::getEnvironmentVariable ("VANTRELLAMP_WEB_EXPORT", {});
    // Posted instead of called directly, because the export asks the product's overridden hooks,
    // and those cannot be reached before the derived constructor has run.
    if (exportFolder.isNotEmpty())
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Console> (this), exportFolder] {
            if (auto* console = weak.get())
                console->exportForWeb (juce::File (exportFolder));
        });

    // 37: settings files found damaged and set aside are told once, by the first console
    if (const auto notices = tollvane::appkit::takeSettingsNotices(); ! notices.isEmpty())
        juce::MessageManager::callAsync ([text = notices.joinIntoString ("\n\n")] {
            // Uses nothing but the captured text, so it can run even after the console has closed.
            desktopServices().showNotice (juce::MessageBoxIconType::WarningIcon, "Settings set aside", text);
        });
}

Console::~Console()
{
    setFullScreen (false);
    // The processor lives on after its editor, so it must not keep a callback into a destroyed
    // console. With this cut first, closing the tap run on the next line still makes its undo step
    // but cannot lead back into workspaceChanged.
    processor.workspace.onChanged = nullptr;
    finishTapTempo();
    stopTimer();
    pulse.stopTimer();
    after.stopTimer();
    focusLater.stopTimer();
    hideSayLater.stopTimer();
    content.removeMouseListener (this);
    // The bindings go before the widgets they fill.
    for (auto& a : toneAttachments)
        a.reset();
    attachments.clear();
    sheet.reset();
}

// Must run after the plate sliders are made, as it gives the third one its menu, and before the
// readings and doors are styled: it sets the common ink on every legend, and those later steps
// replace some of the colours.
void Console::buildLegends()
{
    for (auto* legend : { &reverbLegend, &cabinetLegend, &delayLegend, &divisionLegend, &bpmLegend, &gateLegend,
                          &limiterLegend, &versionLegend, &loadLegend, &memoryLegend, &presetLegend })
    {
        legend->captionColour = ink.words;
        legend->valueColour = ink.values;
        legend->edgeColour = ink.edge;
        legend->shadeColour = ink.shade;
        legend->weight = ink.weight;
    }
    gateLegend.weight = ink.weight * 1.6f;
    limiterLegend.weight = ink.weight * 1.6f;

    // 18: reverb and the three delay readouts
    content.addChildComponent (reverbLegend);
    reverbLegend.setBounds (roundedBox (places.sliderNames[0]));
    reverbLegend.setVisible (places.slidersShown);
    reverbLegend.onClick = [this] { openReverbMenu(); };
    // The value is rounded and held within the list: with three names, 5 shows the last one, at
    // index 2. For an empty list the upper bound stays at 0 instead of dropping to -1.
    const auto showReverb = [this] (float v) {
        const int n = juce::jlimit (0, std::max (0, reverbTypeNames.size() - 1), juce::roundToInt (v));
        reverbLegend.setTexts ("REVERB", reverbTypeNames[n]);
    };
    // The watch reports only later changes, so the lines after it show the current type once by
    // hand.
    reverbTypeWatch = watchParameter ("reverb_type", showReverb);
    if (auto* parameter = processor.parameters.getParameter ("reverb_type"))
        showReverb (parameter->convertFrom0to1 (parameter->getValue()));

    delayLegend.captionColour = ink.state;
    for (auto* legend : { &delayLegend, &divisionLegend, &bpmLegend })
    {
        content.addChildComponent (*legend);
        legend->setVisible (places.slidersShown);
    }
    delayLegend.onClick = [this] { tapTempo(); };
    delayLegend.onHover = [this] (bool entering) { delayHover (entering); };
    bpmLegend.onDragStart = [this] { bpmDragStart(); };
    bpmLegend.onDragBy = [this] (float amount) { bpmDragBy (amount); };
    bpmLegend.onDragEnd = [this] { bpmDragEnd(); };
    bpmLegend.onDoubleClick = [this] { bpmDoubleClick(); };
    // When this fires, the run of taps is over. The timer is stopped first, since it would
    // otherwise repeat and end the run again and again.
    after.call = [this] {
        after.stopTimer();
        finishTapTempo();
    };
    divisionLegend.onClick = [this] { openDelayMenu(); };
    delayDivWatch = watchParameter ("delay_div", [this] (float) { syncDelayReadout(); });
    delayBpmWatch = watchParameter ("delay_bpm", [this] (float) { syncDelayReadout(); });
    syncDelayReadout();

    // 19
    cabinetLegend.setInterceptsMouseClicks (false, false);
    content.addChildComponent (cabinetLegend);
    cabinetLegend.setBounds (roundedBox (places.sliderNames[2]));
    cabinetLegend.setVisible (places.slidersShown);
    plateSliders[2]->onMenu = [this] (const juce::MouseEvent& e) { openCabinetMenu (e); };
    syncCabinetReadout();
}

void Console::placeHoleKeys()
{
    // The order is fixed by Places: holeBoxes and holes list UNDO, REDO and then A to D.
    std::array<PushButton*, 6> holeKeys { undoKey.get(), redoKey.get(), registerKeys[0].get(), registerKeys[1].get(),
                                          registerKeys[2].get(), registerKeys[3].get() };
    for (size_t i = 0; i < holeKeys.size(); ++i)
    {
        auto& key = *holeKeys[i];
        // These keys act on a click and do not flip by themselves; workspaceChanged decides which
        // register key is on.
        key.toggles = false;
        // A hole with a box of positive size is used as given. Otherwise the key is a square of
        // holeKeySize around the hole's centre point.
        const auto hole = places.holeBoxes[i];
        const auto box = hole.getWidth() > 0.0f && hole.getHeight() > 0.0f
                             ? hole
                             : juce::Rectangle<float> (places.holeKeySize, places.holeKeySize).withCentre (places.holes[i]);
        content.addAndMakeVisible (key);
        key.setBounds (roundedBox (box));
    }
}

//==============================================================================
juce::Point<int> Console::contentOrigin() const
{
    return originFor (getWidth(), getHeight(), contentScale());
}

float Console::contentScale() const
{
    return scaleFor (getWidth(), getHeight());
}

void Console::resized()
{
    const float s = contentScale();
    const auto origin = contentOrigin();
    // Scaling comes before moving because the origin is in editor pixels. The other way round the
    // offset would be scaled too: at 1672 x 800 the shift of 125 would shrink to about 106.
    content.setTransform (juce::AffineTransform::scale (s).translated ((float) origin.x, (float) origin.y));
    resizedExtras();
    if (sheet != nullptr)
        sheet->setBounds (getLocalBounds());
}

void Console::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = contentScale();
    // Within a pixel of slack the content covers the whole editor, and there are no bars to paint.
    if (w <= s * (float) designWidth + 1.0f && h <= s * (float) designHeight + 1.0f)
        return;
    const auto origin = contentOrigin();
    // The region left out is one pixel smaller than the design on each side, so the black runs
    // slightly under its edge. The origin is rounded while the scaled size is not, and without the
    // overlap a thin line could stay unpainted.
    g.excludeClipRegion ({ origin.x + 1, origin.y + 1, juce::roundToInt (std::max (s * (float) designWidth - 2.0f, 0.0f)),
                           juce::roundToInt (std::max (s * (float) designHeight - 2.0f, 0.0f)) });
    g.fillAll (juce::Colour (0xff000000));
}

// JUCE calls this whenever the editor's chain of parents changes. The window can only be found
// once the editor sits inside it, which is not yet so in the constructor. In a plug-in, or for a
// product code without an entry, no name is set.
void Console::parentHierarchyChanged()
{
    if (! runsStandalone (processor))
        return;
    const auto* info = findProductInfo (processor.getProduct().code);
    if (info == nullptr)
        return;
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (juce::String::fromUTF8 (tollvane::appkit::fullProductName (*info).c_str()));
}

void Console::mouseDoubleClick (const juce::MouseEvent& e)
{
    // This handler gets the console's own double clicks, such as those on the black bars, as well
    // as the content's, so the component is checked.
    if (e.mods.isRightButtonDown() || e.eventComponent != &content)
        return;
    const auto at = e.getEventRelativeTo (&content).position;
    // Lamp 2 is the gate's. Its bounds and the click are both in design units here, as the
    // content's scaling lies outside its own coordinates.
    if (lamps[2]->getBounds().toFloat().contains (at))
    {
        // Ends an open run of taps first, so that its undo step is closed before the learning
        // starts.
        finishTapTempo();
        startGateLearning();
    }
}

void Console::timerCallback()
{
    readoutTick();
    showCabinetImport();
}


//==============================================================================
void Console::channelShown (int) {}
// False means the event was not taken. The console itself claims nothing in these hooks.
bool Console::takeKey (const juce::KeyPress&) { return false; }
void Console::midiSwitch (bool) {}
bool Console::clickAt (juce::Point<float>) { return false; }
bool Console::menuAt (juce::Point<float>) { return false; }
void Console::resizedExtras() {}
void Console::webExtras (const juce::File&, juce::DynamicObject&, juce::DynamicObject&) {}
void Console::keysPlaced (const KeyLayout&) {}


void Console::openAbout()
{
    badge.showAbout (this);
}

// Takes ownership of the hosted component. A sheet that is already open is destroyed first, so
// there is never more than one.
void Console::showSheet (std::unique_ptr<juce::Component> hosted)
{
    sheet.reset();
    sheet = std::make_unique<Sheet> (std::move (hosted));
    sheet->onClose = [weak = juce::WeakReference<Console> (this)] {
        juce::MessageManager::callAsync ([weak] {
            if (auto* console = weak.get())
            {
                // The sheet may be gone by now, for instance when two closes were posted.
                // Otherwise the hosted component is destroyed before the sheet around it.
                if (console->sheet != nullptr)
                    console->sheet->content.reset();
                console->sheet.reset();
                // The sheet held the keyboard focus, so it is handed back for the console's keys
                // to work again.
                console->grabKeyboardFocus();
            }
        });
    };
    addAndMakeVisible (*sheet);
    sheet->setBounds (getLocalBounds());
    sheet->toFront (false);
    if (sheet->isShowing())
        sheet->grabKeyboardFocus();
}

void Console::startGateLearning()
{
    gateLearner.start();
}

// The two flags agree when they are opposite: steps on with smoothing at 0 returns at once, while
// steps on with smoothing at 1 goes on and writes 0. Both callers here hold a Workspace::Change
// open around the call, so the write belongs to that change.
void Console::syncPreampSmoothing()
{
    // Steps mean no smoothing, a smooth turn means smoothing.
    if (driveSteps != (realValue ("preamp_smooth") > 0.5f))
        return;
    if (auto* smooth = processor.parameters.getParameter ("preamp_smooth"))
    {
        const float wanted = driveSteps ? 0.0f : 1.0f;
        // Skips the write when the value is already there, so the host gets no needless
        // notification.
        if (! juce::approximatelyEqual (smooth->getValue(), wanted))
            smooth->setValueNotifyingHost (wanted);
    }
}

bool Console::needsRepair() const
{
    // The check for the parameter comes first because a missing one reads as 0. With steps off
    // that would look like a disagreement no write could settle, and each workspace change would
    // post another repair.
    return processor.parameters.getParameter ("preamp_smooth") != nullptr
           && driveSteps == (realValue ("preamp_smooth") > 0.5f);
}

void Console::syncHistoryLights()
{
    const auto& history = processor.workspace.currentHistory();
    const bool canUndo = ! history.undo.empty(), canRedo = ! history.redo.empty();
    const int active = processor.workspace.activeSnap();
    // The readout tick comes through here four times a second, so the picture is repainted only
    // when a light really differs, and then only its window area.
    if (picture != nullptr && (canUndo != picture->undoLit || canRedo != picture->redoLit || active != picture->litRegister))
    {
        picture->undoLit = canUndo;
        picture->redoLit = canRedo;
        picture->litRegister = active;
        picture->repaint (picture->windowArea());
        for (auto* key : { undoKey.get(), redoKey.get() })
            if (key != nullptr)
                key->repaint();
    }
}

void Console::workspaceChanged()
{
    const int active = processor.workspace.activeSnap();
    syncHistoryLights();
    for (size_t i = 0; i < registerKeys.size(); ++i)
        if (registerKeys[i] != nullptr)
            registerKeys[i]->setOn ((int) i == active, false);
    rebindChannelKnobs();

    // The flag keeps at most one repair waiting, however many changes arrive meanwhile. The repair
    // is itself a workspace change, so it is posted and not made from inside this callback.
    if (needsRepair() && ! repairPending)
    {
        repairPending = true;
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Console> (this)] {
            auto* console = weak.get();
            if (console == nullptr)
                return;
            // Cleared before the early return below, or a repair that proves needless would block
            // every later one.
            console->repairPending = false;
            // Asked again, because other changes may have settled the matter between posting and
            // running.
            if (! console->needsRepair())
                return;
            // Stays open to the end of the lambda, so the new smoothing and the rebinding that
            // follows it fall within one change.
            Workspace::Change change (console->processor.workspace);
            console->syncPreampSmoothing();
            console->rebindChannelKnobs();
        });
    }
}
} // namespace vantrellamp::face
