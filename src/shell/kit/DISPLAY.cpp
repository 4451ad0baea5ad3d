// SHOW and the displays of the experiment's settings.
#include "shell/kit/DISPLAY.h"

#include <algorithm>
#include <string>

#include "datacollection/Datacol.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_links.h"
#include "reflections/reflection_links.h"
#include "shell/kit/FILES.h"
#include "shell/kit/fortran_format.h"
#include "shell/kit/option_words.h"
#include "shell/kit/text_util.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

// These helpers write one formatted Line, or one empty line, through WRITE_OUT.
void out(const Line& l) { WRITE_OUT(l.str()); }
void blank() { WRITE_OUT_CR(1); }

// The first n characters of a text, n cut to the text (none for n <= 0).
std::string head(const std::string& s, int n) {
    // Example: head("abc", 5) gives "abc" and head("abc", -1) gives "".
    return s.substr(0, static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(s.size()))));
}

// Three values of row i in F10.5, as the matrix lines of PMAT show them.
void row3(Line& l, const float* m, int i) {
    // The matrix is stored column by column, so element (i, j) sits at (i-1)+(j-1)*3; row 2,
    // column 3 is index 7.
    for (int j = 1; j <= 3; ++j) l.f(m[(i - 1) + (j - 1) * 3], 10, 5);
}

// Two matrices side by side, row by row, then a blank line.
void two_matrices(const float* left, const float* right) {
    for (int i = 1; i <= 3; ++i) {
        Line l;
        row3(l, left, i);
        // Ten blanks separate the left matrix from the right one.
        l.x(10);
        row3(l, right, i);
        out(l);
    }
    blank();
}

}  // namespace

// An option that first_five_blank finds blank lists the options. Otherwise STRINGIN itself is
// upper-cased, so keys match in any case.
void SHOW() {
    std::string& s = FLOWCOM.STRINGIN;
    if (first_five_blank(s)) {
        blank();
        WRITE_OUT(" OPTIONS FOR THE SHOW COMMAND ARE: ");
        WRITE_OUT("     TITLE  WAVE  CENTER  DEVICE  DATA  MATFILE  FIT");
        WRITE_OUT("     DATFILE UB DEV_TYPES LIMITS COMM  LOG MOTORS  FIX");
        blank();
        return;
    }
    upper_case_in_place(s);
    // The first key of this order found anywhere in the text wins.
    if (contains(s, "TITLE")) DISPLAY_TITLE();
    else if (contains(s, "WAVE")) DISPLAY_WAVE();
    else if (contains(s, "CENT")) DISPLAY_CENTER_PARMS();
    else if (contains(s, "FIT")) DISPLAY_FIT();
    else if (contains(s, "UB")) DISPLAY_UB();
    else if (contains(s, "MAT")) PRINT_MATFILE();
    else if (contains(s, "CELL")) DISPLAY_CELL();
    else if (contains(s, "DEV") && contains(s, "TYPE")) DISPLAY_DEVICE_TYPES();
    else if (contains(s, "DEV")) DISPLAY_DEVICE();
    else if (contains(s, "LIMIT")) DISPLAY_LIMITS();
    else if (contains(s, "DATF")) PRINT_DATFILE();
    else if (contains(s, "DATA")) LISTSCAN(1);
    else if (contains(s, "COMM")) DISPLAY_COMM();
    else if (contains(s, "LOG")) DISPLAY_LOG();
    else if (contains(s, "MOT")) DISPLAY_MOTORS();
    else WRITE_OUT(" OPTION NOT RECOGNISED");
}

void PRINT_MATFILE() {
    blank();
    // The root name is cut to LEN_ROOT_NAME characters before ".mat" is added.
    WRITE_OUT(" Mat File is: " + head(FILECOM.ROOT_NAME, FILECOM.LEN_ROOT_NAME) + ".mat");
    blank();
}

void PRINT_DATFILE() {
    blank();
    if (FILECOM.DATAFILE_OPEN == 0)
        WRITE_OUT("  NO DATAFILE FOR REFLECTION SCANS HAS BEEN SELECTED");
    else
        WRITE_OUT("  Reflection Datafile is: " + head(FILECOM.DATA_NAME, std::min(FILECOM.LEN_DATA_NAME, 50)));
    blank();
}

void DISPLAY_TITLE() {
    // Trailing blanks are dropped, so an all-blank title counts as no title.
    const std::string t = trim_right(DCCOM.TITLE);
    if (t.empty())
        WRITE_OUT("  No Experiment Title Is Set");
    else
        WRITE_OUT("   Experiment Title is: " + head(t, 50));
}

void DISPLAY_WAVE() {
    const WAVECOM_t& W = WAVECOM;
    // Any count other than 1 shows both wavelengths and the ratio.
    if (W.NWAVEL == 1)
        out(Line("   Current wavelength is ").f(W.WAVEL1, 8, 6));
    else
        out(Line("   Current").i(W.NWAVEL, 2).a(" wavelengths are: ").f(W.WAVEL1, 8, 6).a(" and ")
                .f(W.WAVEL2, 8, 6).a("   Intensity ratio = ").f(W.WAVRATIO, 5, 3));
    blank();
}

void DISPLAY_CELL() {
    blank();
    blank();
    Line l(" Cell   ");
    // The first three cell values are shown in F10.5 and the next three in F8.3, followed by the
    // seventh value in F10.4.
    for (int k = 1; k <= 3; ++k) l.f(UBCOM.CELL(k), 10, 5);
    for (int k = 4; k <= 6; ++k) l.f(UBCOM.CELL(k), 8, 3);
    out(l.f(UBCOM.CELL(7), 10, 4));
}

