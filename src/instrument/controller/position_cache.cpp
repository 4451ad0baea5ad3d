/*
 * Reads and loads motor positions through a driver table's variants and keeps them in the POSCOM
 * cache, where STORED_POS holds a position and IFLAG(m) == 1 marks it valid. read_position answers
 * from a valid entry or asks the controller: one motor at a time, or all four circles at once for
 * a family that reads them together. Every controller read first waits for its motor to come to
 * rest. load_position and reread_positions clear validity so the next read asks again, then
 * show_positions refreshes the status fields. Each step checks fatal() and stops at the first
 * fatal error.
 */
#include "instrument/controller/position_cache.h"

#include <cmath>
#include <string>
#include <utility>

#include "orientation/steps_and_limits.h"
#include "instrument/controller/event_wait.h"
#include "instrument/controller/serial_wait.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr int READ_ATTEMPTS = 5;
constexpr int REPLY_SHOWN = 100;    // characters of a reply quoted in a warning
constexpr int32_t LOAD_SETTLE_MS = 500;

// FAMILY's variant SLOT with the arguments as they are; without one nothing
// happens.
template <class Slot, class... Args>
void ask(const DriverTable* family, Slot DriverTable::*slot, Args&&... args) {
    // A null family or a null member pointer means no call, so out-parameters keep the values the
    // caller preset.
    if (family && family->*slot) (family->*slot)(std::forward<Args>(args)...);
}

// A reading this close to zero is zero.
float tidy(float v) { return std::fabs(v) <= 1.0e-7f ? 0.0f : v; }

// Motors 5 and 6 count as unmotorised unless SLITS_MOTORIZED is exactly 1; any other value keeps
// them in the program's record.
bool unmotorised_slit(int32_t m) { return (m == 5 || m == 6) && MOTCOM.SLITS_MOTORIZED != 1; }

bool all_circle_family(const DriverTable* family) { return family && family->reads_all_circles; }

// The reply as the controller gave it, in a field of its own length.
std::string reply_field(const std::string& reply) {
    // At most REPLY_SHOWN characters of the reply are quoted, padded to a field REPLY_SHOWN wide.
    return pad_right(std::string_view(reply).substr(0, REPLY_SHOWN), REPLY_SHOWN);
}

// One motor from the controller, offset removed, after it has come to rest.
// False after a fatal error (the fifth failed request included).
bool read_controller(const DriverTable* family, int32_t m, float& pos) {
    // Every attempt waits for rest again before asking. Failures 1 to 4 each warn and retry; the
    // fifth warns, logs the error and returns false.
    for (int attempt = 1;; ++attempt) {
        wait_for_motor(family, m);
        if (fatal()) return false;
        int32_t ierr = 0;
        float raw = 0.0f;
        std::string reply;
        ask(family, &DriverTable::READ_MOTOR_INTERFACE, m, ierr, raw, reply);
        // The offset is removed even before ierr is checked; on a failed read pos is reset to 0
        // below.
        pos = raw - PARKCOM.OFFSETS(m);
        if (fatal()) return false;
        if (ierr == 0) return true;
        pos = 0.0f;
        warn_in_wait(Line("Error in RdMtr: request for motor ").i(m, 1).a("   returned string:").a(reply_field(reply)).str());
        if (attempt == READ_ATTEMPTS) {
            ERRORLOG(Line("5 read errors in rdmtr of motor ").i(m, 2).str());
            return false;
        }
    }
}

float read_one(const DriverTable* family, int32_t IMOT) {
    float pos = 0.0f;
    if (!read_controller(family, IMOT, pos)) return 0.0f;
    pos = tidy(pos);
    if (IMOT != 2) {
        POSCOM.STORED_POS(IMOT) = pos;
        POSCOM.IFLAG(IMOT) = 1;
        return pos;
    }
    // Omega is measured from the bisecting position only when its motor
    // follows theta; the drives send it the same way.
    float om = pos;
    // 2theta is read fresh from the controller here, not from the cache, and is not stored.
    // Example: controller omega 40, 2theta 30 gives om = 40 - 15 = 25.
    if (MOTCOM.OMEGA_RELATIVE == 1) {
        float tth = 0.0f;
        if (!read_controller(family, 1, tth)) return 0.0f;
        om = pos - tth / 2.0f;
    }
    POSCOM.STORED_POS(2) = om;
    POSCOM.IFLAG(2) = 1;
    return om;
}

void read_all_circles(const DriverTable* family, RealsRef<4> ANGL) {
    // When all four entries are valid, ANGL is filled from the cache and no request is sent.
    bool cached = true;
    for (int m = 1; m <= 4; ++m) {
        if (POSCOM.IFLAG(m) == 1)
            ANGL(m) = POSCOM.STORED_POS(m);
        else
            cached = false;
    }
    if (cached) return;
    // Each round waits on the four motors and invalidates their entries, so a fatal or failed read
    // leaves all four uncached.
    for (int attempt = 1;; ++attempt) {
        for (int m = 1; m <= 4; ++m) {
            wait_for_motor(family, m);
            POSCOM.IFLAG(m) = 0;
            if (fatal()) return;
        }
        int32_t ierr = 0;
        std::string reply;
        ask(family, &DriverTable::READ_ALL_MOTOR_INTERFACE, ANGL, ierr, reply);
        if (fatal()) return;
        if (ierr == 0) {
            for (int m = 1; m <= 4; ++m) {
                // The stored value is the offset-free angle after R_ANGLE, not tidied;
                // read_position tidies its own copy.
                ANGL(m) = R_ANGLE(ANGL(m) - PARKCOM.OFFSETS(m), m);
                POSCOM.STORED_POS(m) = ANGL(m);
                POSCOM.IFLAG(m) = 1;
            }
            // Relative omega uses the 2theta just converted in the loop above.
            if (MOTCOM.OMEGA_RELATIVE == 1) {
                ANGL(2) = ANGL(2) - ANGL(1) / 2.0f;
                POSCOM.STORED_POS(2) = ANGL(2);
            }
            return;
        }
        warn_in_wait("Error in RdAllMtr: request for motor positions returned string:" + reply_field(reply));
        if (attempt == READ_ATTEMPTS) {
            ERRORLOG("5 read errors in RdAllMtr");
            return;
        }
    }
}

}  // namespace

