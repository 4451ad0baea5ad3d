// PROF: the questions of a peak-profile scan about the present position.
#include <cmath>
#include <string>

#include "centering/PROFILE_scans.h"
#include "commands/Commands.h"
#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// The dialogue's step and the answers kept for the next PROF.
struct ProfDialogue {
    // 0 means no dialogue; 1 asks for the axis, 2 for the number of points, 3 for the step size
    // and 4 for the count time.
    int step = 0;
    int32_t axis = 0;
    int32_t points = 0;
    float step_size = 0.0f;
};
ProfDialogue prof;
[[maybe_unused]] const bool prof_registered = register_reset([] { prof = {}; });

// Axis 8, the sample height, is only offered and accepted when motor 8 is fitted.
bool height_drive() { return MOTCOM.IMOTOR(8) == 1; }

void end_prof() {
    prof.step = 0;
    FLOWCOM.PENDING_CMD = 0;
}

void invalid() { SET_PROMPT("Invalid Value, ReType:"); }

void first_call() {
    WRITE_OUT_CR(1);
    WAIT();
    if (FLOWCOM.IFATAL != 0) return;
    Arr1<float, 4> a;
    RDALLMTR(a);
    if (FLOWCOM.IFATAL != 0) return;
    // When the first angle read is within 1 of zero, the dialogue does not start and PENDING_CMD
    // is left unset.
    if (std::fabs(a(1)) < 1.0f) {
        WRITE_OUT("  PROFILING PROHIBITED CLOSE TO DIRECT BEAM");
        WRITE_OUT_CR(1);
        return;
    }
    FLOWCOM.PENDING_CMD = pending::PROF;
    prof.step = 1;
    SET_PROMPT(height_drive() ? "PROF: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI, 5=2THETA, 8=SAMPLE-Z: "
                              : "PROF: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI, 5=2THETA: ");
}

}  // namespace

void PROFST() {
    // When another command waits, or none does, the dialogue starts over from its first call.
    if (FLOWCOM.PENDING_CMD != pending::PROF) prof.step = 0;
    if (prof.step == 0) return first_call();
    const std::string& line = FLOWCOM.STRINGIN;
    switch (prof.step) {
        case 1: {
            // Reset so that a line giving no value reads as 0 and ends the dialogue.
            prof.axis = 0;
            if (!list_read(line, {&prof.axis}).ok()) return invalid();
            if (prof.axis == 0) return end_prof();
            const bool accepted = (prof.axis >= 1 && prof.axis <= 5) || (prof.axis == 8 && height_drive());
            if (!accepted) return invalid();
            prof.step = 2;
            SET_PROMPT("ENTER NUMBER OF STEPS:");
            return;
        }
        case 2: {
            // Seeded with the last answer; 0 ends and values outside 5 to MAX_SCAN_POINTS are
            // asked for again.
            int32_t n = prof.points;
            if (!list_read(line, {&n}).ok()) return invalid();
            if (n == 0) return end_prof();
            if (n < 5 || n > SCANCOM.MAX_SCAN_POINTS) return invalid();
            prof.points = n;
            prof.step = 3;
            SET_PROMPT(prof.axis == 8 ? "ENTER STEP SIZE (MM):" : "ENTER STEP SIZE (DEGREES):");
            return;
        }
        case 3: {
            // Seeded with the last answer. Below 0.0001 ends the dialogue, and above 0.5 (degrees
            // or mm) is refused.
            float s = prof.step_size;
            if (!list_read(line, {&s}).ok()) return invalid();
            if (s < 0.0001f) return end_prof();
            if (s > 0.5f) return invalid();
            prof.step_size = s;
            prof.step = 4;
            SET_PROMPT("ENTER COUNT TIME PER STEP:");
            return;
        }
        default: {
            float t = 0.0f;
            if (!list_read(line, {&t}).ok()) return invalid();
            if (t < 0.001f) return end_prof();
            if (t > 99.0f) return invalid();
            // The dialogue is closed before the scan runs, so PENDING_CMD is already 0 while
            // PKPROF works; its result is not looked at.
            end_prof();
            int32_t result = 0;
            PKPROF(prof.points, prof.step_size, t, prof.axis, result);
            return;
        }
    }
}

// Only the step is cleared; axis, points and step size stay for the next PROF.
void reset_prof_dialogue() { prof.step = 0; }

}  // namespace kelvor
