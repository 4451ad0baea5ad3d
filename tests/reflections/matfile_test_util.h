// Helpers shared by the experiment-file tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_window.h"
#include "state/all.h"
#include "support/files.h"

namespace kelvor::test {

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KELVOR_FIXTURES_DIR) / "experiments" / name;
}

// The texts of the warnings shown on the console (the highlighted lines
// that follow each warning header).
inline std::vector<std::string> warnings(const platform::FakeWindow& w) {
    std::vector<std::string> out;
    for (const auto& l : w.console)
        if (l.highlighted && l.text != " **********WARNING**********") out.push_back(l.text);
    return out;
}

// An instrument whose circles have wide hardware limits and no restriction
// of their own, with the software limits as the profile leaves them.
inline void wide_instrument() {
    const float lo[4] = {-100.0f, -180.0f, -180.0f, -200.0f};
    const float hi[4] = {150.0f, 180.0f, 180.0f, 200.0f};
    for (int m = 1; m <= 4; ++m) {
        MOTCOM.HARDLIMITS(m, 1) = MOTCOM.LIMITS(m, 1) = lo[m - 1];
        MOTCOM.HARDLIMITS(m, 2) = MOTCOM.LIMITS(m, 2) = hi[m - 1];
        ANGCOM.PARITY(m) = 1.0f;
    }
    MOTCOM.OMEGA_BEAMANG = -400.0f;
}

}  // namespace kelvor::test
