/*
 * Turns the kit's English texts into the user's language by table lookup, then fills in their
 * variable parts. A lookup takes the override code, or the cached system code when that is empty,
 * and scans that code's row for the exact English bytes; a miss at either step returns the
 * English. The override is read again on each lookup, so a change affects later texts, not those
 * already built. Filling comes second because the table keys still contain the braces.
 */
#include "appkit/Translations.h"

#if JUCE_LINUX || JUCE_BSD
 #include "platform/SystemLanguage.h"
#endif

#include <cstring>
#include <mutex>
#include <string>

namespace tollvane::appkit
{
namespace
{
struct OverrideSlot
{
    std::mutex mutex;
    juce::String code;
};

OverrideSlot& overrideSlot()
{
    // Built on first call, which C++ makes thread-safe, so the mutex exists before anyone locks
    // it.
    static OverrideSlot slot;
    return slot;
}

juce::String systemLanguageText()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework's display language on Linux is built from the locale's identification
    // fields ("German-Germany"), which name no language code; the message locale does.
    return juce::String::fromUTF8 (vantrellamp::platform::systemLanguage().c_str());
   #else
    return juce::SystemStats::getDisplayLanguage();
   #endif
}

const TranslationRow* rowFor (const juce::String& code)
{
    const auto utf8 = code.toStdString();

    for (const auto& row : translationTable)
        if (utf8 == row.code)
            return &row;

    return nullptr;
}
} // namespace

juce::String languageOverride()
{
    auto& slot = overrideSlot();
    const std::lock_guard<std::mutex> guard (slot.mutex);
    // The returned copy is made before the guard unlocks.
    return slot.code;
}

void setLanguageOverride (const juce::String& code)
{
    auto& slot = overrideSlot();
    const std::lock_guard<std::mutex> guard (slot.mutex);
    slot.code = code;
}

juce::String languageCodeFor (const juce::String& systemLanguage)
{
    // "pt_BR.UTF-8" becomes "pt_BR.UTF" at the first cut and "pt" at the second.
    const auto code = systemLanguage.trim()
                          .upToFirstOccurrenceOf ("-", false, false)
                          .upToFirstOccurrenceOf ("_", false, false)
                          .toLowerCase();

    return rowFor (code) != nullptr ? code : juce::String ("en");
}

juce::String systemLanguageCode()
{
    static const juce::String code = languageCodeFor (systemLanguageText());
    return code;
}

juce::String translate (const char* english)
{
    if (english == nullptr)
        return {};

    // The override is not normalised: "DE" matches no row and gives English, not the system's
    // language.
    auto code = languageOverride();
    if (code.isEmpty())
        code = systemLanguageCode();

    if (const auto* row = rowFor (code))
        for (const auto& entry : row->entries)
            if (std::strcmp (entry.english, english) == 0)
                return juce::String::fromUTF8 (entry.translated);

    return juce::String::fromUTF8 (english);
}

juce::String fillPlaceholders (const juce::String& text, std::span<const Placeholder> pairs)
{
    // Braces are ASCII, so the UTF-8 bytes can be walked directly.
    const std::string utf8 = text.toStdString();
    std::string result;
    result.reserve (utf8.size());

    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '{')
        {
            // An unmatched brace is copied alone and the walk moves on one byte, so in
            // "{a{version}" the inner placeholder is still found.
            if (const auto close = utf8.find ('}', i + 1); close != std::string::npos)
            {
                const std::string_view key (utf8.data() + i + 1, close - i - 1);
                const Placeholder* found = nullptr;

                for (const auto& pair : pairs)
                    if (pair.key == key)
                        found = &pair;

                if (found != nullptr)
                {
                    result += found->value.toStdString();
                    // The loop's increment then steps past the closing brace. The inserted value
                    // is not scanned, so braces inside it stay literal.
                    i = close;
                    continue;
                }
            }
        }

        result += utf8[i];
    }

    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

juce::String fillPlaceholders (const juce::String& text, std::initializer_list<Placeholder> pairs)
{
    // The span borrows the list's array, which outlives this call.
    return fillPlaceholders (text, std::span<const Placeholder> (pairs.begin(), pairs.size()));
}
} // namespace tollvane::appkit
