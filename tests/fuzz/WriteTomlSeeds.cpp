#include "tests/cabir/TomlCases.h"

#include <filesystem>
#include <fstream>
#include <iostream>

// Seeds for the TOML fuzz target: cabinet descriptions and the reader's case texts, accepted
// and refused, as far as they fit the fuzzer's input size.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: toml_seeds FOLDER MAX_BYTES\n";
        return 2;
    }
    const std::filesystem::path folder (argv[1]);
    const auto most = static_cast<std::size_t> (std::stoul (argv[2]));
    std::filesystem::create_directories (folder);

    int n = 0;
    const auto put = [&] (const std::string& text) {
        if (text.size() > most)
            return;
        std::ofstream out (folder / std::to_string (n++), std::ios::binary);
        out << text;
    };
    using namespace cabir::tomlcases;
    for (const auto& text : cabinetDescriptions())
        put (text);
    for (const auto& c : accepted())
        put (c.text);
    for (const auto& c : refused())
        put (c.text);
    return 0;
}
