// The displays of the experiment's settings.
#include "kit/DISPLAY.h"

#include <algorithm>
#include <string>

#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

// Every line goes through WRITE_OUT, so it also reaches the experiment log.
void out(const Line& l) { WRITE_OUT(l.str()); }
// WRITE_OUT turns an empty text into one space, so this still writes a line.
void blank() { WRITE_OUT_CR(1); }

// The first n characters of a text, n cut to the text (none for n <= 0).
std::string head(const std::string& s, int n) {
    // Clamping first makes a negative length give an empty head rather than, through the cast to
    // size_t, the whole text; n = 12 on an 8-character name gives all 8.
    return s.substr(0, static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(s.size()))));
}

}  // namespace

void PRINT_MATFILE() {
    blank();
    // LEN_ROOT_NAME decides how much of ROOT_NAME shows before the .mat ending.
    WRITE_OUT(" Mat File is: " + head(FILECOM.ROOT_NAME, FILECOM.LEN_ROOT_NAME) + ".mat");
    blank();
}

void PRINT_DATFILE() {
    blank();
    // Any DATAFILE_OPEN other than 0 counts as open; the name is cut to LEN_DATA_NAME and never
    // beyond 50 characters.
    if (FILECOM.DATAFILE_OPEN == 0)
        WRITE_OUT("  NO DATAFILE FOR REFLECTION SCANS HAS BEEN SELECTED");
    else
        WRITE_OUT("  Reflection Datafile is: " + head(FILECOM.DATA_NAME, std::min(FILECOM.LEN_DATA_NAME, 50)));
    blank();
}

void DISPLAY_TITLE() {
    // Trailing blanks are trimmed first, so a title of only blanks counts as unset; a longer one
    // shows its first 50 characters.
    const std::string t = trim_right(DCCOM.TITLE);
    if (t.empty())
        WRITE_OUT("  No Experiment Title Is Set");
    else
        WRITE_OUT("   Experiment Title is: " + head(t, 50));
}

void DISPLAY_WAVE() {
    const WAVECOM_t& W = WAVECOM;
    // Only a count of exactly 1 gives the single-wavelength line; any other count, 0 included,
    // gives both wavelengths and the ratio.
    if (W.NWAVEL == 1)
        out(Line("   Current wavelength is ").f(W.WAVEL1, 8, 6));
    else
        out(Line("   Current").i(W.NWAVEL, 2).a(" wavelengths are: ").f(W.WAVEL1, 8, 6).a(" and ")
                .f(W.WAVEL2, 8, 6).a("   Intensity ratio = ").f(W.WAVRATIO, 5, 3));
    blank();
}

std::string cell_line(std::string_view head, const std::array<double, 7>& values) {
    Line l(head);
    // Indices 0 to 2 hold the edges and 3 to 5 the angles; index 6, the volume, goes through
    // f_apart.
    for (int k = 0; k < 3; ++k) l.f(values[k], 10, 5);
    for (int k = 3; k < 6; ++k) l.f(values[k], 8, 3);
    return l.f_apart(values[6], 10, 4).str();
}

namespace {

std::array<double, 7> seven(const Arr1<float, 7>& v) {
    std::array<double, 7> r;
    // Arr1 is indexed from 1 and std::array from 0, so element k lands at k-1.
    for (int k = 1; k <= 7; ++k) r[k - 1] = v(k);
    return r;
}

}  // namespace

void DISPLAY_CELL() {
    // The cell line has its blank lines before it and the sigma line has its blank after, so the
    // two read as one block when DISPLAY_CELL_ESD follows DISPLAY_CELL.
    blank();
    blank();
    WRITE_OUT(cell_line(" Cell   ", seven(UBCOM.CELL)));
}

void DISPLAY_CELL_ESD() {
    WRITE_OUT(cell_line(" Sigmas ", seven(UBCOM.ESDCELL)));
    blank();
}

