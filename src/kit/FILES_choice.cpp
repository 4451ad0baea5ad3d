// Where the program's files live: the program directory, the save file that
// names the last experiment, and the choosers of the reflection data file and
// the reflection list file.  Every file is opened as its directory followed by
// its name; the process's current directory is never used.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/window.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/text_util.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr size_t NAME_WIDTH = 255;
constexpr const char* SAVE_FILE = "oldparm.sav";

std::string& dir_override() {
    static std::string d;
    [[maybe_unused]] static const bool registered = register_reset([] { d.clear(); });
    return d;
}

// The folder of the running executable, or of the command line's choice;
// empty when there is none.
std::string program_folder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!dir_override().empty()) {
        const fs::path p = fs::absolute(dir_override(), ec);
        if (ec || !fs::is_directory(p, ec)) return {};
        return p.lexically_normal().string();
    }
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    const fs::path exe(std::string(buf, static_cast<size_t>(n)));
    return exe.parent_path().string();
}

// A directory as the records hold it: ending with '/', which its length counts.
std::string with_separator(std::string dir) {
    dir = trim_right(dir);
    if (dir.size() > NAME_WIDTH - 1) dir.resize(NAME_WIDTH - 1);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

int32_t len32(const std::string& s) { return static_cast<int32_t>(s.size()); }

// One line of a small text file: without its carriage return and trailing
// blanks, cut to the field's 255 characters.
bool read_field_line(std::ifstream& f, std::string& out) {
    std::string line;
    if (!std::getline(f, line)) return false;
    out = trim_right(strip_cr(std::move(line)));
    if (out.size() > NAME_WIDTH) out = trim_right(out.substr(0, NAME_WIDTH));
    return true;
}

// True when the path names a file that can be opened for reading.
bool file_readable(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    std::ifstream f(path);
    return static_cast<bool>(f);
}

std::string first_chars(const std::string& s, size_t n) { return s.substr(0, std::min(s.size(), n)); }

// The data file's name: the chosen name up to its first "." and ".rfl".
std::string data_file_name(const std::string& chosen) {
    const std::string t = trim_right(chosen);
    const size_t dot = t.find('.');
    return (dot == std::string::npos ? t : t.substr(0, dot)) + ".rfl";
}

struct ListChooser {
    bool file_open = false;   // the last call ended with a file opened
    size_t name_len = 0;      // length of that LISTNAME
    std::string shown;        // the name the browser showed last
    std::ifstream stream;
};

ListChooser& list_chooser() {
    static ListChooser c;
    [[maybe_unused]] static const bool registered = register_reset(reset_file_choosers);
    return c;
}

std::string& data_browser_name() {
    static std::string n;
    [[maybe_unused]] static const bool registered = register_reset([] { n.clear(); });
    return n;
}

}  // namespace

void set_system_dir_override(std::string_view dir) { dir_override() = std::string(dir); }

void SET_DIRECTORY(int32_t& IERR) {
    IERR = 1;
    const std::string folder = program_folder();
    if (folder.empty()) {
        WRITE_OUT(" *****ERROR FINDING SYSTEM DIRECTORY NAME");
        return;
    }
    FILECOM.SYSTEM_DIR = with_separator(folder);
    FILECOM.LEN_SYSTEM_DIR = len32(FILECOM.SYSTEM_DIR);

    std::ifstream f(FILECOM.SYSTEM_DIR + SAVE_FILE);
    std::string root, work;
    // An empty line names no experiment: the log would be ".LOG", or lie in
    // the process's current directory, so such a file counts as unusable.
    if (f && read_field_line(f, root) && read_field_line(f, work) && !root.empty() && !work.empty()) {
        FILECOM.ROOT_NAME = root;
        FILECOM.LEN_ROOT_NAME = len32(root);
        FILECOM.WORKING_DIR = with_separator(work);
        FILECOM.LEN_WORKING_DIR = len32(FILECOM.WORKING_DIR);
        IERR = 0;
        return;
    }
    FILECOM.ROOT_NAME = "KELVOR_TEMP";
    FILECOM.LEN_ROOT_NAME = 11;
    FILECOM.WORKING_DIR = FILECOM.SYSTEM_DIR;
    FILECOM.LEN_WORKING_DIR = FILECOM.LEN_SYSTEM_DIR;
    IERR = 2;
}

