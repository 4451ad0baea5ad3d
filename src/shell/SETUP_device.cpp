// SET DEVICE: the sample environment, with its psi, chi, phi and omega
// constraints and the pause after chi drives.
#include <algorithm>
#include <cmath>
#include <string>

#include "reflections/MATFILE.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/SETUP_dialogues.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

enum Step { FIRST, CHANGE, NUMBER, PSI, CHI, PHI, GASKET, OMEGA, PAUSE, PAUSE_ANGLE };

Step step = FIRST;
std::string current_prompt;
[[maybe_unused]] const bool device_registered = register_reset([] {
    step = FIRST;
    current_prompt.clear();
});

constexpr const char* RETYPE = "Invalid values: Retype:";

bool read_answer(std::initializer_list<ListTarget> targets) { return list_read(FLOWCOM.STRINGIN, targets).ok(); }

// Every question of this dialogue sets its prompt again on each line, since
// the console empties the prompt when it takes a line.
void ask(Step s, const std::string& prompt) {
    step = s;
    current_prompt = prompt;
    SET_PROMPT(current_prompt);
}
void ask_again() { SET_PROMPT(current_prompt); }
// A value the experiment file could not hold: the message, the question again.
void refuse() {
    report_unstorable();
    ask_again();
}
void retype() { ask(step, RETYPE); }

void finish() {
    DEVCOM_t& D = DEVCOM;
    const auto& L = MOTCOM.LIMITS;
    D.RANGE_LIMITED = 0;
    if (D.CHI_RESTRICTED == 1 && L(3, 2) - L(3, 1) < 359.0f) D.RANGE_LIMITED = 1;
    if (D.PHI_RESTRICTED == 1 && L(4, 2) - L(4, 1) < 180.1f) D.RANGE_LIMITED = 1;
    step = FIRST;
    FLOWCOM.PENDING_CMD = 0;
    DISPLAY_DEVICE();
    WRITE_OUT_CR(1);
}

void hardware_limits(int m) {
    MOTCOM.LIMITS(m, 1) = MOTCOM.HARDLIMITS(m, 1);
    MOTCOM.LIMITS(m, 2) = MOTCOM.HARDLIMITS(m, 2);
}

// Chi or phi without a device: restricted only when the motor itself is,
// and then within its hardware limits (otherwise its limits stay as they are).
void restrict_by_hardware(int m, int32_t hw, int32_t& restricted) {
    restricted = hw == 1 ? 1 : 0;
    if (restricted == 1) hardware_limits(m);
}

// The device settings back to none: omega (and chi or phi where the motor
// itself is restricted) at the hardware limits.
void clear_device() {
    DEVCOM_t& D = DEVCOM;
    D.FIXED_PHI_MODE = 0;
    hardware_limits(2);
    restrict_by_hardware(3, D.CHI_RESTRICTED_HW, D.CHI_RESTRICTED);
    restrict_by_hardware(4, D.PHI_RESTRICTED_HW, D.PHI_RESTRICTED);
    D.DEVICE_NO = 0;
    D.GASKET_RESTRICTION = 0.0f;
    D.ZAXIS_RESTRICTION = 0.0f;
    D.CHI_PAUSE_TIME = 0.0f;
    D.CHI_PAUSE_ANGLE = 0.0f;
}

void ask_range(Step s) {
    ask(s, s == CHI ? "Input minchi, maxchi <return for defaults>: " : "Input minphi, maxphi <return for defaults>: ");
}

void ask_omega() { ask(OMEGA, "Input min and max for absolute omega <return for defaults>: "); }

// The next question the device's flags ask for, from question `from` on.
void select_from(Step from) {
    const int n = DEVCOM.DEVICE_NO;
    if (from <= PSI && DEVFLAGS(1, n) != 0) return ask(PSI, "Input max psi angle: ");
    if (from <= CHI && DEVFLAGS(2, n) != 0) return ask_range(CHI);
    if (from <= PHI && DEVFLAGS(3, n) != 0) return ask_range(PHI);
    finish();
}

void answer_number() {
    int32_t n = 0;
    if (!read_answer({&n})) return ask_again();
    clear_device();
    if (n == 0) return finish();
    if (n < 0 || n > NDEVICES) return ask(NUMBER, "ILLEGAL DEVICE NUMBER");
    DEVCOM.DEVICE_NO = n;
    if (n == 6) {
        WRITE_OUT("  Chi and phi have been set non-circular");
        return ask(GASKET, "Input angular limits to x and z axes of cell: ");
    }
    select_from(PSI);
}

void answer_psi() {
    float x = 0.0f;
    if (!read_answer({&x})) return ask_again();
    if (x < 5.0f || x > 90.0f) return retype();
    DEVCOM.PSI_MAX = x;
    DEVCOM.FIXED_PHI_MODE = 1;
    select_from(CHI);
}

