/*
 * Checks how shader sources are put together from a bundle of named texts. Most tests fill a small
 * bundle of their own and expand one top file: quoted includes are looked up in the bundle by
 * path, angle includes in a program's table, and a failure at any depth makes the whole result
 * empty. The last test looks in the embedded files instead. The test bundle owns its strings, and
 * the entries it hands out point into them, so it has to outlive each expansion.
 */
#include "underwater/scene/GlPrograms.h"
#include "underwater/scene/ShaderBundle.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

using namespace vantrellamp::underwater;

namespace
{
// A bundle made of texts the test owns: each added file is at "t/" + its name unless the path is
// given whole.
struct TestBundle
{
    TestBundle& add (const std::string& path, const std::string& text, std::string name = {})
    {
        paths.push_back (path);
        texts.push_back (text);
        // The name defaults to the path's last component. Without a slash rfind gives npos, and
        // npos + 1 wraps to 0, so the whole path is used.
        names.push_back (name.empty() ? path.substr (path.rfind ('/') + 1) : name);
        bundle.files.push_back ({ paths.back(), names.back(), texts.back().data(), texts.back().size() });
        return *this;
    }

    std::string expand (const std::string& path, const IncludeTable& includes = {}) const
    {
        return buildShaderSource (path, includes, bundle);
    }

    // Deques, because push_back leaves the strings already there where they are; the bundle's
    // entries hold pointers into texts, which a growing vector would leave dangling.
    std::deque<std::string> paths, texts, names;
    ShaderBundle bundle;
};

const IncludeTable& includesOf (const std::string& label)
{
    for (const auto& recipe : sceneProgramRecipes())
        if (recipe.label == label)
            return recipe.includes;
    // ADD_FAILURE marks the test as failed but lets it run on, so a table that outlives the call
    // is needed for the returned reference.
    static const IncludeTable none;
    ADD_FAILURE() << "no program " << label;
    return none;
}
} // namespace

TEST (ShaderBundle, QuotedIncludesAreExpandedInPlaceAndOtherLinesCopied)
{
    TestBundle files;
    files.add ("t/lib.glsl", "float lib;\n#include \"t/leaf.glsl\"\n")
        .add ("t/leaf.glsl", "float leaf;\n")
        .add ("t/top", "a\n#include \"t/lib.glsl\"\n  #include \"t/none\"\n#includ\nb");
    // Only a line that starts with the whole directive counts: the indented one is copied although
    // the bundle has no such file, so is the cut-off one, and the last line gains no newline.
    EXPECT_EQ (files.expand ("t/top"), "a\nfloat lib;\nfloat leaf;\n  #include \"t/none\"\n#includ\nb");
}

TEST (ShaderBundle, MalformedOrUnresolvedIncludesFailTheWholeExpansion)
{
    struct Case
    {
        const char* line;
        const char* why;
    };
    const Case cases[] {
        { "#include ", "nine bytes" },
        { "#include \"", "ten bytes" },
        { "#include \"\"", "eleven bytes" },
        { "#include \"t/none\"", "a path the bundle lacks" },
        { "#include \"lib.glsl\"", "the file name alone" },
        { "#include \"t/renamed.glsl\"", "an entry whose file name is not the path's last component" },
        { "#include \"t/empty\"", "an empty file" },
        { "#include \"t/lib.glsl>", "an unclosed quote" },
        { "#include <panel\"", "an unclosed angle" },
        { "#include <panel>", "an angle name the table lacks" },
        { "#include 't/lib.glsl'", "another delimiter" },
        { "#include \"t/bad\"", "a failure one level down" },
    };
    // The faulty line stands between two good ones, so an empty result shows that nothing already
    // copied is handed out.
    for (const auto& c : cases)
    {
        TestBundle files;
        files.add ("t/lib.glsl", "float lib;\n")
            .add ("t/renamed.glsl", "float renamed;\n", "other.glsl")
            .add ("t/empty", "")
            .add ("t/bad", "float x;\n#include \"t/none\"\n")
            .add ("t/top", std::string ("a\n") + c.line + "\nb\n");
        EXPECT_EQ (files.expand ("t/top"), "") << c.why;
    }
    EXPECT_EQ (TestBundle().expand ("t/top"), "") << "a top-level file the bundle lacks";
}

