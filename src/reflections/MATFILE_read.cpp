// Reader of the experiment file: tolerant, line by line, each line labelled
// by a key in columns 1 to 6.  Faulty lines are reported and skipped.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orientation/Unitcell.h"
#include "reflections/MATFILE.h"
#include "kit/FILES.h"
#include "kit/fixed_columns.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/number_text.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/device.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor {

namespace {

constexpr std::size_t RECORD = 80;

// One value of a line: where it goes, its field in the writer's layout, and
// the value read so far (the target's own value until a value is read).
struct Slot {
    int32_t* ip = nullptr;
    float* fp = nullptr;
    int w = 0;
    int d = 0;  // decimals of a real
    int32_t i = 0;
    float f = 0.0f;
};

Slot I(int32_t& target, int w) {
    Slot s;
    s.ip = &target;
    s.w = w;
    s.i = target;
    return s;
}

Slot F(float& target, int w, int d) {
    Slot s;
    s.fp = &target;
    s.w = w;
    s.d = d;
    s.f = target;
    return s;
}

// True when every value the line brings would be written back into its
// field as a number: the writer would put asterisks in place of any other,
// and the next reading would lose the line.  Values the line leaves as
// they were are not its to judge.
bool writable(const std::vector<Slot>& slots) {
    for (const Slot& s : slots) {
        if (s.ip) {
            if (s.i != *s.ip && !fits_i(s.i, s.w)) return false;
        } else if (!(s.f == *s.fp) && !fits_f(s.f, s.w, s.d)) {
            return false;
        }
    }
    return true;
}

void commit(const std::vector<Slot>& slots) {
    for (const Slot& s : slots) {
        if (s.ip) *s.ip = s.i;
        else *s.fp = s.f;
    }
}

enum class Got { complete, short_line, bad_value };

// A restricted chi range short of a full turn, or a restricted phi range
// below 180.1 degrees, limits the settings that can be reached.
void set_range_limited() {
    const auto& D = DEVCOM;
    const auto& M = MOTCOM;
    DEVCOM.RANGE_LIMITED = 0;
    if (D.CHI_RESTRICTED == 1 && M.LIMITS(3, 2) - M.LIMITS(3, 1) < 359.0f) DEVCOM.RANGE_LIMITED = 1;
    if (D.PHI_RESTRICTED == 1 && M.LIMITS(4, 2) - M.LIMITS(4, 1) < 180.1f) DEVCOM.RANGE_LIMITED = 1;
}

// The writer's own columns, strictly: every field holds one number and
// nothing else, a real with its decimal point.
bool read_writer_columns(std::string_view line, int first, std::vector<Slot>& slots) {
    std::vector<Slot> got = slots;
    std::size_t pos = static_cast<std::size_t>(first - 1);
    for (Slot& s : got) {
        if (pos + static_cast<std::size_t>(s.w) > line.size()) return false;
        std::string_view field = line.substr(pos, static_cast<std::size_t>(s.w));
        pos += static_cast<std::size_t>(s.w);
        const auto b = field.find_first_not_of(' ');
        if (b == std::string_view::npos) return false;
        field = field.substr(b, field.find_last_not_of(' ') - b + 1);
        if (field.find(' ') != std::string_view::npos) return false;
        if (s.ip) {
            if (!parse_int(field, s.i)) return false;
        } else if (field.find('.') == std::string_view::npos || !parse_real(field, 0, s.f)) {
            return false;
        }
    }
    slots = got;
    return true;
}

// Reads the line's values free-format from column `first` into the slots.
// The writer puts fields side by side without a blank between them, so a
// wide value touches its neighbour ("   10.0010000.00"); a line that the
// free-format read cannot take whole is then read in the writer's columns.
Got read_slots(std::string_view line, std::vector<Slot>& slots, int first = 7) {
    std::vector<ListTarget> targets;
    for (Slot& s : slots) {
        if (s.ip) targets.emplace_back(&s.i);
        else targets.emplace_back(&s.f);
    }
    const ListReadResult r = list_read(line.substr(static_cast<std::size_t>(first - 1)), targets);
    if (!r.error && !r.ran_out) return Got::complete;
    if (read_writer_columns(line, first, slots)) return Got::complete;
    return r.error ? Got::bad_value : Got::short_line;
}

class Reader {
public:
    void line(std::string raw);
    void finish();

private:
    void format_error() { WARNING("FORMAT ERROR IN MAT FILE LINE WITH LABEL = " + label_); }
    void range_error() { WARNING("VALUE OUT OF RANGE IN MAT FILE LINE WITH LABEL = " + label_); }
    // Reads the slots, reports a bad value, stores what was read unless the
    // check refuses it; true when the line was complete and stored.
    template <class Check>
    bool take(std::vector<Slot>& slots, Check ok, int first = 7);
    bool take(std::vector<Slot>& slots) { return take(slots, [](const std::vector<Slot>&) { return true; }); }

