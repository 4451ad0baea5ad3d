// Motor positions and their cache against the instrument model: what is read
// from the controller and what from the cache, omega from the bisecting
// position, failed reads, the four-circle read, LDMTR and CPOS.
#include <gtest/gtest.h>

#include "support/bench_fixture.h"
#include "instrument/Drive_positions.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

class Positions : public test::Bench {};

// Built on sim::TEST_FAMILY_ALL_CIRCLES, whose four-circle read comes back as a single "read all"
// request.
class FourCircleReads : public test::Bench {
protected:
    FourCircleReads() : Bench(sim::TEST_FAMILY_ALL_CIRCLES) {}
};

}  // namespace

TEST_F(Positions, ReadsAreCachedUntilCposForgetsThem) {
    model.place(3, 12.5);
    // The offset is subtracted from the raw position: 12.5 - 2.5 = 10.
    PARKCOM.OFFSETS(3) = 2.5f;
    EXPECT_FLOAT_EQ(RDMTR(3), 10.0f);
    EXPECT_FLOAT_EQ(RDMTR(3), 10.0f);
    EXPECT_EQ(ops(), Lines{"read 3"});
    READ_INTERFACE();
    // READ_INTERFACE reads every motor again regardless of the cache; "read 1" appears twice
    // because the omega read also reads 2theta.
    EXPECT_EQ(ops(), (Lines{"read 1", "read 2", "read 1", "read 3", "read 4", "read 5", "read 6"}));
    EXPECT_TRUE(console().empty());
}

TEST_F(Positions, OmegaFollowsTheOmegaMotorsMode) {
    model.place(1, 20.0);
    model.place(2, 13.0);
    // Driven relative to theta: omega and 2theta are read, and 2theta is not
    // cached by it.
    EXPECT_FLOAT_EQ(RDMTR(2), 3.0f);
    // Omega is derived from both motors: 13 - 20/2 = 3.
    EXPECT_EQ(ops(), (Lines{"read 2", "read 1"}));
    EXPECT_FLOAT_EQ(RDMTR(1), 20.0f);
    EXPECT_EQ(ops(), Lines{"read 1"});
    // An absolute omega motor reads as it stands.
    MOTCOM.OMEGA_RELATIVE = 0;
    // Without this, the omega value cached in relative mode would be returned.
    invalidate_position_cache();
    EXPECT_FLOAT_EQ(RDMTR(2), 13.0f);
    EXPECT_EQ(ops(), Lines{"read 2"});
}

TEST_F(Positions, FailedReadsAreRepeatedFiveTimesInAll) {
    const Lines one = warning("Error in RdMtr: request for motor 3   returned string:NO ANSWER FROM MOTOR 3");
    model.place(3, 7.0);
    // Four failures and then a good read: the fifth attempt returns 7 with one warning per failure
    // and no fatal flag.
    model.fail_reads(3, 4);
    EXPECT_FLOAT_EQ(RDMTR(3), 7.0f);
    EXPECT_EQ(console().size(), 4 * one.size());
    EXPECT_EQ(FLOWCOM.IFATAL, 0);

    win().clear_record();
    invalidate_position_cache();
    // Five failures use up every attempt: RDMTR returns 0, sets IFATAL and leaves IFLAG(3) at 0.
    model.fail_reads(3, 5);
    EXPECT_FLOAT_EQ(RDMTR(3), 0.0f);
    Lines expected;
    for (int i = 0; i < 5; ++i) append(expected, one);
    EXPECT_EQ(console(), expected);   // the error itself stands in its box
    EXPECT_EQ(error_boxes(), Lines{"5 read errors in rdmtr of motor  3"});
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(POSCOM.IFLAG(3), 0);
}