float read_position(const DriverTable* family, int32_t IMOT) {
    if (IMOT < 1 || IMOT > NMOTORS_MAX) return 0.0f;
    if (unmotorised_slit(IMOT)) return POSCOM.STORED_POS(IMOT);
    // Omega is answered from the cache only when both motor 1 and motor 2 are valid, because
    // loading either one clears both.
    if (IMOT == 2) {
        if (POSCOM.IFLAG(1) == 1 && POSCOM.IFLAG(2) == 1) return POSCOM.STORED_POS(2);
    } else if (POSCOM.IFLAG(IMOT) == 1) {
        return POSCOM.STORED_POS(IMOT);
    }
    if (all_circle_family(family)) {
        // The controller reports the four circles only; the other motors
        // are where the program last put them.
        if (IMOT > 4) return POSCOM.STORED_POS(IMOT);
        Arr1<float, 4> setting;
        read_circles(family, setting);
        if (fatal()) return 0.0f;
        const float v = tidy(setting(IMOT));
        // A reading tidied to zero is stored as an exact zero, replacing the untidied value
        // read_all_circles cached.
        if (v == 0.0f) POSCOM.STORED_POS(IMOT) = 0.0f;
        return v;
    }
    return read_one(family, IMOT);
}

void read_circles(const DriverTable* family, RealsRef<4> ANGL) {
    if (!family) return;
    if (family->reads_all_circles) {
        read_all_circles(family, ANGL);
        return;
    }
    // Going through read_position reuses any valid entries and reads only the motors that are not
    // cached.
    for (int m = 1; m <= 4; ++m) {
        ANGL(m) = read_position(family, m);
        if (fatal()) return;
    }
}

void load_position(const DriverTable* family, int32_t IMOT, float ANGLE) {
    if (IMOT < 1 || IMOT > NMOTORS_MAX) return;
    // Only the program's record changes; both slits are then redisplayed from the stored values.
    if (unmotorised_slit(IMOT)) {
        POSCOM.STORED_POS(IMOT) = ANGLE;
        Arr1<float, 2> slits;
        slits(1) = read_position(family, 5);
        slits(2) = read_position(family, 6);
        DISPLAY_SLITS(slits);
        return;
    }
    // The controller gets the program angle plus the offset, the inverse of the subtraction made
    // on reading.
    ask(family, &DriverTable::LOAD_MOTOR_INTERFACE, IMOT, ANGLE + PARKCOM.OFFSETS(IMOT));
    if (fatal()) return;
    // Loading 2theta or omega clears both entries, since relative omega is derived from 2theta.
    POSCOM.IFLAG(IMOT) = 0;
    if (IMOT == 1) POSCOM.IFLAG(2) = 0;
    if (IMOT == 2) POSCOM.IFLAG(1) = 0;
    // Where the controller cannot report the motor, the program's own record
    // is its position.
    if (IMOT > 4 && all_circle_family(family)) POSCOM.STORED_POS(IMOT) = ANGLE;
    // The settle delay comes before show_positions, which asks the controller again for every
    // motor just invalidated.
    DELAY(LOAD_SETTLE_MS);
    show_positions(family);
}

void reread_positions(const DriverTable* family) {
    // WAIT runs before the cache is cleared, so the reads that follow see motors that have
    // stopped.
    ask(family, &DriverTable::WAIT);
    if (fatal()) return;
    invalidate_position_cache();
    show_positions(family);
}

void invalidate_position_cache() {
    for (int m = 1; m <= NMOTORS_MAX; ++m) POSCOM.IFLAG(m) = 0;
}

void show_positions(const DriverTable* family) {
    Arr1<float, 4> setting;
    read_circles(family, setting);
    if (fatal()) return;
    DISPLAY_ACTION(0, setting);
    Arr1<float, 2> slits;
    slits(1) = read_position(family, 5);
    if (fatal()) return;
    slits(2) = read_position(family, 6);
    if (fatal()) return;
    DISPLAY_SLITS(slits);
    // The detector distance and sample height are read and shown only when their IMOTOR flag is 1.
    if (MOTCOM.IMOTOR(7) == 1) {
        const float dd = read_position(family, 7);
        if (fatal()) return;
        DISPLAY_DD(dd);
    }
    if (MOTCOM.IMOTOR(8) == 1) {
        const float z = read_position(family, 8);
        if (fatal()) return;
        DISPLAY_SAMPLEZ(z);
    }
}

}  // namespace kelvor
