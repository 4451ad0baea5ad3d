#include <gtest/gtest.h>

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