TEST_F(FourCircleReads, RoundedToStepsInOneRequest) {
    sim::MotorSetup fine;
    fine.steps_per_unit = 1000.0;
    // 1000 model steps per degree keep 10.123 exactly; less the 0.1 offset that is 10.023, yet it
    // comes back as 10.02.
    model.setup_motor(3, fine);
    model.place(1, 20.0);
    model.place(2, 13.0);
    model.place(3, 10.123);
    PARKCOM.OFFSETS(3) = 0.1f;
    // Motor 7 is not part of the four-circle request, so RDMTR(7) answers from this stored value
    // without a read.
    POSCOM.STORED_POS(7) = 250.0f;   // the interface cannot report motor 7
    float angl[4];
    RDALLMTR(angl);
    EXPECT_FLOAT_EQ(angl[0], 20.0f);
    // Omega comes back relative: 13 - 20/2 = 3; with OMEGA_RELATIVE at 0 below, it reads 13.
    EXPECT_FLOAT_EQ(angl[1], 3.0f);
    EXPECT_FLOAT_EQ(angl[2], 10.02f);
    EXPECT_FLOAT_EQ(RDMTR(3), 10.02f);
    EXPECT_FLOAT_EQ(RDMTR(7), 250.0f);
    // The whole sequence makes one request: RDMTR(3) after RDALLMTR is served from the cache.
    EXPECT_EQ(ops(), Lines{"read all"});

    MOTCOM.OMEGA_RELATIVE = 0;
    invalidate_position_cache();
    RDALLMTR(angl);
    EXPECT_FLOAT_EQ(angl[1], 13.0f);
}

TEST_F(FourCircleReads, FailedRequests) {
    model.fail_reads(0, 5);
    float angl[4] = {};
    // Five failed requests give five warnings and one summary box.
    RDALLMTR(angl);
    Lines expected;
    for (int i = 0; i < 5; ++i)
        append(expected, warning("Error in RdAllMtr: request for motor positions returned string:NO ANSWER"));
    EXPECT_EQ(console(), expected);
    EXPECT_EQ(error_boxes(), Lines{"5 read errors in RdAllMtr"});
}

TEST_F(Positions, LoadedPositionSettlesAndIsShown) {
    PARKCOM.OFFSETS(3) = 2.0f;
    model.place(3, 12.0);
    EXPECT_FLOAT_EQ(RDMTR(3), 10.0f);
    // Drains the log so that log[0] is the load command.
    ops();
    // The controller is loaded with the position plus the offset, 370 + 2 = 372, and at least 500
    // ms of simulated time pass before the position is shown.
    LDMTR(3, 370.0f);
    const Lines log = ops();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "load 3 372.000");
    EXPECT_GE(clock.now_ms(), 500);
    EXPECT_FLOAT_EQ(RDMTR(3), 370.0f);
    EXPECT_NEAR(field(43), 370.0, 1e-3);

    // Slits without motors keep the aperture given, whatever their offset.
    MOTCOM.SLITS_MOTORIZED = 0;
    // With slits unmotorised the offset of 4 is ignored and no controller command is sent.
    PARKCOM.OFFSETS(5) = 4.0f;
    LDMTR(5, 1.5f);
    EXPECT_FLOAT_EQ(RDMTR(5), 1.5f);
    EXPECT_TRUE(ops().empty());
    EXPECT_NEAR(field(46), 1.5, 1e-6);
}

TEST_F(Positions, CposShowsEveryMotor) {
    model.place(1, 30.0);
    model.place(2, 16.0);
    model.place(3, -45.0);
    model.place(4, 123.45);
    model.place(5, 1.25);
    model.place(6, 0.5);
    model.place(7, 180.0);
    // Motor 7 needs IMOTOR and STPDG set to be read and shown in field 66.
    MOTCOM.IMOTOR(7) = 1;
    MOTCOM.STPDG(7) = 100.0f;
    READ_INTERFACE();
    EXPECT_EQ(field_text(40), "Waiting at:");
    EXPECT_NEAR(field(41), 30.0, 1e-4);
    // Field 42 shows omega relative to theta: 16 - 30/2 = 1.
    EXPECT_NEAR(field(42), 1.0, 1e-4);
    EXPECT_NEAR(field(43), -45.0, 1e-4);
    EXPECT_NEAR(field(44), 123.45, 1e-4);
    EXPECT_NEAR(field(46), 1.25, 1e-6);
    EXPECT_NEAR(field(47), 0.5, 1e-6);
    EXPECT_NEAR(field(66), 180.0, 1e-4);
    EXPECT_TRUE(console().empty());
}
