#pragma once

#include "appkit/VersionBadge.h"
#include "face/ArtKnob.h"
#include "face/ColumnFader.h"
#include "face/ConsoleChannels.h"
#include "face/Emblem.h"
#include "face/GateLearner.h"
#include "face/Ink.h"
#include "face/KeyLayout.h"
#include "face/Lamp.h"
#include "face/LearnGlass.h"
#include "face/Legend.h"
#include "face/Look.h"
#include "face/NameTag.h"
#include "face/Picture.h"
#include "face/Places.h"
#include "face/PlateSlider.h"
#include "face/PushButton.h"
#include "face/SegmentMeter.h"
#include "face/Sheet.h"
#include "processor/Workspace.h"
#include "tunergui/TunerFace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <vector>

namespace vantrellamp
{
class AmpProcessor;
}

namespace vantrellamp::face
{
// One channel key of the current channel.
struct ChannelKeySpot
{
    int key = 0;          // key number 2 to 7
    int control = -1;     // 0 drives "preamp_sel1", 1 "preamp_sel2"; -1 none
    int onValue = -1;     // selector value while lit; -1 none
    int offValue = -1;    // selector value while dark; -1: the key cannot be put out
    juce::String name;
    juce::String valueText;
    juce::String prefix;  // caption over a run of keys
    bool absent = false;  // a listed control this channel's device lacks
};

// How a product's editor poses and shoots the face for the web face export; what the export
// resets before it asks the editor (through webExtras) to fill it.
struct WebPoses
{
    int poseCount = 0;
    int openingPose = 0;
    std::function<void (int)> pose;
    std::function<juce::Image (int)> stillPicture;
    std::function<void (int, std::function<void (juce::Image)>)> liveFrame;
    juce::String liveSource;
    juce::Rectangle<float> window;
    std::vector<juce::Component*> hideWhileShooting;
    std::function<void (bool)> holeMode;
};

// The product-independent editor of the amplifier. Every control sits in one content component
// of 1672 x 941 design units, which is scaled uniformly into whatever size the editor gets and
// centred, the rest filled black. A product's editor derives from it and fills the hooks.
class Console : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, public juce::Timer
{
public:
    static constexpr int designWidth = Picture::designWidth;
    static constexpr int designHeight = Picture::designHeight;
    static constexpr float legendPx = 21.2265625f;
    static constexpr int minWidth = 960, minHeight = 540;
    static constexpr int maxWidth = 2048, maxHeight = 1153;
    static constexpr int startWidth = 1024, startHeight = 576;

    // A timer that calls its function, when set.
    struct After : juce::Timer
    {
        std::function<void()> call;
        void timerCallback() override
        {
            if (call)
                call();
        }
    };

    struct Pulse : juce::Timer
    {
        std::function<void()> call;
        void timerCallback() override
        {
            if (call)
                call();
        }
    };

    // An invisible area over a tone label that reports the pointer entering and leaving.
    struct HoverSpot : juce::Component
    {
        std::function<void (bool)> onHover;
        void mouseEnter (const juce::MouseEvent&) override
        {
            if (onHover)
                onHover (true);
        }
        void mouseExit (const juce::MouseEvent&) override
        {
            if (onHover)
                onHover (false);
        }
    };

    Console (AmpProcessor& processor, std::unique_ptr<Picture> cabin, const Places& places, const Look& look);
    ~Console() override;

    // The top-left corner of the scaled design inside the editor.
    juce::Point<int> contentOrigin() const;
    // The design's scale at the editor's current size.
    float contentScale() const;

    // Hooks a product overrides.
    virtual void channelShown (int channel);
    virtual bool takeKey (const juce::KeyPress& key);
    virtual void pickChannel (int channel);
    virtual void midiSwitch (bool on);
    // Adds the window's sections at the top of the settings menu: the console's own is the
    // stand-alone program's "Full screen".
    virtual void addWindowSections (juce::PopupMenu& menu);
    virtual bool clickAt (juce::Point<float> designPoint);
    virtual bool menuAt (juce::Point<float> designPoint);
    virtual void resizedExtras();
    virtual void webExtras (const juce::File& folder, juce::DynamicObject& face, juce::DynamicObject& world);
    virtual void keysPlaced (const KeyLayout& layout);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // Bindings. attach returns empty, leaving the widget as it was, when the processor has no
    // parameter of that id; the caller keeps a non-empty result.
    template <typename Widget>
    std::unique_ptr<juce::ParameterAttachment> attach (Widget& widget, const juce::String& id);
    void bindButton (PushButton& key, const char* id);
    // Sends no first update: the caller refreshes what depends on the parameter.
    juce::ParameterAttachment* watchParameter (const char* id, std::function<void (float)> onValue);
    // The fader's value in the name tag above it while it is dragged, as "LABEL  +3.0 dB".
    void sayLever (ColumnFader& fader, const juce::String& label, std::function<float()> valueDb);
    void sayLeverAs (ColumnFader& fader, const juce::String& label, std::function<juce::String()> text);
    // The text in the name tag for 1500 ms, unless a newer readout takes the tag.
    void sayForAMoment (juce::Point<float> at, const juce::String& text);
    static juce::String decibelText (float db);

