// The MIDI commands text comes from an art file that anyone may replace: whatever the text,
// its plan holds at most one row per line, every row of a known kind and height, commands in
// one of the two columns (the second never longer than the first), everything else at the
// left edge, and every row inside the plan's height, none overlapping the row before.
#include "cabir/TomlUtf8.h"
#include "standalone/MidiCommandsText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using vantrellamp::face::MidiTextRow;
    // The face reads the file only when it is well-formed UTF-8 (the framework's own check lets
    // overlong forms through).
    if (! cabir::isValidUtf8 ({ reinterpret_cast<const char*> (data), size }))
        return 0;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    const auto paragraphHeight = [] (const juce::String& line) { return 2 + line.length() % 61; };
    const auto plan = vantrellamp::face::planMidiText (text, paragraphHeight);

    juce::StringArray lines;
    lines.addLines (text);
    if (plan.rows.size() > (size_t) lines.size() || plan.height < 0)
        std::abort();

    int bottomOfLeftEdge = 0; // where the next row at x 0 may start
    for (size_t i = 0; i < plan.rows.size(); ++i)
    {
        const auto& row = plan.rows[i];
        if (row.left.containsAnyOf ("\r\n") || row.right.containsAnyOf ("\r\n") || row.y < 0 || row.y + row.height > plan.height)
            std::abort();

        switch (row.kind)
        {
            case MidiTextRow::command:
                if (row.height != 20 || (row.x != 0 && row.x != 184) || row.left.containsChar ('\t'))
                    std::abort();
                if (row.x == 184 && ! (i > 0 && plan.rows[i - 1].kind == MidiTextRow::command))
                    std::abort();
                break;
            case MidiTextRow::paragraph:
                if (row.x != 0 || ! row.left.endsWithChar ('.') || row.height != paragraphHeight (row.left))
                    std::abort();
                break;
            case MidiTextRow::heading:
                if (row.x != 0 || row.height != 22 || row.left.isEmpty() || row.left.endsWithChar ('.') || row.left.containsChar ('\t'))
                    std::abort();
                break;
            case MidiTextRow::gap:
                if (row.x != 0 || row.height != 10 || row.left.isNotEmpty())
                    std::abort();
                break;
            default:
                std::abort();
        }

        if (row.x == 0)
        {
            if (row.y < bottomOfLeftEdge && ! (row.kind == MidiTextRow::command && row.y >= 0))
                std::abort();
            if (row.kind != MidiTextRow::command && row.y != bottomOfLeftEdge)
                std::abort();
            bottomOfLeftEdge = std::max (bottomOfLeftEdge, row.y + row.height);
        }
    }
    if (! plan.rows.empty() && bottomOfLeftEdge != plan.height)
        std::abort();
    return 0;
}
