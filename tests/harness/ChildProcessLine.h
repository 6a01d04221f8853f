#pragma once

#include <juce_core/juce_core.h>

namespace qdtest
{
// One line of a child process's standard output (at most 80 characters), without its end.
inline juce::String readLine (juce::ChildProcess& process)
{
    juce::String line;
    char c = 0;

    while (line.length() < 80 && process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line << c;

    // A Windows program's standard output is text mode: its lines end in CR LF.
    return line.trimCharactersAtEnd ("\r");
}
} // namespace qdtest
