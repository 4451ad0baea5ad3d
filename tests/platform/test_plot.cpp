#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/plot.h"

using namespace kelvor::platform;

TEST(Plot, DisplayListAndSvg) {
    Plot p;
    p.clear();
    p.colour(1);
    p.move(10, 20);
    p.line(290, 20);
    p.char_size(6, 12);
    p.move(5, 100);
    p.text("Counts <a&b>", 90);
    p.fill_rect(1, 2, 3, 4);
    ASSERT_EQ(p.commands().size(), 8u);
    const std::string svg = plot_to_svg(p.commands());
    EXPECT_NE(svg.find("<line x1=\"10.00\" y1=\"180.00\" x2=\"290.00\" y2=\"180.00\""), std::string::npos);
    EXPECT_NE(svg.find("rotate(-90.0 5.00 100.00)\">Counts &lt;a&amp;b&gt;</text>"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    p.clear();
    EXPECT_EQ(p.commands().size(), 1u);
}

namespace {

// Where a viewer sets the ink of the one text of an SVG picture, as the
// first and last x of its non-blank characters: either stretched to its
// textLength or in the font's own width, a monospace advance of 0.602 of the
// font size (DejaVu Sans Mono; a viewer without textLength uses it).
struct Extent {
    float first, last;
};

Extent ink_of_text(const std::string& svg, bool stretched) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(svg, m, std::regex("<text ([^>]*)>([^<]*)</text>")));
    const std::string attrs = " " + m[1].str(), content = m[2];
    auto attr = [&](const char* name, float dflt) {
        std::smatch a;
        if (!std::regex_search(attrs, a, std::regex(std::string(" ") + name + "=\"([^\"]*)\""))) return dflt;
        return std::stof(a[1]);
    };
    const bool at_end = attrs.find("text-anchor=\"end\"") != std::string::npos;
    const float n = static_cast<float>(content.size());
    const float advance = stretched && attr("textLength", 0.f) > 0.f ? attr("textLength", 0.f) / n
                                                                      : 0.602f * attr("font-size", 0.f);
    const float start = at_end ? attr("x", 0.f) - n * advance : attr("x", 0.f);
    const size_t lead = content.find_first_not_of(' ');
    const size_t last = content.find_last_not_of(' ');
    return {start + static_cast<float>(lead) * advance, start + static_cast<float>(last + 1) * advance};
}

}  // namespace

// The scan plot's position labels are numbers in texts of 25 characters; the
// first starts at the left edge, the last is placed to end at the right edge.
// In the picture both stand inside the frame, also in a viewer that does
// not stretch a text to its cells.
TEST(Plot, SvgLabelsAtTheFrameEdgesStayInside) {
    const std::string padding(17, ' ');
    struct Case {
        float x;
        std::string text;
    };
    for (const Case& c : {Case{0.f, "  12.000" + padding}, Case{252.f, "  14.000" + padding}}) {
        Plot p;
        p.clear();
        p.char_size(6, 12);
        p.move(c.x, 10);
        p.text(c.text);
        const std::string svg = plot_to_svg(p.commands());
        for (const bool stretched : {true, false}) {
            SCOPED_TRACE(c.text + (stretched ? " stretched" : " in the font's width"));
            const Extent e = ink_of_text(svg, stretched);
            EXPECT_GE(e.first, 0.f);
            EXPECT_LE(e.last, Plot::XMAX + 0.01f);
            // The number stands in its own cells, give or take the font.
            EXPECT_NEAR(e.first, c.x + 12.f, 1.5f);
        }
    }
}
