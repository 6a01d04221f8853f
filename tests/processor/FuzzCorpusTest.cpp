// Every file of the fuzz corpus (seeds and past findings) through the reader its folder names,
// as the fuzz target of that name drives it.
#include "tests/fuzz/HostileInputs.h"

#include <gtest/gtest.h>

namespace
{
class FuzzCorpus : public ::testing::TestWithParam<const char*>
{
};

TEST_P (FuzzCorpus, EveryFileReadsOrIsRefused)
{
    const auto corpus = juce::File (QD_FUZZ_CORPUS).getChildFile (GetParam());
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty()) << corpus.getFullPathName();

    const auto input = qdfuzz::inputOf (GetParam());
    ASSERT_TRUE (input != nullptr);
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        input (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0); // a gross stall only
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzCorpus,
                          ::testing::Values ("fuzz_settings_file", "fuzz_settings_json", "fuzz_ir_file", "fuzz_art_svg"),
                          [] (const auto& param) { return std::string (param.param); });
} // namespace
