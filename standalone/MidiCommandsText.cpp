/*
 * Turns the commands text into positioned rows in one pass over its lines. Headings, paragraphs
 * and gaps get their place as they are read; a run of commands is appended unplaced and laid out
 * once its length is known. The plan's height doubles as the running y position, so a block has to
 * be placed before the next row reads it.
 */
#include "standalone/MidiCommandsText.h"

namespace vantrellamp::face
{
namespace
{
constexpr int columnPitch = 184;
constexpr int commandHeight = 20;
constexpr int headingHeight = 22;
constexpr int gapHeight = 10;
} // namespace

MidiTextPlan planMidiText (const juce::String& text, const std::function<int (const juce::String& line)>& paragraphHeight)
{
    MidiTextPlan plan;
    auto& rows = plan.rows;

    size_t blockStart = 0;
    bool blockOpen = false;
    const auto placeBlock = [&]
    {
        const int n = (int) (rows.size() - blockStart);
        // Rounded up, so five commands give 3 and 2: k = 3 lands at x 184 on the block's first
        // line, and the block adds 60 px. A block is opened only when a command follows, so n is
        // at least 1 and the division never meets zero.
        const int perColumn = (n + 1) / 2;
        for (int k = 0; k < n; ++k)
        {
            auto& row = rows[blockStart + (size_t) k];
            row.x = (k / perColumn) * columnPitch;
            row.y = plan.height + (k % perColumn) * commandHeight;
        }
        plan.height += perColumn * commandHeight;
        blockOpen = false;
    };

    juce::StringArray lines;
    lines.addLines (text.trimEnd());

    for (const auto& whole : lines)
    {
        const auto line = whole.trimEnd();
        MidiTextRow row;

        // Tested before the full stop, so a command whose description ends in "." stays a command.
        if (const int tab = line.indexOfChar ('\t'); tab >= 0)
        {
            row.kind = MidiTextRow::command;
            row.left = line.substring (0, tab).trim();
            row.right = line.substring (tab + 1).trim();
            row.height = commandHeight;
            if (! blockOpen)
            {
                blockStart = rows.size();
                blockOpen = true;
            }
            rows.push_back (std::move (row));
            continue;
        }

        if (blockOpen)
            placeBlock();

        if (line.endsWithChar ('.'))
        {
            row.kind = MidiTextRow::paragraph;
            row.left = line;
            // Without a callback paragraphs take no height; a negative answer counts as 0, so
            // later rows cannot move up.
            row.height = paragraphHeight ? juce::jmax (0, paragraphHeight (line)) : 0;
        }
        else if (line.isNotEmpty())
        {
            row.kind = MidiTextRow::heading;
            row.left = line;
            row.height = headingHeight;
        }
        else
        {
            row.kind = MidiTextRow::gap;
            row.height = gapHeight;
        }

        row.y = plan.height;
        plan.height += row.height;
        rows.push_back (std::move (row));
    }

    // A text that ends in commands has no later line to place its last block.
    if (blockOpen)
        placeBlock();
    return plan;
}
} // namespace vantrellamp::face
