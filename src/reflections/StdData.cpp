/*
 * Writes and reads standard-data text files: a header of H, T, U and A lines closed by DATA, then
 * records of one R line and S lines of up to ten counts. stddata_file holds an append descriptor
 * and remembers whether the file ends lines with CRLF and whether its last line lacks an end, so
 * each write follows the file's style and starts a fresh line. open_stddata_for_records puts a
 * header in front of a missing or headerless file before opening it; WRITE_REF_STDDATA then
 * appends records. highest_record_number and read_record_heads read R lines back from regular
 * files only.
 */
#include "reflections/StdData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <type_traits>
#include <vector>

#include "orientation/UBCALCS.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/replace_file.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/kelvor.h"
#include "state/reset.h"

namespace kelvor {

// --- the file -----------------------------------------------------------

namespace {

// A CR goes before every LF with no check for one already there, so text already holding CRLF
// would gain a second CR.
std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 40);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Whether the file begins with a header: its "DATA" line comes before any
// record.  Only the lines up to the first of them are read.
bool has_header(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines are compared after one trailing CR is dropped, so CRLF files match too; a file
        // with neither a DATA nor an R line counts as headerless.
        if (line == "DATA") return true;
        if (!line.empty() && line[0] == 'R') return false;
    }
    return false;
}

// The whole content of the file; false when it cannot all be read.
bool read_whole(const std::string& path, std::string& text) {
    // Appends to text rather than replacing it; an interrupted read is retried, and on a read
    // error what was read so far stays in text but false is returned.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool only_blanks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
    });
}

}  // namespace

bool stddata_file::create_new(const std::string& path) {
    close();
    // O_EXCL makes this fail when the path already exists; a new file gets plain LF line ends.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    crlf_ = false;
    return fd_ >= 0;
}

bool stddata_file::open_append(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) return false;
    // The first line tells how the file ends its lines.
    char buf[512];
    // Only the first 512 bytes are examined: the file is CRLF when its first LF follows a CR, and
    // plain LF when no LF appears there.
    const ssize_t n = ::pread(fd_, buf, sizeof buf, 0);
    crlf_ = false;
    if (n > 0) {
        const char* end = buf + n;
        const char* nl = std::find(static_cast<const char*>(buf), end, '\n');
        crlf_ = nl != end && nl != buf && nl[-1] == '\r';
    }
    // A last line without its line end (a copy cut short, an editor that
    // leaves none) would swallow the first record appended.
    line_open_ = false;
    ends_in_cr_ = false;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        char last = '\n';
        // The last byte decides: anything but LF leaves the line open, and a trailing CR in a CRLF
        // file needs only the LF to finish it.
        line_open_ = ::pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n';
        ends_in_cr_ = last == '\r';
    }
    return true;
}

bool stddata_file::write(std::string_view text) {
    if (fd_ < 0) return false;
    std::string out;
    if (line_open_) out = crlf_ && !ends_in_cr_ ? "\r\n" : "\n";
    out += crlf_ ? with_crlf(text) : std::string(text);
    text = out;
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // The size before writing is remembered so a failed write can be cut back to it, for regular
    // files only.
    const off_t before = regular ? st.st_size : 0;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd_, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure too, so the loop cannot spin forever.
        if (w <= 0) {
            // Nothing half written stays behind.
            if (regular && ::ftruncate(fd_, before) != 0) {}
            return false;
        }
        done += static_cast<size_t>(w);
    }
    line_open_ = false;
    return true;
}

void stddata_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// --- header and records -----------------------------------------------------

std::string stddata_header_text(RealsCref<7> CELL, Mat3Cref UB, float A, std::string_view TITLE) {
    // Built with LF ends only; file.write or the caller converts it. Lines: bare H, title padded
    // to 60, seven cell values, two bare H, three UB rows, the A value, DATA.
    std::string t = "H\n";
    t += "T " + pad_right(TITLE, 60) + "\n";
    Line cell("H");
    for (int k = 1; k <= 7; ++k) cell.f(CELL(k), 10, 4);
    t += cell.str() + "\nH\nH\n";
    for (int i = 1; i <= 3; ++i) t += Line("U").f(UB(i, 1), 12, 7).f(UB(i, 2), 12, 7).f(UB(i, 3), 12, 7).str() + "\n";
    t += Line("A").f(A, 10, 6).str() + "\n";
    t += "DATA\n";
    return t;
}

