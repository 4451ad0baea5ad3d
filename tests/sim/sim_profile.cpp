/*
 * Reads the instrument profile into a SimProfile. Each raw line is reduced to its record,
 * classified by keyword and read with a FixedReader starting at that keyword's column. Lines of
 * other keywords are skipped, and a needed line that does not read throws. The rest of the file
 * maps family names and numbers in both directions and copies offsets, omega convention and senses
 * into a CrystalConfig.
 */
#include "sim/sim_profile.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "shell/READPROF_lines.h"
#include "kit/fixed_columns.h"

namespace kelvor::sim {

namespace {

// The line is cut to 80 characters in the message.
[[noreturn]] void unreadable(const std::string& path, const std::string& line) {
    throw std::runtime_error(path + ": cannot read the line: " + line.substr(0, 80));
}

// Each keyword passes its own column: 8 for CONTROL and COMPOR, 7 for CONFIG and OFFSET, 6 for
// MOTOR.
FixedReader from_column(const std::string& line, int col) {
    FixedReader r(line);
    r.t(col);
    return r;
}

}  // namespace

// Slot 0 is never counted. A motor number repeated in the file overwrites its slot, so it counts
// once.
int SimProfile::motor_count() const {
    int n = 0;
    for (int m = 1; m <= 8; ++m) n += motor(m).present ? 1 : 0;
    return n;
}

// Any code other than 1 or 2, including 0 and 3, gives CR LF.
std::string terminator_text(int code) {
    switch (code) {
    case 1: return "\r";
    case 2: return "\n";
    default: return "\r\n";
    }
}

SimProfile read_sim_profile(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot open the profile " + path);
    SimProfile p;
    std::string raw;
    while (std::getline(file, raw)) {
        const std::string line = profile::record_of(raw);
        switch (profile::classify(line)) {
        case profile::Keyword::control: {
            FixedReader r = from_column(line, 8);
            p.family = r.i(10);
            // ok() is checked once after all reads, so one check covers every field on the line.
            if (!r.ok()) unreadable(path, line);
            break;
        }
        case profile::Keyword::config: {
            FixedReader r = from_column(line, 7);
            // Parity i becomes -1 when its value is negative and 1 otherwise, so a 0 counts as 1.
            for (int i = 1; i <= 4; ++i) p.parity[static_cast<size_t>(i)] = r.i(5) < 0 ? -1 : 1;
            p.omega_relative = r.i(5) == 1;
            r.i(5);   // unused
            r.i(5);   // monochromator
            r.i(5);   // motorised slits
            p.half_slits = r.i(5) == 1;
            p.filter = r.i(5) == 1;
            r.i(5);   // shutter delay
            p.shutter_readable = r.i(5) == 1;
            if (!r.ok()) unreadable(path, line);
            break;
        }
        case profile::Keyword::motor: {
            FixedReader col6 = from_column(line, 6);
            const int n = col6.i(1);
            const size_t comma = line.find(',');
            // The motor number must be 1 to 8. The comma cannot be the first character, because
            // the axis name is the character just before it.
            if (!col6.ok() || n < 1 || n > 8 || comma == std::string::npos || comma == 0) unreadable(path, line);
            // The eight values are read from the text after the comma, not from a fixed column.
            FixedReader r(std::string_view(line).substr(comma + 1));
            double v[8];
            for (double& x : v) x = r.f8(10, 0);
            if (!r.ok()) unreadable(path, line);
            // A second MOTOR line with the same number replaces the first.
            SimMotor& mo = p.motors[static_cast<size_t>(n)];
            mo.present = true;
            mo.axis = line[comma - 1];
            mo.steps_per_unit = v[0];
            mo.rates = {v[1], v[2], v[3], v[4]};
            mo.low = v[5];
            mo.high = v[6];
            mo.beam_angle = v[7];
            break;
        }
        case profile::Keyword::offset: {
            FixedReader r = from_column(line, 7);
            for (int m = 1; m <= 8; ++m) p.offsets[static_cast<size_t>(m)] = r.f8(10, 0);
            if (!r.ok()) unreadable(path, line);
            break;
        }
        case profile::Keyword::compor: {
            FixedReader r = from_column(line, 8);
            int v[8];
            for (int& x : v) x = r.i(5);
            if (!r.ok()) unreadable(path, line);
            // Of the eight values, only the second (the port) and the seventh and eighth (the
            // terminators) are used.
            p.com_port = v[1];
            p.in_end = terminator_text(v[6]);
            p.out_end = terminator_text(v[7]);
            break;
        }
        case profile::Keyword::noshut: p.noshut = true; break;
        default: break;
        }
    }
    // Applied after the whole file is read, so NOSHUT wins over CONFIG whichever comes first.
    if (p.noshut) p.shutter_readable = false;
    return p;
}

// The match ignores case: "P4", "p4" and "6" all give FAMILY_P4. Anything else, including an empty
// name, gives 0.
int32_t family_of_name(const std::string& name) {
    std::string n;
    for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "smc9000" || n == "1") return FAMILY_SMC9000;
    if (n == "stadi4" || n == "2") return FAMILY_STADI4;
    if (n == "p4" || n == "6") return FAMILY_P4;
    if (n == "smc9300" || n == "7") return FAMILY_SMC9300;
    return 0;
}

std::string family_name(int32_t family) {
    switch (family) {
    case FAMILY_SMC9000: return "SMC9000";
    case FAMILY_STADI4: return "STADI4";
    case FAMILY_P4: return "P4";
    case FAMILY_SMC9300: return "SMC9300";
    default: return "family " + std::to_string(family);
    }
}

// Profile slots 1 to 5 go to crystal slots 0 to 4, and parity 1 to 4 goes to sense 0 to 3.
// omega_absolute takes omega_relative as it is.
void match_profile(CrystalConfig& crystal, const SimProfile& profile) {
    for (int m = 1; m <= 5; ++m) crystal.offsets[static_cast<size_t>(m - 1)] = profile.offsets[static_cast<size_t>(m)];
    crystal.omega_absolute = profile.omega_relative;
    for (int i = 1; i <= 4; ++i) crystal.sense[static_cast<size_t>(i - 1)] = profile.parity[static_cast<size_t>(i)];
}

}  // namespace kelvor::sim
