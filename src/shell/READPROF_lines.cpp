// The values of each profile keyword.  Most keywords stand in fixed columns
// (blank fields read as 0, numbers without a point may carry implied
// decimals, a comma ends a field early); the last seven are free-format in
// columns 7 to 80.

#include <cmath>
#include <string>

#include "instrument/Interface.h"
#include "kit/FILES.h"
#include "shell/READPROF_lines.h"
#include "kit/fixed_columns.h"
#include "kit/list_input.h"
#include "state/all.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor::profile {

namespace {

constexpr LineResult OK = LineResult::ok;

// The values of a fixed-column line were unreadable.
LineResult unreadable(const std::string& line) {
    report_read_error(line);
    return LineResult::fatal;
}

// A line that is skipped with a note in the console and the experiment log.
LineResult ignored(const std::string& what) {
    WRITE_OUT(" ****" + what + " IN PROFILE FILE - IGNORED");
    return OK;
}

FixedReader from_column(const std::string& line, int col) {
    FixedReader r(line);
    r.t(col);
    return r;
}

// The free-format region: columns 7 to 80.
std::string_view free_region(const std::string& line) { return std::string_view(line).substr(6, 74); }

LineResult read_motor(const std::string& line, Reading& reading) {
    FixedReader col6 = from_column(line, 6);
    const int32_t n = col6.i(1);
    if (!col6.ok()) return unreadable(line);
    if (n < 1 || n > 8) return ignored("UNRECOGNISED MOTOR NUMBER " + std::to_string(n));

    // The axis name stands just before the first comma; the values follow it.
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0) return unreadable(line);
    FixedReader r(std::string_view(line).substr(comma + 1));
    float values[10];
    for (float& v : values) v = r.f(10, 0);
    if (!r.ok()) return unreadable(line);

    // The values are stored for the controller family known at this point,
    // so a motor before the CONTROL line would be marked present with an
    // empty model; and a second line for a motor would count it twice.
    if (!reading.control_seen) return ignored(" MOTOR " + std::to_string(n) + " BEFORE THE CONTROL LINE");
    if (MOTCOM.IMOTOR(n) == 1) return ignored(" MOTOR " + std::to_string(n) + " REPEATED");

    MNAMCOM.MNAME(n) = line[comma - 1];
    int32_t flag = 0;
    CHECK_MOTOR(n, values, flag);
    if (flag == 0) {
        MOTCOM.IMOTOR(n) = 1;
        MOTCOM.NMOTORS += 1;
    }
    return OK;
}

LineResult read_config(const std::string& line) {
    FixedReader r = from_column(line, 7);
    int32_t iparity[4];
    for (int32_t& p : iparity) p = r.i(5);
    const int32_t omega_relative = r.i(5), config_6 = r.i(5), mono = r.i(5), slits = r.i(5);
    const int32_t half_slits = r.i(5), filter = r.i(5), shutter_delay = r.i(5), shutter_readable = r.i(5);
    if (!r.ok()) return unreadable(line);
    MOTCOM.OMEGA_RELATIVE = omega_relative;
    MOTCOM.CONFIG_6 = config_6;
    MOTCOM.MONO_PRESENT = mono;
    MOTCOM.SLITS_MOTORIZED = slits;
    MOTCOM.HALF_SLITS_FITTED = half_slits;
    MOTCOM.FILTER_FITTED = filter;
    MOTCOM.SHUTTER_DELAY = shutter_delay;
    MOTCOM.SHUTTER_READABLE = shutter_readable;
    for (int i = 1; i <= 4; ++i) {
        if (iparity[i - 1] == 0) {
            ERRORLOG(" ***** FATAL ERROR READING PARITY  DATA IN DIFPROF FILE");
            return LineResult::fatal;
        }
        ANGCOM.PARITY(i) = iparity[i - 1] > 0 ? 1.0f : -1.0f;
    }
    return OK;
}

