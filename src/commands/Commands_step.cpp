// STEP: one motor stepped from a start to an end, dwelling at each position.
#include <string>

#include "commands/Commands.h"
#include "instrument/Drive_step.h"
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

// A dwell under 0.001 minutes cancels the scan after the last answer rather than being refused.
constexpr float SHORTEST_DWELL = 0.001f;  // minutes
constexpr const char* INVALID = "Invalid Value, ReType:";

// These are the answers kept between calls. step is the question awaited (1 motor, 2 range, 3
// time, 0 none), and the other fields hold the accepted values passed to STEPSCAN.
struct StepDialogue {
    int32_t step = 0;
    int32_t motor = 0;
    float start = 0.0f, end = 0.0f, size = 0.0f;
    float minutes = 0.0f;
};
StepDialogue g;
// The registered reset returns every field to zero.
[[maybe_unused]] const bool step_registered = register_reset([] { g = {}; });

void end_step() {
    FLOWCOM.PENDING_CMD = 0;
    g.step = 0;
}

// Motor 8, sample height, is offered and accepted only when IMOTOR(8) is 1.
bool height_drive() { return MOTCOM.IMOTOR(8) == 1; }

// 2theta alone is not offered: the motion layer has no drive of 2theta
// without omega following.
bool stepped_motor(int32_t m) { return (m >= 1 && m <= 4) || (m == 8 && height_drive()); }

}  // namespace

// On the first call, a warning about the current position is printed before the motor question. An
// IFATAL raised during WAIT returns before the dialogue is opened.
void RUN_STEP() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::STEP) {
        WRITE_OUT_CR(1);
        WAIT();
        if (F.IFATAL != 0) return;
        WRITE_OUT(std::string("THIS STEP SCAN WILL BE PERFORMED AT ") + "THE CURRENT DIFFRACTOMETER POSITION,");
        WRITE_OUT("EXCEPT FOR THE SCANNED MOTOR");
        WRITE_OUT(std::string("PLEASE CHECK THIS IS WHAT YOU WANT.") + " IF NOT, ENTER 0 TO THE NEXT QUESTION");
        WRITE_OUT_CR(1);
        F.PENDING_CMD = pending::STEP;
        g.step = 1;
        SET_PROMPT(height_drive() ? "STEP: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI, 8=SAMPLE-Z: "
                                  : "STEP: INPUT 1=TH/2TH, 2=OMEGA, 3=CHI, 4=PHI: ");
        return;
    }
    const std::string line = F.STRINGIN;
    switch (g.step) {
        case 1: {
            g.motor = 0;
            if (!list_read(line, {&g.motor}).ok()) {
                SET_PROMPT(INVALID);
                return;
            }
            // Zero answers cancel the dialogue: motor 0 here, or size 0 at step 2.
            if (g.motor == 0) {
                end_step();
                return;
            }
            if (!stepped_motor(g.motor)) {
                SET_PROMPT(INVALID);
                return;
            }
            g.step = 2;
            SET_PROMPT("ENTER START, END AND STEP SIZE:");
            return;
        }
        case 2: {
            g.start = g.end = g.size = 0.0f;
            if (!list_read(line, {&g.start, &g.end, &g.size}).ok()) {
                SET_PROMPT(INVALID);
                return;
            }
            if (g.size == 0.0f) {
                end_step();
                return;
            }
            // The sign of the size must match the direction. Start 10, end 20, size -0.5 gives 10
            // * -0.5 < 0, which is refused; a start equal to the end passes.
            if ((g.end - g.start) * g.size < 0.0f) {
                SET_PROMPT("Inconsistent Values, ReType:");
                return;
            }
            g.step = 3;
            SET_PROMPT("ENTER COUNT TIME PER STEP (MINUTES):");
            return;
        }
        default: {
            float minutes = g.minutes;
            if (!list_read(line, {&minutes}).ok()) {
                SET_PROMPT(INVALID);
                return;
            }
            // The dialogue ends before the time check, so a too-short time abandons the scan
            // without asking again.
            end_step();
            if (minutes < SHORTEST_DWELL) return;
            g.minutes = minutes;
            STEPSCAN(g.motor, g.start, g.end, g.size, g.minutes);
            return;
        }
    }
}

}  // namespace kelvor
