// SRCH and CONE: the dialogues of the grid peak search and of the cone search.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "instrument/Drive_search.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/SEARCH_PARMS.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr const char* ERROR_AGAIN = "Error on input, try again:";
constexpr const char* INVALID_AGAIN = "Invalid values, try again:";
// These are the lower bounds the dialogues enforce. Apertures below 2 mm, search 2theta magnitudes
// below 10 degrees and steps below 0.05 degrees are refused, while a count time below 0.1 s is
// raised to it instead.
constexpr float SMALLEST_APERTURE = 2.0f;     // mm
constexpr float SMALLEST_TTH = 10.0f;         // degrees, magnitude
constexpr float SMALLEST_STEP = 0.05f;        // degrees
constexpr float SHORTEST_TIME = 0.1f;         // s
// A negative significance answer stands for DEFAULT_SIGNIF, and a cone threshold of zero or less
// stands for DEFAULT_THRESHOLD.
constexpr float DEFAULT_SIGNIF = 3.0f;
constexpr float SMALLEST_CONE_TTH = 5.0f;
constexpr int32_t DEFAULT_THRESHOLD = 8;

// This is the question each dialogue awaits: 0 for none, search 1 to 5 for its five questions and
// 6 for the Y/N confirmation, cone 1 to 3.
int32_t g_search_step = 0;
int32_t g_cone_step = 0;
// The cone angle and 2theta accepted at cone step 2 are kept here until step 3 passes them to
// CONE_SEARCH.
float g_cone_angle = 0.0f, g_cone_tth = 0.0f;
// The registered reset zeroes both step counters and the kept cone values; FLOWCOM.PENDING_CMD is
// left as it is.
[[maybe_unused]] const bool search_registered = register_reset([] {
    g_search_step = 0;
    g_cone_step = 0;
    g_cone_angle = 0.0f;
    g_cone_tth = 0.0f;
});

// This is also true for an empty view, since find_first_not_of then gives npos; only spaces count
// as blank.
bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The answer is refused: the prompt says why and the question stays.
bool refuse(const char* prompt) {
    SET_PROMPT(prompt);
    return false;
}

// With PENDING_CMD cleared, the next RUN_SEARCH call starts the dialogue afresh at the aperture
// question.
void end_search() {
    FLOWCOM.PENDING_CMD = 0;
    g_search_step = 0;
}

void end_cone() {
    FLOWCOM.PENDING_CMD = 0;
    g_cone_step = 0;
}

// This is an inclusive test against motor M's lower LIMITS(m,1) and upper LIMITS(m,2); 2theta
// values are tested against motor 1.
bool within(float v, int m) { return v >= MOTCOM.LIMITS(m, 1) && v <= MOTCOM.LIMITS(m, 2); }

// Two values in ascending order.
void ascending(Arr1<float, 2>& r) {
    // The operator may type a range in either order: 30 10 becomes 10 30.
    if (r(1) > r(2)) std::swap(r(1), r(2));
}

// The scanned circle of the search: phi, or omega in fixed-phi mode.
int scanned_circle() { return DEVCOM.FIXED_PHI_MODE == 1 ? 2 : 4; }

// With motorized slits, the prompt quotes the upper limits of motors 5 and 6 as the maxima;
// otherwise it asks what the slits are set to.
void ask_apertures() {
    if (MOTCOM.SLITS_MOTORIZED == 1)
        SET_PROMPT(Line("Input detector apertures required").a("(max are:").f(MOTCOM.LIMITS(5, 2), 4, 1).a(" and ")
                       .f(MOTCOM.LIMITS(6, 2), 4, 1).a("):").str());
    else
        SET_PROMPT("Input detector apertures set:");
}