bool WRITE_HEADER_STDDATA(stddata_file& file, RealsCref<7> CELL, Mat3Cref UB, float A, std::string_view TITLE) {
    return file.write(stddata_header_text(CELL, UB, A, TITLE));
}

stddata_ready open_stddata_for_records(stddata_file& file, const std::string& path, RealsCref<7> CELL,
                                       Mat3Cref UB, std::string_view TITLE) {
    struct stat st {};
    // Only a stat failure with ENOENT counts as missing; any other failure leaves st zeroed,
    // S_ISREG false, and goes straight to open_append.
    const bool missing = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
    // Devices and the like are written to as they are.
    if (missing || (S_ISREG(st.st_mode) && !has_header(path))) {
        std::string held;
        if (!missing && !read_whole(path, held)) return stddata_ready::not_opened;
        const size_t nl = held.find('\n');
        const bool crlf = nl != std::string::npos && nl > 0 && held[nl - 1] == '\r';
        std::string text = stddata_header_text(CELL, UB, 1.0f, TITLE);
        if (crlf) text = with_crlf(text);
        if (!only_blanks(held)) text += held;
        const replace_result r = replace_file(path, text);
        // not_created means nothing could be put at the path; any other result short of replaced
        // is a failed write.
        if (r == replace_result::not_created) return stddata_ready::not_opened;
        if (r != replace_result::replaced) return stddata_ready::write_failed;
    }
    return file.open_append(path) ? stddata_ready::open : stddata_ready::not_opened;
}

std::string stddata_record_text(int32_t ISEQ, const int32_t IH[3], float PSI, RealsCref<4> ANGL, int32_t NPTS,
                                float STEP, float SCALE, int32_t ISTD, char SCANCODE,
                                std::span<const int64_t> ICOUNT) {
    // Columns: R in 1, sequence 2 to 7, h k l 8 to 19, psi 20 to 29, angles to 69, points 70 to
    // 73, step and scale to 93, standard 94 to 97, then the scan code; read_record_line reads
    // these same columns.
    Line r("R");
    r.i(ISEQ, 6).i(IH[0], 4).i(IH[1], 4).i(IH[2], 4).f(PSI, 10, 4);
    r.f(ANGL(1), 10, 4).f(ANGL(2), 10, 5).f(ANGL(3), 10, 4).f(ANGL(4), 10, 4);
    r.i(NPTS, 4).f(STEP, 10, 5).f(SCALE, 10, 5).i(ISTD, 4).a(std::string_view(&SCANCODE, 1));
    std::string t = r.str() + "\n";
    const int32_t n = std::clamp<int32_t>(NPTS, 0, static_cast<int32_t>(ICOUNT.size()));
    // Counts go ten to an S line, eight wide each: 25 points give lines of 10, 10 and 5; zero
    // points give no S line.
    for (int32_t first = 0; first < n; first += 10) {
        Line s("S");
        for (int32_t i = first; i < std::min(n, first + 10); ++i) s.i(ICOUNT[static_cast<size_t>(i)], 8);
        t += s.str() + "\n";
    }
    return t;
}