    //==============================================================================
    // The 4 Hz readout tick: update and preset marks, drive knob, CPU, memory, delay readout.
    void readoutTick();
    // The 100 Hz pulse: the MIDI program change and controls 20 to 26 the audio thread stored.
    void applyMidi();
    // Full screen (kiosk mode) of the stand-alone window; nothing in a plug-in.
    void setFullScreen (bool on);
    // The memory readout's value for a working set in MiB: "512 MB", "1.3 GB".
    static juce::String memoryText (double mib);
    // The CPU readout's colour at a load in percent.
    juce::Colour cpuColourFor (float load) const;

    // Registers, history and tap tempo.
    void pickRegister (int index);
    void undo();
    void redo();
    juce::PopupMenu registerMenu (int index);
    void showRegisterMenu (int index);
    void copyRegister (int from, int to);
    void tapTempo();
    // Ends an open run of taps: the whole run is one undo step labelled "Tap tempo".
    void finishTapTempo();
    void delayHover (bool entering);
    void bpmDragStart();
    void bpmDragBy (float amount);
    void bpmDragEnd();
    void bpmDoubleClick();

    // Menus. Each is built by one function and shown by another, so the built menu can be read.
    void addChoice (juce::PopupMenu& menu, const juce::String& text, bool ticked, std::function<void (Console&)> action,
                    bool enabled = true);
    bool addInputLines (juce::PopupMenu& menu, bool withHeader);
    juce::String inputLineText() const;
    void addDelayDivisions (juce::PopupMenu& menu);
    juce::PopupMenu outputMenu();
    juce::PopupMenu gateMenu();
    juce::PopupMenu tunerMenu();
    juce::PopupMenu driveMenu();
    juce::PopupMenu reverbMenu();
    void reverbChosen (int result);
    juce::PopupMenu delayMenu();
    void delayChosen (int result);
    juce::PopupMenu settingsMenu();
    void showInputMenu();
    void showOutputMenu();
    void showGateMenu();
    void showTunerMenu();
    void showDriveMenu();
    void showReverbMenu();
    void showDelayMenu();
    void showSettingsMenu();
    // Every menu of the console opens through here: asynchronously, with the options given.
    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                   std::function<void (int)> result = {});
    void setDriveSteps (bool steps);
    // Exports the capture heard as a model file (with the file actions; nothing yet).
    void saveCapture();
    // The demo loops: "Play" toggles, a title selects, loads and plays that loop.
    void playDemo();
    void pickDemoLoop (int index);
    bool loadDemoLoop (int index);

    // Preset menu: the presets in natural order (ids from 100), then Save (1), Save as (2),
    // Rename (3), Delete (4) and Init (5).
    struct PresetMenu
    {
        juce::PopupMenu menu;
        juce::StringArray names;
        juce::String current;
        bool existed = false;
    };
    PresetMenu presetMenu();
    void showPresetMenu();
    void presetChosen (int result, const juce::StringArray& names, const juce::String& current, bool existed);
    void saveAsPreset (const juce::String& name);
    // Resets the sound to the defaults, keeping the input trim, as one undo step "Init".
    void initSound();

