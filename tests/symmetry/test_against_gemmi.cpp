// Every space-group setting of gemmi's table that the interpreter is meant to
// read: its operators and its absences must be gemmi's.  The table's first
// part lists the settings of International Tables in order, ending with the
// first entry of type 230; later entries are other programs' private names.
// Origin choice 1 and rhombohedral axes are left out: the interpreter puts
// the inversion centre at the origin and reads R groups on hexagonal axes.
#include <gtest/gtest.h>

#include "gemmi_ops.h"
#include "state/all.h"
#include "support/test_env.h"
#include "symmetry/SYMMETRY.h"

using namespace kelvor;

namespace {

std::vector<const gemmi::SpaceGroup*> settings_read() {
    std::vector<const gemmi::SpaceGroup*> out;
    for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
        if (sg.ext != '1' && sg.ext != 'R') out.push_back(&sg);
        if (sg.number == 230) break;
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

TEST(AgainstGemmi, OperatorsAndAbsencesOfEverySetting) {
    test::Env env;
    const auto settings = settings_read();
    ASSERT_EQ(settings.size(), 490u);  // 530 settings less 33 first origins and 7 rhombohedral axes

    int wrong_groups = 0;
    int wrong_absences = 0;
    for (const gemmi::SpaceGroup* sg : settings) {
        SYMCOM.SPG = sg->hm;
        int32_t ierr = -1;
        SYMMETRY(ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(SYMCOM.SPG, lower(sg->hm));

        bool closed = false;
        const gemmi::GroupOps ours = test::group_of_record(closed);
        const gemmi::GroupOps ref = sg->operations();
        if (!closed || !ours.is_same_as(ref)) {
            ++wrong_groups;
            ADD_FAILURE() << sg->xhm() << ": operators differ from gemmi's";
            continue;
        }
        int wrong_here = 0;
        for (int h = -10; h <= 10; ++h)
            for (int k = -10; k <= 10; ++k)
                for (int l = -10; l <= 10; ++l) {
                    const float H[3] = {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
                    const bool allowed = LATABS(H) && ISPABS(H);
                    if (allowed == ref.is_systematically_absent({h, k, l})) {
                        if (wrong_here++ == 0)
                            ADD_FAILURE() << sg->xhm() << ": (" << h << "," << k << "," << l << ") judged "
                                          << (allowed ? "allowed" : "absent");
                    }
                }
        wrong_absences += wrong_here;
    }
    EXPECT_EQ(wrong_groups, 0);
    EXPECT_EQ(wrong_absences, 0);
    // Not one of these symbols is doubted.
    for (const auto& line : env.win().console_texts()) ADD_FAILURE() << "unexpected output: " << line;
}
