// The MIDI sheet: the commands text laid out from its markup, the panel's size and keys with
// and without a running holder, its painting under a holder whose device manager knows no
// MIDI devices, hover and clicks on input rows, Copy and Save. These run on a virtual display
// (the clipboard and the save dialog need one).

#include "tests/face/ImageProbes.h"
#include "tests/face/MouseEvents.h"
#include "tests/harness/TestFolder.h"
#include "tests/standalone/FakeDevices.h"
#include "tests/standalone/Messages.h"
#include "tests/standalone/ProbeProcessor.h"

#include "standalone/MidiPanel.h"
#include "standalone/StandaloneApp.h"
#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using vantrellamp::StandalonePluginHolder;
using vantrellamp::face::MidiPanel;
using Row = MidiPanel::Row;

// A heading, three commands, an empty line and a sentence.
const juce::String sample = "MIDI commands\n"
                            "PC 1-3\tPick channel 1, 2 or 3\n"
                            "CC 21\tCabinet high-pass\n"
                            "CC 22\tCabinet low-pass\n"
                            "\n"
                            "Every message is read on any MIDI channel, so a controller can send them without being set up first.";

// A running holder whose device manager knows a device type without devices (no sound card
// is opened); the machine's MIDI inputs are whatever the system offers (none in a container).
class RunningHolder
{
public:
    // The hook must be set before the holder is made, since it is called from within that
    // construction. A panel made afterwards finds this holder through the process-wide accessor
    // and shows its inputs column.
    RunningHolder()
    {
        qdtest::ProbeProcessor::atConstruction = [] (StandalonePluginHolder& h)
        { h.deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>()); };
        holder = std::make_unique<StandalonePluginHolder> (&settings, false);
    }

    // The holder is destroyed while its settings still exist, because it stores its device state
    // in them. Panels in the tests are declared after this object and so go before it.
    ~RunningHolder()
    {
        holder.reset();
        qdtest::ProbeProcessor::atConstruction = nullptr;
    }

    juce::PropertySet settings;
    std::unique_ptr<StandalonePluginHolder> holder;
};

// The parts of a panel row that can be compared exactly. Height and text layout are left out
// because they depend on the font, and the tests check them separately with bounds.
struct Placed
{
    int kind, x, y;
    juce::String left, right;

    bool operator== (const Placed& o) const { return kind == o.kind && x == o.x && y == o.y && left == o.left && right == o.right; }
};

// Copies the values out, so the result stays valid when the panel was only a temporary in the
// caller's expression.
std::vector<Placed> placed (const MidiPanel& panel)
{
    std::vector<Placed> out;
    for (const auto& r : panel.rows)
        out.push_back ({ r.kind, r.x, r.y, r.left, r.right });
    return out;
}

// Comparing text instead of vectors lets a failing test print the rows line by line. A row reads
// as kind, position and both parts, for example a kind followed by @184,22 CC 22|Cabinet low-pass.
std::string describe (const std::vector<Placed>& rows)
{
    std::string s;
    for (const auto& r : rows)
        s += std::to_string (r.kind) + "@" + std::to_string (r.x) + "," + std::to_string (r.y) + " " + r.left.toStdString() + "|" + r.right.toStdString() + "\n";
    return s;
}