    void openDriveMenu (const juce::MouseEvent&) { showDriveMenu(); }
    void openInputMenu (const juce::MouseEvent&) { showInputMenu(); }
    void openOutputMenu() { showOutputMenu(); }
    void openReverbMenu() { showReverbMenu(); }
    void openDelayMenu() { showDelayMenu(); }
    // The drawn-cabinet menu, or the cabinet panel on lineups that play files.
    void openCabinetMenu (const juce::MouseEvent& e);
    void openGateMenu() { showGateMenu(); }
    void openPresetMenu() { showPresetMenu(); }
    void openLoadSheet() {}
    void openAbout();
    void startGateLearning();
    // Opens a sheet over the whole editor; its close is posted, so the sheet is not deleted
    // from inside its own callback.
    void showSheet (std::unique_ptr<juce::Component> hosted);
    // A parameter by real value, through the host; nothing for an id the processor lacks.
    void setParameterValue (const char* id, float value);
    float parameterValue (const char* id) const { return realValue (id); }

    // The channel-dependent half: tone knobs and channel keys.
    void setChannels (ConsoleChannels* lineup);
    void rebindChannelKnobs();
    void bindToneKnobs();
    std::vector<ChannelKeySpot> channelKeySpots (int channel) const;
    void refreshChannelKeys();
    KeyLayout layoutChannelKeys (int channel) const;
    void placeKeys();
    void toneHover (int knob, bool entering);
    void keyHover (int key, bool entering);
    void switchChannelKey (int key, bool on);

    // Readouts.
    void syncDelayReadout();
    void syncCabinetReadout();
    void syncTunerFace();
    void syncPreampSmoothing();
    // After every applied workspace change: the history and register lights, the channel's
    // knobs and keys, and a posted repair when the state disagrees with itself.
    void workspaceChanged();
    // UNDO and REDO as the current history allows them, and the lit register. An edit settles
    // into the history on the processor's timer without a change call, so the readout tick
    // runs this too.
    void syncHistoryLights();
    // What the engine's channel-change callback runs: the drive smoothing brought in line as
    // one change when it disagrees, then the channel's knobs and keys.
    void channelChanged();
    bool needsRepair() const;
    // The drive knob's shown value: with drive steps on, the captured gain position nearest.
    float snapGain (float v) const;
    // A parameter's real value; 0 for an id the processor lacks.
    float realValue (const char* id) const;
    // Not the stand-alone program, and the host gives a tempo.
    bool hostTempoInUse() const;

    //==============================================================================
    AmpProcessor& processor;
    // The channel lineup, when the product has one (null: no channel keys or tone knobs).
    ConsoleChannels* channels = nullptr;
    Places places;
    struct LookCopy
    {
        Look::PointerLine drivePointer, tonePointer;
        juce::Colour handLight;
        Ink ink;
    };
    std::vector<std::pair<juce::String, juce::Image>> webSprites;
    LookCopy look;
    juce::Component content;
    std::unique_ptr<Picture> picture;
    NameTag nameTag;
    bool fullScreen = false;
    juce::Point<int> savedWindowPos;
    int savedTitleBarHeight = 0;
    bool repairPending = false;
    juce::String midiText;
    Ink ink;
    ArtKnob driveKnob;
    std::array<std::unique_ptr<ArtKnob>, 6> toneKnobs;
    std::array<std::unique_ptr<HoverSpot>, 6> hoverSpots;
    std::array<std::unique_ptr<PushButton>, 8> keys;
    std::unique_ptr<PushButton> undoKey, redoKey;
    std::array<std::unique_ptr<PushButton>, 4> registerKeys;
    std::array<std::unique_ptr<PlateSlider>, 3> plateSliders;
    Legend reverbLegend { legendPx }, cabinetLegend { legendPx };
    juce::ParameterAttachment* reverbTypeWatch = nullptr;
    Legend delayLegend { legendPx }, divisionLegend { legendPx }, bpmLegend { legendPx };
    juce::ParameterAttachment* delayDivWatch = nullptr;
    juce::ParameterAttachment* delayBpmWatch = nullptr;
    float bpmDrag = 0.0f;
    bool bpmShown = true;
    After after;
    Pulse pulse;
    // One-shot delayed actions owned by the console, so that a console gone before they fire
    // leaves nothing pending behind it.
    After focusLater, hideSayLater;
    std::vector<double> tapIntervals;
    double lastTapMs = 0.0;
    bool tapRunOpen = false;
    Workspace::LabelledEdit tapEdit;
    // The taps' clock (tests give their own).
    MillisecondClock tapClock = &juce::Time::getMillisecondCounterHiRes;
    int readoutTicks = 0;
    bool updateShown = false;
    bool presetChanged = false;
    juce::Colour cpuColour;
    // The working set in bytes, asked once a second in the stand-alone program (tests give their own).
    std::uint64_t (*workingSet)() noexcept = nullptr;
    ColumnFader inFader, outFader;
    bool driveSteps = false;
    std::unique_ptr<juce::FileChooser> captureChooser, cabinetChooser;
    SegmentMeter inMeter, outMeter;
    std::array<std::unique_ptr<Lamp>, 4> lamps;
    Legend gateLegend { legendPx }, limiterLegend { legendPx };
    TunerFace tunerFace;
    GateLearner gateLearner;
    LearnGlass learnGlass;
    Emblem emblem;
    Legend versionLegend { legendPx };
    tollvane::appkit::VersionBadge badge;
    Legend loadLegend, memoryLegend, presetLegend { legendPx };
    std::unique_ptr<Sheet> sheet;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> toneAttachments;
    std::array<juce::String, 6> toneIds;
    std::vector<ChannelKeySpot> keySpots;
    std::array<juce::String, 8> keyNames;
    KeyLayout keyLayout;

