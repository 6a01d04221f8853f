#include "cabir/TomlReader.h"
#include "cabir/TomlWriter.h"
#include "tests/cabir/TomlCompare.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Cabinet descriptions from outside: parseToml never throws and gives a table or one error
// with a position; a table it accepts writes, at the measured length, reads back as the same
// document (in the writer's layout order) and writes the same text again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace cabir;
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    auto first = parseToml (text);
    if (const auto* error = std::get_if<TomlError> (&first))
    {
        if (error->code < 0 || error->code >= tomlerror::count || error->line < 1 || error->column < 1)
            std::abort();
        return 0;
    }

    const auto& document = std::get<TomlTable> (first);
    const auto written = writeToml (document);
    if (! written)
        std::abort();
    const TomlMeasure measure (document);
    if (measure.failed() || measure.length() != written->size())
        std::abort();

    auto second = parseToml (*written);
    const auto* reread = std::get_if<TomlTable> (&second);
    if (reread == nullptr || ! tomltest::documentDifference (document, *reread, tomltest::EntryOrder::asWritten).empty())
        std::abort();
    const auto again = writeToml (*reread);
    if (! again || *again != *written)
        std::abort();
    return 0;
}