void DISPLAY_UB() {
    blank();
    WRITE_OUT("Orientation Matrix:");
    // Row i of UB on one line, each element in 12 columns with 5 decimals.
    for (int i = 1; i <= 3; ++i)
        out(Line().f(UBCOM.UB(i, 1), 12, 5).f(UBCOM.UB(i, 2), 12, 5).f(UBCOM.UB(i, 3), 12, 5));
    blank();
}

void DISPLAY_FIT() {
    const CENTCOM_t& C = CENTCOM;
    blank();
    // A parabola fit has no refinement flags, so only the leading blank and this one line are
    // written.
    if (C.FIT_PARABOLA) {
        WRITE_OUT("     Final omega scans are not fit with a profile");
        return;
    }
    WRITE_OUT("   Refinement flags for fitting final omega scans:");
    if (C.FIT_ETA_REFINE == 0)
        out(Line("   Value of eta is fixed at: ").f(C.FIT_ETA, 4, 2));
    else
        out(Line("   Eta refineable, initial value: ").f(C.FIT_ETA, 4, 2));
    // With any wavelength count other than 2, FIT_RATIO_REFINE is not consulted.
    if (WAVECOM.NWAVEL != 2)
        WRITE_OUT("   Only one wavelength, so no refinement of Intensity ratio");
    else if (C.FIT_RATIO_REFINE == 1)
        out(Line("   Intensity ratio of omega scans above 2th =").f(C.FIT_RATIO_MIN2TH, 5, 1).a(" will be refined"));
    else
        WRITE_OUT("   Intensity ratio of omega scans is not refined");
    blank();
}

void DISPLAY_CENTER_PARMS() {
    const CENTCOM_t& C = CENTCOM;
    WRITE_OUT(" Peak Centering Parameters");
    // The profile and the experiment file hold wider values than the usual
    // columns; such a value widens its field instead of showing asterisks.
    out(Line("   Minimum Count Rate: ").i_wide(int_part(C.CEN_MIN_RATE), 3).a(" cps, Max/Min Ratio: ")
            .f_wide(C.CEN_MAXMIN_RATIO, 4, 1).a(", Max Time/Step: ").i_wide(int_part(C.CEN_MAX_TIME), 3).a(" secs"));
    out(Line("   Required counts on maximum: ").i_wide(int_part(C.CEN_REQ_COUNTS), 3).a(" cps"));
    out(Line("   Initial Omega Scan width = ").f_wide(C.CEN_OMEGA_WIDTH(1), 4, 2).a("+")
            .f_wide(C.CEN_OMEGA_WIDTH(2), 4, 2).a(" tan(th)"));
    // Only a value of 1 skips the 2theta/omega scan; any other value reads as scanned.
    WRITE_OUT(C.CEN_SKIP_2TH == 1 ? "   2Theta/omega will NOT be scanned" : "   2Theta/omega will be scanned");
    out(Line("   Chi scan parameters:   ").i_wide(C.CEN_CHI_STEPS, 3).a(" steps, width parameter = ")
            .f_wide(C.CEN_CHI_WIDTH, 5, 2));
    out(Line("   Final omega scan: ").i_wide(C.CEN_FINAL_STEPS, 3).a(" steps, width = ")
            .f_wide(C.CEN_FINAL_WIDTH(1), 4, 2).a("+").f_wide(C.CEN_FINAL_WIDTH(2), 4, 2).a(" tan(th)"));
    out(Line("   Slit settings: Motor 5 = ").f_wide(C.CEN_SLITS(1), 4, 2).a(" Motor 6 = ")
            .f_wide(C.CEN_SLITS(2), 4, 2));
    blank();
    // Under a profile fit, DISPLAY_FIT adds the refinement flags with its own leading and trailing
    // blank lines.
    if (C.FIT_PARABOLA) {
        WRITE_OUT("   ****** Final omega scan will be fit by PARABOLA ");
    } else {
        WRITE_OUT("   Final omega scan will be fit by PROFILE");
        DISPLAY_FIT();
    }
    blank();
    // The wavelengths close the display, followed by DISPLAY_WAVE's own blank line.
    DISPLAY_WAVE();
}

void DISPLAY_DATA_PARMS() {}

}  // namespace kelvor
