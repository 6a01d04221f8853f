#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The scene's GLSL sources, built into the program, and the include expansion that joins them:
// a quoted include names a file of the bundle by its full path and is expanded in place; an
// angle include names a text the builder of one program hands in (its compile-time switches) and
// goes in as it stands. A bundle is data, so the expansion guards against any text it may hold:
// malformed lines, missing files, nesting past eight levels (cycles included) all fail.

namespace vantrellamp::underwater
{
// One file: its path (folder, "/", file name), its file name and its bytes, not zero-terminated
// by contract.
struct ShaderFile
{
    std::string_view path, name;
    const char* bytes = nullptr;
    std::size_t length = 0;
};

// A read-only table of files; lookups are by the exact full path.
struct ShaderBundle
{
    std::vector<ShaderFile> files;
};

// The names and texts an angle include may take, in order; only the panel programs hand one in.
using IncludeTable = std::vector<std::pair<std::string, std::string>>;

// The files of "underwater/" built into the program.
const ShaderBundle& embeddedShaders();

// The bytes and length of the file whose full path is exactly this one and whose file name is
// its last component; (nullptr, 0) when there is none.
std::pair<const char*, std::size_t> findShaderFile (std::string_view path,
                                                    const ShaderBundle& bundle = embeddedShaders());

// The file's text with its includes expanded, or "" when the file is missing or any include
// fails.
std::string buildShaderSource (std::string_view path, const IncludeTable& includes,
                               const ShaderBundle& bundle = embeddedShaders());

// Appends the expansion of a text whose includes sit at this depth (the top-level file's at 1);
// false on the first failure, with what was appended so far left in place.
bool expandIncludes (std::string_view text, const IncludeTable& includes, int depth, std::string& out,
                     const ShaderBundle& bundle = embeddedShaders());
} // namespace vantrellamp::underwater
