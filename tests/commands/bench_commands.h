// Command lines typed through the dispatcher in real-diffractometer mode,
// with the instrument model on the bench behind them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "support/bench_fixture.h"

namespace kelvor::test {

class BenchCommands : public Bench {
protected:
    explicit BenchCommands(int32_t family = sim::TEST_FAMILY) : Bench(family) {}

    // One line typed and dispatched; the console lines it wrote.  IFATAL is
    // kept in `fatal` and cleared, as the event loop clears it after a line.
    Lines type(const std::string& line) { return test::type_line_clearing_fatal(win(), line, fatal); }

    // The command has ended: no code pending and the standard prompt back.
    bool ended() {
        const std::string& p = win().prompt;
        return FLOWCOM.PENDING_CMD == 0 && p.size() >= 7 && p.compare(p.size() - 7, 7, "KELVOR>") == 0;
    }
    std::string prompt() { return win().prompt; }

    // Operations of the model since the last call that begin with PREFIX.
    Lines ops_from(const std::string& prefix) {
        Lines out;
        for (const auto& l : ops())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    static bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

    int32_t fatal = 0;
};

}  // namespace kelvor::test
