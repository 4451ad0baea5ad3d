// DC S with three psi settings a reflection, against the simulators of two
// controller families: a run stopped after the first setting of a reflection
// and resumed, in the same run of the program or after the program was
// started again (all that a kill leaves behind is the data file), measures
// every setting once.  Before, the resume after a restart went on with the
// next reflection (the rest of the series lost) and the one in the same run
// measured the stopped reflection again whole (its first setting twice).
#include <set>

#include "instrument/faults_real/faults_fixture.h"
#include "state/reset.h"

namespace kelvor::test {
namespace {

// A reflection's indices and its psi as the record holds it.
using Setting = std::pair<std::array<int, 3>, std::string>;

class ResumeOnSim : public ::testing::TestWithParam<Rig> {
protected:
    ResumeOnSim() : rig(GetParam()) {}

    // The rig's collection, each reflection at psi -10, 0 and 10, into FILE.
    void set_up(const std::string& file) {
        rig.set_up_collection();
        DCCOM.SCAN(12) = 1.0f;
        DCCOM.SCAN(2) = 3.0f;
        DCCOM.SCAN(9) = 10.0f;
        set_data_file(rig.env.dir(), file);
    }

    // The program started again: everything it kept is gone but its folders,
    // the profile is read and the controller woken again, the collection set
    // up again.
    void restart(const std::string& file) {
        CLOSE_COMMPORT();
        rig.reply_wait.reset();
        const FILECOM_t folders = FILECOM;
        reset_program();
        FILECOM = folders;
        if (!rig.smc()) rig.reply_wait.emplace(400);
        rig.start_instrument();
        set_up(file);
    }

    Lines collect(const std::string& start) {
        Lines all;
        for (const std::string& l : {std::string("DC S"), std::string("y"), start}) {
            const Lines out = type_line_clearing_fatal(rig.win(), l, rig.fatal);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }

    std::vector<Setting> settings(const std::string& file) const {
        std::vector<Setting> out;
        for (const DataRecord& r : data_records(rig.env.file_lines(file))) {
            EXPECT_EQ(static_cast<int>(r.counts.size()), r.points()) << r.r;
            if (r.standard() == 0) out.push_back({r.hkl(), r.r.substr(19, 10)});
        }
        return out;
    }

    FaultRig rig;
};

std::string hkl_text(const std::array<int, 3>& h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d%4d%4d", h[0], h[1], h[2]);
    return buf;
}

TEST_P(ResumeOnSim, APsiSeriesStoppedAfterItsFirstSettingIsFinishedOnce) {
    rig.start_instrument();
    set_up("whole.rfl");
    const Lines whole_run = collect("");
    ASSERT_EQ(whole_run.back(), "                              ****END OF DATA****");
    const std::vector<Setting> whole = settings("whole.rfl");
    // The first setting of a reflection after the first one, with two more
    // settings of it to come.
    size_t k = 1;
    while (k + 2 < whole.size() && !(whole[k].first != whole[k - 1].first && whole[k + 2].first == whole[k].first))
        ++k;
    ASSERT_LT(k + 2, whole.size()) << "no reflection at three psi settings";
    const std::string said = " Initial reflection not in shell  1 So continuing at" + hkl_text(whole[k + 1].first) +
                             " psi    0.0";

    for (const bool started_again : {false, true}) {
        SCOPED_TRACE(started_again ? "program started again" : "same run of the program");
        const std::string file = started_again ? "restart.rfl" : "halt.rfl";
        set_up(file);
        // The halt as the circles move on from the first setting.
        rig.win().halt_when = [&] { return settings(file).size() == k + 1; };
        collect("");
        ASSERT_EQ(rig.fatal, 1);
        ASSERT_EQ(settings(file).size(), k + 1);
        ASSERT_EQ(settings(file).back().second, "  -10.0000");

        if (started_again) restart(file);
        const Lines again = collect("99 99 99");
        EXPECT_EQ(again.back(), "                              ****END OF DATA****");
        EXPECT_NE(std::find(again.begin(), again.end(), said), again.end()) << said;
        if (started_again) {
            // The data file names the record the run goes on after.
            const int seq = data_records(rig.env.file_lines(file)).at(k).seq();
            char after[96];
            std::snprintf(after, sizeof after, " Going on after record%6d (%s psi  -10.0) of the data file", seq,
                          hkl_text(whole[k].first).c_str());
            EXPECT_NE(std::find(again.begin(), again.end(), std::string(after)), again.end()) << after;
        }
        EXPECT_EQ(settings(file), whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ResumeOnSim, ::testing::Values(Rig{"STADI4", TERMIOS}, Rig{"SMC9300", ASIO}),
                         [](const ::testing::TestParamInfo<Rig>& p) { return rig_name(p.param); });

}  // namespace
}  // namespace kelvor::test
