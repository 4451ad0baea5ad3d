// Drawing in the plot frame: logical coordinates 0..300 by 0..200, y upward.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor::platform {

struct PlotCommand {
    enum class Kind { clear, move, line, colour, fill_rect, char_size, text, flush };
    Kind kind = Kind::flush;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;   // move/line use x1,y1; fill_rect both corners; char_size w,h in x1,y1
    int colour = 0;
    float angle = 0;                        // text only, degrees, 90 reads upward
    std::string text;
};

// The texts that the window shows in its fields around the frame with a
// scan: above it the setting and its indices, below it the scan kind and the
// maximum.  A picture of the frame alone (the terminal's SVG) carries them.
struct PlotCaption {
    std::vector<std::string> above;
    std::vector<std::string> below;
};

// Records the drawing as a display list; front ends show it at flush().
class Plot {
public:
    virtual ~Plot() = default;
    void clear();
    void move(float x, float y);
    void line(float x, float y);
    void colour(int index);
    void fill_rect(float x1, float y1, float x2, float y2);
    void char_size(float w, float h);
    void text(std::string_view s, float angle = 0.f);
    void flush();
    // The caption of what is drawn; clear() forgets it with the drawing.
    void set_caption(PlotCaption caption) { caption_ = std::move(caption); }
    const PlotCaption& caption() const { return caption_; }

    static constexpr float XMAX = 300.f;
    static constexpr float YMAX = 200.f;

    // Everything drawn since the last clear.
    const std::vector<PlotCommand>& commands() const { return commands_; }

protected:
    virtual void on_flush() {}

private:
    std::vector<PlotCommand> commands_;
    PlotCaption caption_;
};

// The colour of a colour index as 0xRRGGBB; every front end uses the same
// palette, so indices 1, 2, 3 and 5 are always told apart.
unsigned plot_colour_rgb(int index);

// Writes a display list as an SVG picture (used by the terminal front end),
// with the caption's lines above and below the frame.
std::string plot_to_svg(const std::vector<PlotCommand>& commands, const PlotCaption& caption = {});

}  // namespace kelvor::platform
