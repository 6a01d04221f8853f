/*
 * Lays out, paints and operates the sheet from cached data: the input list, its on/off flags and
 * the text rows. The constructor builds the rows; the inputs are read again by a timer and after a
 * click, and refreshInputs alone sizes the panel and places the keys. Painting and hit testing
 * work from the cache, whereas a click asks the device manager for the current switch. The holder
 * is looked up at each use and not stored, so each path has to cope with finding none.
 */
#include "standalone/MidiPanel.h"
#include "standalonekit/MidiSheetMaker.h"

#include "face/FaceText.h"
#include "standalone/MidiCommandsText.h"
#include "standalone/StandalonePluginHolder.h"

#include <cmath>

namespace vantrellamp::face
{
namespace
{
constexpr float kerning = 0.08f;
// Equals the 184 px column pitch of the plan plus commandWidth and descriptionWidth (184 + 44 +
// 140), so both command columns end where the paragraphs do. Change these together, along with the
// panel widths in refreshInputs.
constexpr int textWidth = 368;      // headings and paragraphs
constexpr int commandWidth = 44;
constexpr int descriptionWidth = 140;
constexpr int flashMs = 1400;

const juce::Colour lavender { 0xffc9b8f5u };
const juce::Colour headingInk = lavender.withAlpha (0.45f);
const juce::Colour textInk = lavender.withAlpha (0.85f);
const juce::Colour brightInk { 0xffece9f6u };
const juce::Colour dotOn { 0xffff8a3du };
const juce::Colour dotOff { 0xff3a2a22u };
const juce::Colour hoverFill = juce::Colour (0xff9778ffu).withAlpha (0.14f);
const juce::Colour dividerInk = juce::Colour (0xff9778ffu).withAlpha (0.28f);

juce::Font panelFont (float height)
{
    return faceFont (height).withExtraKerningFactor (kerning);
}

juce::AudioDeviceManager* runningDeviceManager() noexcept
{
    auto* holder = standaloneHolder();
    return holder != nullptr ? &holder->deviceManager : nullptr;
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, float height, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (panelFont (height));
    g.drawFittedText (text.toUpperCase(), box, juce::Justification::centredLeft, 1);
}

// Every line end as "\n": what the saved file holds, whatever the text came with.
juce::String withUnixLineEnds (const juce::String& text)
{
    // The pairs go first: replacing single CRs first would turn each CR LF into two line ends.
    return text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n');
}
} // namespace

MidiPanel::MidiPanel (const juce::String& product, const juce::String& text)
    : productName (product), commandsText (text)
{
    // Has to come before refreshInputs, which derives the panel's height from textHeight.
    layoutText();

    addAndMakeVisible (copyKey);
    addAndMakeVisible (saveKey);
    copyKey.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (commandsText);
        flash (copyKey, "Copied");
    };
    saveKey.onClick = [this] { saveCommands(); };

    refreshInputs();
    // Polling twice a second picks up inputs that are plugged in, removed or switched elsewhere
    // while the sheet is open.
    startTimerHz (2);
}

MidiPanel::~MidiPanel()
{
    stopTimer();
}

void MidiPanel::timerCallback()
{
    refreshInputs();
}

void MidiPanel::flash (panel::WordKey& key, const juce::String& text)
{
    key.flashText = text;
    key.startTimer (flashMs);
    key.repaint();
}

int MidiPanel::textColumn() const noexcept
{
    // With a holder the text starts 16 px right of the divider at x 320; in either layout 16 px
    // remain to its right (336 + 368 = 704 of 720, 16 + 368 = 384 of 400).
    return runningDeviceManager() != nullptr ? 336 : 16;
}

