// SHOW and PMAT, and the displays of the motors and the serial port.
#include "shell/DISPLAY_show.h"

#include <string>

#include "datacollection/Datacol.h"
#include "instrument/controller/Comm.h"
#include "instrument/Interface.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/option_words.h"
#include "kit/text_util.h"
#include "state/comport.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

void out(const Line& l) { WRITE_OUT(l.str()); }
void blank() { WRITE_OUT_CR(1); }

bool present(int m) { return MOTCOM.IMOTOR(m) == 1; }

// Three values of row i in F10.5, as the matrix lines of PMAT show them.
void row3(Line& l, const float* m, int i) {
    for (int j = 1; j <= 3; ++j) l.f(m[(i - 1) + (j - 1) * 3], 10, 5);
}

// Two matrices side by side, row by row, then a blank line.
void two_matrices(const float* left, const float* right) {
    for (int i = 1; i <= 3; ++i) {
        Line l;
        row3(l, left, i);
        l.x(10);
        row3(l, right, i);
        out(l);
    }
    blank();
}


std::string terminator_text(int32_t code) {
    if (code == 2) return pad_right("<LF>", 8);
    if (code == 3) return "<CR><LF>";
    return pad_right("<CR>", 8);
}

std::string parity_text(int32_t code) {
    switch (code) {
        case 1: return "ODD";
        case 2: return "EVEN";
        case 3: return "MARK";
        case 4: return "SPACE";
        default: return "NONE";
    }
}

float stop_bits(int32_t code) { return code == 1 ? 1.5f : code == 2 ? 2.0f : 1.0f; }

}  // namespace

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

void PRINT_MATRICES() {
    DISPLAY_UB();
    const Arr2<float, 3, 3>& UB = UBCOM.UB;

    // Reciprocal metric tensor UB'UB, summed in 4-byte reals like the
    // refinements do.
    float lgstar[9];
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) {
            float s = 0.0f;
            for (int j = 1; j <= 3; ++j) s += UB(j, k) * UB(j, i);
            lgstar[(k - 1) + (i - 1) * 3] = s;
        }
    float lg[9];
    float det = 0.0f;
    int32_t ierr = 0;
    MINV(lgstar, lg, 3, 3, det, ierr);   // a singular UB is shown as it comes out
    blank();
    WRITE_OUT("Metric Tensor:" + std::string(25, ' ') + "Recip Metric Tensor:");
    two_matrices(lg, lgstar);

    float lcell[6];
    for (int k = 1; k <= 6; ++k) lcell[k - 1] = UBCOM.CELL(k);
    float lb[9] = {};
    MAKEB(lcell, lgstar, lb);
    float lbinv[9];
    MINV(lb, lbinv, 3, 3, det, ierr);
    float lu[9];
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) {
            float s = 0.0f;
            for (int j = 1; j <= 3; ++j) s += UB(k, j) * lbinv[(j - 1) + (i - 1) * 3];
            lu[(k - 1) + (i - 1) * 3] = s;
        }
    WRITE_OUT("B matrix     :" + std::string(30, ' ') + "U matrix:");
    two_matrices(lb, lu);
}

void DISPLAY_MOTORS() {
    blank();
    WRITE_OUT("  Current Motor Parameters, speeds in deg/min");
    WRITE_OUT(std::string(27, ' ') + "    Max       Med       Min      Step    Park Pos");
    for (int m = 1; m <= NMOTORS_MAX; ++m) {
        if (!present(m)) continue;
        out(Line(" Motor ").i(m, 2).a(": Controller: ").a(std::string(1, MNAMCOM.MNAME(m))).x(3)
                .f(MOTCOM.SPEED(m, 1), 10, 4).f(MOTCOM.SPEED(m, 2), 10, 4).f(MOTCOM.SPEED(m, 3), 10, 4)
                .f(GET_STEPSPEED(m, 0.05f), 10, 4).f(PARKCOM.PARK_POS(m), 10, 4));
    }
    blank();
    DISPLAY_FIX();
}

// The serial back ends are named as this program has them on Linux: the
// first on the termios calls, the other on the Asio serial library.  Both
// wait for a reply as long as the read timeout says.
void DISPLAY_COMM() {
    const PORTCOM_t& P = PORTCOM;
    blank();
    WRITE_OUT("  Comm port parameters as read from difprof.dat:");
    blank();
    WRITE_OUT(P.COMM_METHOD == 1 ? "  SET FOR LINUX TERMIOS SERIAL PORT" : "  SET FOR LINUX ASIO SERIAL LIBRARY");
    out(Line("  Port = COM").i_wide(P.COM_PORT, 1).x(5).a(" Baud rate = ").i_wide(P.COM_BAUD, 4));
    out(Line("  Parity = ").a(pad_right(parity_text(P.COM_PARITY), 6)).x(5).a("Databits = ").i(P.COM_DATABITS, 1)
            .a(" Stop Bits = ").f(stop_bits(P.COM_STOPBITS), 3, 1));
    WRITE_OUT("  INPUT LINE TERMINATOR =  " + terminator_text(P.IN_TERMINATOR));
    WRITE_OUT("  OUTPUT LINE TERMINATOR = " + terminator_text(P.OUT_TERMINATOR));
    // Both back ends wait for a reply as the read timeout says.
    if (P.READ_TIMEOUT <= 0)
        WRITE_OUT("  No Timeouts set on reading from port, " + std::to_string(DEFAULT_READ_TIMEOUT_MS) + " msecs used");
    else
        out(Line("  Total read timeout set at ").i_wide(P.READ_TIMEOUT, 3).a(" msecs"));
    if (P.SEND_READ_DELAY == 0)
        WRITE_OUT("  No delay between send and read");
    else
        out(Line("  Delay of ").i_wide(P.SEND_READ_DELAY, 4).a(" msecs between send and read"));
    blank();
}

}  // namespace kelvor
