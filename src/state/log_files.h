// The log files held open from one entry to the next: the install log and
// the experiment log.  Each entry goes out in one unbuffered write, so a
// crash loses nothing written; a log is opened again when its path changes
// (another experiment chosen) and closed by the program's reset.
#pragma once

#include <string>

namespace kelvor {

class open_log_t {
public:
    open_log_t() = default;
    open_log_t(const open_log_t&) = delete;
    open_log_t& operator=(const open_log_t&) = delete;
    open_log_t& operator=(open_log_t&& other) noexcept;
    ~open_log_t() { close(); }

    // Appends `text` to the file at `path` (created when missing), opening
    // it first when this log holds another file, none, or one that has been
    // deleted meanwhile.  False when the file cannot be opened or written;
    // the next entry then tries to open it again.
    bool append(const std::string& path, const std::string& text);
    void close();
    bool is_open() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

struct log_files_t {
    open_log_t install;     // kelvor.log of the program directory
    open_log_t experiment;  // <root>.LOG of the experiment
};
extern log_files_t log_files;

}  // namespace kelvor