TEST (MidiPanelLayout, TheSixLineSampleGivesAHeadingACommandBlockInTwoColumnsAGapAndAParagraph)
{
    MidiPanel panel ("QuillmereDavi", sample);
    // A heading takes 22 rows of pixels, a command 20 and a gap 10, hence 0, 22, 42, 62 and 72.
    // Three commands are split two and one: the third starts the second column at x 184, level
    // with the first, and the gap follows the longer column.
    const std::vector<Placed> expected {
        { Row::heading, 0, 0, "MIDI commands", {} },
        { Row::command, 0, 22, "PC 1-3", "Pick channel 1, 2 or 3" },
        { Row::command, 0, 42, "CC 21", "Cabinet high-pass" },
        { Row::command, 184, 22, "CC 22", "Cabinet low-pass" },
        { Row::gap, 0, 62, {}, {} },
        { Row::paragraph, 0, 72, {}, {} },
    };
    EXPECT_EQ (describe (placed (panel)), describe (expected));

    // Stops the test before row 5 is indexed in a shorter list.
    ASSERT_EQ (panel.rows.size(), 6u);
    const auto& paragraph = panel.rows[5];
    ASSERT_GE (paragraph.layout.getNumLines(), 2) << "the sentence is wider than the column";
    // The text column is 368 wide, twice the 184 at which the second command column starts, and no
    // wrapped line may pass its right edge.
    for (int i = 0; i < paragraph.layout.getNumLines(); ++i)
        EXPECT_LE (paragraph.layout.getLine (i).getLineBoundsX().getEnd(), 368.0f) << "line " << i;
    EXPECT_GE (paragraph.height, 2 * 13 + 4);
    // The paragraph is the last row, so the text ends where it does: its top at 72 plus its own
    // height, which varies with the font.
    EXPECT_EQ (panel.textHeight, 72 + paragraph.height);
}

struct BlockCase
{
    const char* name;
    const char* text;
    std::vector<Placed> rows;
    int textHeight;
};

// GoogleTest finds this function by the argument's type and prints the name for a failing case;
// otherwise it would print the bytes of the struct.
void PrintTo (const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class MidiPanelBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// Rows and total height are compared together, because a block that ends the text has no following
// row whose position would reveal a wrong height.
TEST_P (MidiPanelBlocks, CommandBlocksFillTheFirstColumnFirstWhereverTheyEnd)
{
    const auto& c = GetParam();
    MidiPanel panel ("QuillmereDavi", c.text);
    EXPECT_EQ (describe (placed (panel)), describe (c.rows));
    EXPECT_EQ (panel.textHeight, c.textHeight);
}

// The first column gets the odd command, so five commands fill three rows and end at 60. In the
// two-block case the heights add up to 20 + 22 + 10 + 20 = 72, which shows that each block is
// split by itself: both single commands stay at x 0.
INSTANTIATE_TEST_SUITE_P (
    Texts,
    MidiPanelBlocks,
    ::testing::Values (
        // A block at the very end of the text, after trailing blank lines are dropped.
        BlockCase { "BlockAtTheEnd", "Head\nA\ta\nB\tb\n\n  \n",
                    { { Row::heading, 0, 0, "Head", {} }, { Row::command, 0, 22, "A", "a" }, { Row::command, 184, 22, "B", "b" } },
                    42 },
        // Five commands: three in the first column, two in the second; parts are trimmed and
        // only the first tab splits.
        BlockCase { "FiveCommands", " 1 \t one \n2\ttwo\t2\n3\tthree\n4\tfour\n5\tfive",
                    { { Row::command, 0, 0, "1", "one" },
                      { Row::command, 0, 20, "2", "two\t2" },
                      { Row::command, 0, 40, "3", "three" },
                      { Row::command, 184, 0, "4", "four" },
                      { Row::command, 184, 20, "5", "five" } },
                    60 },
        // Two blocks parted by a heading; a line of blanks between them is a gap.
        BlockCase { "TwoBlocks", "A\ta\nMiddle   \n   \nB\tb",
                    { { Row::command, 0, 0, "A", "a" },
                      { Row::heading, 0, 20, "Middle", {} },
                      { Row::gap, 0, 42, {}, {} },
                      { Row::command, 0, 52, "B", "b" } },
                    72 },
        BlockCase { "Empty", "", {}, 0 }),
    [] (const ::testing::TestParamInfo<BlockCase>& c) { return std::string (c.param.name); });

TEST (MidiPanelLayout, LinesEndingInCrLfOrCrLfReadTheSame)
{
    const auto lf = placed (MidiPanel ("QuillmereDavi", sample));
    // The empty line in the sample is the telling part: a CR LF pair read as two line ends would
    // add a gap after each line.
    for (const char* ending : { "\r", "\r\n" })
    {
        const MidiPanel panel ("QuillmereDavi", sample.replace ("\n", ending));
        EXPECT_EQ (describe (placed (panel)), describe (lf)) << juce::String (ending).replace ("\r", "CR").replace ("\n", "LF");
    }
}

TEST (MidiPanelSize, WithoutAHolderTheTextStandsAloneInANarrowerPanel)
{
    // The panel chooses its width by whether a holder exists, so one left by another test would
    // give the wide form.
    ASSERT_EQ (vantrellamp::standaloneHolder(), nullptr);
    MidiPanel empty ("QuillmereDavi", {});
    // The width is the 368 of the text column with 16 on either side. An empty text still leaves
    // 58 of height for the margins and the two keys.
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int> (0, 0, 400, 58));

    MidiPanel panel ("QuillmereDavi", sample);
    EXPECT_EQ (panel.getWidth(), 400);
    EXPECT_EQ (panel.getHeight(), panel.textHeight + 58);
    // Placed from the bottom right corner: 298 + 86 = 384 leaves the margin of 16, and the key
    // ends 10 above the lower edge. The Copy key ends at 288, 10 before this one.
    EXPECT_EQ (panel.saveKey.getBounds(), juce::Rectangle<int> (298, panel.getHeight() - 38, 86, 28));
    EXPECT_EQ (panel.copyKey.getBounds(), juce::Rectangle<int> (202, panel.getHeight() - 38, 86, 28));
    EXPECT_TRUE (panel.copyKey.isVisible() && panel.saveKey.isVisible());

    // The heading starts at the column's left edge, 16, and is centred in its 22 rows from 6.
    const auto image = qdtest::paintImage (400, panel.getHeight(), [&] (juce::Graphics& g) { panel.paint (g); });
    const auto heading = qdtest::inkOf (image, 40, { 0, 0, 400, 28 });
    // Two pixels of play allow for the blank space a font puts before its first letter.
    EXPECT_GE (heading.box.getX(), 16);
    EXPECT_LE (heading.box.getX(), 18);
    EXPECT_NEAR (heading.y, 6 + 11, 2.0);
    EXPECT_EQ (qdtest::inkOf (image, 0, { 0, 0, 16, panel.getHeight() }).sum, 0.0) << "nothing left of the column";
}

