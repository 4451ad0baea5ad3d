// COUN, FILT, HALF and VIEW: a five-second count at the present setting, the
// filter and the half slits (their meaning lies in the controller), and the
// crystal turned through its viewing positions for the telescope.
#include <string>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "instrument/Drive.h"
#include "instrument/Drive_fixed.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "instrument/controller/driver_table.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "kit/option_words.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr float COUNT_TIME = 5.0f;   // seconds
constexpr std::size_t SLIT_WORD_LENGTH = 10;

// --- COUN ----------------------------------------------------------------

// The count proper, once the shutter may be open.  False on an error.
bool count_here() {
    const int32_t shutter = SHUTTER_STATUS();
    if (fatal()) return false;
    // Refused near the direct beam, or a shutter the program does not
    // control: nothing is counted, and ONBEAM has said why where it refused.
    if (shutter == 0) return true;
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    if (fatal()) return false;
    DISPLAY_ACTION(11, setting);
    float rate = 0.0f, used = 0.0f;
    XCOUNT(COUNT_TIME, rate, used);   // the rate shows in its field
    DISPLAY_ACTION(0, setting);
    if (fatal()) return false;
    OFBEAM();
    return true;
}

// --- VIEW ----------------------------------------------------------------

// Choosing positions, then the question whether the telescope is out.
enum class ViewStep { idle, positions, telescope };

ViewStep view_step = ViewStep::idle;
int32_t view_position = 1;
[[maybe_unused]] const bool view_registered = register_reset([] {
    view_step = ViewStep::idle;
    view_position = 1;
});

void end_view() {
    FLOWCOM.PENDING_CMD = 0;
    view_step = ViewStep::idle;
}

void position_prompt() {
    SET_PROMPT("CURRENTLY AT POSITION " + std::to_string(view_position) + " NEXT? ");
}

void telescope_question() { SET_PROMPT("*****HAVE YOU REMOVED THE TELESCOPE??? <Y/N>"); }

// A refused answer: its line, and the same question again.
void refuse(const char* text) {
    WRITE_OUT(text);
    position_prompt();
}

void invalid_answer() { refuse("*****INVALID INPUT: TRY AGAIN:"); }

void start_view() {
    WRITE_OUT("View Utility - Driving to first view position");
    OFBEAM();
    if (!fatal()) DRIVE_VIEW(1);
    if (fatal()) {
        end_view();
        return;
    }
    view_position = 1;
    view_step = ViewStep::positions;
    FLOWCOM.PENDING_CMD = pending::VIEW;
    WRITE_OUT("Type Number or <CR> for next phi, 9 to EXIT:");
    position_prompt();
}

void go_to_position(int32_t position) {
    view_position = position;
    DRIVE_VIEW(view_position);
    if (fatal()) {
        end_view();
        return;
    }
    position_prompt();
}

// The next position in its group of four: 1 2 3 4 1 ... and 5 6 7 8 5 ...
int32_t next_position(int32_t p) { return p <= 4 ? p % 4 + 1 : (p - 4) % 4 + 5; }

void leave_positions() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    if (family && family->skips_telescope_question) {
        end_view();
        WRITE_OUT_CR(1);
        return;
    }
    view_step = ViewStep::telescope;
    telescope_question();
}

// "z" with a value drives the sample height; "z" alone is a blank answer.
void sample_height_answer(std::string_view after) {
    float z = 0.0f;
    const ListReadResult r = list_read(after, {&z});
    if (!r.ok()) {
        invalid_answer();
        return;
    }
    if (r.taken < 1) {
        go_to_position(next_position(view_position));
        return;
    }
    if (MOTCOM.IMOTOR(8) != 1) {
        refuse("*****NO Z-DRIVE INSTALLED:");
        return;
    }
    int32_t result = 0;
    DRIVE(8, z, 0, 1, result);
    if (fatal()) {
        end_view();
        return;
    }
    position_prompt();
}

void position_answer(const std::string& line) {
    const std::size_t z = line.find_first_of("zZ");
    if (z != std::string::npos) {
        sample_height_answer(std::string_view(line).substr(z + 1));
        return;
    }
    int32_t n = 0;   // a blank answer reads as 0
    const ListReadResult r = list_read(line, {&n});
    if (!r.ok() || n < 0 || n > 9) {
        invalid_answer();
        return;
    }
    if (n == 9) {
        leave_positions();
        return;
    }
    go_to_position(n == 0 ? next_position(view_position) : n);
}

}  // namespace

void COUNTER() {
    ONBEAM();
    // Whatever ended the count, the shutter is not left open behind an error.
    if (fatal() || !count_here()) close_shutter_after_error();
}

void FILTER() {
    auto& F = FLOWCOM;
    if (!commands::blank_line_toggles(pending::FILT)) {
        int32_t n = 0;
        const ListReadResult r = list_read(F.STRINGIN, {&n});
        if (r.ok() && r.taken >= 1) {
            if (n >= 1 && n <= 8)
                SET_FILTER(n);
            else
                F.PENDING_CMD = 0;
        }
    }
    commands::prompt_while_pending(pending::FILT, "FILT: Enter filter no.>");
}

void HALF_SLITS() {
    auto& F = FLOWCOM;
    if (first_five_blank(F.STRINGIN)) {
        if (F.PENDING_CMD == pending::HALF) {
            F.PENDING_CMD = 0;
        } else {
            WRITE_OUT(" Half Slit Utility - Enter T,B,L,R OR O; E to Exit");
            F.PENDING_CMD = pending::HALF;
        }
    } else {
        std::string word;
        const ListReadResult r = list_read(F.STRINGIN, {&word});
        if (r.ok()) {
            word = word.substr(0, SLIT_WORD_LENGTH);
            const std::size_t k = word.find_first_not_of(' ');
            const char c = k == std::string::npos ? ' ' : word[k];
            switch (c) {
                case 'T': case 't': case 'B': case 'b': case 'L': case 'l':
                case 'R': case 'r': case 'O': case 'o':
                    SET_SLIT(c);   // as typed: the controller's driver takes care of the case
                    break;
                case 'E': case 'e':
                    F.PENDING_CMD = 0;
                    break;
                default:
                    break;
            }
        }
    }
    commands::prompt_while_pending(pending::HALF, "HALF: Enter slit name>");
}

void RUN_VIEW() {
    if (FLOWCOM.PENDING_CMD != pending::VIEW || view_step == ViewStep::idle) {
        start_view();
        return;
    }
    const std::string& line = FLOWCOM.STRINGIN;
    switch (view_step) {
        case ViewStep::positions:
            position_answer(line);
            break;
        case ViewStep::telescope:
            if (!line.empty() && (line[0] == 'Y' || line[0] == 'y')) {
                end_view();
                WRITE_OUT_CR(1);
            } else {
                telescope_question();
            }
            break;
        case ViewStep::idle:
            break;
    }
}

void reset_view_dialogue() { view_step = ViewStep::idle; }

}  // namespace kelvor
