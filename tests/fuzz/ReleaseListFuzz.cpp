#include "tests/fuzz/UpdateFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The code host's reply from outside, as the checker hands it on: only well-formed UTF-8 up to
// a zero byte, then parseReleaseList as a release list and as one latest release. Nothing
// crashes or overflows (nesting past 64 levels and over-long numbers never reach the
// framework's recursive parser) or throws, and an ok result comes only from text within those
// limits, names a strict version without its 'v', and offers a link on the code host's pages
// or the releases page, with a title fit to show.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tollvane::appkit;
    using updatefuzz::require;
    auto text = std::string_view (reinterpret_cast<const char*> (data), size);
    text = text.substr (0, text.find ('\0'));

    if (! isWellFormedUtf8 (text))
        return 0;

    const bool shallow = jsonNestingWithin (text, maxReleaseListDepth);
    const auto decoded = juce::String::fromUTF8 (text.data(), (int) text.size());

    for (const bool listVariant : { true, false })
    {
        const auto& checker = updatefuzz::codeHostChecker (listVariant);
        const auto result = parseReleaseList (checker, decoded, listVariant);
        if (! result.ok)
        {
            require (result.latest.isEmpty() && result.url.isEmpty() && result.notes.isEmpty() && ! result.newer);
            continue;
        }

        require (shallow && jsonNumbersFit (text));
        const auto latest = updatefuzz::utf8 (result.latest);
        require (isStrictVersion (latest) && latest[0] >= '0' && latest[0] <= '9');
        require (result.url == checker.releasesPageUrl() || isAcceptedReleaseLink (updatefuzz::utf8 (result.url), "github.com"));
        updatefuzz::requireCleanNotes (updatefuzz::utf8 (result.notes));
        require (result.newer == isNewerVersion ("1.0.0", latest));
    }
    return 0;
}
