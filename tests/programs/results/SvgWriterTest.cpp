/*
 * Checks the SVG text: XmlEscape against a table of inputs and results, and DrawEstimate by
 * searching the picture of the two-cause example for parts it must and must not have.
 */
#include "programs/results/SvgWriter.h"
#include "tests/programs/results/ResultsTestData.h"

#include <gtest/gtest.h>

TEST(SvgWriter, EscapesTextIntoWellFormedXml)
{
    // A refused byte becomes one U+FFFD, EF BF BD, so the two bytes of the cut sequence give two
    // and the three of the surrogate give three. Valid UTF-8 text stays as it is, while tab and
    // newline become spaces.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a & b", "a &amp; b"},
        {"</text><script>x</script>", "&lt;/text&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"\"q\" 'a'", "&quot;q&quot; &apos;a&apos;"},
        {"tab\there\nline", "tab here line"},
        {"bell\x07", "bell\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"nonchar \xEF\xBF\xBE", "nonchar \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlEscape(c.text), c.escaped) << c.text;
}

TEST(SvgWriter, DrawsEachCauseAndTheTotalWithALegend)
{
    const std::string svg = DrawEstimate(ParseTilmarOutput(TablesExample()), "a <b>");
    for (const char* part : {"<path id=\"cause-1\"", "<path id=\"cause-2\"", "<path id=\"total\"", ">cause 1</text>",
                             ">cause 2</text>", ">total</text>", ">a &lt;b&gt;</text>"})
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_EQ(svg.find("cause 3"), std::string::npos);
}