TEST (MidiPanelSize, WithAHolderTheInputsColumnComesFirst)
{
    RunningHolder running;
    MidiPanel empty ("QuillmereDavi", {});
    // An input row is 30 high and 44 is added around them. With no inputs one row is still
    // counted, for the notice that none were found, which gives 74.
    const int inputsColumn = std::max (empty.inputs.size(), 1) * 30 + 44;
    // The inputs column adds 320 to the narrow panel's 400. The text and both keys keep their
    // places relative to the right part, so the Save key moves from 298 to 618.
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<int> (0, 0, 720, std::max (74, inputsColumn)));

    MidiPanel panel ("QuillmereDavi", sample);
    EXPECT_EQ (panel.getWidth(), 720);
    // The taller of the two columns decides, so on a machine with many MIDI inputs the inputs may
    // outgrow the text.
    EXPECT_EQ (panel.getHeight(), std::max (inputsColumn, panel.textHeight + 58));
    EXPECT_EQ (panel.saveKey.getBounds(), juce::Rectangle<int> (618, panel.getHeight() - 38, 86, 28));
    EXPECT_EQ (panel.copyKey.getBounds(), juce::Rectangle<int> (522, panel.getHeight() - 38, 86, 28));

    const auto image = qdtest::paintImage (720, panel.getHeight(), [&] (juce::Graphics& g) { panel.paint (g); });
    const auto heading = qdtest::inkOf (image, 40, { 330, 0, 390, 28 });
    EXPECT_GE (heading.box.getX(), 336);
    EXPECT_LE (heading.box.getX(), 338);
    EXPECT_EQ (qdtest::inkOf (image, 0, { 321, 0, 15, panel.getHeight() }).sum, 0.0) << "nothing between the divider and the text";
}

