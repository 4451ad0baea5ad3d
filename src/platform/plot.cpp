/*
 * Records drawing calls as a list of PlotCommand values and turns such a list into an SVG image.
 * Each Plot method appends one command, and clear() empties the list and the caption, leaving a
 * single clear command. plot_to_svg replays the list with its own pen position, character cell and
 * colour index. It flips y so that the frame's upward axis points up in SVG, and it sets the
 * caption's lines in bands above and below the frame.
 */
#include "platform/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace kelvor::platform {

namespace {
// Coordinates not passed stay zero; colour, text and angle are filled in by the callers that need
// them.
PlotCommand make(PlotCommand::Kind k, float x1 = 0, float y1 = 0, float x2 = 0, float y2 = 0) {
    PlotCommand c;
    c.kind = k;
    c.x1 = x1;
    c.y1 = y1;
    c.x2 = x2;
    c.y2 = y2;
    return c;
}
}  // namespace

// The clear command is pushed after the wipe, so a cleared plot holds exactly that one command.
void Plot::clear() {
    commands_.clear();
    caption_ = {};
    commands_.push_back(make(PlotCommand::Kind::clear));
}

void Plot::move(float x, float y) { commands_.push_back(make(PlotCommand::Kind::move, x, y)); }

void Plot::line(float x, float y) { commands_.push_back(make(PlotCommand::Kind::line, x, y)); }

void Plot::colour(int index) {
    PlotCommand c = make(PlotCommand::Kind::colour);
    c.colour = index;
    commands_.push_back(c);
}

void Plot::fill_rect(float x1, float y1, float x2, float y2) {
    commands_.push_back(make(PlotCommand::Kind::fill_rect, x1, y1, x2, y2));
}

void Plot::char_size(float w, float h) { commands_.push_back(make(PlotCommand::Kind::char_size, w, h)); }

void Plot::text(std::string_view s, float angle) {
    PlotCommand c = make(PlotCommand::Kind::text);
    c.text = std::string(s);
    c.angle = angle;
    commands_.push_back(c);
}

void Plot::flush() { on_flush(); }

// Indices 1 to 6 have their own colour; any other index, zero and negatives included, gets the
// default.
unsigned plot_colour_rgb(int index) {
    switch (index) {
        case 1: return 0x000000;
        case 2: return 0xc00000;
        case 3: return 0x0050c0;
        case 4: return 0x008000;
        case 5: return 0xb000b0;
        case 6: return 0xc08000;
        default: return 0x404040;
    }
}

