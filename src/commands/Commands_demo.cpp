// DEMO: the demonstration cycles, after three questions.
#include <string>

#include "commands/Commands.h"
#include "instrument/Drive_demo.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

const std::string INDENT(5, ' ');

// The step is 1 while the choice is awaited, 2 for the shutter question and 3 for the continuous
// question. The type is 1 or 2, the shutter is 1 after a yes, and once becomes 0 after a yes to
// the continuous question.
struct DemoDialogue {
    int32_t step = 0;
    int32_t type = 0, shutter = 0, once = 1;
};
DemoDialogue g;
[[maybe_unused]] const bool demo_registered = register_reset([] { g = {}; });

// The first character of the line as typed (a blank for an empty line).
bool typed_yes(const std::string& line) { return !line.empty() && (line[0] == 'Y' || line[0] == 'y'); }

}  // namespace

void RUN_DEMO() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::DEMO) {
        F.PENDING_CMD = pending::DEMO;
        // Each new DEMO starts again at the choice, with the shutter off and a single cycle unless
        // the answers change them.
        g = DemoDialogue{1, 0, 0, 1};
        WRITE_OUT_CR(1);
        WRITE_OUT(INDENT + "DEMONSTRATIONS AVAILABLE: ");
        WRITE_OUT(INDENT + "1: ZREF SIMULATION");
        WRITE_OUT(INDENT + "2: AREA DETECTOR DC SIMULATION");
        WRITE_OUT_CR(1);
        SET_PROMPT(INDENT + " INPUT CHOICE: ");
        return;
    }
    const std::string line = F.STRINGIN;
    switch (g.step) {
        case 1: {
            int32_t choice = 0;
            // A line that cannot be read counts as choice 0, which ends the dialogue quietly
            // without running anything.
            if (!list_read(line, {&choice}).ok()) choice = 0;
            if (choice < 1 || choice > 2) {
                F.PENDING_CMD = 0;
                return;
            }
            g.type = choice;
            g.step = 2;
            SET_PROMPT(INDENT + "SHUTTER OPERATION? <y/n>: ");
            return;
        }
        case 2:
            // Any answer but a leading Y or y, including a blank line, leaves the shutter off.
            if (typed_yes(line)) g.shutter = 1;
            g.step = 3;
            SET_PROMPT(INDENT + "CONTINUOUS OPERATION? <y/n>: ");
            return;
        // This is step 3, the last answer. The dialogue is cleared before DEMO runs, so the next
        // line starts a new DEMO.
        default:
            if (typed_yes(line)) g.once = 0;
            F.PENDING_CMD = 0;
            g.step = 0;
            DEMO(g.type, g.shutter, g.once);
            return;
    }
}

}  // namespace kelvor