// Chi (motor 3) or phi (motor 4): the device's default range, narrowed by
// the answer and by the motor's own limits.
void answer_range(int m) {
    DEVCOM_t& D = DEVCOM;
    auto& L = MOTCOM.LIMITS;
    const auto& H = MOTCOM.HARDLIMITS;
    const int n = D.DEVICE_NO;
    const float dmin = CHIPHI(m == 3 ? 1 : 3, n);
    const float dmax = CHIPHI(m == 3 ? 2 : 4, n);
    L(m, 1) = dmin;
    L(m, 2) = dmax;
    float lo = 0.0f, hi = 0.0f;
    if (!read_answer({&lo, &hi})) return ask_again();
    if (lo < dmin || hi > dmax) return retype();
    float new_lo = std::fabs(lo) > 0.1f ? lo : dmin;
    float new_hi = std::fabs(hi) > 0.1f ? hi : dmax;
    const int32_t hw = m == 3 ? D.CHI_RESTRICTED_HW : D.PHI_RESTRICTED_HW;
    if (hw == 1) {
        new_lo = std::max(new_lo, H(m, 1));
        new_hi = std::min(new_hi, H(m, 2));
    }
    // Limits in the wrong order would make every setting unreachable.
    if (!(new_lo < new_hi)) return retype();
    L(m, 1) = new_lo;
    L(m, 2) = new_hi;
    if (m == 3) {
        D.CHI_RESTRICTED = 1;
        select_from(PHI);
    } else {
        D.PHI_RESTRICTED = 1;
        ask_omega();
    }
}

void answer_gasket() {
    DEVCOM_t& D = DEVCOM;
    float g = D.GASKET_RESTRICTION, z = D.ZAXIS_RESTRICTION;
    if (!read_answer({&g, &z})) return ask_again();
    if (!fits_f(g, 8, 2) || !fits_f(z, 8, 2)) return refuse();
    D.GASKET_RESTRICTION = g;
    D.ZAXIS_RESTRICTION = z;
    if (g > 70.0f || z > 80.0f) return retype();
    D.CHI_RESTRICTED = 1;
    D.PHI_RESTRICTED = 1;
    for (int k = 1; k <= 2; ++k) {
        MOTCOM.LIMITS(3, k) = CHIPHI(k, 6);
        MOTCOM.LIMITS(4, k) = CHIPHI(k + 2, 6);
    }
    finish();
}

void answer_omega() {
    auto& L = MOTCOM.LIMITS;
    const auto& H = MOTCOM.HARDLIMITS;
    float lo = 0.0f, hi = 0.0f;
    if (!read_answer({&lo, &hi})) return ask_again();
    if (lo != 0.0f) {
        const float new_lo = lo >= H(2, 1) ? lo : L(2, 1);
        const float new_hi = hi <= H(2, 2) ? hi : L(2, 2);
        if (!(new_lo < new_hi)) return retype();
        L(2, 1) = new_lo;
        L(2, 2) = new_hi;
    }
    ask(PAUSE, "Input pause time (secs) after chi drives  <0 for no pause>: ");
}

void answer_pause() {
    float t = 0.0f;
    if (!read_answer({&t})) return ask_again();
    if (!fits_f(t, 6, 1)) return refuse();
    DEVCOM.CHI_PAUSE_ANGLE = 0.0f;
    if (t > 0.1f) {
        DEVCOM.CHI_PAUSE_TIME = t;
        return ask(PAUSE_ANGLE, "Input delchi to apply pause: ");
    }
    DEVCOM.CHI_PAUSE_TIME = 0.0f;
    finish();
}

void answer_pause_angle() {
    float d = 0.0f;
    if (!read_answer({&d})) return ask_again();
    if (!fits_f(std::fabs(d), 6, 1)) return refuse();
    if (std::fabs(d) > 0.1f) DEVCOM.CHI_PAUSE_ANGLE = std::fabs(d);
    finish();
}

}  // namespace

void reset_set_device() {
    step = FIRST;
    current_prompt.clear();
}

void SET_DEVICE() {
    switch (step) {
        case FIRST:
            WRITE_OUT_CR(1);
            DISPLAY_DEVICE();
            WRITE_OUT_CR(1);
            return ask(CHANGE, "   Change the Device <Y/N><N>?");
        case CHANGE: {
            const char c = FLOWCOM.STRINGIN.empty() ? ' ' : FLOWCOM.STRINGIN[0];
            if (c != 'Y' && c != 'y') return finish();
            DISPLAY_DEVICE_TYPES();
            return ask(NUMBER, "Input device number: ");
        }
        case NUMBER: return answer_number();
        case PSI: return answer_psi();
        case CHI: return answer_range(3);
        case PHI: return answer_range(4);
        case GASKET: return answer_gasket();
        case OMEGA: return answer_omega();
        case PAUSE: return answer_pause();
        case PAUSE_ANGLE: return answer_pause_angle();
    }
}

}  // namespace kelvor
