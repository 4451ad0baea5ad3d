// SMC scans and counts.  The controller scans and counts by running a short
// program that the driver loads: a main part that calls block 10 NSTEP times,
// and block 10, which moves the scanned motor (or 2theta and omega together)
// one step and then counts for the step time.  The controller keeps one
// count per repetition until "?CNT;" fetches them line by line.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "instrument/controller/Comm.h"
#include "instrument/drivers/SMC_common.h"
#include "instrument/drivers/SMC_send.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor::smc {

int32_t most_points() { return std::max<int32_t>(1, std::min<int32_t>(SCANCOM.MAX_SCAN_POINTS, SCAN_DIM)); }

namespace {

// Attempts of the count reader before it gives up.
constexpr int COUNT_ATTEMPTS = 5;

bool send_all(Model m, std::initializer_list<std::string> commands) {
    for (const std::string& c : commands)
        if (!send_command(m, c)) return false;
    return true;
}

// Line 8 of the program: motor IMOT one STEP on from where it stands, at the
// controller's step speed.
std::string step_line(Model m, int32_t IMOT, float STEP) {
    const int32_t speed =
        m == Model::smc9300 ? int_part(MOTCOM.RATES(IMOT, 4)) : int_part(0.4f * MOTCOM.RATES(IMOT, 3));
    return std::string(1, MNAMCOM.MNAME(IMOT)) + ":" + position_field(STEP) + "S" + int_field(speed) + ";";
}

// The main part: clear the program and the counts, call block 10 NSTEP times.
bool START_LOAD_SCAN(Model m, int32_t NSTEP) {
    if (!start_load(m)) return false;
    return send_all(m, {"CLR;", "CCNT;", "GSB10*" + int_field(NSTEP) + ";", "NL;", "END;"});
}

// Block 10 with its move lines, then the run and the wait for its end.
bool load_block_and_run(Model m, const std::vector<std::string>& moves, float CTIME) {
    if (!send_command(m, "LIN10;")) return false;
    for (const std::string& line : moves)
        if (!send_command(m, line)) return false;
    if (!send_all(m, {"CNT" + time_field(CTIME) + ";", "NL;", "RET;", "NL;", "START:;"})) return false;
    WAIT(m);
    return !fatal();
}

void LOAD_SCAN(Model m, int32_t IMOT, float STEP, int32_t NSTEP, float CTIME) {
    if (!load_block_and_run(m, {step_line(m, IMOT, STEP)}, CTIME)) return;
    POSCOM.STORED_POS(IMOT) += STEP * static_cast<float>(NSTEP);
}

// The coupled scan: 2theta by STEP1 and the omega motor by STEP2 per point.
// Omega measured from the bisecting position stays as it was.
void LOAD_SCAN_2THOM(Model m, float STEP1, float STEP2, float CTIME, int32_t NSTEP) {
    if (!load_block_and_run(m, {step_line(m, 1, STEP1), step_line(m, 2, STEP2)}, CTIME)) return;
    POSCOM.STORED_POS(1) += STEP1 * static_cast<float>(NSTEP);
}

// Counts of one attempt of the reader, NRET 0 or a failed read being a line
// that could not be taken.
bool read_count_line(std::string& line) {
    int32_t n = 0;
    READ_STRING_PORT(line, n);
    return !fatal() && n > 0;
}

std::string decode_warning(int32_t k, const std::string& text) {
    return Line(" Error decoding count array at item ").i(k, 3).a("string =").a(text).str();
}

// The counts of TEXTS, one a line, into COUNTS when all NSTEP of them
// decode; false, after a warning about the first that does not, or when
// there are fewer than NSTEP.
bool take_counts(const std::vector<std::string>& texts, int32_t NSTEP, std::vector<int32_t>& counts) {
    counts.clear();
    for (const std::string& t : texts) {
        const std::optional<int32_t> c = decode_count(t);
        if (!c) {
            WARNING(decode_warning(static_cast<int32_t>(counts.size()) + 1, t));
            return false;
        }
        counts.push_back(*c);
    }
    return static_cast<int32_t>(counts.size()) == NSTEP;
}

// What one answer to "?CNT;" came to.
enum class CountAnswer { taken, stop, again };

// "?CNT;" asked until two answers in a row give the same counts, each
// answer read by `answer` (which fills the counts of a good one) and
// acknowledged.  The fifth failure (an answer not taken, or two that
// differ) ends in an error.
template <typename Answer>
void ask_counts(Model m, int32_t NSTEP, ScanCounts& ICOUNT, Answer answer) {
    std::optional<std::vector<int32_t>> before;
    int failures = 0;
    for (;;) {
        WAIT(m);
        if (fatal()) return;
        if (!send_command(m, "?CNT;")) return;
        std::vector<int32_t> counts;
        const CountAnswer a = answer(failures, counts);
        bool failed = a == CountAnswer::again;
        bool agreed = false;
        if (a == CountAnswer::taken) {
            agreed = before && *before == counts;
            if (before && !agreed) {
                WARNING(" Count array read twice with different counts: reading it again");
                failed = true;
            }
            before = std::move(counts);
        }
        if (failed && ++failures == COUNT_ATTEMPTS)
            ERRORLOG(std::string("Unable to recover from read error") + " of count array");
        SEND_ACK(m);
        if (a == CountAnswer::stop || failures == COUNT_ATTEMPTS) return;
        if (agreed) {
            for (int32_t k = 1; k <= NSTEP; ++k) ICOUNT(k) = (*before)[static_cast<size_t>(k - 1)];
            return;
        }
    }
}

// The SMC9300 sends exactly NSTEP lines, one count each.
void read_counts_9300(int32_t NSTEP, ScanCounts& ICOUNT) {
    ask_counts(Model::smc9300, NSTEP, ICOUNT, [&](int, std::vector<int32_t>& counts) {
        std::vector<std::string> texts;
        bool taken = true;
        for (int32_t k = 1; k <= NSTEP && taken; ++k) {
            std::string line;
            taken = read_count_line(line);
            texts.push_back(without_etx(line));
        }
        if (!taken) {
            WARNING(" Error in reading count array");
            return fatal() ? CountAnswer::stop : CountAnswer::again;
        }
        return take_counts(texts, NSTEP, counts) ? CountAnswer::taken : CountAnswer::again;
    });
}

// The SMC9000 sends its counts, one a line, then a line with "CEND".
void read_counts_9000(int32_t NSTEP, ScanCounts& ICOUNT) {
    bool recovered = false;
    ask_counts(Model::smc9000, NSTEP, ICOUNT, [&](int failures, std::vector<int32_t>& counts) {
        std::vector<std::string> texts;
        int32_t received = 0;
        for (int32_t k = 1;; ++k) {
            if (k > most_points()) {
                received = k;
                break;
            }
            std::string line;
            if (!read_count_line(line)) {
                WARNING(" Error in reading count array");
                return fatal() ? CountAnswer::stop : CountAnswer::again;
            }
            if (is_count_end(line)) {
                received = k - 1;
                break;
            }
            texts.push_back(line);
        }
        if (received != NSTEP) {
            WARNING(Line("Error in Read Count: Recovered ").i(received, 3).a(" step counts, expected ")
                        .i(NSTEP, 3).str());
            return CountAnswer::again;
        }
        if (!take_counts(texts, NSTEP, counts)) return CountAnswer::again;
        if (failures > 0 && !recovered) {
            recovered = true;
            MESSAGE(Line("Recovered from Read Error in Read Count: ").i(NSTEP, 3).a(" counts recovered").str());
        }
        return CountAnswer::taken;
    });
}

}  // namespace

