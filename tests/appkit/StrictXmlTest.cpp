/*
 * Runs isPlainXmlBytes and isSafeSvg over tables of small documents and compares each verdict with
 * the one its row expects. XML rows are judged twice, under the default rules and under rules that
 * allow text but refuse some names. Picture rows are judged once and then drawn through the about
 * panel's configuration, so the verdict and the pixels have to agree. A row's name becomes part of
 * the test's name, so it must be unique in its table and hold only letters, digits and
 * underscores.
 */
#include "appkit/StrictXml.h"

#include "appkit/AboutConfig.h"
#include "appkit/MakerLogo.h"

#include "tests/appkit/HostileSettings.h"
#include "tests/appkit/ProductRecord.h"

#include <gtest/gtest.h>

#include <string>

using namespace tollvane::appkit;

namespace
{
// The two verdicts are independent because neither form contains the other: a title element with
// text passes only as a document, while a use element passes only in the plain form.
struct XmlCase
{
    const char* name;
    std::string text;
    bool plain;    // admitted in the plain form
    bool document; // admitted in the document form with the picture rules
};

// gtest finds this overload by argument lookup when it reports a case; without it the report would
// show the raw bytes of the struct.
void PrintTo (const XmlCase& c, std::ostream* os) { *os << c.name; }

class StrictXml : public ::testing::TestWithParam<XmlCase>
{
};

TEST_P (StrictXml, AdmitsOnlyItsSubset)
{
    const auto& c = GetParam();
    XmlRules plain;
    XmlRules document;
    document.allowText = true;
    document.refusedElements = { "use", "image" };
    // Compared with the end of an attribute's name, so this one entry also refuses xlink:href, as
    // the refused_attribute row shows.
    document.refusedAttributeEndings = { "href" };
    // Both forms get the same limit of 4096 bytes. The too_large row exceeds it with its 5000
    // letters alone. The deep_text row has only 65 * 8 = 520 bytes, so in the document form, where
    // text is allowed, it is the nesting that refuses it.
    EXPECT_EQ (isPlainXmlBytes (c.text, 4096, plain), c.plain);
    EXPECT_EQ (isPlainXmlBytes (c.text, 4096, document), c.document);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, StrictXml,
    ::testing::Values (
        XmlCase { "elements_and_attributes", "<?xml version=\"1.0\"?><a x=\"1 &lt;&#x263A;\"><b/><c></c></a>", true, true },
        XmlCase { "end_tag_names_another_element", "<a><b></c></a>", false, false },
        XmlCase { "end_tag_with_space", "<a><b></b ></a>", true, true },
        XmlCase { "text_and_comments", "<svg><!-- a --><title>Mark &amp; ring</title><?pi x?></svg>", false, true },
        XmlCase { "cdata", "<svg><style><![CDATA[ path { fill: #fff } ]]></style></svg>", false, true },
        XmlCase { "unknown_entity_in_text", "<svg>&e;</svg>", false, false },
        XmlCase { "text_after_the_prolog", "text<svg/>", false, false },
        XmlCase { "doctype", "<!DOCTYPE svg [<!ENTITY e \"x\">]><svg>&e;</svg>", false, false },
        XmlCase { "refused_element", "<svg><use x=\"1\"/></svg>", true, false },
        XmlCase { "refused_attribute", "<svg><path xlink:href=\"#a\"/></svg>", true, false },
        XmlCase { "zero_byte", std::string ("<a x=\"\0\"/>", 9), false, false },
        XmlCase { "overlong_utf8", "<a x=\"\xc0\xbc\"/>", false, false },
        XmlCase { "surrogate_utf8", "<a x=\"\xed\xa0\x80\"/>", false, false },
        XmlCase { "too_large", "<a x=\"" + std::string (5000, 'x') + "\"/>", false, false },
        XmlCase { "deep_text", qdtest::repeated ("<g>t", 65) + qdtest::repeated ("</g>", 65), false, false }),
    [] (const auto& param) { return std::string (param.param.name); });

// Pictures made to break the framework's SVG reader (which recurses per level, follows
// references and decodes embedded pictures): refused before it sees them, at once.
struct SvgCase
{
    const char* name;
    std::string text;
    bool safe;
};

// Only the name is printed, since a row may carry more than a megabyte of text.
void PrintTo (const SvgCase& c, std::ostream* os) { *os << c.name; }

std::vector<SvgCase> svgCases()
{
    // The 10 by 10 view box gives the numbers in the rows their scale: nested scales of 2 and 3
    // push the circle's far edge from 9 to 54, and two relative steps of 9000 from x = 1 end at
    // 18001.
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">";
    // Covers the middle of the view box. A row marked safe has to include it, because the test
    // looks for colour at the centre pixel.
    const std::string circle = "<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"#fff\"/>";
    // Some rows are sized to meet one limit without touching another. 20001 circles of 41 bytes
    // come to about 820000 bytes, under a mebibyte, so their size is not what refuses them, while
    // 220000 moves of 5 bytes come to 1100000 and exceed it. Thirty g elements plus the svg around
    // them and the circle inside make 32 levels, which still pass.
    return {
        { "plain_mark", "<!-- drawn by hand -->\n" + open + "<title>Mark</title>" + circle + "</svg>\n", true },
        { "text", open + circle + "<text x=\"1\" y=\"5\">" + std::string (2000, 'W') + "</text></svg>", false },
        { "scaled_past_the_bound", open + "<g transform=\"scale(2)\"><g transform=\"scale(3)\">" + circle + "</g></g></svg>", false },
        { "relative_steps_wandering_off", open + "<path d=\"M1 1" + qdtest::repeated (" l9000 0", 2) + "\"/></svg>", false },
        { "number_glued_to_a_command", open + "<path d=\"M9999999991 1 l2 2 h3 v-4 z\"/></svg>", false },
        { "long_digit_run_in_a_name", open + "<path id=\"h93E9299999909999999999\" d=\"M1 1z\"/></svg>", false },
        { "attributes_not_apart", "<svg xmlns=\"http://www.w3.org/2000/svg\"viewBox=\"0 0 1e9 1\">" + circle + "</svg>", false },
        { "tiny_view_box", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 0.001 0.001\" width=\"9999\">" + circle + "</svg>", false },
        { "at_the_depth_bound", open + qdtest::repeated ("<g>", 30) + circle + qdtest::repeated ("</g>", 30) + "</svg>", true },
        { "nested_1e4", open + qdtest::repeated ("<g>", 10000) + circle + qdtest::repeated ("</g>", 10000) + "</svg>", false },
        { "nested_1e5", open + qdtest::repeated ("<g>", 100000) + qdtest::repeated ("</g>", 100000) + "</svg>", false },
        { "use_of_itself", open + "<g id=\"a\"><use xlink:href=\"#a\"/></g></svg>", false },
        { "embedded_picture", open + "<image width=\"9\" height=\"9\" xlink:href=\"data:image/png;base64,iVBORw0KGgo=\"/></svg>", false },
        { "gradient_link", open + "<linearGradient id=\"a\" href=\"#a\"/></svg>", false },
        { "many_elements", open + qdtest::repeated (circle, 20001) + "</svg>", false },
        { "larger_than_a_mebibyte", open + "<path d=\"" + qdtest::repeated ("M1 1 ", 220000) + "\"/></svg>", false },
        { "many_references", open + "<title>" + qdtest::repeated ("&amp;", 4097) + "</title></svg>", false },
        { "path_commands_without_numbers", open + "<path d=\"M8 2 Q 22 70 34 82 T 58 82 VVVVX ;4.0\"/></svg>", false },
        { "path_not_starting_with_a_move", open + "<path d=\"L 1 2\"/></svg>", false },
        { "polygon_of_odd_points", open + "<polygon points=\"1,2 3\"/></svg>", false },
        { "path_and_polygon", open + "<path d=\"M5 5L5.5 5.5 6 6h.5v-.5c.1.2.3.4.5.6s.1.2.3.4q.1.2.3.4t.5.6a.1.1 0 0 1 .2.2z m.1.1z\" fill=\"#fff\"/>"
                                     "<polygon points=\"4,4 5,5 4,5e0\" fill=\"#fff\"/>" + circle + "</svg>", true },
        { "invalid_utf8", open + "<title>\xc0\xaf</title></svg>", false },
        { "doctype", "<!DOCTYPE svg [<!ENTITY e \"e\">]>" + open + "<title>&e;</title></svg>", false },
    };
}

class HostileSvg : public ::testing::TestWithParam<SvgCase>
{
};

TEST_P (HostileSvg, IsReadOnlyWhenSafe)
{
    const auto& c = GetParam();
    // Taken before the check, so the time bound at the end covers both the verdict and the
    // drawing.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (isSafeSvg (c.text), c.safe);

    // The about panel's product logo: drawn when safe, nothing otherwise, never a stall.
    const auto config = vantrellamp::face::aboutTheProduct (qdtest::productWithCode ("QuillmereDavi"), juce::String::fromUTF8 (c.text.data(), (int) c.text.size()), false);
    // Cleared to transparent, so alpha found later must come from the logo. At 40 pixels the view
    // box is enlarged four times, which puts the circle's centre 5,5 on pixel 20,20.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    config.drawProductLogo (g, 20.0f, 20.0f, 40.0f);
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha() > 0, c.safe);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0); // a gross stall only
}

INSTANTIATE_TEST_SUITE_P (Pictures, HostileSvg, ::testing::ValuesIn (svgCases()),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST (SafeSvg, TheMakersLogoIsSafe)
{
    // The kit's own logo has to pass the same check as a product's. It is handed over with its
    // length, so nothing here relies on a closing zero.
    const auto logo = makerLogoSvg();
    EXPECT_TRUE (isSafeSvg ({ logo.data(), logo.size() }));
}
} // namespace