void MidiPanel::layoutText()
{
    // The paragraphs are laid out as the plan asks for their heights, in text order.
    std::vector<juce::TextLayout> paragraphs;
    const auto plan = planMidiText (commandsText, [&] (const juce::String& line)
    {
        juce::AttributedString words;
        words.append (line.toUpperCase(), panelFont (13.0f), textInk);
        words.setJustification (juce::Justification::left);
        words.setWordWrap (juce::AttributedString::byWord);
        words.setLineSpacing (4.0f);
        paragraphs.emplace_back().createLayout (words, (float) textWidth);
        // Rounded up with 2 px to spare, so a layout 30.2 px high reserves 33 px and its last line
        // is not cut short.
        return (int) std::ceil (paragraphs.back().getHeight()) + 2;
    });

    rows.clear();
    size_t nextParagraph = 0;
    for (const auto& planned : plan.rows)
    {
        Row row;
        row.kind = planned.kind;
        row.x = planned.x;
        row.y = planned.y;
        row.height = planned.height;
        // The plan asks for one height per paragraph in text order, so the n-th paragraph row owns
        // the n-th layout. The layout is moved out rather than built a second time.
        if (planned.kind == Row::paragraph)
            row.layout = std::move (paragraphs[nextParagraph++]);
        else
        {
            row.left = planned.left;
            row.right = planned.right;
        }
        rows.push_back (std::move (row));
    }
    textHeight = plan.height;
}

void MidiPanel::refreshInputs()
{
    auto* devices = runningDeviceManager();

    juce::Array<juce::MidiDeviceInfo> nowInputs;
    juce::Array<bool> nowEnabled;
    if (devices != nullptr)
    {
        nowInputs = juce::MidiInput::getAvailableDevices();
        for (const auto& input : nowInputs)
            nowEnabled.add (devices->isMidiInputDeviceEnabled (input.identifier));
    }

    // The height test lets the first call through even when there are no inputs and the empty
    // lists compare equal; otherwise the panel would never get a size.
    if (nowInputs == inputs && nowEnabled == enabled && getHeight() > 0)
        return;

    inputs = std::move (nowInputs);
    enabled = std::move (nowEnabled);
    // The index may now belong to another input, or to none.
    hovered = -1;

    // The rows start at 34 and leave 10 px below; one row is kept for "None found" when the list
    // is empty. Three inputs need 134 px, so a text 200 px high decides with 258. Its 58 px cover
    // the 6 px above the text, a 14 px gap and the 38 px strip of the keys.
    const int inputsColumn = devices != nullptr ? juce::jmax (inputs.size(), 1) * 30 + 44 : 0;
    const int height = juce::jmax (inputsColumn, textHeight + 58);
    setSize (devices != nullptr ? 720 : 400, height);
    // The key's right edge keeps 16 px from the panel's in both widths (618 + 86 = 704, 298 + 86 =
    // 384). Copy sits 96 px to the left, which leaves 10 px between the two.
    saveKey.setBounds (devices != nullptr ? 618 : 298, height - 38, 86, 28);
    copyKey.setBounds (saveKey.getBounds().translated (-96, 0));
    repaint();
}

void MidiPanel::paint (juce::Graphics& g)
{
    if (runningDeviceManager() != nullptr)
    {
        drawLine (g, "MIDI inputs", { 16, 4, 288, 26 }, 13.0f, headingInk);

        if (inputs.isEmpty())
            drawLine (g, "None found", { 16, 34, 296, 30 }, 15.0f, textInk);

        for (int i = 0; i < inputs.size(); ++i)
        {
            // The same 34 px start and 30 px pitch as in inputAt; if they differ, a click switches
            // another input than the one highlighted.
            const int y = 34 + 30 * i;
            const bool on = enabled[i];
            if (i == hovered)
            {
                g.setColour (hoverFill);
                g.fillRoundedRectangle (8.0f, (float) y, 304.0f, 30.0f, 5.0f);
            }
            g.setColour (on ? dotOn : dotOff);
            g.fillRoundedRectangle (18.0f, (float) y + 12.0f, 12.0f, 6.0f, 2.0f);
            drawLine (g, inputs.getReference (i).name, { 40, y, 264, 30 }, 15.0f, on ? brightInk : textInk);
        }

        g.setColour (dividerInk);
        g.fillRect (320, 10, 1, getHeight() - 20);
    }

    const int column = textColumn();
    for (const auto& row : rows)
    {
        const int x = column + row.x;
        const int y = row.y + 6;
        switch (row.kind)
        {
            case Row::heading:
                drawLine (g, row.left, { x, y, textWidth, row.height }, 13.0f, headingInk);
                break;
            case Row::paragraph:
                row.layout.draw (g, juce::Rectangle<int> (x, y, textWidth, row.height).toFloat());
                break;
            case Row::command:
                drawLine (g, row.left, { x, y, commandWidth, row.height }, 13.0f, textInk);
                drawLine (g, row.right, { x + commandWidth, y, descriptionWidth, row.height }, 13.0f, brightInk);
                break;
            default:
                break;
        }
    }
}

