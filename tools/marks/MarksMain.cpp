// qd-marks: writes the product's mark (mark.svg) and the maker's logo (foldlogo.svg) into a
// folder. The build runs it on the build machine and embeds what it writes.
//
//   qd-marks FOLDER

#include "tools/marks/Marks.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
bool writeText (const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (! out.good())
            return false;
    }
    std::remove (path.c_str());
    return std::rename (temporary.c_str(), path.c_str()) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: qd-marks FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (! writeText (folder + "/mark.svg", vantrellamp::artgen::productMarkSvg())
        || ! writeText (folder + "/foldlogo.svg", vantrellamp::artgen::makerLogoSvg()))
    {
        std::fprintf (stderr, "qd-marks: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
