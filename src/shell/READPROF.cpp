// Reading the instrument profile: the file loop, keyword recognition and
// the checks made once the whole file has been read.  The values of each
// keyword are read in READPROF_lines.cpp.

#include "shell/READPROF.h"

#include <cmath>
#include <fstream>
#include <string>

#include "instrument/controller/driver_table.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/READPROF_lines.h"
#include "kit/text_util.h"
#include "state/all.h"

namespace kelvor {

namespace profile {

namespace {

constexpr std::size_t RECORD = 100;         // columns taken of an ordinary line
constexpr std::size_t UBTRAN_RECORD = 154;  // a UBTRAN line carries its name beyond that
constexpr std::string_view HALTED = "                ****PROGRAM HALTED****";

bool cols_equal(std::string_view line, std::size_t n, std::string_view keyword) {
    return line.substr(0, n) == keyword;
}

bool found_in(std::string_view line, std::size_t n, std::string_view keyword) {
    return line.substr(0, n).find(keyword) != std::string_view::npos;
}

// Columns 1 to 6 in capitals: a character code above 96 loses 32 (ASCII
// only, so a stray multibyte character is left as it is).
void capitalise_keyword(std::string& line) {
    for (std::size_t k = 0; k < 6 && k < line.size(); ++k) {
        const auto c = static_cast<unsigned char>(line[k]);
        if (c > 96 && c < 128) line[k] = static_cast<char>(c - 32);
    }
}

}  // namespace

Keyword classify(std::string_view line) {
    const std::string_view k6 = line.substr(0, 6);
    if (k6.find_first_not_of(' ') == std::string_view::npos) return Keyword::comment;
    if (cols_equal(line, 5, "MOTOR")) return Keyword::motor;
    if (k6 == "CONFIG") return Keyword::config;
    if (k6 == "GONCON") return Keyword::goncon;
    if (k6 == "SCANS1") return Keyword::scans1;
    if (k6 == "SCANS2") return Keyword::scans2;
    if (k6 == "WAVEL ") return Keyword::wavel;
    if (k6 == "MONOC ") return Keyword::monoc;
    if (k6 == "VIEW  ") return Keyword::view;
    if (k6 == "FILMD ") return Keyword::filmd;
    if (cols_equal(line, 7, "CONTROL")) return Keyword::control;
    if (k6 == "PARK  ") return Keyword::park;
    if (k6 == "OFFSET") return Keyword::offset;
    if (k6 == "PHOTO ") return Keyword::photo;
    if (k6 == "DIFNAM") return Keyword::difnam;
    if (k6 == "COMPOR") return Keyword::compor;
    if (k6 == "NOSHUT") return Keyword::noshut;
    if (k6 == "UBTRAN") return Keyword::ubtran;
    if (cols_equal(line, 7, "DISPLAY")) return Keyword::display;
    if (found_in(line, 6, "SGROUP")) return Keyword::sgroup;
    if (found_in(line, 6, "DSCAN1")) return Keyword::dscan1;
    if (found_in(line, 6, "DSCAN2")) return Keyword::dscan2;
    if (found_in(line, 6, "HKLORD")) return Keyword::hklord;
    if (found_in(line, 6, "ALLSTD")) return Keyword::allstd;
    if (found_in(line, 5, "HKLST")) return Keyword::hklst;
    if (found_in(line, 6, "SHELL")) return Keyword::shell;
    return Keyword::unknown;
}

std::string record_of(std::string raw) {
    std::string line = strip_cr(std::move(raw));
    std::string head = line.substr(0, 6);
    capitalise_keyword(head);
    const std::size_t len = head == "UBTRAN" ? UBTRAN_RECORD : RECORD;
    line.resize(len, ' ');  // cut at the last column, or filled with blanks to it
    capitalise_keyword(line);
    return line;
}

void report_read_error(std::string_view line) {
    ERRORLOG("ERROR READING DIFFRACTOMETER PROFILE FILE, THE LAST LINE READ IN WAS: " +
             std::string(line.substr(0, 80)));
}

void report_halt(std::string_view text) { ERRORLOG(std::string(text) + std::string(HALTED)); }

namespace {

void set_starting_values() {
    MOTCOM.NMOTORS = 0;
    MOTCOM.IMOTOR.fill(0);
    MOTCOM.NOSHUT = 0;
    MOTCOM.MONO_PRESENT = 0;
    MONOCOM.MONO_SIGN = 0;
    TRANCOM.NTRANUB = 0;
    PARKCOM.PARK_POS.fill(0.0f);
    CHARCOM.PLOT_CHARSIZE(1) = 6.0f;
    CHARCOM.PLOT_CHARSIZE(2) = 12.0f;
}

// The alpha2 shift of a monochromator, in degrees.  False when the
// wavelengths give no usable value (no first wavelength, or no angle whose
// sine the formula asks for).
bool mono_shift(float& shift) {
    constexpr float DEG = 57.29578f;
    if (MONOCOM.MONO_SIGN == 0) {
        shift = 0.0f;
        return true;
    }
    if (WAVECOM.WAVEL1 == 0.0f) return false;
    const float s = (WAVECOM.WAVEL2 / WAVECOM.WAVEL1) * std::sin(0.5f * std::fabs(MONOCOM.MONO_2TH) / DEG);
    if (!(std::fabs(s) <= 1.0f)) return false;
    const float v = static_cast<float>(MONOCOM.MONO_SIGN) * (DEG * std::asin(s) - 0.5f * MONOCOM.MONO_2TH);
    if (!std::isfinite(v)) return false;
    shift = v;
    return true;
}

bool known_interface(int32_t type) { return type != 0 && family_driver(type) != nullptr; }

// What the family's driver needs of the profile.  False when the profile
// cannot be used with it.
bool interface_checks() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    if (!family) return true;
    if (family->drives_omega_relative && MOTCOM.OMEGA_RELATIVE != 1) {
        report_halt(std::string(" ***** ERROR IN DIFPROF.DAT. THE ") + family->name +
                    " INTERFACE DRIVES OMEGA RELATIVE TO THETA: CONFIG ITEM 5 MUST BE 1");
        return false;
    }
    if (family->check_profile) family->check_profile();
    return true;
}

// Once the whole file has been read.
void final_steps() {
    if (MOTCOM.NOSHUT == 1) {
        MOTCOM.SHUTTER_READABLE = 0;
        DISPLAY_SHUTTER(3);
    }
    // An interface that cannot report its shutter would end every opening
    // in an error.
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    if (family && family->shutter_unreadable && MOTCOM.SHUTTER_READABLE == 1) {
        WARNING(std::string(" The ") + family->name + " interface cannot read its shutter: taken as not readable");
        MOTCOM.SHUTTER_READABLE = 0;
    }
    for (int m = 1; m <= 6; ++m) {
        if (m == 5) continue;                                // slit 5 is never required
        if (m == 6 && MOTCOM.SLITS_MOTORIZED == 0) continue;
        if (MOTCOM.IMOTOR(m) != 1) {
            report_halt("  ***** PARAMETERS FOR MOTOR " + std::to_string(m) + " NOT RECORDED");
            return;
        }
    }
    if (!interface_checks()) return;
    if (MOTCOM.MONO_PRESENT == 1 && MONOCOM.MONO_2TH == 0.0f) {
        WRITE_OUT(" ***** ERROR IN MONOCHROMATOR INFORMATION");
        return;
    }
    float shift = 0.0f;
    if (mono_shift(shift)) {
        MONOCOM.MONO_SHIFT = shift;
    } else {
        MONOCOM.MONO_SHIFT = 0.0f;
        WRITE_OUT(" ***** ERROR IN MONOCHROMATOR INFORMATION");
    }
    if (!known_interface(CTRLCOM.INTERFACE_TYPE)) report_halt(" ***** ERROR IN DIFPROF.DAT. INTERFACE NOT SPECIFIED");
}

}  // namespace

}  // namespace profile

void READ_DIFPROF() {
    using namespace profile;
    set_starting_values();

    std::string dir = FILECOM.SYSTEM_DIR;
    if (FILECOM.LEN_SYSTEM_DIR >= 0 && static_cast<std::size_t>(FILECOM.LEN_SYSTEM_DIR) < dir.size())
        dir.resize(static_cast<std::size_t>(FILECOM.LEN_SYSTEM_DIR));
    std::ifstream file(dir + "DIFPROF.DAT");
    if (!file) {
        // Named in full: a newcomer learns where the profile is looked for
        // and how to point the program at another directory.
        ERRORLOG("ERROR OPENING DIFFRACTOMETER PROFILE FILE " + dir + "DIFPROF.DAT" +
                 " (the program directory is given with --system-dir DIR)");
        return;
    }

    Reading reading;
    std::string raw;
    std::string line;
    while (std::getline(file, raw)) {
        line = record_of(std::move(raw));
        if (read_line(line, reading) != LineResult::ok) return;
    }
    if (file.bad()) {
        report_read_error(line);
        return;
    }
    file.close();
    final_steps();
}

}  // namespace kelvor