namespace {

std::string svg_colour(int index) {
    char buf[8];
    // Eight bytes hold '#', six hex digits and the terminator; every value plot_colour_rgb returns
    // fits in six digits.
    std::snprintf(buf, sizeof buf, "#%06x", plot_colour_rgb(index));
    return buf;
}

// Escapes the four characters that would break text content or a double-quoted attribute.
std::string xml_escape(std::string_view s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// S without its trailing blanks.
std::string_view trimmed_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string plot_to_svg(const std::vector<PlotCommand>& commands, const PlotCaption& caption) {
    // y grows upward in the plot frame and downward in SVG.
    auto fy = [](float y) { return Plot::YMAX - y; };
    std::ostringstream os;
    char buf[512];
    // The caption's lines stand in bands above and below the frame, in the
    // console's fixed-pitch font; the frame keeps its own coordinates.
    constexpr float LINE = 12.0f, FONT = 9.0f, PAD = 4.0f;
    // Each band is LINE per caption line plus PAD, or nothing without lines: two lines above give
    // 2 * 12 + 4 = 28.
    auto band = [&](size_t lines) { return lines == 0 ? 0.0f : static_cast<float>(lines) * LINE + PAD; };
    const float top = band(caption.above.size()), bottom = band(caption.below.size());
    const float height = top + Plot::YMAX + bottom;
    // The viewBox is 300 wide and the image 600 pixels wide, so the height is doubled the same way
    // to keep the scale.
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"%.0f\" viewBox=\"0 0 300 %.2f\" "
                  "xml:space=\"preserve\">\n",
                  2.0f * height, height);
    os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << buf;
    std::snprintf(buf, sizeof buf, "<rect x=\"0\" y=\"0\" width=\"300\" height=\"%.2f\" fill=\"#ffffff\"/>\n", height);
    os << buf;
    // Only the opening tag goes through buf; the escaped text is streamed after it, so buf's size
    // never cuts a caption line.
    auto caption_lines = [&](const std::vector<std::string>& lines, float first_baseline) {
        for (size_t i = 0; i < lines.size(); ++i) {
            std::snprintf(buf, sizeof buf,
                          "<text class=\"caption\" x=\"2.00\" y=\"%.2f\" font-family=\"monospace\" "
                          "font-size=\"%.2f\" fill=\"#000000\">",
                          first_baseline + static_cast<float>(i) * LINE, FONT);
            os << buf << xml_escape(lines[i]) << "</text>\n";
        }
    };
    // The first line above sits on baseline 10 and each next one 12 further down.
    caption_lines(caption.above, LINE - 2.0f);
    // The group shifts the frame down by the top band, so plot coordinates need no offset of their
    // own.
    std::snprintf(buf, sizeof buf,
                  "<g transform=\"translate(0 %.2f)\">\n<rect x=\"0\" y=\"0\" width=\"300\" height=\"200\" "
                  "fill=\"none\" stroke=\"#808080\" stroke-width=\"0.5\"/>\n",
                  top);
    os << buf;
    // The pen starts at the origin with a 6 by 12 cell and colour 1 until commands change them.
    float px = 0, py = 0, cw = 6, ch = 12;
    int colour = 1;
    for (const auto& c : commands) {
        switch (c.kind) {
            case PlotCommand::Kind::clear:
            case PlotCommand::Kind::flush:
                break;
            case PlotCommand::Kind::move:
                px = c.x1;
                py = c.y1;
                break;
            // A line runs from the pen to the new point and then leaves the pen there.
            case PlotCommand::Kind::line:
                std::snprintf(buf, sizeof buf,
                              "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"0.5\"/>\n",
                              px, fy(py), c.x1, fy(c.y1), svg_colour(colour).c_str());
                os << buf;
                px = c.x1;
                py = c.y1;
                break;
            case PlotCommand::Kind::colour:
                colour = c.colour;
                break;
            case PlotCommand::Kind::fill_rect: {
                // After the flip the corner with the larger plot y is the top one, so it gives the
                // SVG y; width and height are absolute differences, so the corners may come in
                // either order.
                const float x = std::min(c.x1, c.x2), y = std::max(c.y1, c.y2);
                std::snprintf(buf, sizeof buf,
                              "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>\n", x, fy(y),
                              std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1), svg_colour(colour).c_str());
                os << buf;
                break;
            }
            case PlotCommand::Kind::char_size:
                cw = c.x1;
                ch = c.y1;
                break;
            case PlotCommand::Kind::text: {
                // A character cell of cw by ch, as the window draws it: the
                // glyphs 0.85 of the cell high, the text stretched to its
                // cells' width.  Trailing blanks draw nothing and are left
                // out, and the text is anchored at the end of its last cell:
                // a label placed to end at the frame's edge ends there also
                // in a viewer that sets the font's own width in place of
                // the cells' (one that ignores textLength).
                const std::string_view shown = trimmed_right(c.text);
                // The text "AB  " with cw 6 at px 10 shows as AB, length 12, anchored at x 22 with
                // textLength 12; an empty or all-blank text gets only x and y.
                const float length = cw * static_cast<float>(shown.size());
                char place[160] = "";
                if (length > 0.f)
                    std::snprintf(place, sizeof place,
                                  "x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" textLength=\"%.2f\" "
                                  "lengthAdjust=\"spacingAndGlyphs\"",
                                  px + length, fy(py), length);
                else
                    std::snprintf(place, sizeof place, "x=\"%.2f\" y=\"%.2f\"", px, fy(py));
                char turn[96] = "";
                // The angle is negated because y points down in SVG; the turn is about the pen
                // point.
                if (c.angle != 0.f)
                    std::snprintf(turn, sizeof turn, " transform=\"rotate(%.1f %.2f %.2f)\"", -c.angle, px, fy(py));
                // A cell 12 high gives a font size of 10.2.
                std::snprintf(buf, sizeof buf,
                              "<text %s font-family=\"monospace\" font-size=\"%.2f\" fill=\"%s\"%s>", place,
                              0.85f * ch, svg_colour(colour).c_str(), turn);
                os << buf << xml_escape(shown) << "</text>\n";
                break;
            }
        }
    }
    os << "</g>\n";
    // The first line below sits one LINE under the frame's bottom edge.
    caption_lines(caption.below, top + Plot::YMAX + LINE);
    os << "</svg>\n";
    return os.str();
}

}  // namespace kelvor::platform
