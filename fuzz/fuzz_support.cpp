/*
 * Prepares the run of each fuzz input: a scratch folder made once per process, one FakeWindow
 * installed with a clock pinned to one instant, and the shared records reset with both program
 * folders set to the scratch folder. Files pass through that folder, and a failed check aborts so
 * that the fuzzer keeps the input that broke it.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/window.h"
#include "state/all.h"

namespace kelvor::fuzz {

namespace {

// Returns the same instant on every call, so anything stamped with the clock is identical across
// inputs.
platform::WallTime fixed_time() {
    platform::WallTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 13;
    t.hour = 9;
    t.minute = 55;
    t.second = 12;
    return t;
}

// Set on the first call of fresh_state, after the unique_ptr itself is moved into set_window;
// later calls reuse it.
platform::FakeWindow* installed = nullptr;

}  // namespace

const std::string& scratch_dir() {
    static const std::string dir = [] {
        // In memory where the system offers it: the experiment file's
        // writer syncs every rewrite to the disk.
        std::error_code ec;
        const std::filesystem::path shm("/dev/shm");
        const std::filesystem::path base =
            std::filesystem::is_directory(shm, ec) && access("/dev/shm", W_OK) == 0
                ? shm
                : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "kelvor-fuzz-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, hence the writable buffer; if no folder can be
        // made, the run aborts.
        if (!mkdtemp(tmpl.data())) std::abort();
        const std::string d = tmpl + "/";
        // Static so that the captureless atexit lambda can reach the folder and remove it at exit.
        static std::string made;
        made = tmpl;
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(made, e);
        });
        for (const char* log : {"kelvor.log", "fuzz.LOG"}) {
            if (symlink("/dev/null", (d + log).c_str()) != 0) std::abort();
        }
        return d;
    }();
    return dir;
}

platform::FakeWindow& fresh_state() {
    reset_all_state();
    // The window and clock are installed once per process; later inputs reuse the same window,
    // with its console emptied below.
    if (!installed) {
        auto w = std::make_unique<platform::FakeWindow>();
        installed = w.get();
        platform::set_window(std::move(w));
        platform::set_wall_clock(fixed_time);
    }
    installed->clear_record();
    FILECOM.SYSTEM_DIR = scratch_dir();
    FILECOM.LEN_SYSTEM_DIR = static_cast<int32_t>(FILECOM.SYSTEM_DIR.size());
    FILECOM.WORKING_DIR = scratch_dir();
    FILECOM.LEN_WORKING_DIR = static_cast<int32_t>(FILECOM.WORKING_DIR.size());
    FILECOM.ROOT_NAME = "fuzz";
    FILECOM.LEN_ROOT_NAME = 4;
    return *installed;
}

void put_file(const std::string& name, std::string_view bytes) {
    std::ofstream f(scratch_dir() + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string get_file(const std::string& name) {
    std::ifstream f(scratch_dir() + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> warnings(const platform::FakeWindow& w) {
    std::vector<std::string> out;
    for (const auto& l : w.console)
        if (l.highlighted && l.text != " **********WARNING**********") out.push_back(l.text);
    return out;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace kelvor::fuzz