// Translucent colours are stored multiplied by their alpha and rounded, so a pixel read back can
// be slightly off in each channel; an exact comparison would fail.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

TEST (MidiPanelPaint, WithNoMidiDevicesItSaysNoneFoundBesideTheDivider)
{
    RunningHolder running;
    MidiPanel panel ("QuillmereDavi", {});
    // The device type added to the holder has no bearing on MIDI inputs, which come from the
    // system, so the empty state cannot be forced here.
    if (! panel.inputs.isEmpty())
        GTEST_SKIP() << "this machine has MIDI inputs";
    ASSERT_EQ (panel.getHeight(), 74);

    const auto image = qdtest::paintImage (720, 74, [&] (juce::Graphics& g) { panel.paint (g); });
    // The two areas meet at y 32, between the title and the notice, and stop at x 319 so that the
    // divider at 320 is not measured as text.
    const auto title = qdtest::inkOf (image, 40, { 0, 0, 319, 32 });
    const auto none = qdtest::inkOf (image, 40, { 0, 32, 319, 42 });
    EXPECT_TRUE (juce::Rectangle<int> (16, 4, 288, 26).contains (title.box)) << title.box.toString();
    EXPECT_TRUE (juce::Rectangle<int> (16, 34, 296, 30).contains (none.box)) << none.box.toString();
    EXPECT_GT (none.box.getHeight(), title.box.getHeight()) << "15 px against 13";
    EXPECT_NEAR (none.y, 34 + 15, 2.0);

    // "MIDI inputs" is fainter than "None found".
    int titleAlpha = 0, noneAlpha = 0;
    // The conditional picks which of the two maxima is updated. The strongest pixel is taken
    // because the smoothed edges of letters are fainter than the text colour itself.
    for (int y = 0; y < 74; ++y)
        for (int x = 0; x < 319; ++x)
            (y < 32 ? titleAlpha : noneAlpha) = std::max (y < 32 ? titleAlpha : noneAlpha, (int) image.getPixelAt (x, y).getAlpha());
    // An alpha of 115 out of 255 is about 45 percent, and 217 is about 85 percent.
    EXPECT_NEAR (titleAlpha, 115, 4);
    EXPECT_NEAR (noneAlpha, 217, 4);

    const auto divider = juce::Colour (0xff9778ffu).withAlpha (0.28f);
    // The line is one pixel wide and runs from y 10 to 63, which leaves 10 free at both ends of
    // the 74. The points in the next loop lie just outside it on all four sides.
    for (int y : { 10, 37, 63 })
        EXPECT_TRUE (near (image.getPixelAt (320, y), divider)) << y;
    for (auto p : { juce::Point<int> (320, 9), juce::Point<int> (320, 64), juce::Point<int> (319, 37), juce::Point<int> (321, 37) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();
}

// Fills the panel's input list with inputs of the test's own, without touching the device
// manager (the panel only draws and hit-tests them).
void fakeInputs (MidiPanel& panel, const juce::StringArray& names, const juce::Array<bool>& on)
{
    panel.inputs.clear();
    for (const auto& name : names)
        panel.inputs.add (juce::MidiDeviceInfo (name, "fake:" + name));
    // The flags belong to the inputs by index, so both lists must have the same length and order.
    panel.enabled = on;
}

TEST (MidiPanelPaint, AllTextIsUpperCased)
{
    RunningHolder running;
    const juce::String text = "Midi commands\nPc 1-3\tpick a channel\n\nSend them from any controller.";
    MidiPanel lower ("QuillmereDavi", text);
    MidiPanel upper ("QuillmereDavi", text.toUpperCase());
    // The input names differ in case as well, so both columns are covered by the comparison.
    fakeInputs (lower, { "my keys" }, { true });
    fakeInputs (upper, { "MY KEYS" }, { true });

    const auto paint = [] (MidiPanel& p) { return qdtest::paintImage (720, p.getHeight(), [&] (juce::Graphics& g) { p.paint (g); }); };
    const auto a = paint (lower);
    // Two blank images would also be equal, so the text column must first be shown to contain ink.
    EXPECT_GT (qdtest::inkOf (a, 40, { 336, 0, 384, a.getHeight() }).sum, 100.0);
    EXPECT_EQ (qdtest::largestDifference (a, paint (upper)), 0);
}

TEST (MidiPanelMouse, RowsAreFoundHoveredAndLit)
{
    RunningHolder running;
    MidiPanel panel ("QuillmereDavi", {});
    fakeInputs (panel, { "Keys", "Pads", "Pedal" }, { true, false, false });

    // Rows start at y 34 and are 30 high: 34 to 63 is input 0, 64 to 93 is input 1 and 94 to 123
    // is input 2. Across, a row covers x 8 to 311. The points sit on both sides of these edges,
    // and -1 means no row.
    const std::pair<juce::Point<int>, int> hits[] = {
        { { 8, 34 }, 0 },   { { 311, 63 }, 0 }, { { 312, 40 }, -1 }, { { 7, 40 }, -1 },   { { 100, 33 }, -1 },
        { { 100, 64 }, 1 }, { { 100, 123 }, 2 }, { { 100, 124 }, -1 }, { { 500, 40 }, -1 },
    };
    for (const auto& [point, input] : hits)
        EXPECT_EQ (panel.inputAt (point), input) << point.toString();

    // The list was replaced without resizing the panel, so the image gets a fixed height of 200,
    // enough for three rows that end at 124.
    const auto paint = [&] { return qdtest::paintImage (720, 200, [&] (juce::Graphics& g) { panel.paint (g); }); };
    auto image = paint();
    // The middle of row 1 is 64 + 15 = 79. At x 12 the point is inside the row but left of the dot
    // at 24, so only the hover background can colour it.
    EXPECT_EQ (image.getPixelAt (12, 79).getAlpha(), 0) << "not hovered yet";
    EXPECT_TRUE (near (image.getPixelAt (24, 49), juce::Colour (0xffff8a3du))) << "the dot of an input that is on";
    EXPECT_TRUE (near (image.getPixelAt (24, 79), juce::Colour (0xff3a2a22u))) << "the dot of an input that is off";

    qdtest::Mouse mouse (panel);
    panel.mouseMove (mouse.at ({ 100, 80 }));
    EXPECT_EQ (panel.hovered, 1);
    image = paint();
    EXPECT_TRUE (near (image.getPixelAt (12, 79), juce::Colour (0xff9778ffu).withAlpha (0.14f)));
    EXPECT_EQ (image.getPixelAt (12, 49).getAlpha(), 0);

    // Leaving the rows sideways, into the text column, has to clear the highlight just as leaving
    // the panel does.
    panel.mouseMove (mouse.at ({ 400, 80 }));
    EXPECT_EQ (panel.hovered, -1);
    panel.mouseMove (mouse.at ({ 100, 110 }));
    EXPECT_EQ (panel.hovered, 2);
    // The position given still lies inside row 2, so the exit itself must clear the highlight and
    // not the hit test.
    panel.mouseExit (mouse.at ({ 100, 110 }));
    EXPECT_EQ (panel.hovered, -1);
}

TEST (MidiPanelMouse, AClickOnAnInputAsksTheDeviceManagerSavesTheStateAndShowsWhatItReports)
{
    RunningHolder running;
    MidiPanel panel ("QuillmereDavi", {});
    // A copy of the system's list, taken before the invented one replaces it, to compare with the
    // list after the refresh.
    const auto real = panel.inputs;
    fakeInputs (panel, { "Gone" }, { false });
    // Removing the key first means that finding it again can only be the work of the click.
    running.settings.removeValue ("audioSetup");

    // An input that cannot be opened (this one is not there): the device manager keeps it
    // off, the state is saved at once and the refresh shows the list the system has.
    qdtest::Mouse (panel).down ({ 100, 50 });
    EXPECT_TRUE (running.settings.containsKey ("audioSetup"));
    EXPECT_FALSE (running.holder->deviceManager.isMidiInputDeviceEnabled ("fake:Gone"));
    EXPECT_EQ (panel.inputs, real);
    // The click at y 50 falls in the first row, 34 to 63, and that row stays marked although the
    // list behind it was replaced.
    EXPECT_EQ (panel.hovered, 0);

    // Elsewhere nothing happens.
    running.settings.removeValue ("audioSetup");
    // This point is in the text column, where no input can be hit, so the state must not be
    // written either.
    qdtest::Mouse (panel).down ({ 500, 50 });
    EXPECT_FALSE (running.settings.containsKey ("audioSetup"));
}

TEST (MidiPanelMouse, AClickSwitchesASystemInputAndTheNextRefreshShowsIt)
{
    RunningHolder running;
    MidiPanel panel ("QuillmereDavi", {});
    if (panel.inputs.isEmpty())
        GTEST_SKIP() << "no MIDI inputs here (no ALSA sequencer in this machine or container): switching is not tried";

    // Held by value, because the click refreshes the list from which it was taken.
    const auto id = panel.inputs.getFirst().identifier;
    const bool before = running.holder->deviceManager.isMidiInputDeviceEnabled (id);
    running.settings.removeValue ("audioSetup");

    qdtest::Mouse (panel).down ({ 100, 49 });
    EXPECT_NE (running.holder->deviceManager.isMidiInputDeviceEnabled (id), before);
    EXPECT_TRUE (running.settings.containsKey ("audioSetup"));
    // A JUCE array answers an index outside its range with a default value, here false, so an
    // empty list could pass the next check unnoticed when the input was on before.
    ASSERT_GT (panel.enabled.size(), 0);
    EXPECT_EQ (panel.enabled[0], ! before);

    qdtest::Mouse (panel).down ({ 100, 49 }); // and back
    EXPECT_EQ (running.holder->deviceManager.isMidiInputDeviceEnabled (id), before);
}

TEST (MidiPanelCopy, PutsTheTextOnTheClipboardAndSaysCopied)
{
    MidiPanel panel ("QuillmereDavi", sample);
    // Puts a different text on the clipboard, so that the sample left there by an earlier run
    // cannot make the test pass.
    juce::SystemClipboard::copyTextToClipboard ("something else");
    qdtest::Mouse (panel.copyKey).click (panel.copyKey.getLocalBounds().getCentre().toFloat());

    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), sample);
    EXPECT_EQ (panel.copyKey.flashText, "Copied");
    // No messages are pumped after the click, so the 1400 ms timer cannot fire yet and the flashed
    // word is still there to be read. The Save key keeps its own flash and must stay blank.
    EXPECT_EQ (panel.copyKey.getTimerInterval(), 1400);
    EXPECT_TRUE (panel.saveKey.flashText.isEmpty());
}