void READ_COUNT_ARRAY(Model m, int32_t NSTEP, ScanCounts& ICOUNT) {
    if (NSTEP < 0 || NSTEP > SCAN_DIM) return;
    if (m == Model::smc9300)
        read_counts_9300(NSTEP, ICOUNT);
    else
        read_counts_9000(NSTEP, ICOUNT);
}

void SET_COUNTTIME(Model m, float CTIME, float& TOUT) {
    if (m == Model::smc9300) {
        // The next tenth above the truncated tenth.
        TOUT = static_cast<float>(int_part(CTIME * 10.0f) + 1) / 10.0f;
        return;
    }
    // 1, 2 or 5 times a power of ten.  A time that is not positive has no
    // such value: it comes back as it is, and no scan sends it.
    TOUT = CTIME;
    if (!(CTIME > 0.0f) || !std::isfinite(CTIME)) return;
    int32_t k = 0;
    while (TOUT < 100.0f) {
        TOUT *= 10.0f;
        ++k;
    }
    float decade = 1.0f;
    for (int32_t i = 0; i < k; ++i) decade *= 10.0f;
    if (TOUT < 150.0f)
        TOUT = 100.0f / decade;
    else if (TOUT < 350.0f)
        TOUT = 200.0f / decade;
    else
        TOUT = 500.0f / decade;
}

void XCOUNT(Model m, float CTIME, float& RATE, float& TIMEUSED) {
    const int32_t nsec = std::clamp(int_part(CTIME), 1, most_points());
    TIMEUSED = static_cast<float>(nsec);
    WAIT(m);
    if (fatal()) return;
    // The count program: block 10 counts one second, NSEC times.
    if (!send_all(m, {"CLR;", "CCNT;", "GSB10*" + int_field(nsec) + ";", "NL;", "END;", "LIN10;", "CNT1.0;", "NL;",
                   "RET;", "NL;", "START:;"}))
        return;
    if (m == Model::smc9000) {
        WAIT(m);
        if (fatal()) return;
    }
    ScanCounts counts;
    counts.fill(0);
    READ_COUNT_ARRAY(m, nsec, counts);
    if (fatal()) return;
    int64_t sum = 0;
    for (int32_t k = 1; k <= nsec; ++k) sum += counts(k);
    RATE = static_cast<float>(sum) / TIMEUSED;
    DISPLAY_COUNTER(RATE);
}

bool scannable(Model m, int32_t IAXIS) { return (IAXIS >= 1 && IAXIS <= 5) || (IAXIS == 8 && m == Model::smc9300); }

void RUN(Model m, const ScanPlan& plan, ScanCounts& ICOUNT, float& TIMEUSED) {
    if (!START_LOAD_SCAN(m, plan.points)) return;
    if (plan.axis == 1) {
        LOAD_SCAN_2THOM(m, plan.step, plan.omega_step, TIMEUSED, plan.points);
        // Without theta-relative omega the cached omega is the motor's own.
        if (MOTCOM.OMEGA_RELATIVE != 1) POSCOM.IFLAG(2) = 0;
    } else {
        LOAD_SCAN(m, plan.motor, plan.step, plan.points, TIMEUSED);
        if (plan.axis == 5) POSCOM.IFLAG(2) = 0;
    }
    if (fatal()) return;
    if (m == Model::smc9000) {
        WAIT(m);
        if (fatal()) return;
    }
    READ_COUNT_ARRAY(m, plan.points, ICOUNT);
}

}  // namespace kelvor::smc
