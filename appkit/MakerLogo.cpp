#include "appkit/MakerLogo.h"

// The logo as the build draws it (resources/marks), built in as text.
namespace tollvane::appkit::logodata
{
extern const char foldlogo_svg[];
extern const int foldlogo_svgSize;
} // namespace tollvane::appkit::logodata

namespace tollvane::appkit
{
std::string_view makerLogoSvg() noexcept
{
    return { logodata::foldlogo_svg, (std::size_t) logodata::foldlogo_svgSize };
}
} // namespace tollvane::appkit