// Searches depth first, beginning with the root itself, and returns the first component of the
// type that the predicate accepts. An empty predicate accepts any of that type; without a match
// the result is null.
template <typename Type>
Type* findChild (juce::Component& root, const std::function<bool (Type&)>& matches = {})
{
    if (auto* self = dynamic_cast<Type*> (&root))
        if (! matches || matches (*self))
            return self;
    for (auto* child : root.getChildren())
        if (auto* found = findChild<Type> (*child, matches))
            return found;
    return nullptr;
}

// Index 0 is the modal component opened last. The result is therefore null both when nothing is
// modal and when something else, such as an alert, lies on top of the dialog.
juce::FileChooserDialogBox* openDialog()
{
    auto& modals = *juce::ModalComponentManager::getInstance();
    return modals.getNumModalComponents() > 0 ? dynamic_cast<juce::FileChooserDialogBox*> (modals.getModalComponent (0)) : nullptr;
}

// A panel whose save dialog is the framework's own dialog box, which the test can fill in,
// whatever native dialogs the machine has; it notes what it was asked for.
class DrivablePanel : public MidiPanel
{
public:
    using MidiPanel::MidiPanel;

    juce::String title, patterns;
    juce::File suggested;

protected:
    // The last argument turns the native dialog off. The arguments are noted before the chooser is
    // made, so a test can check them as soon as the save has been requested.
    std::unique_ptr<juce::FileChooser> createChooser (const juce::String& t, const juce::File& f, const juce::String& p) override
    {
        title = t;
        suggested = f;
        patterns = p;
        return std::make_unique<juce::FileChooser> (t, f, p, false);
    }
};

