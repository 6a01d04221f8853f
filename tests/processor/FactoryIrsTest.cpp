// The factory impulse responses: the set list decides which rows are offered and read, and
// the caches answer the choice rules for rows read, missing, unlisted and out of range.

#include "processor/FactoryIrs.h"
#include "catalogue/Product.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace vantrellamp;

juce::AudioProcessorEditor* noEditor (AmpProcessor&) { return nullptr; }

// A guitar-kind product under a code of its own, so the process-wide caches of one test never
// answer for another.
Product guitarProduct (const char* code)
{
    return Product { code, noEditor, nullptr, nullptr, nullptr, nullptr, false, 0, false, false, false, false,
                     false, 40.0, true, nullptr, "1.0.0", nullptr };
}

juce::String rowPath (int row)
{
    return juce::String ("IRs/") + cabIrTable[(std::size_t) row].group + "/" + cabIrTable[(std::size_t) row].file;
}

void writeWav (const juce::File& file, int length)
{
    (void) file.getParentDirectory().createDirectory();
    const auto bytes = qdtest::monoWavFile (std::vector<float> ((std::size_t) length, 0.25f), 48000.0);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// A factory folder whose set file (CRLF, comments, a blank line) lists rows 3, 22 and 29;
// rows 3 and 29 have files, row 22's file is missing, row 5 has a file but is not listed.
class FactoryIrsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeWav (factory.getChildFile (rowPath (3)), 64);
        writeWav (factory.getChildFile (rowPath (29)), 96);
        writeWav (factory.getChildFile (rowPath (5)), 32);
        const auto set = "# factory set\r\n\r\n  " + rowPath (3) + "  \r\n" + rowPath (22) + "\r\n# " + rowPath (5)
                         + "\r\n" + rowPath (29) + "\r\n";
        writeSet (code, set);
    }

    // The bytes as given, line ends and all.
    void writeSet (const char* setName, const juce::String& text)
    {
        const auto sets = factory.getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        ASSERT_TRUE (sets.getChildFile (juce::String (setName) + ".txt").replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    qdtest::TestFolder folder { "factory-irs" };
    juce::File factory { juce::String (folder.string()) };
    const char* code = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Product product = guitarProduct (code);
};

TEST_F (FactoryIrsTest, TheTableAnswersTheChoiceRules)
{
    struct Case
    {
        int n;
        bool hasBytes;
        bool offered;
        int sizeOfRow; // the row whose file the bytes must be; -1 when none
    };
    const Case cases[] = {
        { 3, true, true, 3 },    // listed with bytes: plays
        { 22, false, true, -1 }, // listed, file missing: offered without bytes, so missing
        { 5, true, true, 29 },   // a file, but not listed: row 29
        { 7, true, true, 29 },   // neither listed nor present: row 29
        { -4, true, true, 29 },  // below 0: row 0, unlisted, so row 29
        { 31, true, true, 29 },  // past the end: row 30, unlisted, so row 29
    };

    const auto sizeOf = [this] (int row) { return (std::int32_t) factory.getChildFile (rowPath (row)).getSize(); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        const auto ir = loadFactoryIrFrom (product, factory, c.n);
        EXPECT_EQ (ir.hasBytes(), c.hasBytes);
        EXPECT_EQ (ir.offered, c.offered);
        if (c.sizeOfRow >= 0)
        {
            EXPECT_EQ (ir.size, sizeOf (c.sizeOfRow));
        }
    }

    EXPECT_EQ (loadFactoryIrFrom (product, factory, 3).group, "Other");
    EXPECT_EQ (loadFactoryIrFrom (product, factory, 22).group, cabIrTable[22].group);
}

TEST_F (FactoryIrsTest, AMissingListedFileFoundLaterComesThroughTheLoadCache)
{
    EXPECT_FALSE (loadFactoryIrFrom (product, factory, 22).hasBytes());
    EXPECT_FALSE (cacheFactoryIrFrom (product, factory, 22));

    writeWav (factory.getChildFile (rowPath (22)), 40);
    EXPECT_TRUE (cacheFactoryIrFrom (product, factory, 22));
    const auto ir = loadFactoryIrFrom (product, factory, 22);
    EXPECT_TRUE (ir.hasBytes());
    EXPECT_TRUE (ir.offered);
    EXPECT_EQ (ir.size, (std::int32_t) factory.getChildFile (rowPath (22)).getSize());
}

TEST_F (FactoryIrsTest, AnEmptySetOffersEveryRowButReadsNone)
{
    writeSet (code, "# nothing\r\n");
    const auto ir = loadFactoryIrFrom (product, factory, 3);
    EXPECT_TRUE (ir.offered);
    EXPECT_FALSE (ir.hasBytes());
    EXPECT_TRUE (cacheFactoryIrFrom (product, factory, 3));
    EXPECT_TRUE (loadFactoryIrFrom (product, factory, 3).hasBytes());
}

TEST_F (FactoryIrsTest, NoRowFitsTheBassChain)
{
    auto bass = guitarProduct ("FactoryIrsBass");
    bass.chainKind = 1;
    for (int n : { -1, 0, 3, 29, 30 })
    {
        EXPECT_FALSE (loadFactoryIrFrom (bass, factory, n).hasBytes()) << n;
        EXPECT_FALSE (cacheFactoryIrFrom (bass, factory, n)) << n;
    }
}

TEST_F (FactoryIrsTest, TwoThreadsLoadingTwoCodesAgree)
{
    auto other = guitarProduct ("FactoryIrsOtherThread");
    writeSet ("FactoryIrsOtherThread", rowPath (29) + "\n");

    FactoryIr seen[2][31];
    std::thread first ([&] {
        for (int n = 0; n < 31; ++n)
            seen[0][n] = loadFactoryIrFrom (product, factory, n);
    });
    std::thread second ([&] {
        for (int n = 30; n >= 0; --n)
            seen[1][n] = loadFactoryIrFrom (other, factory, n);
        (void) cacheFactoryIrFrom (other, factory, 3);
    });
    first.join();
    second.join();

    EXPECT_TRUE (seen[0][3].hasBytes());
    EXPECT_TRUE (seen[1][3].hasBytes()); // not listed for the other code: row 29
    EXPECT_EQ (seen[1][3].size, seen[1][29].size);
    EXPECT_FALSE (seen[0][22].hasBytes()); // listed for the first code, file missing
    EXPECT_TRUE (seen[1][22].hasBytes());  // unlisted for the other: row 29
}
} // namespace
