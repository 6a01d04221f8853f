/*
 * Checks the GPU log at two levels. gpuLogCallback is given a windscreen's name, a GL description
 * and a message, and the line it leaves in the product's own folder is read back; appendLog is run
 * directly on files in test folders, for the size limit, blocked paths and two threads at once.
 * The cases that go through gpuLogCallback share one real file, so each deletes it before it
 * writes. Every entry is expected to start with a stamp of 21 characters, which the substr calls
 * skip.
 */
#include "catalogue/Product.h"
#include "tests/harness/TestFolder.h"
#include "underwater/GpuLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

using namespace vantrellamp;

namespace
{
juce::File logFolder()
{
    return userProductFolder ("QuillmereDavi");
}

juce::File productLog()
{
    return logFolder().getChildFile ("gpu.log");
}

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}

// Whole lines of the given length, numbered, each ended by "\n".
std::string linesOf (size_t total, size_t lineLength)
{
    // Each line is padded or cut to lineLength - 1 characters before its "\n". A total of 262144
    // with lines of 100 gives 2621 whole lines and then 44 times 'y' with no line break.
    std::string text;
    for (size_t n = 0; text.size() + lineLength <= total; ++n)
    {
        auto line = "line " + std::to_string (n) + " ";
        line.resize (lineLength - 1, 'x');
        text += line + "\n";
    }
    text.resize (total, 'y'); // a partial last line, when the total asks for one
    return text;
}

void write (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (text.data(), text.size());
}

// The stamp is 19 characters of date and time and two spaces. The dot does not match a line break,
// so callers pass a line without its "\n".
const std::regex stampedLine ("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  .*");
} // namespace

TEST (GpuLog, AProductsWindscreenWritesOneStampedLineInTheProductsFolder)
{
   #if JUCE_LINUX
    ASSERT_TRUE (logFolder().getFullPathName().startsWith (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                                .getFullPathName()))
        << "the test's own home";
   #endif
    productLog().deleteFile(); // whatever another case of this process wrote
    underwater::gpuLogCallback ("Quillmere Davi  Standalone", "llvmpipe / Mesa / 4.5", "Rodeduvuvu: its GPU view would not start");
    const auto text = contentOf (productLog());
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text.back(), '\n');
    // Together with the check of the last character, one line break means exactly one entry.
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 1);
    const auto line = text.substr (0, text.size() - 1);
    EXPECT_TRUE (std::regex_match (line, stampedLine)) << line;
    EXPECT_EQ (line.substr (21), "Quillmere Davi  Standalone  |  GL: llvmpipe / Mesa / 4.5  |  Rodeduvuvu: its GPU view would not start");
    EXPECT_NE ((unsigned char) text[0], 0xef) << "no byte-order mark";
}

TEST (GpuLog, EntriesAreOneLineAndSayWhenThereWasNoContext)
{
    struct Case
    {
        std::string name, description, message, expected;
    };
    // Two spaces part the product's name from what follows it. An empty description reads "no
    // context", a line break of either kind becomes " / ", and a byte that is not valid UTF-8
    // becomes "?".
    const Case cases[] = {
        { "Quillmere Davi  VST3 in Reaper", "", "Rodeduvuvu: this display offers no GL",
          "Quillmere Davi  VST3 in Reaper  |  GL: no context  |  Rodeduvuvu: this display offers no GL" },
        { "Quillmere Davi", "r / v\n/ 3.2", "first\nsecond\r\nthird", "Quillmere Davi  |  GL: r / v / / 3.2  |  first / second / third" },
        { "Quillmere Davi  CLAP", "bad \xff byte", "x", "Quillmere Davi  CLAP  |  GL: bad ? byte  |  x" },
    };
    for (const auto& c : cases)
    {
        productLog().deleteFile();
        underwater::gpuLogCallback (c.name, c.description, c.message);
        const auto text = contentOf (productLog());
        // Stops the case on a short or empty log, where substr (21) could throw.
        ASSERT_GT (text.size(), 22u) << c.name;
        EXPECT_EQ (text.substr (21), c.expected + "\n");
    }
}

TEST (GpuLog, AWindscreenOfNoProductWritesNothing)
{
    productLog().deleteFile(); // whatever another case of this process wrote
    // None of these counts as a product's name: "Quillmere Davix" runs on past the name, and
    // "Quillmere Davi Standalone" has one space where two are needed.
    for (const char* name : { "a windscreen of no amp", "Quillmere Davix", "Quillmere Davi Standalone", "" })
        underwater::gpuLogCallback (name, "r", "m");
    EXPECT_FALSE (productLog().exists());
    EXPECT_EQ (catalogueCodeOfName ("Quillmere Davi  anything"), "QuillmereDavi");
    EXPECT_EQ (catalogueCodeOfName ("Quillmere Davi"), "QuillmereDavi");
}