// n real fields of 10 columns from column 7 into dest(1..n).
template <class A>
LineResult read_reals(const std::string& line, A& dest, int n) {
    FixedReader r = from_column(line, 7);
    float v[10];
    for (int k = 0; k < n; ++k) v[k] = r.f(10, 0);
    if (!r.ok()) return unreadable(line);
    for (int k = 1; k <= n; ++k) dest(k) = v[k - 1];
    return OK;
}

LineResult read_scans1(const std::string& line) {
    FixedReader r = from_column(line, 7);
    float v[8];
    for (float& x : v) x = r.f(10, 0);
    if (!r.ok()) return unreadable(line);
    CENTCOM.CEN_MIN_RATE = v[0];
    CENTCOM.CEN_MAXMIN_RATIO = v[1];
    CENTCOM.CEN_MAX_TIME = v[2];
    CENTCOM.CEN_REQ_COUNTS = v[3];
    CENTCOM.CEN_OMEGA_WIDTH(1) = v[4];
    CENTCOM.CEN_OMEGA_WIDTH(2) = v[5];
    CENTCOM.CEN_SLITS(1) = v[6];
    CENTCOM.CEN_SLITS(2) = v[7];
    return OK;
}

LineResult read_scans2(const std::string& line) {
    FixedReader r = from_column(line, 7);
    const int32_t chi_steps = r.i(5), final_steps = r.i(5), parabola = r.i(5), skip_2th = r.i(5);
    const int32_t eta_refine = r.i(5);
    const float chi_width = r.f(10, 0), final_a = r.f(10, 0), final_b = r.f(10, 0), eta = r.f(10, 0);
    const int32_t ratio_refine = r.i(5);
    const float ratio_min2th = r.f(10, 5);
    if (!r.ok()) return unreadable(line);
    CENTCOM.CEN_CHI_STEPS = chi_steps;
    CENTCOM.CEN_FINAL_STEPS = final_steps;
    CENTCOM.FIT_PARABOLA = parabola == 1;
    CENTCOM.CEN_SKIP_2TH = skip_2th;
    CENTCOM.FIT_ETA_REFINE = eta_refine;
    CENTCOM.CEN_CHI_WIDTH = chi_width;
    CENTCOM.CEN_FINAL_WIDTH(1) = final_a;
    CENTCOM.CEN_FINAL_WIDTH(2) = final_b;
    CENTCOM.FIT_ETA = eta;
    CENTCOM.FIT_RATIO_REFINE = ratio_refine;
    CENTCOM.FIT_RATIO_MIN2TH = ratio_min2th;
    if (CENTCOM.FIT_RATIO_REFINE != 1) {
        CENTCOM.FIT_RATIO_REFINE = 0;
        CENTCOM.FIT_RATIO_MIN2TH = 180.0f;
    }
    CENTCOM.FIT_RATIO_MIN2TH = std::fabs(CENTCOM.FIT_RATIO_MIN2TH);
    return OK;
}

LineResult read_wavel(const std::string& line) {
    FixedReader r = from_column(line, 7);
    const int32_t nwavel = r.i(5);
    const float w1 = r.f(10, 0), w2 = r.f(10, 0), ratio = r.f(10, 0);
    if (!r.ok()) return unreadable(line);
    WAVECOM.NWAVEL = nwavel;
    WAVECOM.WAVEL1 = w1;
    WAVECOM.WAVEL2 = w2;
    WAVECOM.WAVRATIO = nwavel == 1 ? 0.0f : ratio;
    return OK;
}

LineResult read_monoc(const std::string& line) {
    FixedReader r = from_column(line, 7);
    const float two_theta = r.f(10, 0), val2 = r.f(10, 0);
    const int32_t sign = r.i(5);
    if (!r.ok()) return unreadable(line);
    MONOCOM.MONO_2TH = two_theta;
    MONOCOM.MONO_VAL2 = val2;
    MONOCOM.MONO_SIGN = sign;
    return OK;
}

LineResult read_filmd(const std::string& line) {
    FixedReader r = from_column(line, 7);
    const float d = r.f(10, 0);
    if (!r.ok()) return unreadable(line);
    PARKCOM.FILMD = d;
    return OK;
}

