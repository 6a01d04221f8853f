#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Settings files made to break the framework's XML properties file: each kind that hung,
// crashed or read out of bounds, made here, for every test that starts something over one.
namespace qdtest
{
struct HostileSettings
{
    const char* name;
    std::string bytes;
};

inline std::string repeated (const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

inline std::vector<HostileSettings> hostileSettingsFiles()
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    std::string compressed = "CPRP"; // the framework's compressed form, its stream broken
    for (int i = 0; i < 93; ++i)
        compressed += (char) (0x1f + i * 37);
    std::string binary = "PROP";
    binary += std::string ("\xff\xff\xff\x7f", 4); // two thousand million values follow
    binary += std::string ("\x05\x00\x00\x00" "a", 5);

    return {
        { "compressed_stream_broken", compressed },
        { "binary_count_beyond_the_file", binary },
        { "mismatched_tags", header + "<PROPERTIES>\n  <VALUE name=\"audioSetup\"><DEVICESETUP x=\"1\"></SETUP></VALUE>\n"
                                      "  <VALUE name=\"a\" val=\"1\"/>\n</PROPERTIES>\n" },
        { "zero_bytes", header + std::string ("<PROPERTIES>\n  <VALUE name=\"a\0\" val=\"\0\0\"/>\n</PROPERTIES>\n", 52) },
        { "invalid_utf8", header + "<PROPERTIES>\n  <VALUE name=\"\xc0\xaf\xed\xa0\x80\" val=\"1\"/>\n</PROPERTIES>\n" },
        { "nested_1e5", header + "<PROPERTIES>" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</PROPERTIES>" },
        { "doctype_entities", header + "<!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n<PROPERTIES><VALUE name=\"x\" val=\"&c;\"/></PROPERTIES>\n" },
        { "value_of_deep_xml", header + "<PROPERTIES>\n  <VALUE name=\"filterState\" val=\"" + repeated ("&lt;a&gt;", 100000)
                                        + "\"/>\n</PROPERTIES>\n" },
        { "value_of_xml_too_deep", header + "<PROPERTIES>\n  <VALUE name=\"audioSetup\" val=\"" + repeated ("&lt;a&gt;", 40)
                                            + "\"/>\n</PROPERTIES>\n" },
        { "other_root", header + "<SETTINGS><VALUE name=\"a\" val=\"1\"/></SETTINGS>\n" },
    };
}
} // namespace qdtest