// One answer of the search dialogue; false when it is refused (the prompt
// then says why and the question stays).
bool search_answer(const std::string& line) {
    auto& S = SEARCH_PARMS;
    switch (g_search_step) {
        // The answer is read into copies holding the stored apertures. Readable values are stored
        // even when they are then refused as too small.
        case 1: {
            float slit6 = S.SEARCH_SLIT6, slit5 = S.SEARCH_SLIT5;
            if (!list_read(line, {&slit6, &slit5}).ok()) return refuse(ERROR_AGAIN);
            S.SEARCH_SLIT6 = slit6;
            S.SEARCH_SLIT5 = slit5;
            if (slit6 < SMALLEST_APERTURE || slit5 < SMALLEST_APERTURE)
                return refuse("Aperture requested too small, try again:");
            SET_PROMPT("Enter Initial and Final 2Theta: ");
            return true;
        }
        case 2: {
            Arr1<float, 2> r = S.SEARCH_2TH;
            if (!list_read(line, {&r(1), &r(2)}).ok()) return refuse(ERROR_AGAIN);
            // A negative product means the limits lie on opposite sides of zero, e.g. -20 30,
            // which is refused; both must share a sign.
            if (r(1) * r(2) < 0.0f) return refuse(INVALID_AGAIN);
            ascending(r);
            // After sorting, each limit must be at least 10 degrees in magnitude and within motor
            // 1's limits; 5 40 is refused for the 5.
            for (int k = 1; k <= 2; ++k)
                if (std::fabs(r(k)) < SMALLEST_TTH || !within(r(k), 1)) return refuse(INVALID_AGAIN);
            S.SEARCH_2TH = r;
            SET_PROMPT("Enter Initial and Final Chi: ");
            return true;
        }
        case 3: {
            Arr1<float, 2> r = S.SEARCH_CHI;
            if (!list_read(line, {&r(1), &r(2)}).ok()) return refuse(ERROR_AGAIN);
            ascending(r);
            // Chi is checked against motor 3's limits only when CHI_RESTRICTED is 1; otherwise any
            // sorted pair is taken.
            if (DEVCOM.CHI_RESTRICTED == 1 && (r(1) < MOTCOM.LIMITS(3, 1) || r(2) > MOTCOM.LIMITS(3, 2)))
                return refuse(INVALID_AGAIN);
            S.SEARCH_CHI = r;
            SET_PROMPT(DEVCOM.FIXED_PHI_MODE != 0 ? "Enter Initial and Final Omega and stepsize: "
                                                  : "Enter Initial and Final Phi and stepsize: ");
            return true;
        }
        case 4: {
            Arr1<float, 2> r = S.SEARCH_SCAN;
            float step = S.SEARCH_STEP;
            if (!list_read(line, {&r(1), &r(2), &step}).ok()) return refuse(ERROR_AGAIN);
            ascending(r);
            // The stepsize is taken as a magnitude, so -0.1 becomes 0.1. The range is checked
            // against the scanned circle's limits only when PHI_RESTRICTED is 1.
            step = std::fabs(step);
            const int m = scanned_circle();
            if (DEVCOM.PHI_RESTRICTED == 1 && (!within(r(1), m) || !within(r(2), m)))
                return refuse(INVALID_AGAIN);
            if (step < SMALLEST_STEP) return refuse(INVALID_AGAIN);
            S.SEARCH_SCAN = r;
            S.SEARCH_STEP = step;
            SET_PROMPT("Input count time per step & significance level for peak search:");
            return true;
        }
        case 5: {
            float time = S.SEARCH_TIME, signif = S.SEARCH_SIGNIF;
            if (!list_read(line, {&time, &signif}).ok()) return refuse(ERROR_AGAIN);
            // A time of 0.02 s is raised to 0.1 rather than refused.
            S.SEARCH_TIME = std::max(time, SHORTEST_TIME);
            S.SEARCH_SIGNIF = signif < 0.0f ? DEFAULT_SIGNIF : signif;
            // SEARCH(1) runs on the parameters just stored, before the confirmation is asked.
            // SEARCH(2) follows only on a yes at step 6.
            SEARCH(1);
            SET_PROMPT("Proceed with Search (Y/N):");
            return true;
        }
        // Steps 6 and 0 do not reach here from RUN_SEARCH; returning false keeps the step from
        // advancing.
        default:
            return false;
    }
}

}  // namespace

