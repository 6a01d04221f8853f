#pragma once

// Seeded texts for the property test: documents the reader must accept, written in the many
// ways the accepted subset allows, and mutations of any text.

#include <cstdint>
#include <random>
#include <string>

namespace cabir::tomltest
{
class TextGenerator
{
public:
    explicit TextGenerator (std::uint32_t seed) : rng (seed) {}

    // A valid document: fresh keys everywhere, so no two definitions can clash.
    std::string document();

    // The text with one to three random edits (bytes changed, cut, repeated or inserted).
    std::string mutate (std::string text);

private:
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (int percent) { return pick (100) < percent; }

    std::string key();
    std::string blank();
    std::string comment();
    std::string lineEnd();
    std::string scalar (int kind, bool topLevel);
    std::string value (int depth, bool topLevel);
    std::string array (int depth);
    std::string inlineTable (int depth);
    std::string keyValues (int count);

    std::mt19937 rng;
    int counter = 0;
    bool crlf = false;
};
} // namespace cabir::tomltest
