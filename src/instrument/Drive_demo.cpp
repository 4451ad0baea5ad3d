/*
 * Drives the instrument through the equivalent settings of a test reflection for show. DEMO prints
 * a header and, for type 1, runs DEMO1 once or pass after pass. Each DEMO1 cycle builds a setting
 * from the test reflection and has GET_ZREF turn it into each of eight settings, skips those
 * outside the software limits, drives the rest with DRIVEP and pauses at each. moved_to keeps the
 * last setting reached in file state, cleared at each DEMO start and by the registered reset, so
 * that a pass can report whether anything moved.
 */
#include "instrument/Drive_demo.h"

#include <cmath>

#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "orientation/equivalent_settings.h"
#include "kit/FILES.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// The test reflection: cycle k stands at k times its 2theta.
constexpr float TTH_UNIT = 5.0103f, OMEGA = 10.1237f, CHI = -11.1244f, PHI = 0.0f;
constexpr int32_t CYCLES = 10;
constexpr int32_t PAUSE_MS = 5000;

// The setting the demonstration drove to last, to tell a drive that moved
// from one that found the instrument there already.
Arr1<float, 4> g_last;
bool g_have_last = false;
// The registered reset forgets the last setting, so the next drive counts as moving.
[[maybe_unused]] const bool last_registered = register_reset([] {
    g_last = {};
    g_have_last = false;
});

// True on the first call since clearing, or when any circle differs from the last setting by more
// than 0.001 degree; the setting reached is always recorded. Example: 10.0 after 10.0005 is no
// move.
bool moved_to(const Arr1<float, 4>& reached) {
    bool moved = !g_have_last;
    for (int k = 1; k <= 4; ++k)
        if (std::fabs(reached(k) - g_last(k)) > 1.0e-3f) moved = true;
    g_last = reached;
    g_have_last = true;
    return moved;
}

Line with_angles(const char* text, const Arr1<float, 4>& a) {
    Line l(text);
    for (int k = 1; k <= 4; ++k) l.f(a(k), 8, 3);
    return l;
}

}  // namespace

bool DEMO1(int32_t ISHUT) {
    auto& CANGL = ANGCOM.CANGL;
    bool drove = false;
    for (int32_t k = 1; k <= CYCLES; ++k) {
        Arr1<float, 4> first;
        first(1) = TTH_UNIT * static_cast<float>(k);
        first(2) = OMEGA;
        first(3) = CHI;
        first(4) = PHI;
        CANGL = first;
        // Cycle k starts at 2theta k times TTH_UNIT, e.g. 15.0309 for cycle 3.
        WRITE_OUT(with_angles(Line("  Starting cycle ").i(k, 2).a(" at ").str().c_str(), CANGL).str());
        for (int32_t s = 1; s <= 8; ++s) {
            WAIT();
            if (fatal()) return drove;
            // DRIVEP writes the setting reached back into CANGL, so each s starts again from the
            // cycle's setting.
            CANGL = first;
            GET_ZREF(CANGL, s);
            Arr1<float, 4> test = CANGL;
            int32_t ierr = 0;
            // Tested on a copy so CANGL stays as GET_ZREF gave it; code 1 skips only this setting,
            // while any nonzero code from DRIVEP ends the pass.
            SOFTLIMITS(test, 0, ierr);
            if (ierr == 1) continue;
            DRIVEP(0, ierr);
            if (fatal()) return drove;
            if (ierr != 0) {
                WRITE_OUT(with_angles(" *****PROBLEM IN DEMO AT ANGLES: ", CANGL).str());
                return drove;
            }
            if (moved_to(CANGL)) drove = true;
            if (ISHUT == 1) {
                ONBEAM();
                if (fatal()) return drove;
            }
            DELAY(PAUSE_MS);
            if (ISHUT == 1) {
                OFBEAM();
                if (fatal()) return drove;
            }
        }
    }
    return drove;
}

void DEMO(int32_t ITYPE, int32_t ISHUT, int32_t IONCE) {
    WRITE_OUT_CR(1);
    WRITE_OUT(Line().x(5).a("******STARTING DEMONSTRATION TYPE ").i(ITYPE, 1).str());
    // A repeating demonstration numbers its loops from 1; a single pass keeps 0 and prints no loop
    // number.
    int32_t loop = IONCE == 0 ? 1 : 0;
    g_have_last = false;
    for (;;) {
        if (loop != 0) {
            WRITE_OUT(Line().x(20).a("LOOP NUMBER ").i(loop, 5).str());
            WRITE_OUT_CR(1);
        }
        // Any type other than 1 shows only its header.
        if (ITYPE != 1) return;
        const bool drove = DEMO1(ISHUT);
        if (fatal() || IONCE == 1) return;
        // A pass that moved nothing never waited for a motor, where the halt
        // icon is served: going on would never end.
        if (!drove) {
            WRITE_OUT(" *****A whole pass moved nothing. Demonstration ended");
            return;
        }
        ++loop;
        WRITE_OUT_CR(2);
    }
}

}  // namespace kelvor
