#pragma once

// Texts for the TOML reader: refused ones with the error they must give, accepted ones with
// the text the writer must make of them, and cabinet descriptions. The tests check them; the
// fuzz target's seeds are written from them.

#include <string>
#include <vector>

namespace cabir::tomlcases
{
struct Refused
{
    std::string name;
    std::string text;
    int code = 0;
    int line = 0;
    int column = 0;
};

struct Accepted
{
    std::string name;
    std::string text;
    std::string written; // writeToml of the parsed document
};

std::vector<Refused> refused();
std::vector<Accepted> accepted();

// Cabinet descriptions as the cabinet code writes them and as the factory ships them.
std::vector<std::string> cabinetDescriptions();

// A dotted path of parts p1, p2, ... pN.
std::string partPath (int parts);
} // namespace cabir::tomlcases
