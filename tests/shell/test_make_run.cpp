// `make run` with nothing changed: neither the package check nor a new
// CMake configuration runs, only the build tool, which finds nothing to do.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The commands `make build-run` would run (make -n), for a run build in DIR.
std::string planned(const fs::path& dir) {
    const std::string cmd = "make -n -C '" + std::string(KELVOR_SOURCE_DIR) + "' build-run RUN_BUILD='" +
                            (dir / "run").string() + "' DEPS_STAMP='" + (dir / "deps-stamp").string() +
                            "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(MakeRun, NothingChangedMeansNoPackageCheckAndNoNewConfiguration) {
    kelvor::test::TempDir tmp;
    // A first run: packages checked, configured with Ninja, built.
    std::string first = planned(tmp.path());
    EXPECT_NE(first.find("install-deps"), std::string::npos) << first;
    EXPECT_NE(first.find("-G Ninja"), std::string::npos) << first;
    EXPECT_NE(first.find("cmake --build"), std::string::npos) << first;

    // Configured before, packages checked since the script last changed.
    fs::create_directories(tmp.path() / "run");
    std::ofstream(tmp.path() / "run" / "build.ninja") << "\n";
    std::ofstream(tmp.path() / "deps-stamp") << "\n";
    fs::last_write_time(tmp.path() / "deps-stamp",
                        fs::last_write_time(fs::path(KELVOR_SOURCE_DIR) / "scripts" / "install-deps") +
                            std::chrono::seconds(1));
    const std::string again = planned(tmp.path());
    EXPECT_EQ(again.find("install-deps"), std::string::npos) << again;
    EXPECT_EQ(again.find("cmake -S"), std::string::npos) << again;
    EXPECT_NE(again.find("cmake --build"), std::string::npos) << again;
}

}  // namespace