    //==============================================================================
    // Cabinet and capture files.
    juce::PopupMenu drawnCabsMenu();
    void showDrawnCabs();
    void pickDrawnCab (int slot);
    void toggleCabinet();
    void showCabs();
    // Keeps the cabinet slider's steps in line with the cabinets or the IR list.
    void cabinetsChanged();
    void chooseCabsToAdd();
    void addCabinetFiles (const juce::StringArray& paths);
    void cabinetImportLanded (const ConsoleChannels::IrImport& result);
    // The name tag tells how far a running import is; Escape, or this, stops it.
    void showCabinetImport();
    void stopCabinetImport();
    bool importingCabinets = false;
    void removeCab();
    void renameCab();
    void saveCab();
    void selectCabinet (int index);
    // "cab_on" to 1 unless the cabinet is on already.
    void switchCabinetOn();
    // The default name of a saved copy of a cabinet file: "12 - Word.wav" gives
    // product code + "-IR-Word.wav"; a stem of digits only stays whole.
    static juce::String cabCopyName (const juce::String& productCode, const juce::File& file);
    // The folder stored under key when it still exists, else the documents folder.
    juce::File storedFolder (const char* key) const;

    //==============================================================================
    // The web face export (while VANTRELLAMP_WEB_EXPORT names a folder): the panel art, the
    // sprites, the posters the product's editor poses, places.json and last done.txt. Every
    // deferred step holds a weak reference, so a console gone mid-export writes no done.txt.
    void exportForWeb (const juce::File& folder);
    void shootPoster (const juce::File& folder, int pose, const juce::String& name, std::function<void()> done);
    void poseNext (const juce::File& folder, int pose);
    // The sprite's file (its relative name) or void when it could not be written; its opaque
    // bounds are recorded.
    juce::var writeSprite (const juce::File& folder, const juce::String& name, const juce::Image& picture);
    void addPosterPatch (const juce::String& name, std::initializer_list<juce::Component*> components);
    void writeWebFace (const juce::File& folder);
    static juce::var posterEntry (const juce::String& name, bool live);
    // The face object's keys from "format" to "look", writing the emblem and tone sprites.
    void addWebFaceKeys (const juce::File& folder, juce::DynamicObject& face);
    juce::var webLineup (const juce::File& folder);
    juce::var webChannel (const juce::File& folder, int channel);
    juce::var webLook() const;
    // A real parameter default: the channel's, else the parameter's own; 0 for a missing id.
    float webDefault (int channel, const juce::String& id) const;

    struct SpriteBounds
    {
        juce::String name;
        float x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<SpriteBounds> spriteBounds;
    std::map<juce::String, bool> posterShots;
    juce::var webFace;
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> posterPatches;
    WebPoses webPoses;
    // The pictures of the running export still being written, each on a thread of its own
    // (the cabin art, the posters' holes); places.json waits for them.
    std::vector<std::future<void>> pictureWrites;
    void finishPictureWrites();
    // The pause after a pose and the wait for a live frame (tests shorten them).
    int poseDelayMs = 2500;
    int liveFrameTimeoutMs = 10000;

private:
    void buildLegends();
    void placeHoleKeys();
    JUCE_DECLARE_WEAK_REFERENCEABLE (Console)
};

// Where a widget of the face sits: each of the box's four numbers rounded on its own.
juce::Rectangle<int> roundedBox (juce::Rectangle<float> box);
} // namespace vantrellamp::face
