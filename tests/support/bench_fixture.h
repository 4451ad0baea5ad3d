// An instrument on the test bench: the test family in front of an instrument
// model on simulated time, a motor table of eight motors with 100 steps per
// unit, and the fake window in the real-diffractometer layout.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/Graphics.h"
#include "sim/instrument_model.h"
#include "sim/sim_clock.h"
#include "sim/test_family.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

using Lines = std::vector<std::string>;

class Bench : public ::testing::Test {
protected:
    explicit Bench(int32_t family = sim::TEST_FAMILY) : family_(model, family) {
        CTRLCOM.INTERFACE_TYPE = family;
        RUNCOM.RUN_MODE = 1;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        ANGCOM.PARITY.fill(1.0f);
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
        MOTCOM.OMEGA_RELATIVE = 1;
        MOTCOM.SLITS_MOTORIZED = 1;
        MOTCOM.SHUTTER_READABLE = 1;
        MOTCOM.SHUTTER_DELAY = 200;
        MOTCOM.OMEGA_BEAMANG = 10.0f;
        for (int m = 1; m <= 6; ++m) {
            MOTCOM.IMOTOR(m) = 1;
            MOTCOM.STPDG(m) = 100.0f;
            MNAMCOM.MNAME(m) = static_cast<char>('0' + m);
        }
        limits(1, -100, 100);
        limits(2, -90, 90);
        limits(3, -1000, 1000);   // chi and phi turn freely (not restricted)
        limits(4, -1000, 1000);
        limits(5, 0, 10);
        limits(6, 0, 10);
        for (int m = 1; m <= sim::MODEL_MOTORS; ++m) model.setup_motor(m, {});
    }

    static void limits(int m, float low, float high) {
        MOTCOM.LIMITS(m, 1) = low;
        MOTCOM.LIMITS(m, 2) = high;
    }
    static void cangl(float tth, float om, float chi, float phi) {
        ANGCOM.CANGL(1) = tth;
        ANGCOM.CANGL(2) = om;
        ANGCOM.CANGL(3) = chi;
        ANGCOM.CANGL(4) = phi;
    }

    platform::FakeWindow& win() { return env.win(); }
    Lines console() { return win().console_texts(); }
    // The record of operations since the last call, which it empties.
    Lines ops() {
        Lines l = model.log();
        model.clear_log();
        return l;
    }
    double field(int k) { return win().field_values[widget_id(1, k)]; }
    std::string field_text(int k) { return win().field_texts[widget_id(1, k)]; }
    Lines error_boxes() { return error_box_texts(win()); }
    static Lines warning(const std::string& text) { return warning_lines(text); }
    static void append(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }

    Env env;
    sim::SimClock clock;
    sim::InstrumentModel model{[this] { return clock.seconds(); }};

private:
    sim::TestFamily family_;
};

}  // namespace kelvor::test