// Mixes CR LF, a lone CR and LF, with an empty line and a final line end. In the expected bytes
// each of them is one LF, and neither the empty line nor the last line end is lost.
const juce::String crlfText = "MIDI commands\r\nPC 1-3\tPick a channel\rCC 21\tHigh-pass\n\nSend it.\n";
const std::string savedBytes = "MIDI commands\nPC 1-3\tPick a channel\nCC 21\tHigh-pass\n\nSend it.\n";

// Reads the file as raw bytes, so a leftover CR or a mark at the start of the file would show in
// the comparison.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// The save dialog is a window: the framework readies the display for windows (among other
// things, the handler of the errors a display without a window manager reports) only in a
// program of its own.
class MidiPanelSave : public ::testing::Test
{
protected:
    void SetUp() override { juce::JUCEApplicationBase::createInstance = &vantrellamp::createStandaloneApp; }

    void TearDown() override
    {
        // A test that stopped early may leave its dialog open. Closing is completed through
        // messages, so they are pumped before the factory is taken away.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        qdtest::pumpMessages (20);
        juce::JUCEApplicationBase::createInstance = nullptr;
    }
};

TEST_F (MidiPanelSave, TheDialogSuggestsTheProductsFileAndTheChosenFileGetsTheTextWithLfEnds)
{
    const qdtest::TestFolder folder ("midi-save");
    const auto file = juce::File (folder.string()).getChildFile ("commands.txt");
    DrivablePanel panel ("QuillmereDavi", crlfText);

    // Calls the key's handler directly, which covers the link between the key and the save without
    // needing mouse events.
    panel.saveKey.onClick();
    EXPECT_EQ (panel.title, "Save the MIDI commands");
    EXPECT_EQ (panel.patterns, "*.txt");
    EXPECT_EQ (panel.suggested, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QuillmereDavi MIDI commands.txt"));

    ASSERT_TRUE (qdtest::eventually ([] { return openDialog() != nullptr; })) << "no save dialog opened";
    auto* browser = findChild<juce::FileBrowserComponent> (*openDialog());
    ASSERT_NE (browser, nullptr);
    // The dialog resolves the file name against its root folder, so both are set to lead into the
    // test's own folder instead of the suggested one.
    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());
    // Ends the dialog as accepted without pressing its button. That skips the button's check for
    // an existing file, which does not matter here because the file is new.
    openDialog()->exitModalState (1);

    // The answer reaches the panel through the message loop, so the test waits for the flash
    // before it looks at the file.
    ASSERT_TRUE (qdtest::eventually ([&] { return panel.saveKey.flashText.isNotEmpty(); }));
    EXPECT_EQ (panel.saveKey.flashText, "Saved");
    EXPECT_EQ (panel.saveKey.getTimerInterval(), 1400);
    EXPECT_EQ (bytesOf (file), savedBytes);
}

