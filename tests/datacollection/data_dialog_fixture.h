// The data-collection dialog over parameters as a profile leaves them, run
// through the fake front end: a script acts on the dialog's model and ends
// it with OK or Cancel.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "datacollection/run_data_dialog.h"
#include "state/all.h"
#include "support/test_env.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor::test {

using platform::DialogModel;

// Page template ids.
inline constexpr int SCANS = 102, INDEX_LIMITS = 103, SHELLS = 104, STANDARDS = 105;

// The parameters the dialog edits, equal when the dialog changed none.
inline bool same_parameters(const DCCOM_t& a, const DCCOM_t& b) {
    return a.SCAN == b.SCAN && a.SCANWA == b.SCANWA && a.SCANWB == b.SCANWB && a.HKLR == b.HKLR &&
           a.IORDER == b.IORDER && a.SHELL == b.SHELL && a.ISHELL == b.ISHELL && a.IHKSTD == b.IHKSTD &&
           a.IUSE_STD == b.IUSE_STD && a.NSTD == b.NSTD && a.NSTDINT == b.NSTDINT;
}

class DataDialogTest : public ::testing::Test {
protected:
    DataDialogTest() {
        DCCOM_t& d = DCCOM;
        const float scan[12] = {1, 4, 0.02f, 1, 0, 10, 3, 0, 10, 0, 1, 0};
        for (int k = 1; k <= 12; ++k) d.SCAN(k) = scan[k - 1];
        d.SCANWA = 0.8f;
        d.SCANWB = 0.35f;
        const int32_t hklr[6] = {-1, 1, 0, 1, 0, 1};
        for (int k = 1; k <= 6; ++k) d.HKLR(k) = hklr[k - 1];
        for (int k = 1; k <= 3; ++k) d.IORDER(k) = k;
        d.SHELL(1, 1) = 0.0f, d.SHELL(2, 1) = 30.0f, d.ISHELL(1) = 1;
        d.SHELL(1, 2) = 30.0f, d.SHELL(2, 2) = 45.0f, d.ISHELL(2) = 1;
        d.SHELL(1, 7) = 60.0f, d.SHELL(2, 7) = 50.0f, d.ISHELL(7) = 1;   // beyond the dialog's five
        const int32_t std_hkl[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) d.IHKSTD(j, i) = std_hkl[i - 1][j - 1];
        d.IUSE_STD(1) = 1, d.IUSE_STD(2) = 1;
        d.NSTD = 2;
        d.NSTDINT = 100;
        SYMCOM.SPG = "p 21/c";
        int32_t ierr = 0;
        SYMMETRY(ierr);
    }

    // Opens the dialog; `act` works on its frame, then OK (or Cancel) ends it.
    void run(const std::function<void(DialogModel&)>& act, int end = platform::DIALOG_OK) {
        env.win().fake_dialogs().script.push_back([act, end](DialogModel& frame) {
            act(frame);
            frame.activate(end);
        });
        RUN_DATA_DIALOG();
    }
    static DialogModel& page(DialogModel& frame, int id) { return *frame.page(id); }

    Env env;
};

}  // namespace kelvor::test
