#include "instrument/Drive_shutter.h"

#include <cmath>

#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "shell/FILES.h"
#include "shell/Graphics.h"
#include "shell/clock.h"
#include "shell/fortran_format.h"
#include "state/PHOTOCOM.h"
#include "state/SHUTCOM.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr int ATTEMPTS = 5;
constexpr float DIRECT_BEAM_MARGIN = 3.0f;   // degrees 2theta

// The close sequence proper; returns at the first new failure.  With REPORT
// up to five attempts, each miss warned and the last an error; without, one
// attempt, and a shutter that stays open is only shown in its field.
void close_shutter(bool report) {
    WAIT();
    if (fatal() || MOTCOM.NOSHUT == 1) return;
    const int32_t now = SHUTTER_STATUS();
    if (fatal()) return;
    if (now == 0 && SHUTCOM.SHUTTER_STATE == 0) return;
    for (int attempt = 1;; ++attempt) {
        SHUTTER(0);
        if (fatal()) return;
        DELAY(MOTCOM.SHUTTER_DELAY);
        SET_SHUTTER_STATUS(0);
        const int32_t s = SHUTTER_STATUS();
        if (fatal()) return;
        if (s == 0) {
            DISPLAY_SHUTTER(0);
            return;
        }
        if (!report) {
            DISPLAY_SHUTTER(2);
            return;
        }
        WARNING(Line(" Shutter did not close on attempt ").i(attempt, 3).str());
        if (attempt == ATTEMPTS) {
            ERRORLOG("Shutter failed to close after 5 attempts");
            DISPLAY_SHUTTER(2);
            return;
        }
    }
}

}  // namespace

int32_t SHUTTER_STATUS() {
    if (MOTCOM.SHUTTER_READABLE == 0) return SHUTCOM.SHUTTER_STATE;
    // A family that cannot answer leaves the record's state standing.
    int32_t state = SHUTCOM.SHUTTER_STATE;
    GET_SHUTTER_STATUS(state);
    return state;
}

void SET_SHUTTER_STATUS(int32_t ISTATE) { SHUTCOM.SHUTTER_STATE = ISTATE; }

void ONBEAM() {
    WAIT();
    if (fatal() || MOTCOM.NOSHUT == 1) return;
    const int32_t now = SHUTTER_STATUS();
    if (fatal() || now == 1) return;
    if (PHOTOCOM.PHOTO_MODE != 1) {
        const float tth = RDMTR(1);
        if (fatal()) return;
        if (std::fabs(tth) < DIRECT_BEAM_MARGIN) {
            WRITE_OUT(" **** TOO CLOSE TO DIRECT BEAM TO OPEN SHUTTER! ****");
            return;
        }
    }
    for (int attempt = 1;; ++attempt) {
        SHUTTER(1);
        if (fatal()) return;
        DELAY(MOTCOM.SHUTTER_DELAY);
        SET_SHUTTER_STATUS(1);
        const int32_t s = SHUTTER_STATUS();
        if (fatal()) return;
        if (s == 1) {
            DISPLAY_SHUTTER(1);
            return;
        }
        WARNING(Line(" Shutter did not open on attempt ").i(attempt, 3).str());
        SHUTTER(0);
        if (fatal()) return;
        DELAY(2 * MOTCOM.SHUTTER_DELAY);
        if (attempt == ATTEMPTS) {
            ERRORLOG("Shutter failed to open after 5 attempts");
            DISPLAY_SHUTTER(2);
            return;
        }
    }
}

// After an error the shutter must still close, and the close must be
// checked as on any other day: the error stays, but it does not stop the
// close from being sent and read back.
void OFBEAM() {
    const int32_t before = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    close_shutter(true);
    if (before != 0) FLOWCOM.IFATAL = before;
}

// The error that ended the command is what the operator must see: the close
// is tried once and not reported again when it fails.
void close_shutter_after_error() {
    const int32_t before = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    close_shutter(false);
    if (before != 0) FLOWCOM.IFATAL = before;
}

void invalidate_shutter_record() { SET_SHUTTER_STATUS(SHUTTER_UNKNOWN); }

}  // namespace kelvor