TEST_F (MidiPanelSave, AnExistingFileIsOverwrittenOnlyAfterAWarning)
{
    const qdtest::TestFolder folder ("midi-save");
    const auto file = juce::File (folder.string()).getChildFile ("commands.txt");
    ASSERT_TRUE (file.replaceWithText ("an older text"));
    DrivablePanel panel ("QuillmereDavi", crlfText);

    panel.saveCommands();
    ASSERT_TRUE (qdtest::eventually ([] { return openDialog() != nullptr; }));
    auto* box = openDialog();
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());

    // The dialog labels its confirming button with the browser's verb, so the button is found by
    // that and not by a fixed word that could be translated.
    const auto verb = browser->getActionVerb();
    auto* save = findChild<juce::TextButton> (*box, [&] (juce::TextButton& b) { return b.getButtonText() == verb; });
    ASSERT_NE (save, nullptr);
    // The real button is pressed this time, because its handler is what checks for an existing
    // file; ending the dialog with a result would go past the warning.
    save->onClick();

    auto& modals = *juce::ModalComponentManager::getInstance();
    // Looked up anew at each call: the warning opens on top of the dialog and so takes index 0,
    // and the pointer must not be kept once it closes.
    const auto warning = [&] { return modals.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modals.getModalComponent (0)) : nullptr; };
    ASSERT_TRUE (qdtest::eventually ([&] { return warning() != nullptr; })) << "no warning before overwriting";
    EXPECT_EQ (warning()->getName(), "File already exists");
    // Checked while the question is still open, so the old text must survive until the answer.
    EXPECT_EQ (bytesOf (file), "an older text");

    warning()->exitModalState (1); // overwrite
    ASSERT_TRUE (qdtest::eventually ([&] { return panel.saveKey.flashText.isNotEmpty(); }));
    EXPECT_EQ (panel.saveKey.flashText, "Saved");
    EXPECT_EQ (bytesOf (file), savedBytes);
}

