// The data-collection settings that the collection tests in real mode share.
#pragma once

#include <string>

#include "state/all.h"

namespace kelvor::test {

// Omega/2theta scans of WIDTH_A + WIDTH_B tan(theta) degrees in steps of
// STEP, TIME seconds a step, one scan a reflection, the indices in their
// natural order; no psi.
inline void set_omega_2theta_scans(float step, float time, float width_a, float width_b, const std::string& title) {
    DCCOM_t& D = DCCOM;
    D.SCAN(1) = 2.0f;
    D.SCAN(2) = 0.0f;
    D.SCAN(3) = step;
    D.SCAN(4) = time;
    D.SCAN(5) = 0.0f;
    D.SCAN(7) = 1.0f;
    D.SCAN(12) = 0.0f;
    D.SCANWA = width_a;
    D.SCANWB = width_b;
    D.TITLE = title;
    for (int i = 1; i <= 3; ++i) D.IORDER(i) = i;
}

// One shell, 2theta FROM to TO degrees.
inline void set_one_shell(float from, float to) {
    DCCOM_t& D = DCCOM;
    D.ISHELL = {};
    D.ISHELL(1) = 1;
    D.SHELL(1, 1) = from;
    D.SHELL(2, 1) = to;
}

// The data file DIR + NAME, as SET DATF leaves it.
inline void set_data_file(const std::string& dir, const std::string& name) {
    FILECOM.DATAFILE_OPEN = 1;
    FILECOM.DATA_DIR = dir;
    FILECOM.LEN_DATA_DIR = static_cast<int32_t>(dir.size());
    FILECOM.DATA_NAME = name;
    FILECOM.LEN_DATA_NAME = static_cast<int32_t>(name.size());
}

}  // namespace kelvor::test
