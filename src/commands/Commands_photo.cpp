// PHOT and CALP: rotation photographs on film, and 2theta and chi from the
// spacing of the spots on one.
#include <cmath>
#include <string>

#include "commands/Commands.h"
#include "instrument/Drive.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_step.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/option_words.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr float DEG = 57.2958f;  // degrees per radian
constexpr float NEAREST_FILM = 20.0f, FARTHEST_FILM = 400.0f;  // mm

// Step of the PHOT dialogue: 1 waits for the cassette, 2 for the exposure time and 3 for the
// dismount. The reset hook puts it back to 0.
int32_t g_photo_step = 0;
[[maybe_unused]] const bool photo_registered = register_reset([] { g_photo_step = 0; });

void end_photo() {
    FLOWCOM.PENDING_CMD = 0;
    g_photo_step = 0;
}

// To the photo position with the shutter closed; false (with the reason
// said) when it cannot be reached, so that nothing is exposed elsewhere.
bool at_photo_position() {
    WRITE_OUT(std::string("Rotation Photo Utility - ") + "Driving to photo position");
    // The shutter is closed before any circle moves.
    OFBEAM();
    // On a fatal error the dialogue never starts, because PENDING_CMD is not set yet.
    if (FLOWCOM.IFATAL != 0) return false;
    auto& CANGL = ANGCOM.CANGL;
    for (int k = 1; k <= 4; ++k) CANGL(k) = PARKCOM.PHOTO_POS(k);
    int32_t ierr = 0;
    DRIVEP(0, ierr);
    if (FLOWCOM.IFATAL != 0) return false;
    if (ierr == 0) return true;
    // A fixed circle has been reported by the drive itself.
    if (ierr != 3) {
        Line l(" *****Angles out of bounds: ");
        for (int k = 1; k <= 4; ++k) l.f(PARKCOM.PHOTO_POS(k), 9, 3);
        WRITE_OUT(l.str());
    }
    return false;
}

}  // namespace

void PHOTO_SCAN() {
    auto& F = FLOWCOM;
    // A first call, or a call while another command waits, starts over. The dialogue only begins
    // once the photo position is reached.
    if (F.PENDING_CMD != pending::PHOT) {
        if (!at_photo_position()) return;
        F.PENDING_CMD = pending::PHOT;
        g_photo_step = 1;
        SET_PROMPT(std::string("Mount Film Cassette,") + " Type <CR> when ready, X to exit:");
        return;
    }
    const std::string line = F.STRINGIN;
    switch (g_photo_step) {
        case 1: {
            std::string word;
            // An unreadable line keeps the step and its prompt. A bare <CR> reads no word and goes
            // on to the exposure time.
            if (!list_read(line, {&word}).ok()) return;
            if (!word.empty() && (word[0] == 'X' || word[0] == 'x')) {
                end_photo();
                return;
            }
            g_photo_step = 2;
            SET_PROMPT("Input exposure time (minutes):");
            return;
        }
        case 2: {
            int32_t minutes = 0;
            if (!list_read(line, {&minutes}).ok()) return;
            // A zero or negative time ends the dialogue without exposing anything.
            if (minutes <= 0) {
                end_photo();
                return;
            }
            RUN_PHOTO(minutes);
            // Whatever is answered at step 3 falls to the default case, which ends the dialogue.
            g_photo_step = 3;
            SET_PROMPT(std::string("Dismount Film Cassette,") + " Type <CR> when finished:");
            return;
        }
        default:
            end_photo();
            return;
    }
}

void INPUT_PHOTO() {
    auto& F = FLOWCOM;
    const float film = PARKCOM.FILMD;
    // The distance is checked on every call, so a bad profile value also ends a CALP that is
    // already waiting.
    if (film < NEAREST_FILM || film > FARTHEST_FILM) {
        WRITE_OUT_CR(1);
        WRITE_OUT(Line("*****Filmdistance of ").f(film, 7, 1).a("mm not valid").str());
        WRITE_OUT("     Reset the value in difractometer profile file");
        WRITE_OUT_CR(1);
        F.PENDING_CMD = 0;
        return;
    }
    if (first_five_blank(F.STRINGIN)) {
        // A blank line starts CALP when nothing waits. Otherwise it sets 0, which ends whatever
        // command waits.
        F.PENDING_CMD = F.PENDING_CMD == 0 ? pending::CALP : 0;
    } else {
        float x = 0.0f, y = 0.0f;
        const ListReadResult r = list_read(F.STRINGIN, {&x, &y});
        // Negative spacings, or a line with fewer than two values, are ignored without ending.
        if (r.ok() && r.taken >= 2 && x >= 0.0f && y >= 0.0f) {
            // Both spacings below 1 mm end the command.
            if (x < 1.0f && y < 1.0f) {
                F.PENDING_CMD = 0;
            } else {
                // Example: x=30, y=40 and film=100 give d=50 and 2theta=atan(0.25)*57.2958=14.0;
                // chi=atan(40/30), about 53.1, is shown as 53.
                const float d = std::sqrt(x * x + y * y);
                const float tth = std::atan(0.5f * d / film) * DEG;
                // A horizontal spacing under 1 mm is taken as vertical, giving 90, so that y is
                // never divided by a near-zero x.
                const float chi = std::fabs(x) < 1.0f ? 90.0f : std::atan(y / x) * DEG;
                WRITE_OUT(Line("  For Film distance=").i(int_part(film), 4).a("mm: 2theta = ").f(tth, 4, 1)
                              .a(" chi = ").i(int_part(chi), 3).str());
                WRITE_OUT_CR(1);
            }
        }
    }
    // The prompt is only set while CALP waits, so a line that ended it leaves none.
    if (F.PENDING_CMD == pending::CALP) SET_PROMPT(std::string("CALP: Enter horiz and") + " vert spacing of spots>");
}

}  // namespace kelvor