LineResult read_control(const std::string& line, Reading& reading) {
    FixedReader r = from_column(line, 8);
    const int32_t type = r.i(10);
    if (!r.ok()) return unreadable(line);
    // The motors read so far were stored for the family named before; the
    // drivers of another would find rates, speeds and axis names they do not
    // expect.
    if (MOTCOM.NMOTORS > 0 && type != CTRLCOM.INTERFACE_TYPE) {
        report_halt(" ***** ERROR IN DIFPROF.DAT. INTERFACE CHANGED AFTER MOTOR LINES");
        return LineResult::fatal;
    }
    CTRLCOM.INTERFACE_TYPE = type;
    // Without a driver every instrument operation would do nothing and
    // report success, so a family we do not know ends the start here.
    if (type == 0) {
        report_halt(" ***** ERROR IN DIFPROF.DAT. INTERFACE NOT SPECIFIED");
        return LineResult::fatal;
    }
    if (family_driver(type) == nullptr) {
        report_halt(" ***** ERROR IN DIFPROF.DAT. UNKNOWN INTERFACE TYPE " + std::to_string(type));
        return LineResult::fatal;
    }
    reading.control_seen = true;
    return OK;
}

LineResult read_difnam(const std::string& line) {
    IDENTCOM.DIFNAME = from_column(line, 7).a(60);
    return OK;
}

LineResult read_compor(const std::string& line) {
    FixedReader r = from_column(line, 8);
    int32_t v[10];
    for (int32_t& x : v) x = r.i(5);
    if (!r.ok()) return unreadable(line);
    // Only two back ends exist; with any other the port could never be
    // opened, and a run on the instrument would end at its start.
    if (v[0] != 1 && v[0] != 2) {
        report_halt(" ***** ERROR IN DIFPROF.DAT. UNKNOWN COMM METHOD " + std::to_string(v[0]) +
                    " ON THE COMPOR LINE (1 TERMIOS, 2 ASIO)");
        return LineResult::fatal;
    }
    PORTCOM.COMM_METHOD = v[0];
    PORTCOM.COM_PORT = v[1];
    PORTCOM.COM_BAUD = v[2];
    PORTCOM.COM_PARITY = v[3];
    PORTCOM.COM_DATABITS = v[4];
    // v[5], the stop bits, is not stored: the port always uses one.
    PORTCOM.IN_TERMINATOR = v[6];
    PORTCOM.OUT_TERMINATOR = v[7];
    PORTCOM.READ_TIMEOUT = v[8];
    PORTCOM.SEND_READ_DELAY = v[9];
    if (PORTCOM.IN_TERMINATOR < 1 || PORTCOM.IN_TERMINATOR > 3) PORTCOM.IN_TERMINATOR = 3;
    if (PORTCOM.OUT_TERMINATOR < 1 || PORTCOM.OUT_TERMINATOR > 3) PORTCOM.OUT_TERMINATOR = 3;
    if (PORTCOM.SEND_READ_DELAY < 0) PORTCOM.SEND_READ_DELAY = 0;
    return OK;
}

LineResult read_ubtran(const std::string& line) {
    if (TRANCOM.NTRANUB >= NTRANUB_MAX) return OK;  // room for ten; more are dropped quietly
    FixedReader r = from_column(line, 7);
    float m[9];
    for (float& x : m) x = r.f(12, 5);
    std::string name = r.a(40);
    if (!r.ok()) return unreadable(line);
    const int n = ++TRANCOM.NTRANUB;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) TRANCOM.TRANUB(n, i, j) = m[(i - 1) * 3 + (j - 1)];
    TRANCOM.TRANUB_NAME(n) = std::move(name);
    return OK;
}

LineResult read_display(const std::string& line) {
    FixedReader r = from_column(line, 8);
    const float w = r.f(10, 4), h = r.f(10, 4);
    if (!r.ok()) return unreadable(line);
    CHARCOM.PLOT_CHARSIZE(1) = w;
    CHARCOM.PLOT_CHARSIZE(2) = h;
    return OK;
}