TEST (ShaderBundle, InclusionNestsAtMostEightLevelsAndACycleFails)
{
    // Eight files, each including the next: the top level and seven below it.
    const auto chain = [] (int files) {
        // File i includes file i + 1 and the last includes nothing, so the number of files is the
        // number of levels.
        TestBundle bundle;
        for (int i = 0; i < files; ++i)
            bundle.add ("t/f" + std::to_string (i),
                        "float f" + std::to_string (i) + ";\n"
                            + (i + 1 < files ? "#include \"t/f" + std::to_string (i + 1) + "\"\n" : std::string()));
        return bundle;
    };
    EXPECT_NE (chain (8).expand ("t/f0"), "");
    EXPECT_NE (chain (8).expand ("t/f0").find ("float f7;"), std::string::npos);
    EXPECT_EQ (chain (9).expand ("t/f0"), "");

    TestBundle files;
    // A file that includes itself has no last level, so it must run into the same limit.
    files.add ("t/self", "float s;\n#include \"t/self\"\n").add ("t/leaf", "float leaf;\n");
    EXPECT_EQ (files.expand ("t/self"), "");

    std::string out;
    // The third argument is the level of the text passed in: at 7 one more level still fits, at 8
    // any include is too deep.
    EXPECT_TRUE (expandIncludes ("#include \"t/leaf\"\n", {}, 7, out, files.bundle));
    EXPECT_EQ (out, "float leaf;\n");
    EXPECT_FALSE (expandIncludes ("#include \"t/leaf\"\n", {}, 8, out, files.bundle));
}

TEST (ShaderBundle, ThePanelSwitchesComeFromTheProgramsIncludeTable)
{
    TestBundle files;
    files.add ("t/panel.frag", "#include <panel>\n#ifdef OVER\nover\n#endif\n#ifdef FLAT\nflat\n#endif\n");
    EXPECT_EQ (files.expand ("t/panel.frag", {}), "");
    // The plain panel's table does have the name, but with empty text: the include line vanishes
    // and no switch is set. Expansion leaves the #ifdef lines alone for the GLSL compiler.
    EXPECT_EQ (files.expand ("t/panel.frag", includesOf ("panel")), "#ifdef OVER\nover\n#endif\n#ifdef FLAT\nflat\n#endif\n");
    const auto over = files.expand ("t/panel.frag", includesOf ("panel over the view"));
    // The switches must come before the #ifdef lines that test them, hence position 0.
    EXPECT_EQ (over.find ("#define OVER 1\n"), 0u);
    EXPECT_EQ (over.find ("FLAT 1"), std::string::npos);
    const auto flat = files.expand ("t/panel.frag", includesOf ("flat panel over the view"));
    EXPECT_EQ (flat.find ("#define OVER 1\n#define FLAT 1\n"), 0u);
}

TEST (ShaderBundle, AnAngleIncludeGoesInVerbatim)
{
    TestBundle files;
    files.add ("t/leaf", "float leaf;\n").add ("t/top", "a\n#include <switches>\nb\n");
    // The bundle has t/leaf, yet the quoted include that came from the table stays as text:
    // inserted switches are not expanded again.
    EXPECT_EQ (files.expand ("t/top", { { "other", "x\n" }, { "switches", "#include \"t/leaf\"\n" } }),
               "a\n#include \"t/leaf\"\nb\n");
}

TEST (ShaderBundle, TheEmbeddedFilesAreFoundByTheirFullPathOnly)
{
    for (const char* name : { "common.glsl", "light.glsl", "jelly.glsl" })
    {
        const auto [bytes, length] = findShaderFile (std::string ("underwater/") + name);
        ASSERT_NE (bytes, nullptr) << name;
        EXPECT_GT (length, 0u) << name;
        EXPECT_EQ (findShaderFile (name).first, nullptr) << name;
        EXPECT_EQ (findShaderFile (std::string ("other/") + name).first, nullptr) << name;
    }
    // One letter short and one letter long: neither a prefix nor a longer name may match.
    EXPECT_EQ (findShaderFile ("underwater/common.gls").first, nullptr);
    EXPECT_EQ (findShaderFile ("underwater/common.glsl2").first, nullptr);
}
