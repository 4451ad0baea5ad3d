// Set-up shared by the tests of the list commands: a cubic crystal of 10
// Angstrom on an instrument without restrictions, an experiment file to
// save into, and the command driven as the dispatcher drives it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matfile_test_util.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

class ListCommand : public ::testing::Test {
protected:
    Env env;
    void SetUp() override {
        wide_instrument();
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.7107f;
        spit(env.tmp().path() / "test.mat", "");
    }

    // The command word with its argument text (columns 5 on).
    void command(void (*handler)(), const std::string& args) {
        FLOWCOM.PENDING_CMD = 0;
        FLOWCOM.STRINGIN = args;
        handler();
    }
    // An answer line while the command waits for one.
    void answer(void (*handler)(), const std::string& line) {
        FLOWCOM.STRINGIN = line;
        handler();
    }
    std::vector<std::string> console() { return env.win().console_texts(); }
    // True when the list table (or its empty note) was shown since the last clear.
    bool list_shown() {
        for (const auto& l : env.win().console_texts())
            if (l.rfind(" NO     H", 0) == 0 || l == "LIST IS EMPTY") return true;
        return false;
    }
    // The count of entries the experiment file holds.
    std::string saved_count() const {
        for (const auto& l : read_lines(env.tmp().path() / "test.mat"))
            if (l.rfind("NREFLN", 0) == 0) return l.substr(6);
        return "not saved";
    }
    void add(float h, float k, float l, int32_t iref = 0, int32_t iuse = 1) {
        const int n = ++LISTCOM.NREFLN;
        LISTCOM.IHLST(1, n) = h;
        LISTCOM.IHLST(2, n) = k;
        LISTCOM.IHLST(3, n) = l;
        LISTCOM.ANGLST(1, n) = static_cast<float>(n);  // a mark that travels with the entry
        LISTCOM.IREF(n) = iref;
        LISTCOM.IUSE(n) = iuse;
        LISTCOM.LSTCOUNT(n) = 100 * n;
    }
};

}  // namespace kelvor::test
