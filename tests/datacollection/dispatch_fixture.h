// Lines typed in the console and dispatched to the collection commands.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datacollection/Datacol.h"
#include "kit/FILES.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

using Lines = std::vector<std::string>;

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() { SCANCOM.MAX_SCAN_POINTS = SCAN_DIM; }

    // One line typed and dispatched; the console lines it wrote.
    Lines type(const std::string& line) {
        int32_t exitflag = -1;
        Lines out = test::type_command(env.win(), line, exitflag);
        EXPECT_EQ(exitflag, 0);
        return out;
    }

    Env env;
};

}  // namespace kelvor::test
