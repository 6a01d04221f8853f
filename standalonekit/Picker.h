#pragma once

#include "appkit/InputList.h"
#include "engine/InputRouter.h"
#include "standalonekit/StandaloneAccess.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantrellamp
{
class StandalonePluginHolder; // the device side is built in the program, which has one
}

namespace vantrellamp::standaloneInputs
{
// The stand-alone program's input picker: which device inputs feed the amplifier's two input
// channels. One input into both, two inputs summed at half gain each (a DI and a microphone of
// the same bass), or, for a stereo amplifier, one input per side. It meters every device input,
// keeps one choice per input device in the program's settings ("inputOf " + device name, and
// the same followed by " (STEREO)" for a stereo amplifier) and offers the inputs as a grid with
// meters inside the console's input menu.
//
// One picker per process, made through makePicker (the console calls it as it is built); it
// installs itself into the holder and lives until the framework's shut-down clean-up, after the
// holder. Everything it does after its construction asks for the running holder anew.
//
// Threads: prepare runs on the thread that starts the device and process on the audio thread,
// both under the device manager's audio-callback lock. The router's choice word is the only
// routing state that crosses threads (written whole here, read once per block there); the
// router's peaks are raised there and taken here. Everything else is message-thread only.
//
// The code is split in two: the menu side (the choice helpers, addTo with its callbacks,
// clickInput), which the plug-ins carry too, and the device side (construction, the device
// callbacks, the timer, syncDevice, ensureInputsEnabled), which only the program links. The
// menu side reaches the device side only through deviceSide, set by the constructor.
class Picker : public InputPicker,
               public juce::DeletedAtShutdown,
               public juce::Timer
{
public:
    struct Choice
    {
        std::uint8_t mode = 0; // 0 single: first feeds both amplifier channels; 1 sum: first and
                               // second at half gain each; 2 split: first left, second right
        int first = 0;         // device input, from 0
        int second = 0;        // device input, from 0; unused in mode 0

        bool operator== (const Choice& other) const noexcept
        {
            return mode == other.mode && first == other.first && second == other.second;
        }
        bool operator!= (const Choice& other) const noexcept { return ! (*this == other); }
    };

    static constexpr int maxInputs = InputRouter::maxInputs;
    static constexpr int listItemId = 0x7F000000;
    static constexpr int hintItemId = 0x7F000001;
    static constexpr const char* monoHint = "Shift-click adds a second input: the two together, which combs a DI with a mic";
    static constexpr const char* stereoHint = "Click: the left amp's input, Shift-click: the right one's";

    // Builds the picker, reads the holder's current device and installs itself into the holder
    // (prepared first when a device runs), under the audio-callback lock. Message thread.
    explicit Picker (StandalonePluginHolder& holder);
    ~Picker() override;

    void prepare (juce::AudioIODevice& device) override;
    void process (const float* const* deviceInputs,
                  int numDeviceInputs,
                  float* const* processorInputs,
                  int numProcessorInputs,
                  int numSamples) override;

    // 30 times a second: the displayed levels follow the router's peaks, then syncDevice.
    void timerCallback() override;

    // Follows the running holder's current device: its name, inputs and active inputs, the
    // stored choices of a device seen anew (defaults saved on its first sight, with all of its
    // inputs switched on), whether the amplifier is stereo, and the fitted choice handed to the
    // router.
    void syncDevice();

    // Switches the device inputs of the mask on (restarting the device) unless they are on
    // already, and saves the device state.
    void ensureInputsEnabled (std::uint64_t mask);

    // Stores the choice's text under "inputOf " + key, when there is somewhere to save.
    void saveChoice (const juce::String& key, const Choice& choice);

    // The input list's click on input i: selects, adds or replaces inputs by the amplifier's
    // rules and applies the choice at once. Works on instance; nothing without one.
    static void clickInput (int input, const juce::ModifierKeys& modifiers);

    // Adds the input list (a ListItem, id listItemId) and a disabled hint line (hintItemId) to
    // the menu. Works on instance, which must exist and have at least one input: the console
    // checks both before it calls this.
    static void addTo (juce::PopupMenu& menu);

    // The menu item that holds the input list: clicks on it do not close the menu.
    class ListItem : public juce::PopupMenu::CustomComponent
    {
    public:
        explicit ListItem (std::unique_ptr<tollvane::appkit::InputList> list);

        void getIdealSize (int& idealWidth, int& idealHeight) override;
        void resized() override;

        tollvane::appkit::InputList& list() noexcept { return *inputs; }

    private:
        std::unique_ptr<tollvane::appkit::InputList> inputs;
    };

    // The one picker of the process, null when none exists (always in a plug-in). Message thread.
    static Picker* instance;
    // Displayed input levels (linear peaks), falling by 15 % per timer tick. Message thread.
    static std::array<float, maxInputs> levels;

    InputRouter router;
    std::function<juce::String (const juce::String& key)> load; // empty text when nothing is stored
    std::function<void (const juce::String& key, const juce::String& value)> save;
    juce::String deviceName;        // the input device last seen
    int numInputs = 0;              // the device's inputs, at most 64; 0 without a device
    std::uint64_t activeMask = 0;   // bit i: device input i is open
    Choice monoChoice { 0, 0, 0 };
    Choice stereoChoice { 2, 0, 1 };
    Choice applied { 0, 0, 0 };     // the fitted choice last handed to the router
    bool stereoAmp = false;         // whether stereoChoice is the one in use

    // The device side as the menu side calls it (see above).
    struct DeviceSide
    {
        void (*ensureInputsEnabled) (Picker&, std::uint64_t mask) = nullptr;
        void (*syncDevice) (Picker&) = nullptr;
    };
    DeviceSide deviceSide;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Picker)
};

// A stored choice's text: "N" (mode 0), "N+M" (mode 1) or "N/M" (mode 2), inputs counted from
// 1; each number one or two decimal digits from 1 to 64. Anything else reads as no choice.
std::optional<Picker::Choice> parseChoice (const juce::String& text);

// The text parseChoice reads back as the same choice (indices must be 0..63).
juce::String choiceText (const Picker::Choice& choice);

// The choice with inputs that are active: unchanged when its inputs are, else the same mode on
// the lowest active inputs (mode 0 on the lowest when only one is), mode 0 on input 0 when none is.
Picker::Choice fitChoice (const Picker::Choice& choice, std::uint64_t activeMask);

// The router's choice word of a choice, each index clamped to 0..63.
std::uint32_t choiceWord (const Picker::Choice& choice) noexcept;

// The choice a router's word holds (mode 0 for any mode byte but 1 and 2).
Picker::Choice choiceOfWord (std::uint32_t word) noexcept;

// Makes the one picker for the running holder when the program registered its maker and no
// picker exists yet: what the console calls as it is built. A plug-in registers no maker, so
// nothing happens there and Picker::instance stays null.
void makePicker();

// The maker makePicker calls; the stand-alone program registers its own at start with
// registerPickerMaker (device side), which makes the picker for the running holder.
void setPickerMaker (void (*maker)()) noexcept;
void registerPickerMaker();
} // namespace vantrellamp::standaloneInputs
