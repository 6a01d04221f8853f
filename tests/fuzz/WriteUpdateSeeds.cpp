/*
 * Holds the seed texts in the code and writes each one to a file of its own, so the run needs no
 * input but the folder name. The write lambda does all the file work; main calls it once for each
 * target, and the target's name becomes the subfolder.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

// Seeds for the update reply fuzz targets, one folder per target: site replies that pass and
// that fail one rule each, release notes with the characters that are dropped, and release
// lists and latest releases of the code host.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: update_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path root (argv[1]);

    const auto write = [&root] (const char* target, const std::vector<std::string>& texts) {
        const auto folder = root / target;
        std::filesystem::create_directories (folder);
        // Numbering restarts in each folder, so the eight site replies become 0 to 7; a text put
        // in the middle renames those after it.
        int n = 0;
        for (const auto& text : texts)
        {
            std::ofstream out (folder / std::to_string (n++), std::ios::binary);
            out << text;
        }
    };

    // The last text ends in a NUL byte. Its JSON is 50 characters long, so the length 51 takes the
    // NUL in; without a length the string would stop before it.
    write ("fuzz_site_reply",
           { R"({"schema": 1, "latest": "1.2.0", "outdated": true})",
             R"({"schema":1,"latest":"2.10.3","outdated":false,"url":"https://www.brackenfold.com/r/2.10.3","notes":"Faster\tloading\n\u00e9\ud83c\udfb8"})",
             R"({"schema": 1, "latest": "1.0.0", "outdated": false, "notes": null, "url": "https://WWW.BRACKENFOLD.COM#x", "n": -0.5e-3})",
             R"({"schema": 2, "latest": "1.2.0", "outdated": true})",
             R"({"schema": 1, "latest": "v1.2.0", "outdated": true, "x": 9007199254740991})",
             R"({"schema": 1, "latest": "1.02.0", "outdated": "true", "notes": 5})",
             R"({"a": {"b": []}, "latest": "1.2.0", "latest": "1.3.0",})",
             std::string ("{\"schema\": 1, \"latest\": \"1.2.0\", \"outdated\": true}\0", 51) });

    // Some literals are split because a hex escape takes in every hex digit after it: unsplit,
    // \xae followed by b would be read as one escape.
    write ("fuzz_clean_notes",
           { "Faster loading", "a\xe2\x80\xae" "b\xe2\x80\x8b" "c\xef\xbb\xbf" "d\t\r\n", std::string (1200, 'x'),
             "ok\xff" "cut", "\xf3\xa0\x80\x81\xe2\x81\xa6\xd8\x9c\xc2\x85 \n", "\xd0\x9e\xd0\xba \xf0\x9f\x8e\xb8" });

    // Brackets inside the quoted name are not nesting, unlike the 70 levels built next to it.
    write ("fuzz_release_list",
           { R"([{"tag_name": "quillmere-1.3.0", "draft": true}, {"tag_name": "quillmere-1.2.0", "prerelease": false,
                 "html_url": "https://github.com/brackenfold/amps/releases/tag/quillmere-1.2.0", "name": "Bass 1.2"},
                 {"tag_name": "quillmere-v1.2.0", "name": "again"}, {"tag_name": "other-9.0.0"}])",
             R"({"tag_name": "v2.0.1", "html_url": "https://github.com/brackenfold/amps/releases/tag/v2.0.1", "name": "Two"})",
             R"({"tag_name": "release-2", "name": "\"[[[[\\"})", std::string (70, '[') + std::string (70, ']'),
             "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{}]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]" });
    return 0;
}
