// The eight-position commands typed through the dispatcher in real mode, on
// the test bench, with recorders in place of the series and of the
// eight-position centering, and an experiment file to save into.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "centering/Zref_dialogues.h"
#include "instrument/Drive_positions.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "support/bench_fixture.h"

namespace kelvor::test {

inline const std::string REAL_PROMPT = "13-DEC-26:09:55:KELVOR>";

// One call of a series: which one, its switches, and the experiment then held.
struct SeriesCall {
    std::string kind;   // "list" (ZREF) or "ordered" (ZREF_ORDER)
    int32_t icalc = -1, icont = -1, order = -1;
    std::string root;
    int32_t nrefln = -1;
    bool operator==(const SeriesCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const SeriesCall& c) {
    return o << c.kind << " ICALC " << c.icalc << " ICONT " << c.icont << " ORDER " << c.order << " " << c.root
             << " (" << c.nrefln << " entries)";
}

class ZrefDialogueBench : public Bench {
protected:
    ZrefDialogueBench() {
        FILECOM.MATFILE_OPEN = 1;
        std::ofstream(env.tmp().path() / "test.mat") << "stale\n";
        CENTCOM.CEN_SLITS(1) = 1.0f;
        CENTCOM.CEN_SLITS(2) = 2.0f;
        model.place(5, 1.0);
        model.place(6, 2.0);
        calls().clear();
        on_series() = nullptr;
        zref_engines().list_order = [](int32_t ICONT, int32_t ICALC, int32_t& IERR) {
            record({"list", ICALC, ICONT, 0, "", -1});
            IERR = 0;
        };
        zref_engines().ordered = [](int32_t ICALC, int32_t ORDER_MODE, int32_t& IERR) {
            record({"ordered", ICALC, -1, ORDER_MODE, "", -1});
            IERR = 0;
        };
    }
    ~ZrefDialogueBench() override { on_series() = nullptr; }

    // A list of N entries, flagged as given (1 where FLAGS runs out).
    static void list_of(int n, std::vector<int32_t> flags = {}) {
        LISTCOM.NREFLN = n;
        for (int i = 1; i <= n; ++i)
            put_list_entry(i, 1, 0, i, 10.0f + i, 0, 5.0f * i, 0, 0,
                           static_cast<size_t>(i) <= flags.size() ? flags[static_cast<size_t>(i - 1)] : 1);
    }

    Lines type(const std::string& line) {
        int32_t exitflag = -1;
        Lines out = test::type_command(win(), line, exitflag);
        return out;
    }

    // Types the lines in turn, each but the last expected to leave the given
    // prompt; the last must end the command.
    Lines answer(const std::vector<std::pair<std::string, std::string>>& steps, const std::string& what) {
        Lines all;
        for (size_t k = 0; k < steps.size(); ++k) {
            const Lines out = type(steps[k].first);
            all.insert(all.end(), out.begin(), out.end());
            const std::string& want = steps[k].second.empty() ? REAL_PROMPT : steps[k].second;
            EXPECT_EQ(win().prompt, want) << what << ", after '" << steps[k].first << "'";
            EXPECT_EQ(FLOWCOM.PENDING_CMD != 0, !steps[k].second.empty()) << what << ", after '" << steps[k].first << "'";
        }
        return all;
    }

    static bool contains(const Lines& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l == text) return true;
        return false;
    }

    static std::vector<SeriesCall>& calls() {
        static std::vector<SeriesCall> c;
        return c;
    }
    // Runs inside each recorded series call (a test halts or changes the list there).
    static std::function<void()>& on_series() {
        static std::function<void()> f;
        return f;
    }

private:
    static void record(SeriesCall c) {
        c.root = FILECOM.ROOT_NAME;
        c.nrefln = LISTCOM.NREFLN;
        calls().push_back(c);
        if (on_series()) on_series()();
    }
};

}  // namespace kelvor::test