    void cell();
    void ub();
    void wave();
    void scans1();
    void scans2();
    void device();
    void hight();
    void nrefln();
    void listref();
    void sgroup();
    void dscan();
    void dscan2();
    void hklord();
    void allstd();
    void hklst();
    void shell();
    // The number a "HKLST" or "SHELL" line begins with, which says the
    // record it fills (the probe reads the whole line in its layout): 1 to
    // max, or 0 after reporting a line that names none.
    int record_number(std::vector<Slot> probe, int32_t max);

    std::string line_;   // 80 columns, key columns upper-cased
    std::size_t raw_length_ = 0;
    std::string label_;  // columns 1 to 6
    int ub_rows_ = 0;
    int list_lines_ = 0;        // entries stored from this file
    int file_nrefln_ = -1;      // count on this file's NREFLN line, -1 before one
    bool overflow_shown_ = false;
};

template <class Check>
bool Reader::take(std::vector<Slot>& slots, Check ok, int first) {
    const Got got = read_slots(line_, slots, first);
    if (got == Got::bad_value) format_error();
    if (!ok(slots) || !writable(slots)) {
        range_error();
        return false;
    }
    commit(slots);
    return got == Got::complete;
}

void Reader::line(std::string raw) {
    raw = strip_cr(std::move(raw));
    // Control characters mean nothing in this text file: read as blanks, a
    // title or a symbol holding them would change from one reading to the
    // next (a carriage return at the end of a line is taken off).
    for (char& c : raw)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    raw_length_ = raw.size();
    line_ = pad_right(raw, RECORD);
    for (std::size_t c = 0; c < 6; ++c) {
        const unsigned char ch = static_cast<unsigned char>(line_[c]);
        if (ch > 96 && ch < 128) line_[c] = static_cast<char>(ch - 32);
    }
    label_ = line_.substr(0, 6);
    if (label_.find_first_not_of(' ') == std::string::npos) return;

    const auto has = [&](std::string_view key, std::size_t cols = 6) {
        return std::string_view(label_).substr(0, cols).find(key) != std::string_view::npos;
    };
    if (has("CELL")) cell();
    else if (has("UB")) ub();
    else if (has("WAVE")) wave();
    else if (has("SCANS1")) scans1();
    else if (has("SCANS2")) scans2();
    else if (has("DEVICE")) device();
    else if (has("HIGHT")) hight();
    else if (has("NREFLN")) nrefln();
    else if (has("LISTRE")) listref();
    else if (has("TITLE")) DCCOM.TITLE = trim_right(line_.substr(6, 60));
    else if (has("SGROUP")) sgroup();
    else if (has("DSCAN1")) dscan();
    else if (has("DSCAN2")) dscan2();
    else if (has("HKLORD")) hklord();
    else if (has("ALLSTD")) allstd();
    else if (has("HKLST", 5)) hklst();
    else if (has("SHELL")) shell();
}

void Reader::cell() {
    auto& C = UBCOM.CELL;
    std::vector<Slot> s;
    for (int k = 1; k <= 7; ++k) s.push_back(F(C(k), 10, 4));
    // A field the writer filled with asterisks (a volume of 100,000 cubic
    // Angstrom or more, a length from a matrix near singular) is not given:
    // the matrix lines that follow derive the cell again, and a volume is
    // derived here from the six parameters.
    bool stars[7];
    bool any = false;
    for (std::size_t k = 0; k < 7; ++k) {
        stars[k] = line_.substr(6 + 10 * k, 10) == std::string(10, '*');
        any = any || stars[k];
    }
    if (!any) {
        take(s);
        return;
    }
    for (std::size_t k = 0; k < 7; ++k) {
        if (stars[k]) continue;
        std::vector<Slot> one{s[k]};
        if (!read_writer_columns(line_, 7 + 10 * static_cast<int>(k), one)) {
            format_error();
            return;
        }
        s[k] = one[0];
    }
    if (!writable(s)) {
        range_error();
        return;
    }
    commit(s);
    if (!stars[6] || std::any_of(stars, stars + 6, [](bool b) { return b; })) return;
    const float cell6[6] = {C(1), C(2), C(3), C(4), C(5), C(6)};
    float gstar[9];
    float v2 = 0.0f;
    METR(cell6, gstar, v2);
    if (v2 > 0.0f && std::isfinite(v2)) C(7) = std::sqrt(v2);
}

void Reader::ub() {
    if (++ub_rows_ > 3) {
        WARNING("MORE THAN 3 UB LINES IN MAT FILE");
        return;
    }
    auto& U = UBCOM.UB;
    std::vector<Slot> s{F(U(ub_rows_, 1), 10, 6), F(U(ub_rows_, 2), 10, 6), F(U(ub_rows_, 3), 10, 6)};
    if (take(s) && ub_rows_ == 3) OMTOB(1);
}

void Reader::wave() {
    auto& W = WAVECOM;
    std::vector<Slot> s{I(W.NWAVEL, 5), F(W.WAVEL1, 10, 6), F(W.WAVEL2, 10, 6), F(W.WAVRATIO, 10, 6)};
    take(s, [](const std::vector<Slot>& v) { return v[0].i >= 0 && v[0].i <= 2; });
}

void Reader::scans1() {
    auto& C = CENTCOM;
    std::vector<Slot> s{F(C.CEN_MIN_RATE, 8, 2),       F(C.CEN_MAXMIN_RATIO, 8, 2),   F(C.CEN_MAX_TIME, 8, 2),
                        F(C.CEN_REQ_COUNTS, 8, 2),     F(C.CEN_OMEGA_WIDTH(1), 8, 4), F(C.CEN_OMEGA_WIDTH(2), 8, 4),
                        F(C.CEN_SLITS(1), 8, 4),       F(C.CEN_SLITS(2), 8, 4)};
    take(s);
}

void Reader::scans2() {
    auto& C = CENTCOM;
    int32_t parabola = C.FIT_PARABOLA ? 1 : 0;
    std::vector<Slot> s{I(C.CEN_CHI_STEPS, 5),    I(C.CEN_FINAL_STEPS, 5),     I(parabola, 5),
                        I(C.CEN_SKIP_2TH, 5),     I(C.FIT_ETA_REFINE, 5),      F(C.CEN_CHI_WIDTH, 10, 4),
                        F(C.CEN_FINAL_WIDTH(1), 10, 4), F(C.CEN_FINAL_WIDTH(2), 10, 4), F(C.FIT_ETA, 10, 4),
                        I(C.FIT_RATIO_REFINE, 2), F(C.FIT_RATIO_MIN2TH, 7, 2)};
    // The step counts size the scans' arrays.
    const auto ok = [](const std::vector<Slot>& v) {
        return v[0].i >= 0 && v[0].i <= SCAN_DIM && v[1].i >= 0 && v[1].i <= SCAN_DIM;
    };
    if (!take(s, ok)) return;
    C.FIT_PARABOLA = parabola == 1;
    if (C.FIT_RATIO_REFINE != 1) {
        C.FIT_RATIO_REFINE = 0;
        C.FIT_RATIO_MIN2TH = 180.0f;
    }
    C.FIT_RATIO_MIN2TH = std::fabs(C.FIT_RATIO_MIN2TH);
}

void Reader::device() {
    auto& D = DEVCOM;
    auto& M = MOTCOM;
    int32_t chi_flag = 0, phi_flag = 0;
    float chi_lo = 0.0f, chi_hi = 0.0f, phi_lo = 0.0f, phi_hi = 0.0f;
    // The writer's short form (devices 0 and 1) has other widths than the
    // long form; only the columns matter, and only for touching values.
    FixedReader peek(line_);
    const int32_t dev = peek.t(7).i(2);
    const bool short_form = peek.ok() && dev <= 1;
    const int wr = short_form ? 5 : 8;
    std::vector<Slot> s{I(D.DEVICE_NO, 2), I(D.FIXED_PHI_MODE, 2), I(chi_flag, 2), I(phi_flag, 2),
                        F(D.PSI_MAX, short_form ? 9 : 8, short_form ? 3 : 2), F(chi_lo, wr, 2), F(chi_hi, wr, 2),
                        F(phi_lo, wr, 2), F(phi_hi, wr, 2), F(D.GASKET_RESTRICTION, wr, 2),
                        F(D.ZAXIS_RESTRICTION, wr, 2)};
    const auto ok = [](const std::vector<Slot>& v) { return v[0].i >= 0 && v[0].i <= NDEVICES; };
    if (!take(s, ok)) return;

    for (int m = 3; m <= 4; ++m)
        for (int k = 1; k <= 2; ++k) M.LIMITS(m, k) = M.HARDLIMITS(m, k);
    const auto restrict_circle = [&](int m, int32_t flag, float lo, float hi, int32_t hw, int32_t& restricted) {
        if (flag == 1) {
            if (hw == 1) {  // the file may only narrow the hardware range
                if (lo > M.HARDLIMITS(m, 1)) M.LIMITS(m, 1) = lo;
                if (hi < M.HARDLIMITS(m, 2)) M.LIMITS(m, 2) = hi;
            } else {
                M.LIMITS(m, 1) = lo;
                M.LIMITS(m, 2) = hi;
            }
            restricted = 1;
        } else {
            restricted = hw == 1 ? 1 : 0;
        }
    };
    restrict_circle(3, chi_flag, chi_lo, chi_hi, D.CHI_RESTRICTED_HW, D.CHI_RESTRICTED);
    restrict_circle(4, phi_flag, phi_lo, phi_hi, D.PHI_RESTRICTED_HW, D.PHI_RESTRICTED);
    set_range_limited();
}

void Reader::hight() {
    auto& D = DEVCOM;
    auto& M = MOTCOM;
    float lo = 0.0f, hi = 0.0f;
    std::vector<Slot> s{F(lo, 9, 3), F(hi, 9, 3), F(D.CHI_PAUSE_TIME, 6, 1), F(D.CHI_PAUSE_ANGLE, 6, 1)};
    if (!take(s)) return;
    if (lo > M.HARDLIMITS(2, 1)) M.LIMITS(2, 1) = lo;
    if (hi < M.HARDLIMITS(2, 2)) M.LIMITS(2, 2) = hi;
    if (D.CHI_PAUSE_ANGLE < 0.0f) {
        D.CHI_PAUSE_TIME = 0.0f;
        D.CHI_PAUSE_ANGLE = 0.0f;
    }
    if (D.CHI_PAUSE_TIME < 0.0f) D.CHI_PAUSE_TIME = 0.0f;
}

void Reader::nrefln() {
    int32_t n = LISTCOM.NREFLN;
    std::vector<Slot> s{I(n, 5)};
    if (take(s, [](const std::vector<Slot>& v) { return v[0].i >= 0 && v[0].i <= NLST; })) {
        LISTCOM.NREFLN = n;
        file_nrefln_ = n;
    }
}

void Reader::listref() {
    const int limit = file_nrefln_ >= 0 ? std::min(file_nrefln_, NLST) : NLST;
    if (list_lines_ >= limit) {
        if (!overflow_shown_) WARNING(" MATFILE: MORE REFLECTIONS THAN NLST");
        overflow_shown_ = true;
        return;
    }
    namespace LF = matfile_list_field;
    FixedReader r(line_);
    r.t(8);
    r.i(3);  // the line's own number is not used: entries follow the file's order
    float h[3], a[4];
    for (float& v : h) v = r.f(LF::HKL_W, LF::HKL_D);
    for (float& v : a) v = r.f(LF::ANGLE_W, LF::ANGLE_D);
    const int32_t count = r.i(LF::COUNT_W);
    const int32_t iref = r.i(LF::FLAG_W);
    const int32_t iuse = r.i(LF::FLAG_W);
    if (!r.ok()) {
        format_error();
        return;
    }
    // A field without a decimal point takes the implied decimals, so a
    // hand-written "999999" is 9999.99, which the writer could not write.
    if (!list_entry_storable(h, a, iref, iuse, count)) {
        range_error();
        return;
    }
    const int n = ++list_lines_;
    auto& L = LISTCOM;
    for (int k = 1; k <= 3; ++k) L.IHLST(k, n) = h[k - 1];
    for (int k = 1; k <= 4; ++k) L.ANGLST(k, n) = a[k - 1];
    L.LSTCOUNT(n) = count;
    L.IREF(n) = iref;
    L.IUSE(n) = iuse;
}

void Reader::sgroup() {
    FixedReader r(line_);
    r.t(7);
    const int32_t nlat = r.i(5);
    const std::string spg = r.a(20);
    if (!r.ok()) {
        format_error();
        return;
    }
    if (nlat < 0 || nlat > NLAT_MAX) {
        range_error();
        return;
    }
    // A line that ends before a field leaves that field as it was; one that
    // ends before the symbol is short and the symbol is not interpreted.
    if (raw_length_ > 6) SYMCOM.NLAT = nlat;
    if (raw_length_ > 11) {
        SYMCOM.SPG = spg;
        // A symbol it cannot interpret is its own report; the file has
        // still been read, so the reader's IERR stays 0.
        int32_t ierr = 0;
        SYMMETRY(ierr);
    }
}

void Reader::dscan() {
    std::vector<Slot> s{F(DCCOM.SCANWA, 8, 4), F(DCCOM.SCANWB, 8, 4)};
    take(s);
}

void Reader::dscan2() {
    static constexpr int W[12] = {6, 6, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6};
    static constexpr int D[12] = {1, 1, 4, 1, 1, 1, 1, 1, 2, 1, 2, 1};
    std::vector<Slot> s;
    for (int k = 1; k <= 12; ++k) s.push_back(F(DCCOM.SCAN(k), W[k - 1], D[k - 1]));
    take(s);
}

void Reader::hklord() {
    std::vector<Slot> s;
    for (int k = 1; k <= 6; ++k) s.push_back(I(DCCOM.HKLR(k), 4));
    for (int k = 1; k <= 3; ++k) s.push_back(I(DCCOM.IORDER(k), 4));
    // IORDER names the index varied at each level: 1, 2 and 3 once each, or
    // all 0 while no order was ever given (as the writer saves it then).
    take(s, [](const std::vector<Slot>& v) {
        const int32_t a = v[6].i, b = v[7].i, c = v[8].i;
        if (a == 0 && b == 0 && c == 0) return true;
        return a >= 1 && a <= 3 && b >= 1 && b <= 3 && c >= 1 && c <= 3 && a != b && b != c && a != c;
    });
}

void Reader::allstd() {
    std::vector<Slot> s{I(DCCOM.NSTD, 5), I(DCCOM.NSTDINT, 5)};
    take(s, [](const std::vector<Slot>& v) { return v[0].i >= 0 && v[0].i <= NSTD_MAX; });
}

int Reader::record_number(std::vector<Slot> probe, int32_t max) {
    const Got got = read_slots(line_, probe);
    const int32_t i = probe[0].i;
    if (got == Got::short_line && i == 0) return 0;  // no number at all
    if (got == Got::bad_value && i == 0) {
        format_error();
        return 0;
    }
    if (i < 1 || i > max) {
        range_error();
        return 0;
    }
    return i;
}

void Reader::hklst() {
    int32_t i = 0, a = 0, b = 0, c = 0, u = 0;
    i = record_number({I(i, 3), I(a, 5), I(b, 5), I(c, 5), I(u, 5)}, NSTD_MAX);
    if (i == 0) return;
    auto& S = DCCOM;
    std::vector<Slot> s{I(i, 3), I(S.IHKSTD(1, i), 5), I(S.IHKSTD(2, i), 5), I(S.IHKSTD(3, i), 5),
                        I(S.IUSE_STD(i), 5)};
    take(s);
}

void Reader::shell() {
    int32_t i = 0, n = 0;
    float lo = 0.0f, hi = 0.0f;
    i = record_number({I(i, 5), F(lo, 9, 3), F(hi, 9, 3), I(n, 5)}, NSHELL_MAX);
    if (i == 0) return;
    auto& S = DCCOM;
    std::vector<Slot> s{I(i, 5), F(S.SHELL(1, i), 9, 3), F(S.SHELL(2, i), 9, 3), I(S.ISHELL(i), 5)};
    take(s);
}

void Reader::finish() {
    // The list is as long as the list lines stored, whatever count the file
    // states, so no entry of an earlier experiment is taken into this one.
    if (file_nrefln_ >= 0 || list_lines_ > 0) {
        if (file_nrefln_ > list_lines_)
            WARNING(" MATFILE: NREFLN IS " + std::to_string(file_nrefln_) + " BUT ONLY " +
                    std::to_string(list_lines_) + " REFLECTIONS WERE READ");
        LISTCOM.NREFLN = list_lines_;
    }
    // Kept whatever lines were short or faulty: the ratio is refined only
    // with the flag 1, and its 2theta is never negative.
    auto& C = CENTCOM;
    if (C.FIT_RATIO_REFINE != 1) {
        C.FIT_RATIO_REFINE = 0;
        C.FIT_RATIO_MIN2TH = 180.0f;
    }
    C.FIT_RATIO_MIN2TH = std::fabs(C.FIT_RATIO_MIN2TH);
}

// The sample environment of no device, as SET DEVICE leaves it when the
// device is removed; the experiment's own DEVICE and HIGHT lines follow.
void clear_device() {
    auto& D = DEVCOM;
    auto& M = MOTCOM;
    D.DEVICE_NO = 0;
    D.FIXED_PHI_MODE = 0;
    D.GASKET_RESTRICTION = 0.0f;
    D.ZAXIS_RESTRICTION = 0.0f;
    D.CHI_PAUSE_TIME = 0.0f;
    D.CHI_PAUSE_ANGLE = 0.0f;
    for (int m = 2; m <= 4; ++m)
        for (int k = 1; k <= 2; ++k) M.LIMITS(m, k) = M.HARDLIMITS(m, k);
    D.CHI_RESTRICTED = D.CHI_RESTRICTED_HW == 1 ? 1 : 0;
    D.PHI_RESTRICTED = D.PHI_RESTRICTED_HW == 1 ? 1 : 0;
    set_range_limited();
}

}  // namespace

void READ_MATFILE(int32_t& IERR) {
    IERR = 0;
    // A file without these values leaves the intensity-ratio refinement off.
    CENTCOM.FIT_RATIO_REFINE = 0;
    CENTCOM.FIT_RATIO_MIN2TH = 180.0f;

    const std::string path = matfile_path();
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        WARNING("ERROR OPENING MAT FILE BY READ_MATFILE");
        IERR = 1;
        return;
    }
    clear_device();
    Reader reader;
    std::string raw;
    while (std::getline(in, raw)) reader.line(std::move(raw));
    if (in.bad()) WARNING("ERROR READING MAT FILE LINE STARTING" + pad_right(raw, RECORD).substr(0, 40));
    reader.finish();
}

}  // namespace kelvor
