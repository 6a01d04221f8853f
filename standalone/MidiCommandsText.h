#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vantrellamp::face
{
// The MIDI commands text read from its markup and placed, without drawing anything. The text
// is plain text, one row per line (lines end with LF, CR or CR LF; trailing white space of the
// whole text and of each line is dropped): a line holding a tab is a command (the text before
// the first tab, trimmed) with its description (the rest, trimmed), 20 px high; a line ending
// in "." a paragraph; any other line a heading, 22 px high; an empty line a gap, 10 px high.
// Consecutive commands form a block set in two columns 184 px apart, the first column filled
// first (it holds one more when the count is odd); everything else sits at x 0, one below the
// other.
struct MidiTextRow
{
    enum Kind
    {
        gap = 0,
        heading = 1,
        paragraph = 2,
        command = 3
    };

    int kind = gap;
    juce::String left;  // the heading, the command or the paragraph's line
    juce::String right; // the command's description
    int x = 0, y = 0;
    int height = 0;
};

struct MidiTextPlan
{
    std::vector<MidiTextRow> rows;
    int height = 0; // of all rows
};

// paragraphHeight gives the height of a paragraph's line as it will be drawn; it is called once
// per paragraph, in text order.
MidiTextPlan planMidiText (const juce::String& text, const std::function<int (const juce::String& line)>& paragraphHeight);
} // namespace vantrellamp::face
