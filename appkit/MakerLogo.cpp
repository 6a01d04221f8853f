#include "appkit/MakerLogo.h"

namespace tollvane::appkit
{
namespace
{
// A bracken frond folded along its rib: the lit half, the half turned under, the rib and
// the stalk, and the notches between the leaflets.
constexpr std::string_view svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 850 865">
  <path fill="#999" d="M425 40 C300 120 188 250 150 400 C128 488 150 566 205 620 L425 690 Z"/>
  <path fill="#fff" d="M425 40 C550 120 662 250 700 400 C722 488 700 566 645 620 L425 690 Z"/>
  <path fill="#444" d="M403 40 L447 40 L447 690 L470 865 L380 865 L403 690 Z"/>
  <path fill="#444" d="M447 170 L560 120 L528 168 Z M447 290 L630 215 L585 282 Z M447 410 L690 330 L640 410 Z M447 530 L700 470 L650 548 Z"/>
  <path fill="#444" d="M403 170 L290 120 L322 168 Z M403 290 L220 215 L265 282 Z M403 410 L160 330 L210 410 Z M403 530 L150 470 L200 548 Z"/>
</svg>
)svg";
} // namespace

std::string_view makerLogoSvg() noexcept
{
    return svg;
}
} // namespace tollvane::appkit