int MidiPanel::inputAt (juce::Point<int> p) const noexcept
{
    // The x range is that of the hover fill, 8 to 311. Points above the rows are refused before
    // the division, which rounds towards zero: y 20 would give -14 / 30 = 0 and hit the first
    // input. Below that, y 95 gives 61 / 30 = 2, the third.
    if (p.x < 8 || p.x > 311 || p.y < 34)
        return -1;
    const int i = (p.y - 34) / 30;
    return i < inputs.size() ? i : -1;
}

void MidiPanel::mouseMove (const juce::MouseEvent& e)
{
    const int now = inputAt (e.getPosition());
    // Repaints only when the pointer crosses into another row, not on every move.
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void MidiPanel::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void MidiPanel::mouseDown (const juce::MouseEvent& e)
{
    auto* holder = standaloneHolder();
    const int i = inputAt (e.getPosition());
    if (holder == nullptr || i < 0)
        return;

    const auto id = inputs.getReference (i).identifier;
    auto& devices = holder->deviceManager;
    // Flips what the device manager reports now, not the cached flag, which can lag by up to one
    // timer period.
    devices.setMidiInputDeviceEnabled (id, ! devices.isMidiInputDeviceEnabled (id));
    holder->saveAudioDeviceState();
    refreshInputs();
    // refreshInputs drops the hover when it sees the changed switch, yet the pointer is still on
    // this row.
    hovered = i;
    repaint();
}

std::unique_ptr<juce::FileChooser> MidiPanel::createChooser (const juce::String& title,
                                                             const juce::File& suggested,
                                                             const juce::String& patterns)
{
    return std::make_unique<juce::FileChooser> (title, suggested, patterns, true);
}

void MidiPanel::saveCommands()
{
    const auto suggested = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                               .getChildFile (productName + " MIDI commands.txt");
    // Kept in a member because launchAsync returns at once and the chooser has to live until the
    // dialog answers.
    chooser = createChooser ("Save the MIDI commands", suggested, "*.txt");

    // The dialog may answer after the panel has gone (its sheet closed): the answer then
    // finds no panel and does nothing.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [panel = juce::Component::SafePointer<MidiPanel> (this)] (const juce::FileChooser& answered)
                          { saveChosen (panel, answered.getResult()); });
}

void MidiPanel::saveChosen (juce::Component::SafePointer<MidiPanel> panel, const juce::File& file)
{
    // A cancelled dialog answers with an empty file.
    if (panel == nullptr || file == juce::File())
        return;

    // Plain 8-bit text without a byte-order mark; the text's own line ends become "\n".
    const bool written = file.replaceWithText (withUnixLineEnds (panel->commandsText), false, false, nullptr);
    panel->flash (panel->saveKey, written ? "Saved" : "Not saved");
}
void registerMidiSheetMaker()
{
    // Hands the panel out as a plain component, so whoever asks for the sheet needs no knowledge
    // of MidiPanel. The product code becomes productName and so the start of the suggested file
    // name.
    setMidiSheetMaker ([] (const juce::String& productCode, const juce::String& commandsText) -> std::unique_ptr<juce::Component> {
        return std::make_unique<MidiPanel> (productCode, commandsText);
    });
}
} // namespace vantrellamp::face
