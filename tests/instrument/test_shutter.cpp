// Opening and closing the shutter against the instrument model: the direct
// beam, attempts and their warnings, a shutter that cannot be read back, the
// close after an error.
#include <gtest/gtest.h>

#include "support/bench_fixture.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

// Each test starts with motor 1, the 2theta motor that ONBEAM reads before it opens the shutter,
// at 20 in the model.
class Shutter : public test::Bench {
protected:
    Shutter() { model.place(1, 20.0); }
};

// The exact console line written when ONBEAM refuses to open; it is compared whole, leading space
// included.
const std::string TOO_CLOSE = " **** TOO CLOSE TO DIRECT BEAM TO OPEN SHUTTER! ****";

}  // namespace

TEST_F(Shutter, OpeningNearTheDirectBeam) {
    struct Case {
        double tth;
        int32_t photo;
        bool opens;
    };
    // The cases bound the refusal: 2.9 is refused, -3.0 opens, and in photo mode even 0.0 opens.
    for (const Case c : {Case{2.9, 0, false}, Case{-3.0, 0, true}, Case{0.0, 1, true}}) {
        SCOPED_TRACE(c.tth);
        // Each case starts again from a closed shutter and a closed record, with the cached 2theta
        // cleared so ONBEAM must read it from the model.
        model.place(1, c.tth);
        model.command_shutter(false);
        SHUTCOM.SHUTTER_STATE = 0;
        PHOTOCOM.PHOTO_MODE = c.photo;
        POSCOM.IFLAG(1) = 0;
        win().clear_record();
        ops();
        // Taken after the setup so the elapsed time counts only ONBEAM: for example
        // POLL_INTERVAL_MS plus 200 for the settle, or just 200 in photo mode, where no 2theta
        // wait tick appears.
        const int64_t t0 = clock.now_ms();
        ONBEAM();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_EQ(model.shutter_open(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(console().empty());
            EXPECT_EQ(field_text(48), "Shutter: open");
            // The settling time, after one tick of the wait for 2theta.
            EXPECT_EQ(clock.now_ms() - t0, (c.photo ? 0 : POLL_INTERVAL_MS) + 200);
        } else {
            EXPECT_EQ(console(), Lines{TOO_CLOSE});
            for (const auto& op : ops()) EXPECT_NE(op, "shutter open");
        }
    }
}

// An open shutter is only read back. With NOSHUT set, neither ONBEAM nor OFBEAM sends anything, so
// the shutter stays open.
TEST_F(Shutter, NothingIsSentWhenOpenAlreadyOrNotControlled) {
    model.command_shutter(true);
    ops();
    ONBEAM();
    EXPECT_EQ(ops(), Lines{"shutter read"});
    MOTCOM.NOSHUT = 1;
    ONBEAM();
    OFBEAM();
    EXPECT_TRUE(ops().empty());
    EXPECT_TRUE(console().empty());
    EXPECT_TRUE(model.shutter_open());
}

// A jammed shutter gives five warned attempts, then one error box, the ERROR status and a fatal
// flag.
TEST_F(Shutter, ShutterThatWillNotOpen) {
    model.jam_shutter(true);
    ONBEAM();
    Lines expected;
    for (int i = 1; i <= 5; ++i) append(expected, warning(" Shutter did not open on attempt   " + std::to_string(i)));
    EXPECT_EQ(console(), expected);
    EXPECT_EQ(error_boxes(), Lines{"Shutter failed to open after 5 attempts"});
    EXPECT_EQ(field_text(48), "Shutter: ERROR");
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    // The wait for 2theta, then each attempt: open, settle, read, close,
    // settle twice as long.
    EXPECT_EQ(clock.now_ms(), POLL_INTERVAL_MS + 5 * (200 + 400));
}

// Closing retries the same way: five close commands, then the error box.
TEST_F(Shutter, ShutterStuckOpen) {
    model.command_shutter(true);
    SHUTCOM.SHUTTER_STATE = 1;
    model.jam_shutter(true);
    ops();
    OFBEAM();
    int closes = 0;
    for (const auto& op : ops()) closes += op == "shutter close";
    EXPECT_EQ(closes, 5);
    EXPECT_EQ(error_boxes(), Lines{"Shutter failed to close after 5 attempts"});
}

// An error already flagged does not stop the close, and it is neither cleared nor reported again.
TEST_F(Shutter, ClosesAfterAnErrorAndKeepsIt) {
    model.command_shutter(true);
    SHUTCOM.SHUTTER_STATE = 1;
    FLOWCOM.IFATAL = 1;
    ops();
    OFBEAM();
    EXPECT_EQ(ops(), (Lines{"shutter read", "shutter close", "shutter read"}));
    EXPECT_FALSE(model.shutter_open());
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_TRUE(error_boxes().empty());
    EXPECT_EQ(field_text(48), "Shutter: closed");
}

// With no read-back the status is the last command, so the jam goes unnoticed. Only motor 1 is
// read, and no shutter read is sent.
TEST_F(Shutter, UnreadableShutterIsWhatWasLastCommanded) {
    MOTCOM.SHUTTER_READABLE = 0;
    model.jam_shutter(true);   // nobody can tell
    ONBEAM();
    EXPECT_EQ(SHUTTER_STATUS(), 1);
    OFBEAM();
    EXPECT_EQ(SHUTTER_STATUS(), 0);
    EXPECT_EQ(ops(), (Lines{"read 1", "shutter open", "shutter close"}));
    EXPECT_TRUE(console().empty());
    // After direct communication the record claims nothing: both are sent.
    invalidate_shutter_record();
    // After the record is invalidated, a close is sent although the last command was already a
    // close.
    OFBEAM();
    invalidate_shutter_record();
    ONBEAM();
    EXPECT_EQ(ops(), (Lines{"shutter close", "shutter open"}));
}