void WRITE_REF_STDDATA(stddata_file& file, int32_t& IERR, int32_t ISEQ, const int32_t IH[3], float PSI,
                       RealsCref<4> ANGL, int32_t NPTS, float STEP, float& SCALE, int32_t ISTD, char SCANCODE,
                       std::span<int64_t> ICOUNT) {
    const size_t n = static_cast<size_t>(std::clamp<int32_t>(NPTS, 0, static_cast<int32_t>(ICOUNT.size())));
    int64_t largest = 0;
    for (size_t i = 0; i < n; ++i) largest = std::max(largest, ICOUNT[i]);
    if (largest > STDDATA_MAX_COUNT) {
        // The smallest whole divisor that brings the largest count into the
        // field; the division is done in 4-byte reals and truncated.
        const int64_t f = largest / (STDDATA_MAX_COUNT + 1) + 1;
        for (size_t i = 0; i < n; ++i)
            ICOUNT[i] = static_cast<int64_t>(static_cast<float>(ICOUNT[i]) / static_cast<float>(f));
        // ICOUNT and SCALE are changed in place, so the caller sees the rescaled values.
        SCALE *= static_cast<float>(f);
    }
    const std::string text = stddata_record_text(ISEQ, IH, PSI, ANGL, NPTS, STEP, SCALE, ISTD, SCANCODE,
                                                 std::span<const int64_t>(ICOUNT.data(), n));
    IERR = file.write(text) ? 0 : 1;
}

// --- the centring-scan file -------------------------------------------------

namespace {

// Set while the last centring-file write failed, so the warning appears once per run of failures;
// the reset hook clears it.
bool centring_file_failing = false;
[[maybe_unused]] const bool centring_registered = register_reset([] { centring_file_failing = false; });

}  // namespace

void SETISEQ() {
    if (DCCOM.ISEQ == 0) DCCOM.ISEQ = 1;
}

void SET_ISEQ_ZERO() { DCCOM.ISEQ = 0; }

namespace {

// Calls EACH with every R line of the file at PATH (its line end taken off).
// Only a regular file is read: a device such as /dev/full never ends.
template <class F>
void for_each_record_line(const std::string& path, F each) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == 'R') each(line);
    }
}

// The number in columns FIRST to FIRST + WIDTH - 1 of LINE (blanks, then
// the number with an optional sign; a whole number for an integer); false
// when it holds none (asterisks when too wide, or a line cut short).
template <class T>
bool number_field(const std::string& line, size_t first, size_t width, T& value) {
    // FIRST is a 1-based column. The whole field must parse: trailing blanks or asterisks leave
    // characters after the number and fail, and an all-blank field fails too.
    if (line.size() < first - 1 + width) return false;
    const std::string field = line.substr(first - 1, width);
    const size_t from = field.find_first_not_of(' ');
    if (from == std::string::npos) return false;
    const auto [end, ec] = std::from_chars(field.data() + from, field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size()) return false;
    // from_chars accepts inf and nan, so non-finite reals are rejected here.
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
    return true;
}

bool integer_field(const std::string& line, size_t first, size_t width, int32_t& value) {
    return number_field(line, first, width, value);
}

}  // namespace

int32_t highest_record_number(const std::string& path) {
    int32_t highest = 0;
    for_each_record_line(path, [&](const std::string& line) {
        int32_t n = 0;
        if (integer_field(line, 2, 6, n)) highest = std::max(highest, n);
    });
    return highest;
}

