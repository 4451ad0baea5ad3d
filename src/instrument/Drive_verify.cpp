/*
 * Reads the four circles back after a drive and decides whether it landed, should be read again,
 * sent again or given up. One ArrivalCheck lives across a drive's repeats: the caller drives,
 * calls verify, and drives again while verify returns drive_again. reread_ allows a single plain
 * re-read, and redrives_ counts the sends up to MAX_REDRIVES.
 */
#include "instrument/Drive_verify.h"

#include <cmath>
#include <string>

#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "state/flowcontrol.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr int MAX_REDRIVES = 4;

std::string four(RealsCref<4> a) {
    return Line().f(a(1), 10, 5).f(a(2), 10, 5).f(a(3), 10, 5).f(a(4), 10, 5).str();
}

}  // namespace

Arrival ArrivalCheck::verify(RealsCref<4> TARGET, Arr1<float, 4>& READ) {
    for (;;) {
        RDALLMTR(READ);
        if (FLOWCOM.IFATAL != 0) return Arrival::fatal;
        int miss = 0;
        // Only the lowest-numbered circle that misses is reported and cleared. The tolerance is
        // 1.5 steps; with 100 steps per degree that is 0.015 degrees.
        for (int i = 1; i <= 4 && miss == 0; ++i)
            if (std::fabs(READ(i) - TARGET(i)) > 1.5f / MOTCOM.STPDG(i)) miss = i;

        if (miss == 0) {
            DISPLAY_ACTION(0, READ);   // where the circles stand, as read
            if (redrives_ > 0) {
                const std::string text =
                    std::string("     Recovered from error in ") + texts_.routine + ". Now at: " + four(READ);
                INSTLOG(text);
                WRITE_OUT_LONG(text);
            }
            return Arrival::arrived;
        }

        const std::string head = Line("     Target of motor ").i(miss, 1).str();
        const std::string values = four(TARGET) + " actual:" + four(READ);
        // The first miss of this check only reads again, with no new drive.
        if (!reread_) {
            WARNING(head + texts_.reread_middle + values + texts_.reread_tail);
            reread_ = true;
            POSCOM.IFLAG(miss) = 0;
            if (miss == 2) POSCOM.IFLAG(1) = 0;
            continue;
        }
        // After four re-sends the next miss ends the drive as fatal.
        if (redrives_ == MAX_REDRIVES) {
            ERRORLOG(head + texts_.middle + values);
            return Arrival::fatal;
        }
        WARNING(head + texts_.middle + values + " Re-issuing drive instruction");
        ++redrives_;
        POSCOM.IFLAG(miss) = 0;
        if (miss == 2) POSCOM.IFLAG(1) = 0;
        if (miss == 1) POSCOM.IFLAG(2) = 0;
        // The controller is waited for so that the re-sent drive finds it idle.
        WAIT();
        if (FLOWCOM.IFATAL != 0) return Arrival::fatal;
        return Arrival::drive_again;
    }
}

}  // namespace kelvor