TEST (GpuLog, ALogPast256KiBKeepsItsLast128KiBFromALineStart)
{
    const qdtest::TestFolder folder ("gpu-log");
    const auto log = juce::File (folder.string()).getChildFile ("gpu.log");
    // 21 for the stamp, 78 for the entry and 1 for the line break make the 100 bytes that the sums
    // below rely on.
    const juce::String entry = juce::String::repeatedString ("e", 78); // 100 bytes with the stamp and "\n"

    // 200000 + 100 stays below the limit: simply appended.
    const auto small = linesOf (200000, 100);
    write (log, small);
    underwater::appendLog (log, entry);
    auto text = contentOf (log);
    ASSERT_EQ (text.size(), 200100u);
    EXPECT_EQ (text.substr (0, 200000), small);
    EXPECT_TRUE (std::regex_match (text.substr (200000, 99), stampedLine));

    // 262144 + 100 passes it: the last 131072 bytes from the first line start in them, then the line.
    const auto full = linesOf (262144, 100);
    write (log, full);
    underwater::appendLog (log, entry);
    text = contentOf (log);
    // The last 131072 bytes begin at index 131072, inside a line. The loop moves on to the next
    // line start, 131100, so 131044 old bytes are kept and the log ends up 131144 long.
    const size_t from = full.size() - 131072;
    size_t start = from;
    while (full[start - 1] != '\n')
        ++start;
    // The old text is kept byte for byte, its partial last line included; the new entry follows
    // those 44 characters directly.
    EXPECT_EQ (text.substr (0, text.size() - 100), full.substr (start));
    EXPECT_LE (text.size() - 100, 131072u);
    EXPECT_EQ (text.compare (0, 5, "line "), 0) << "a whole line first";
    EXPECT_EQ (text.back(), '\n');
    EXPECT_TRUE (std::regex_match (text.substr (text.size() - 100, 99), stampedLine));

    // With no line break in the kept part, nothing of the old log stays.
    std::string unbroken (262144, 'z');
    // This only line break lies before index 131072, outside the part that could be kept, so no
    // line start is found there.
    unbroken[1000] = '\n';
    write (log, unbroken);
    underwater::appendLog (log, entry);
    text = contentOf (log);
    EXPECT_EQ (text.size(), 100u);
    EXPECT_TRUE (std::regex_match (text.substr (0, 99), stampedLine));
}

TEST (GpuLog, WhereTheLogCannotBeWrittenNothingIsAndTheCallReturns)
{
    const qdtest::TestFolder folder ("gpu-log-blocked");
    const juce::File root (folder.string());
    // A file where the log's folder would be: the folder cannot be made.
    root.getChildFile ("blocked").replaceWithText ("in the way");
    // The call has to return without throwing and leave the file in the way as it was.
    underwater::appendLog (root.getChildFile ("blocked").getChildFile ("gpu.log"), "lost");
    EXPECT_EQ (root.getChildFile ("blocked").loadFileAsString(), "in the way");
    // A folder where the log would be: it cannot be opened.
    root.getChildFile ("gpu.log").createDirectory();
    underwater::appendLog (root.getChildFile ("gpu.log"), "lost");
    EXPECT_TRUE (root.getChildFile ("gpu.log").isDirectory());
}

TEST (GpuLog, TwoThreadsAppendingLeaveEveryLineWhole)
{
    const qdtest::TestFolder folder ("gpu-log-threads");
    const auto log = juce::File (folder.string()).getChildFile ("gpu.log");
    // Each entry is 40 equal letters and a number, so a line mixed from both threads fails the
    // pattern below. All 2000 entries come to about 132 KB, under the 256 KiB limit, so none is
    // trimmed away.
    const auto writer = [&] (char mark) {
        for (int i = 0; i < 1000; ++i)
            underwater::appendLog (log, juce::String::repeatedString (juce::String::charToString (mark), 40) + " " + juce::String (i));
    };
    std::thread a (writer, 'a'), b (writer, 'b');
    a.join();
    b.join();
    // The final line break is trimmed first, since it would otherwise count as one more, empty
    // line.
    const auto lines = juce::StringArray::fromLines (juce::String (contentOf (log)).trimEnd());
    ASSERT_EQ (lines.size(), 2000);
    int fromA = 0;
    const std::regex whole ("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  (a{40}|b{40}) \\d+");
    for (const auto& line : lines)
    {
        EXPECT_TRUE (std::regex_match (line.toStdString(), whole)) << line;
        fromA += line.contains ("aaaa") ? 1 : 0;
    }
    // With 2000 lines in all, 1000 from the first thread leave 1000 for the second: none lost,
    // none doubled.
    EXPECT_EQ (fromA, 1000);
}
