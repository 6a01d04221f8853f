/*
 * Answers questions about the products and the cabinet impulse responses from constant tables,
 * with no state of its own. Lookups run both ways between a product code and its display name, and
 * the folder functions build their paths on the display name, so a change of that name also moves
 * the folders. A code the catalogue doesn't hold is used as its own name instead of failing. The
 * lookups compare bytes exactly, so case and spacing count.
 */
#include "catalogue/Product.h"

namespace vantrellamp
{
namespace
{
constexpr ProductInfo quillmereDaviInfo {
    "Brackenfold",
    "Quillmere Davi",
    "quillmere-bass",
    "https://www.brackenfold.com/tollvane/davi-amps/quillmere-bass",
    "brackenfold-quillmere-bass",
    "quillmere-bass",
    0xff9778ffu,
};

constexpr std::string_view quillmereDaviCode = "QuillmereDavi";

// Rows point at constants with static storage, so the pointers findProductInfo hands out stay
// valid for the whole run. The size is stored beside the code, so no lookup has to measure it.
constexpr CatalogueRow productCatalogue[] = {
    { quillmereDaviCode.data(), quillmereDaviCode.size(), &quillmereDaviInfo },
};
} // namespace

const ProductInfo* findProductInfo (std::string_view code) noexcept
{
    for (const auto& row : productCatalogue)
        if (std::string_view (row.code, row.codeLength) == code)
            return row.info;

    return nullptr;
}

juce::String catalogueDisplayNameOfCode (const char* code)
{
    // The null test has to come first, because building a string_view from a null pointer is
    // undefined.
    if (code == nullptr)
        return {};

    // The length is passed along because a string_view promises no terminating zero.
    if (const auto* info = findProductInfo (code))
        return juce::String::fromUTF8 (info->displayName.data(), (int) info->displayName.size());

    return juce::String::fromUTF8 (code);
}

juce::String catalogueCodeOfName (const juce::String& name)
{
    const auto utf8 = name.toStdString();
    const std::string_view text (utf8);
    for (const auto& row : productCatalogue)
    {
        const auto display = row.info->displayName;
        // The size test guards the second substr, which throws when its start lies past the end.
        // "Quillmere Davi" has 14 characters, so a longer text needs at least 16: "Quillmere Davi
        // x" matches, while "Quillmere Davi x" with one blank does not.
        if (text == display || (text.size() >= display.size() + 2 && text.substr (0, display.size()) == display
                                && text.substr (display.size(), 2) == "  "))
            return juce::String::fromUTF8 (row.code, (int) row.codeLength);
    }
    return {};
}

juce::String catalogueDisplayName (const juce::String& code)
{
    const auto utf8 = code.toStdString();

    if (const auto* info = findProductInfo (utf8))
        return juce::String::fromUTF8 (info->displayName.data(), (int) info->displayName.size());

    return code;
}

juce::Array<juce::File> factoryFolderCandidates (const juce::String& code)
{
    // The lambda holds code by reference, so it must not outlive this call.
    const auto below = [&code] (const juce::File& root) {
        return root.getChildFile ("Brackenfold").getChildFile ("Riri/" + catalogueDisplayName (code)).getChildFile ("Factory");
    };
    juce::Array<juce::File> candidates;

#if JUCE_LINUX || JUCE_BSD
    // A user installs without root, into the user's data folder; that copy comes first.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // JUCE counts a path starting with "~" as absolute, hence the extra test. An empty, relative
    // or "~" value falls back to .local/share in the home folder.
    const auto userData = juce::File::isAbsolutePath (dataHome) && ! dataHome.startsWithChar ('~')
                              ? juce::File (dataHome)
                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    candidates.add (below (userData));
#endif

    candidates.add (below (juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)));
    return candidates;
}

juce::File userProductFolder (const juce::String& code)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brackenfold")
        .getChildFile ("Riri/" + catalogueDisplayName (code));
}

bool Product::factoryIrFits (int n) const noexcept
{
    // The cast folds both range checks into one: -1 becomes 4294967295, which is far above 31.
    if (static_cast<unsigned> (n) >= static_cast<unsigned> (cabIrCount))
        return false;

    return cabIrTable[static_cast<std::size_t> (n)].kind == (isBassChain() ? 1 : 0);
}

// A row's position is the number factoryIrFits takes, so inserting or reordering rows changes what
// a saved number selects; new rows belong at the end, with cabIrCount raised to match. The extern
// declaration in the header gives this const table external linkage.
const std::array<CabIrRow, cabIrCount> cabIrTable { {
    { "Other", "1X12 OPEN BACK", "01-1x12-open-back.wav", 0 },
    { "Other", "1X12 CLOSED BACK", "02-1x12-closed-back.wav", 0 },
    { "Other", "2X12 OPEN BACK", "03-2x12-open-back.wav", 0 },
    { "Other", "2X12 CLOSED BACK", "04-2x12-closed-back.wav", 0 },
    { "Other", "4X12 VINTAGE", "05-4x12-vintage.wav", 0 },
    { "Other", "4X12 MODERN", "06-4x12-modern.wav", 0 },
    { "Other", "4X10 CLASSIC", "07-4x10-classic.wav", 0 },
    { "Other", "2X10 COMBO", "08-2x10-combo.wav", 0 },
    { "Other", "1X15 DEEP", "09-1x15-deep.wav", 0 },
    { "Other", "8X10 STACK", "10-8x10-stack.wav", 0 },
    { "Other", "1X10 SMALL", "11-1x10-small.wav", 0 },
    { "Other", "2X12 ALNICO", "12-2x12-alnico.wav", 0 },
    { "Other", "4X12 BRITISH", "13-4x12-british.wav", 0 },
    { "Other", "1X12 BLUE", "14-1x12-blue.wav", 0 },
    { "Other", "2X12 WIDE", "15-2x12-wide.wav", 0 },
    { "Other", "4X12 TIGHT", "16-4x12-tight.wav", 0 },
    { "Other", "1X12 DARK", "17-1x12-dark.wav", 0 },
    { "Other", "2X12 BRIGHT", "18-2x12-bright.wav", 0 },
    { "Other", "4X12 ROOM", "19-4x12-room.wav", 0 },
    { "Other", "1X8 TINY", "20-1x8-tiny.wav", 0 },
    { "Other", "2X15 HUGE", "21-2x15-huge.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 NEAR", "02-closed-2x12-near.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 EDGE", "03-closed-2x12-edge.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 CAP", "04-closed-2x12-cap.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 CONE", "06-closed-2x12-cone.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 OFF AXIS", "07-closed-2x12-off-axis.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 ROOM", "08-closed-2x12-room.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 FAR", "09-closed-2x12-far.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 RIBBON", "10-closed-2x12-ribbon.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 CONDENSER", "11-closed-2x12-condenser.wav", 0 },
    { "Closed 2x12 V", "CLOSED 2X12 BLEND", "12-closed-2x12-blend.wav", 0 },
} };

} // namespace vantrellamp