LineResult read_sgroup(const std::string& line) {
    FixedReader r = from_column(line, 7);
    const int32_t nlat = r.i(5);
    std::string symbol = r.a(20);
    if (!r.ok()) return unreadable(line);
    SYMCOM.NLAT = nlat;
    SYMCOM.SPG = std::move(symbol);
    int32_t ierr = 0;
    SYMMETRY(ierr);
    return OK;
}

// Free-format values; missing ones leave their variables as they were.
LineResult read_free(const std::string& line, std::initializer_list<ListTarget> targets) {
    if (list_read(free_region(line), targets).error) return unreadable(line);
    return OK;
}

LineResult read_dscan2(const std::string& line) {
    if (list_read_array(free_region(line), std::span<float>(DCCOM.SCAN.data(), 12)).error) return unreadable(line);
    return OK;
}

LineResult read_hklord(const std::string& line) {
    auto& d = DCCOM;
    return read_free(line, {&d.HKLR(1), &d.HKLR(2), &d.HKLR(3), &d.HKLR(4), &d.HKLR(5), &d.HKLR(6),
                            &d.IORDER(1), &d.IORDER(2), &d.IORDER(3)});
}

// The entry number comes first; the rest of the line fills that entry only,
// so a number outside the table is refused before anything is stored.
LineResult read_hklst(const std::string& line) {
    int32_t i = 0;
    if (list_read(free_region(line), {&i}).error) return unreadable(line);
    if (i < 1 || i > NSTD_MAX) return ignored(" STANDARD NUMBER " + std::to_string(i) + " OUT OF RANGE");
    auto& d = DCCOM;
    return read_free(line, {&i, &d.IHKSTD(1, i), &d.IHKSTD(2, i), &d.IHKSTD(3, i), &d.IUSE_STD(i)});
}

LineResult read_shell(const std::string& line) {
    int32_t i = 0;
    if (list_read(free_region(line), {&i}).error) return unreadable(line);
    if (i < 1 || i > NSHELL_MAX) return ignored(" SHELL NUMBER " + std::to_string(i) + " OUT OF RANGE");
    auto& d = DCCOM;
    return read_free(line, {&i, &d.SHELL(1, i), &d.SHELL(2, i), &d.ISHELL(i)});
}

}  // namespace

LineResult read_line(const std::string& line, Reading& reading) {
    switch (classify(line)) {
    case Keyword::comment: return OK;
    case Keyword::motor: return read_motor(line, reading);
    case Keyword::config: return read_config(line);
    case Keyword::goncon: return read_reals(line, GONCOM.GONCON, 2);
    case Keyword::scans1: return read_scans1(line);
    case Keyword::scans2: return read_scans2(line);
    case Keyword::wavel: return read_wavel(line);
    case Keyword::monoc: return read_monoc(line);
    case Keyword::view: return read_reals(line, PARKCOM.VIEW_POS, 10);
    case Keyword::filmd: return read_filmd(line);
    case Keyword::control: return read_control(line, reading);
    case Keyword::park: return read_reals(line, PARKCOM.PARK_POS, 10);
    case Keyword::offset: return read_reals(line, PARKCOM.OFFSETS, 10);
    case Keyword::photo: return read_reals(line, PARKCOM.PHOTO_POS, 5);
    case Keyword::difnam: return read_difnam(line);
    case Keyword::compor: return read_compor(line);
    case Keyword::noshut: MOTCOM.NOSHUT = 1; return OK;
    case Keyword::ubtran: return read_ubtran(line);
    case Keyword::display: return read_display(line);
    case Keyword::sgroup: return read_sgroup(line);
    case Keyword::dscan1: return read_free(line, {&DCCOM.SCANWA, &DCCOM.SCANWB});
    case Keyword::dscan2: return read_dscan2(line);
    case Keyword::hklord: return read_hklord(line);
    case Keyword::allstd: return read_free(line, {&DCCOM.NSTD, &DCCOM.NSTDINT});
    case Keyword::hklst: return read_hklst(line);
    case Keyword::shell: return read_shell(line);
    case Keyword::unknown: break;
    }
    return ignored(" UNRECOGNISED KEYWORD " + line.substr(0, 6));
}

}  // namespace kelvor::profile