// Written to a temporary file and renamed over the old one, so an
// interrupted write never leaves a half save file behind.
void WRITE_SAVEFILE() {
    if (FILECOM.SYSTEM_DIR.empty()) return;
    const std::string path = FILECOM.SYSTEM_DIR + SAVE_FILE;
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        if (!f) return;
        f << first_chars(FILECOM.ROOT_NAME, static_cast<size_t>(std::max(0, FILECOM.LEN_ROOT_NAME))) << '\n'
          << first_chars(FILECOM.WORKING_DIR, static_cast<size_t>(std::max(0, FILECOM.LEN_WORKING_DIR))) << '\n';
        f.close();
        if (f.fail()) {
            std::remove(tmp.c_str());
            return;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
}

void SET_DATFILE() {
    std::string& name = data_browser_name();
    if (FILECOM.DATAFILE_OPEN == 1) {
        name = first_chars(FILECOM.DATA_NAME, static_cast<size_t>(std::max(0, FILECOM.LEN_DATA_NAME)));
    } else {
        FILECOM.DATA_DIR = FILECOM.WORKING_DIR;
        FILECOM.LEN_DATA_DIR = FILECOM.LEN_WORKING_DIR;
    }
    const platform::FileChoice c =
        platform::window().file_browser("KELVOR: Open Dat File", "*.rfl|Reflection File", name, FILECOM.DATA_DIR);
    name = c.name;
    if (c.name.empty() || c.name[0] == ' ') {
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    FILECOM.DATA_DIR = with_separator(c.dir);
    FILECOM.LEN_DATA_DIR = len32(FILECOM.DATA_DIR);
    FILECOM.DATAFILE_OPEN = 0;
    FILECOM.DATA_NAME = data_file_name(c.name);
    FILECOM.LEN_DATA_NAME = len32(FILECOM.DATA_NAME);

    // Looked for where data collection will write it.
    if (!file_readable(FILECOM.DATA_DIR + FILECOM.DATA_NAME) &&
        platform::window().yes_no_box("Do you wish to create a new data file?", "KELVOR") != platform::ANSWER_YES) {
        WRITE_OUT("NO DATA FILE CREATED");
        WRITE_OUT_CR(1);
        FILECOM.LEN_DATA_NAME = 0;
        FILECOM.DATA_NAME.clear();
        DISPLAY_DATFILE();
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    FILECOM.DATAFILE_OPEN = 1;
    WRITE_OUT("SUCCESSFULLY OPENED DATA FILE: " + first_chars(FILECOM.DATA_NAME, 40));
    WRITE_OUT_CR(1);
    DISPLAY_DATFILE();
    FLOWCOM.PENDING_CMD = 0;
}

void OPEN_LISTFILE(int32_t& ISTAT) {
    ListChooser& lc = list_chooser();
    for (;;) {
        if (lc.file_open) {
            lc.shown = first_chars(FILECOM.LISTNAME, lc.name_len);
        } else {
            FILECOM.LIST_DIR = FILECOM.WORKING_DIR;
            FILECOM.LEN_LIST_DIR = FILECOM.LEN_WORKING_DIR;
        }
        const platform::FileChoice c = platform::window().file_browser(
            "KELVOR: Open List File", "*.lst|List File|*.*|All Files", lc.shown, FILECOM.LIST_DIR);
        lc.shown = c.name;
        if (c.name.empty() || c.name[0] == ' ') {
            lc.file_open = false;
            close_list_file();   // forgotten, so no collection reads it
            ISTAT = 0;
            return;
        }
        FILECOM.LIST_DIR = with_separator(c.dir);
        FILECOM.LEN_LIST_DIR = len32(FILECOM.LIST_DIR);
        lc.file_open = false;
        FILECOM.LISTNAME = trim_right(c.name);
        lc.name_len = FILECOM.LISTNAME.size();

        // A file left open by an earlier, abandoned choice is let go first.
        close_list_file();
        const std::string path = FILECOM.LIST_DIR + FILECOM.LISTNAME;
        std::error_code ec;
        if (!std::filesystem::is_directory(path, ec)) lc.stream.open(path);
        if (lc.stream.is_open()) {
            lc.file_open = true;
            ISTAT = 1;
            WRITE_OUT("SUCCESSFULLY OPENED REFLECTION LIST FILE: " + first_chars(FILECOM.LISTNAME, 40));
            WRITE_OUT_CR(1);
            return;
        }
        if (platform::window().yes_no_box("Error opening file: Do you want to try again?", "KELVOR") ==
            platform::ANSWER_YES)
            continue;
        lc.file_open = false;
        ISTAT = 0;
        lc.name_len = 0;
        FILECOM.LISTNAME.clear();
        return;
    }
}

std::ifstream& list_file() { return list_chooser().stream; }

void close_list_file() {
    std::ifstream& s = list_chooser().stream;
    if (s.is_open()) s.close();
    s.clear();
}

void reset_file_choosers() {
    close_list_file();
    ListChooser& lc = list_chooser();
    lc.file_open = false;
    lc.name_len = 0;
    lc.shown.clear();
    data_browser_name().clear();
}

}  // namespace kelvor
