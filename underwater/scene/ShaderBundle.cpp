/*
 * Joins the built-in GLSL files into one program source. buildShaderSource finds the top file by
 * its full path and hands its text to expandIncludes, which copies it line by line and calls
 * itself for each quoted include, all writing to one output string. The built-in table is made on
 * the first call of embeddedShaders and only read afterwards. A failure at any level passes false
 * up the whole chain.
 */
#include "underwater/scene/ShaderBundle.h"

#include <deque>

namespace vantrellamp::underwater
{
namespace shaderdata
{
extern const char* const originalFilenames[];
extern const char* const resourceBytes[];
extern const int resourceSizes[];
extern const int namedResourceListSize;
} // namespace shaderdata

namespace
{
constexpr std::string_view folder = "underwater/";
constexpr std::string_view includeWord = "#include ";
// The top file counts as 1, so a chain of eight files passes and a ninth fails; a file that
// includes itself ends here too.
constexpr int deepestInclude = 8;

std::string_view lastComponent (std::string_view path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string_view::npos ? path : path.substr (slash + 1);
}

// The entry of that full path, or -1.
int bundleIndex (const ShaderBundle& bundle, std::string_view path)
{
    for (std::size_t i = 0; i < bundle.files.size(); ++i)
        if (bundle.files[i].path == path)
            return (int) i;
    return -1;
}

// The generated table names each file; the bundle's entries view paths made of those names,
// kept beside them for the program's life.
struct EmbeddedShaders
{
    EmbeddedShaders()
    {
        for (int i = 0; i < shaderdata::namedResourceListSize; ++i)
        {
            // The entry views the string held in paths, so a copied EmbeddedShaders would still
            // view the first one's strings.
            const std::string_view path = paths.emplace_back (std::string (folder) + shaderdata::originalFilenames[i]);
            bundle.files.push_back ({ path, lastComponent (path), shaderdata::resourceBytes[i],
                                      (std::size_t) shaderdata::resourceSizes[i] });
        }
    }

    std::deque<std::string> paths; // a deque never moves what it holds
    ShaderBundle bundle;
};
} // namespace

const ShaderBundle& embeddedShaders()
{
    static const EmbeddedShaders shaders;
    return shaders.bundle;
}

std::pair<const char*, std::size_t> findShaderFile (std::string_view path, const ShaderBundle& bundle)
{
    const int at = bundleIndex (bundle, path);
    if (at < 0)
        return { nullptr, 0 };
    const auto& file = bundle.files[(std::size_t) at];
    if (file.name != lastComponent (path))
        return { nullptr, 0 };
    return { file.bytes, file.length };
}

bool expandIncludes (std::string_view text, const IncludeTable& includes, int depth, std::string& out,
                     const ShaderBundle& bundle)
{
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto newline = text.find ('\n', start);
        const auto end = newline == std::string_view::npos ? text.size() : newline + 1;
        const auto whole = text.substr (start, end - start);
        const auto line = text.substr (start, (newline == std::string_view::npos ? text.size() : newline) - start);
        start = end;

        // The directive must start the line and be followed by a space; an indented one is copied
        // as plain text.
        if (line.size() < includeWord.size() || line.substr (0, includeWord.size()) != includeWord)
        {
            out.append (whole);
            continue;
        }
        if (line.size() < includeWord.size() + 3)
            return false;

        const char open = line[includeWord.size()];
        // The closing mark must be the line's last character, so a trailing space fails. In
        // #include <X>, 12 characters long, the opening mark is at 9 and the name at 10.
        const auto name = line.substr (includeWord.size() + 1, line.size() - includeWord.size() - 2);
        if (open == '"' && line.back() == '"')
        {
            if (depth >= deepestInclude)
                return false;
            const auto [bytes, length] = findShaderFile (name, bundle);
            if (bytes == nullptr || length == 0)
                return false;
            // The include line's own newline is not copied, so the inserted text must end with one
            // for the next line to start fresh.
            if (! expandIncludes ({ bytes, length }, includes, depth + 1, out, bundle))
                return false;
        }
        else if (open == '<' && line.back() == '>')
        {
            bool found = false;
            for (const auto& [key, value] : includes)
                if (key == name)
                {
                    // Goes in unscanned: an include within the value is not expanded. The first of
                    // duplicate keys wins.
                    out.append (value);
                    found = true;
                    break;
                }
            if (! found)
                return false;
        }
        else
        {
            return false;
        }
    }
    return true;
}

std::string buildShaderSource (std::string_view path, const IncludeTable& includes, const ShaderBundle& bundle)
{
    const auto [bytes, length] = findShaderFile (path, bundle);
    std::string out;
    // Text appended before a failure is dropped here, not returned.
    if (bytes == nullptr || ! expandIncludes ({ bytes, length }, includes, 1, out, bundle))
        return {};
    return out;
}
} // namespace vantrellamp::underwater