void DISPLAY_CELL_ESD() {
    Line l(" Sigmas ");
    for (int k = 1; k <= 3; ++k) l.f(UBCOM.ESDCELL(k), 10, 5);
    for (int k = 4; k <= 6; ++k) l.f(UBCOM.ESDCELL(k), 8, 3);
    out(l.f(UBCOM.ESDCELL(7), 10, 4));
    blank();
}

void DISPLAY_UB() {
    blank();
    WRITE_OUT("Orientation Matrix:");
    for (int i = 1; i <= 3; ++i)
        out(Line().f(UBCOM.UB(i, 1), 12, 5).f(UBCOM.UB(i, 2), 12, 5).f(UBCOM.UB(i, 3), 12, 5));
    blank();
}

void PRINT_MATRICES() {
    DISPLAY_UB();
    const Arr2<float, 3, 3>& UB = UBCOM.UB;

    // Reciprocal metric tensor UB'UB, summed in 4-byte reals like the
    // refinements do.
    float lgstar[9];
    // lgstar(k,i) is the sum over j of UB(j,k)*UB(j,i), that is UB transposed times UB, which is
    // symmetric.
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) {
            float s = 0.0f;
            for (int j = 1; j <= 3; ++j) s += UB(j, k) * UB(j, i);
            lgstar[(k - 1) + (i - 1) * 3] = s;
        }
    float lg[9];
    float det = 0.0f;
    int32_t ierr = 0;
    // The metric tensor is the inverse of the reciprocal one; det and ierr are reused by the later
    // inversion without being checked.
    MINV(lgstar, lg, 3, 3, det, ierr);   // a singular UB is shown as it comes out
    blank();
    WRITE_OUT("Metric Tensor:" + std::string(25, ' ') + "Recip Metric Tensor:");
    two_matrices(lg, lgstar);

    float lcell[6];
    // Only the first six cell values are passed to MAKEB.
    for (int k = 1; k <= 6; ++k) lcell[k - 1] = UBCOM.CELL(k);
    float lb[9] = {};
    MAKEB(lcell, lgstar, lb);
    float lbinv[9];
    MINV(lb, lbinv, 3, 3, det, ierr);
    float lu[9];
    // U is UB times the inverse of B, stored column by column like the other matrices.
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) {
            float s = 0.0f;
            for (int j = 1; j <= 3; ++j) s += UB(k, j) * lbinv[(j - 1) + (i - 1) * 3];
            lu[(k - 1) + (i - 1) * 3] = s;
        }
    WRITE_OUT("B matrix     :" + std::string(30, ' ') + "U matrix:");
    two_matrices(lb, lu);
}

void DISPLAY_FIT() {
    const CENTCOM_t& C = CENTCOM;
    blank();
    // Parabolic fitting writes one line and returns without the closing blank line.
    if (C.FIT_PARABOLA) {
        WRITE_OUT("     Final omega scans are not fit with a profile");
        return;
    }
    WRITE_OUT("   Refinement flags for fitting final omega scans:");
    if (C.FIT_ETA_REFINE == 0)
        out(Line("   Value of eta is fixed at: ").f(C.FIT_ETA, 4, 2));
    else
        out(Line("   Eta refineable, initial value: ").f(C.FIT_ETA, 4, 2));
    // The ratio lines depend on the wavelength count: only two wavelengths allow a ratio
    // refinement.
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
    WRITE_OUT(C.CEN_SKIP_2TH == 1 ? "   2Theta/omega will NOT be scanned" : "   2Theta/omega will be scanned");
    out(Line("   Chi scan parameters:   ").i_wide(C.CEN_CHI_STEPS, 3).a(" steps, width parameter = ")
            .f_wide(C.CEN_CHI_WIDTH, 5, 2));
    out(Line("   Final omega scan: ").i_wide(C.CEN_FINAL_STEPS, 3).a(" steps, width = ")
            .f_wide(C.CEN_FINAL_WIDTH(1), 4, 2).a("+").f_wide(C.CEN_FINAL_WIDTH(2), 4, 2).a(" tan(th)"));
    out(Line("   Slit settings: Motor 5 = ").f_wide(C.CEN_SLITS(1), 4, 2).a(" Motor 6 = ")
            .f_wide(C.CEN_SLITS(2), 4, 2));
    blank();
    // Profile fitting also writes the full DISPLAY_FIT block, blank lines included, before the
    // wavelength display.
    if (C.FIT_PARABOLA) {
        WRITE_OUT("   ****** Final omega scan will be fit by PARABOLA ");
    } else {
        WRITE_OUT("   Final omega scan will be fit by PROFILE");
        DISPLAY_FIT();
    }
    blank();
    DISPLAY_WAVE();
}

void DISPLAY_DATA_PARMS() {}

// Until this runs, calls made through these links from the orientation and reflection units reach
// none of these displays.
void link_displays() {
    unitcell_links.display_cell = DISPLAY_CELL;
    refine_links.display_ub = DISPLAY_UB;
    refine_links.display_cell_esd = DISPLAY_CELL_ESD;
    reflection_links.display_cell = DISPLAY_CELL;
    reflection_links.print_matfile = PRINT_MATFILE;
    reflection_links.display_center_parms = DISPLAY_CENTER_PARMS;
    reflection_links.display_device = DISPLAY_DEVICE;
}

}  // namespace kelvor
