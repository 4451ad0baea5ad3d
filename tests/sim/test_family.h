// A controller family of the tests' own, registered from this file in the
// registry of families (driver_table.h) like the controller families, but
// only while it lives, under an interface type that no profile of a real
// instrument can name, in front of an InstrumentModel in the same process.
// Everything above the generic operations (limits, drives with their
// verification, the cache, the shutter rules, waits and halts) then runs
// unchanged against the model; it needs no serial port.
#pragma once

#include <cstdint>
#include <string>

#include "instrument/controller/driver_table.h"
#include "sim/instrument_model.h"

namespace kelvor::sim {

// Reads each motor on its own, like the SMC controllers.
inline constexpr int32_t TEST_FAMILY = 99;
// Reads the four circles in one request, like the STADI4 and P4 interfaces.
inline constexpr int32_t TEST_FAMILY_ALL_CIRCLES = 98;

// Registers the family under TYPE while it lives, with MODEL behind it.  One
// at a time.
class TestFamily {
public:
    explicit TestFamily(InstrumentModel& model, int32_t type = TEST_FAMILY);
    ~TestFamily();
    TestFamily(const TestFamily&) = delete;
    TestFamily& operator=(const TestFamily&) = delete;

    int32_t type() const { return type_; }
    // The model's motors take the steps per unit of the motor table (after
    // the profile has been read); their speed stays as set up.
    void match_motor_table();

private:
    InstrumentModel& model_;
    int32_t type_;
};

// While it lives, the family registered under TYPE refuses every scan as a
// controller refuses one it cannot run (too many points): the warning WHY
// and IERR 4, nothing moved or counted.
class RefusedScans {
public:
    RefusedScans(int32_t type, std::string why);
    ~RefusedScans();
    RefusedScans(const RefusedScans&) = delete;
    RefusedScans& operator=(const RefusedScans&) = delete;

private:
    int32_t type_;
    const DriverTable* before_;
    DriverTable table_;
};

}  // namespace kelvor::sim