TEST_F (MidiPanelSave, AFileThatCannotBeWrittenSaysNotSaved)
{
    const qdtest::TestFolder folder ("midi-save");
    // A path below a plain file cannot be created, whatever rights the user has, so the write is
    // sure to fail.
    const auto plain = juce::File (folder.string()).getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("a file, so nothing can be made inside it"));
    MidiPanel panel ("QuillmereDavi", sample);

    // Hands the choice straight to the function that receives the dialog's answer, so no window is
    // needed.
    MidiPanel::saveChosen (&panel, plain.getChildFile ("commands.txt"));
    EXPECT_EQ (panel.saveKey.flashText, "Not saved");

    // A dialog closed without a choice says nothing.
    panel.saveKey.flashText.clear();
    // An empty file stands for a cancelled dialog. The flash was cleared just before, so a word
    // found here would come from this call.
    MidiPanel::saveChosen (&panel, {});
    EXPECT_TRUE (panel.saveKey.flashText.isEmpty());
}

TEST_F (MidiPanelSave, AnAnswerAfterThePanelClosedChangesNothing)
{
    const qdtest::TestFolder folder ("midi-save");
    const auto file = juce::File (folder.string()).getChildFile ("late.txt");

    auto panel = std::make_unique<DrivablePanel> ("QuillmereDavi", sample);
    // This pointer becomes null when the panel is deleted, which lets the late answer be tried
    // with it after the panel is gone.
    const juce::Component::SafePointer<MidiPanel> weak (panel.get());
    panel->saveCommands();
    ASSERT_TRUE (qdtest::eventually ([] { return openDialog() != nullptr; }));

    // The sheet closes with the dialog open: the dialog goes with the panel.
    panel.reset();
    // The dialog is taken down through messages, so they get a moment to run before the modal
    // components are counted.
    qdtest::pumpMessages (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // A dialog that answers all the same finds no panel.
    MidiPanel::saveChosen (weak, file);
    // The folder exists and can be written to, so the missing file shows that the function stopped
    // at the null panel before writing.
    EXPECT_FALSE (file.exists());
}
} // namespace
