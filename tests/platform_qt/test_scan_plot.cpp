// The scan plot as the terminal writes it (scanplot.svg) and as the Qt frame
// shows it: the same lines, rectangles and texts as the display list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

#include "known_scan.h"
#include "platform/terminal_window.h"
#include "qt_test_util.h"
#include "state/RUNCOM.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using Kind = platform::PlotCommand::Kind;

struct SvgPicture {
    struct Line {
        double x1, y1, x2, y2;
    };
    std::vector<Line> lines;
    int rects = 0;   // besides the white background and the frame's border
    std::vector<std::string> texts;
    std::vector<std::string> captions;   // the lines around the frame
    std::vector<std::string> transforms;
};

SvgPicture read_svg(const QString& path, std::string& error) {
    SvgPicture pic;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot open";
        return pic;
    }
    QXmlStreamReader xml(&f);
    bool background = true;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto a = xml.attributes();
        if (xml.name() == u"line") {
            pic.lines.push_back({a.value("x1").toDouble(), a.value("y1").toDouble(), a.value("x2").toDouble(),
                                 a.value("y2").toDouble()});
        } else if (xml.name() == u"rect") {
            if (background) background = false;
            else if (a.value("fill") != u"none") ++pic.rects;
        } else if (xml.name() == u"text" && a.value("class") == u"caption") {
            pic.captions.push_back(test::str(xml.readElementText()));
        } else if (xml.name() == u"text") {
            pic.transforms.push_back(test::str(a.value("transform").toString()));
            pic.texts.push_back(test::str(xml.readElementText()));
        }
    }
    if (xml.hasError()) error = test::str(xml.errorString());
    return pic;
}

TEST(ScanPlotSvg, TerminalFileParsesAndShowsTheDisplayList) {
    test::Env env;
    RUNCOM.RUN_MODE = 1;
    test::set_plot_state();
    const int null_fd = ::open("/dev/null", O_RDWR);
    ASSERT_GE(null_fd, 0);
    {
        auto term = std::make_unique<platform::TerminalWindow>(null_fd, null_fd, null_fd);
        platform::TerminalWindow* t = term.get();
        platform::set_window(std::move(term));
        t->set_work_dir(env.dir());
        test::draw_known_scan();

        std::string error;
        const SvgPicture pic = read_svg(QString::fromStdString(env.dir() + "scanplot.svg"), error);
        EXPECT_EQ(error, "");

        // Every line of the display list, from the pen position, y turned over.
        std::vector<SvgPicture::Line> want;
        std::vector<std::string> texts;
        int rects = 0;
        float px = 0, py = 0;
        for (const platform::PlotCommand& c : t->plot().commands()) {
            if (c.kind == Kind::move) px = c.x1, py = c.y1;
            if (c.kind == Kind::line) {
                want.push_back({px, 200.0 - py, c.x1, 200.0 - c.y1});
                px = c.x1, py = c.y1;
            }
            if (c.kind == Kind::fill_rect) ++rects;
            if (c.kind == Kind::text) texts.push_back(c.text.substr(0, c.text.find_last_not_of(' ') + 1));
        }
        // Axis, 5 ticks, 2 ticks of the count scale, 40 segments of the
        // fitted line, the marker.
        ASSERT_EQ(want.size(), 1u + 5u + 2u + 40u + 1u);
        ASSERT_EQ(pic.lines.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(pic.lines[i].x1, want[i].x1, 0.006) << i;
            EXPECT_NEAR(pic.lines[i].y1, want[i].y1, 0.006) << i;
            EXPECT_NEAR(pic.lines[i].x2, want[i].x2, 0.006) << i;
            EXPECT_NEAR(pic.lines[i].y2, want[i].y2, 0.006) << i;
        }
        EXPECT_EQ(pic.rects, rects);
        EXPECT_EQ(rects, 41);
        // The labels keep their leading blanks (the trailing ones draw
        // nothing); the marker's value reads upward.
        EXPECT_EQ(pic.texts, texts);
        ASSERT_EQ(pic.texts.size(), 8u);
        EXPECT_EQ(pic.texts[0], "  12.000");
        EXPECT_EQ(pic.texts[5], "1314");   // the count scale: half the top, the top
        EXPECT_EQ(pic.texts[6], "2629");
        EXPECT_EQ(pic.texts[7], "  13.0000");
        EXPECT_EQ(pic.transforms[7].rfind("rotate(-90.0", 0), 0u) << pic.transforms[7];
        EXPECT_EQ(pic.transforms[0], "");
        // What the window shows around the frame: the setting and its
        // indices above, the scan kind and the maximum below.
        EXPECT_EQ(pic.captions, (std::vector<std::string>{"Angles:   26.12    0.00   12.30   45.60",
                                                          "hkl:      4.3   0.0   0.0",
                                                          "Omega scan   Max:    2629 at   13.000"}));
    }
    platform::set_window(nullptr);
    ::close(null_fd);
}

}  // namespace
}  // namespace kelvor