namespace {

// The numbers of an R line; false when one of them cannot be read or the line
// is not of its full length.
bool read_record_line(const std::string& line, stddata_record_head& head) {
    // Each field call stands before its && so every field is parsed even after one fails; named
    // needs sequence, indices and psi, ok also the exact length, points, standard and non-negative
    // points.
    head.line_short = line.size() < STDDATA_RECORD_LINE_LENGTH;
    bool named = integer_field(line, 2, 6, head.seq);
    for (size_t j = 0; j < 3; ++j) named = integer_field(line, 8 + 4 * j, 4, head.hkl[j]) && named;
    head.named = number_field(line, 20, 10, head.psi) && named;
    bool ok = line.size() == STDDATA_RECORD_LINE_LENGTH && head.named;
    ok = integer_field(line, 70, 4, head.points) && ok;
    ok = integer_field(line, 94, 4, head.standard) && ok;
    return ok && head.points >= 0;
}

// Whether LINE is a count line of exactly N whole counts.
bool count_line_holds(const std::string& line, int32_t n) {
    // For n counts the line is 1 + 8n long, e.g. 81 characters for ten.
    if (line.size() != 1 + 8 * static_cast<size_t>(n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t count = 0;
        if (!integer_field(line, 2 + 8 * static_cast<size_t>(i), 8, count)) return false;
    }
    return true;
}

}  // namespace

std::vector<stddata_record_head> read_record_heads(const std::string& path) {
    std::vector<stddata_record_head> heads;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return heads;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool line_whole = false;  // the R line of the record being read
    int32_t lines_seen = 0;   // its count lines so far
    bool counts_whole = true;
    const auto finish = [&] {
        if (heads.empty()) return;
        stddata_record_head& h = heads.back();
        // A record is whole when its R line read fully, each S line held exactly its expected
        // counts, and their number is points rounded up to tens: 25 points need 3 lines.
        h.whole = line_whole && counts_whole && lines_seen == (h.points + 9) / 10;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == 'R') {
            finish();
            heads.emplace_back();
            line_whole = read_record_line(line, heads.back());
            lines_seen = 0;
            counts_whole = true;
        } else if (line[0] == 'S' && !heads.empty()) {
            const int32_t points = heads.back().points;
            const int32_t left = points - 10 * lines_seen;
            // A surplus S line finds left at 0 or below and marks the record not whole.
            counts_whole = counts_whole && left > 0 && count_line_holds(line, std::min(left, 10));
            ++lines_seen;
        }
    }
    finish();
    return heads;
}

std::string stored_part(const std::string& s, int32_t n) {
    return s.substr(0, static_cast<size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(s.size()))));
}

void WRITE_OMEGASCAN_TOFILE(RealsCref<4> ANGL, int32_t NPTS, float STEP, float TIME,
                            std::span<const int32_t> ICOUNT) {
    const FILECOM_t& F = FILECOM;
    // Root and directory are cut to their stored lengths; the file is <root>_cntr.rfl in the
    // working directory.
    const std::string root = stored_part(F.ROOT_NAME, F.LEN_ROOT_NAME);
    const std::string name = root + "_cntr.rfl";
    const std::string path = stored_part(F.WORKING_DIR, F.LEN_WORKING_DIR) + name;

    bool ok = true;
    stddata_file file;
    const std::string title = ("REFLECTIONS CENTERED WITH " + root + ".MAT").substr(0, 60);
    if (open_stddata_for_records(file, path, UBCOM.CELL, UBCOM.UB, title) == stddata_ready::open) {
        // The sequence number goes up before the record is written, so it advances even if the
        // write then fails.
        DCCOM.ISEQ += 1;
        float angl[4] = {ANGL(1), ANGL(2), ANGL(3), ANGL(4)};
        float h[3];
        HCALC(angl, h);
        const int32_t ih[3] = {nint(h[0]), nint(h[1]), nint(h[2])};
        // A count time of 0 gives a scale of 0 rather than no number.
        float scale = TIME > 0.0f ? STEP / TIME : 0.0f;
        const size_t n = static_cast<size_t>(std::clamp<int32_t>(NPTS, 0, static_cast<int32_t>(ICOUNT.size())));
        // Counts are widened into a copy, so the rescaling inside WRITE_REF_STDDATA never touches
        // the caller's array.
        std::vector<int64_t> counts(ICOUNT.begin(), ICOUNT.begin() + static_cast<long>(n));
        const float setting[4] = {ANGL(1), ANGL(2), ANGL(3), ANGL(4)};
        int32_t ierr = 0;
        WRITE_REF_STDDATA(file, ierr, DCCOM.ISEQ, ih, 0.0f, setting, static_cast<int32_t>(n), STEP, scale, 0, 'N',
                          counts);
        ok = ierr == 0;
    } else {
        ok = false;
    }
    file.close();
    // The warning is shown only on the first failure after a success or a reset.
    if (!ok && !centring_file_failing) WARNING("UNABLE TO WRITE CENTRING SCAN FILE: " + name);
    centring_file_failing = !ok;
}

}  // namespace kelvor