// The first call, when PENDING_CMD is not SRCH, claims the pending slot, sets step 1 and asks for
// the apertures. Later calls take FLOWCOM.STRINGIN as the answer to the current step.
void RUN_SEARCH() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::SRCH) {
        F.PENDING_CMD = pending::SRCH;
        g_search_step = 1;
        ask_apertures();
        return;
    }
    const std::string line = F.STRINGIN;
    // The confirmation is handled before the blank test: any answer ends the dialogue, and only a
    // yes runs SEARCH(2).
    if (g_search_step == 6) {
        end_search();
        if (is_yes(commands::answer_char(line))) SEARCH(2);
        return;
    }
    // On every call at the aperture step, the stored apertures are reset to one below each slit
    // motor's upper limit before the answer is read over them.
    if (g_search_step == 1) {
        SEARCH_PARMS.SEARCH_SLIT5 = MOTCOM.LIMITS(5, 2) - 1.0f;
        SEARCH_PARMS.SEARCH_SLIT6 = MOTCOM.LIMITS(6, 2) - 1.0f;
    }
    // A blank answer at any of steps 1 to 5 abandons the search.
    if (blank(line)) {
        end_search();
        return;
    }
    // A refused answer returns with its prompt set and the step unchanged, so the same question is
    // asked again.
    if (!search_answer(line)) return;
    ++g_search_step;
    // A plan that cannot be run has said why: nothing to confirm.
    if (g_search_step == 6 && !search_planned()) end_search();
}

// The cone dialogue has three steps: confirm the diffractometer is on a reflection, read the cone
// angle and 2theta, then read the threshold. Only the last step calls CONE_SEARCH.
void RUN_CONE() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::CONE) {
        F.PENDING_CMD = pending::CONE;
        g_cone_step = 1;
        SET_PROMPT(std::string("Cone Search - ") + "Is Diffractometer at a Reflection and the slits OPEN (Y/N):?");
        return;
    }
    const std::string line = F.STRINGIN;
    switch (g_cone_step) {
        case 1:
            // Any answer other than yes ends the dialogue with advice to retry.
            if (!is_yes(commands::answer_char(line))) {
                WRITE_OUT("Position Diffractometer and Retry CONE");
                end_cone();
                return;
            }
            g_cone_step = 2;
            SET_PROMPT(std::string("Enter Cone Angle to Second Reflection and") + " Its 2Theta: ");
            return;
        case 2: {
            // The answer is read into copies of the last accepted pair, so a refused line leaves
            // that pair unchanged.
            float cone = g_cone_angle, tth = g_cone_tth;
            if (!list_read(line, {&cone, &tth}).ok()) {
                SET_PROMPT(ERROR_AGAIN);
                return;
            }
            // 2theta must be at least 5 degrees in magnitude and within motor 1's limits, and the
            // cone angle must not be negative. For example, 30 3 is refused for its 2theta of 3.
            if (std::fabs(tth) < SMALLEST_CONE_TTH || !within(tth, 1) || cone < 0.0f) {
                SET_PROMPT(INVALID_AGAIN);
                return;
            }
            g_cone_angle = cone;
            g_cone_tth = tth;
            g_cone_step = 3;
            SET_PROMPT("Input intensity threshold for search <8>:");
            return;
        }
        default: {
            // nsig starts at 0, so a readable line that sets no value, or a zero or negative one,
            // picks 8. end_cone runs before CONE_SEARCH.
            int32_t nsig = 0;
            if (!list_read(line, {&nsig}).ok()) {
                SET_PROMPT(ERROR_AGAIN);
                return;
            }
            if (nsig <= 0) nsig = DEFAULT_THRESHOLD;
            end_cone();
            CONE_SEARCH(g_cone_angle, g_cone_tth, nsig);
            return;
        }
    }
}

}  // namespace kelvor
