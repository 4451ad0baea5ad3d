// COUN, FILT, HALF and VIEW typed in real mode against the instrument model:
// the count with the shutter closed again however it ends, the filter and
// half-slit answers passed on to the controller, and the viewing positions
// with the sample height and the telescope question.
#include <gtest/gtest.h>

#include <cmath>

#include "bench_commands.h"
#include "instrument/Drive_positions.h"
#include "platform/window.h"
#include "state/all.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

class Counting : public test::BenchCommands {
protected:
    Counting() {
        model.place(1, 20.0);
        model.place(2, 10.0);   // omega 0 from the bisecting position
        model.set_noise_free(true);
        model.set_rate([](const sim::CounterView& v) { return v.shutter_open ? 400.0 : 1.0; });
    }
    // The shutter commands, counts and stops since the last call, in order.
    Lines shutter_and_counts() {
        Lines out;
        for (const auto& l : ops())
            if (l == "shutter open" || l == "shutter close" || l.rfind("count", 0) == 0 || l == "stop")
                out.push_back(l);
        return out;
    }
};

using Dialogues = test::BenchCommands;

}  // namespace

TEST_F(Counting, CountsFiveSecondsWithTheShutterOpen) {
    EXPECT_TRUE(type("COUN").empty());
    EXPECT_TRUE(ended());
    EXPECT_EQ(shutter_and_counts(), (Lines{"shutter open", "count 5.000", "shutter close"}));
    EXPECT_FALSE(model.shutter_open());
    EXPECT_NEAR(field(52), 400.0, 1e-6);
    EXPECT_EQ(field_text(40), "Waiting at:");
    EXPECT_NEAR(field(41), 20.0, 1e-4);
    EXPECT_EQ(field_text(48), "Shutter: closed");
}

TEST_F(Counting, NothingCountedNearTheDirectBeam) {
    model.place(1, 2.0);
    model.place(2, 1.0);
    EXPECT_EQ(type("COUN"), Lines{" **** TOO CLOSE TO DIRECT BEAM TO OPEN SHUTTER! ****"});
    EXPECT_EQ(fatal, 0);
    EXPECT_TRUE(shutter_and_counts().empty());
    EXPECT_FALSE(model.shutter_open());
}

// The positions cannot be read once the shutter is open: the count ends in
// that error, and the shutter is closed with one attempt whose own failure
// (a jammed shutter) adds no message.
TEST_F(Counting, ErrorAfterTheShutterOpenedClosesItWithOneAttempt) {
    for (const bool jammed : {false, true}) {
        SCOPED_TRACE(jammed);
        win().boxes.clear();
        model.jam_shutter(false);
        model.command_shutter(false);
        invalidate_position_cache();
        ops();
        model.on_operation("shutter open", [this, jammed] {
            model.fail_reads(0, 5);
            model.jam_shutter(jammed);
        });
        const Lines out = type("COUN");
        EXPECT_EQ(fatal, 1);
        EXPECT_TRUE(ended());
        ASSERT_EQ(error_boxes().size(), 1u);
        EXPECT_EQ(shutter_and_counts(), (Lines{"shutter open", "shutter close"}));
        EXPECT_EQ(model.shutter_open(), jammed);
        EXPECT_EQ(field_text(48), jammed ? "Shutter: ERROR" : "Shutter: closed");
        for (const auto& l : out) EXPECT_EQ(l.find("Shutter did not close"), std::string::npos) << l;
    }
}

TEST_F(Counting, HaltDuringTheCountStopsAndClosesTheShutter) {
    model.on_operation("shutter open", [this] { win().push_event(platform::CB_HALT); });
    type("COUN");
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    EXPECT_EQ(shutter_and_counts(), (Lines{"shutter open", "stop", "shutter close"}));
    EXPECT_FALSE(model.shutter_open());
}

TEST_F(Dialogues, FilterNumbersGoToTheController) {
    MOTCOM.FILTER_FITTED = 1;
    struct Case {
        const char* line;
        const char* sent;   // nullptr: nothing
        bool waits;         // still asking afterwards (FILT alone first)
    };
    for (const Case c : {Case{"3", "filter 3", true}, Case{"8", "filter 8", true}, Case{"9", nullptr, false},
                         Case{"0", nullptr, false}, Case{"x", nullptr, true}, Case{"", nullptr, false}}) {
        SCOPED_TRACE(c.line);
        // Typed with the command word: once, then the command has ended.
        if (*c.line) {
            type(std::string("FILT ") + c.line);
            EXPECT_TRUE(ended());
            EXPECT_EQ(ops(), c.sent ? Lines{c.sent} : Lines{});
        }
        type("FILT");
        EXPECT_EQ(prompt(), "FILT: Enter filter no.>");
        type(c.line);
        EXPECT_EQ(ops(), c.sent ? Lines{c.sent} : Lines{});
        if (c.waits) {
            EXPECT_EQ(prompt(), "FILT: Enter filter no.>");
            type("");
        }
        EXPECT_TRUE(ended());
    }
}

TEST_F(Dialogues, HalfSlitLettersGoToTheControllerAsTyped) {
    MOTCOM.HALF_SLITS_FITTED = 1;
    EXPECT_TRUE(type("HALF t").empty());
    EXPECT_TRUE(ended());
    EXPECT_EQ(ops(), Lines{"slit t"});
    for (const char* line : {"HALF Q", "HALF E"}) {
        type(line);
        EXPECT_TRUE(ended());
    }
    EXPECT_TRUE(ops().empty());

    EXPECT_EQ(type("HALF"), Lines{" Half Slit Utility - Enter T,B,L,R OR O; E to Exit"});
    EXPECT_EQ(prompt(), "HALF: Enter slit name>");
    for (const char* line : {"B", "l", "Right", "o", "x", "'"}) {
        type(line);
        EXPECT_EQ(prompt(), "HALF: Enter slit name>") << line;
    }
    EXPECT_EQ(ops(), (Lines{"slit B", "slit l", "slit R", "slit o"}));
    type("e");
    EXPECT_TRUE(ended());
    type("HALF");
    type("");
    EXPECT_TRUE(ended());
}

TEST_F(Dialogues, FilterAndHalfSlitsNeedTheirHardware) {
    for (const char* line : {"FILT 3", "HALF t"}) {
        EXPECT_TRUE(type(line).empty()) << line;
        EXPECT_TRUE(ended()) << line;
    }
    EXPECT_TRUE(ops().empty());
}

namespace {

// The viewing positions from VIEW_POS 20 0 10 30: chi and phi of positions
// 1 to 8.
const float VIEW_CHI[] = {10, 10, 10, 10, 190, 190, 190, 190};
const float VIEW_PHI[] = {30, 120, 210, 300, 60, 150, 240, 330};

class Viewing : public test::BenchCommands {
protected:
    Viewing() {
        PARKCOM.VIEW_POS(1) = 20.0f;
        PARKCOM.VIEW_POS(2) = 0.0f;
        PARKCOM.VIEW_POS(3) = 10.0f;
        PARKCOM.VIEW_POS(4) = 30.0f;
        MOTCOM.IMOTOR(8) = 1;
        MOTCOM.STPDG(8) = 100.0f;
        limits(8, -5, 5);
    }
    static std::string at(int p) { return "CURRENTLY AT POSITION " + std::to_string(p) + " NEXT?"; }
    // The circles stand at viewing position P, and the fields show it.
    void expect_at(int p) {
        EXPECT_EQ(model.position_steps(1), 2000) << p;
        EXPECT_EQ(model.position_steps(3), std::lround(VIEW_CHI[p - 1] * 100)) << p;
        EXPECT_EQ(model.position_steps(4), std::lround(VIEW_PHI[p - 1] * 100)) << p;
        EXPECT_NEAR(field(44), VIEW_PHI[p - 1], 1e-3) << p;
        EXPECT_EQ(prompt(), at(p));
    }
};

}  // namespace

TEST_F(Viewing, ThroughThePositionsAndOutPastTheTelescope) {
    model.command_shutter(true);
    SHUTCOM.SHUTTER_STATE = 1;
    EXPECT_EQ(type("VIEW"),
              (Lines{"View Utility - Driving to first view position", "Type Number or <CR> for next phi, 9 to EXIT:"}));
    EXPECT_FALSE(model.shutter_open());
    expect_at(1);

    struct Step {
        const char* line;
        int position;
    };
    // Blank answers go round each group of four.
    for (const Step s : {Step{"", 2}, Step{"4", 4}, Step{"", 1}, Step{"8", 8}, Step{"", 5}, Step{"z", 6}}) {
        SCOPED_TRACE(s.line);
        EXPECT_TRUE(type(s.line).empty());
        expect_at(s.position);
    }
    for (const char* line : {"10", "-1", "x", "z x"}) {
        EXPECT_EQ(type(line), Lines{"*****INVALID INPUT: TRY AGAIN:"}) << line;
        EXPECT_EQ(prompt(), at(6));
    }
    ops();
    EXPECT_TRUE(type("Z 2.5").empty());
    EXPECT_EQ(ops_from("move"), Lines{"move 8 2.500"});
    EXPECT_NEAR(field(68), 2.5, 1e-4);
    expect_at(6);

    type("9");
    for (const char* line : {"N", "", "9", " y"}) {
        EXPECT_EQ(prompt(), "*****HAVE YOU REMOVED THE TELESCOPE??? <Y/N>") << line;
        EXPECT_TRUE(type(line).empty());
    }
    EXPECT_EQ(type("y"), Lines{" "});
    EXPECT_TRUE(ended());
}

TEST_F(Viewing, NoSampleHeightDriveAndTheP4Interface) {
    MOTCOM.IMOTOR(8) = 0;
    type("VIEW");
    ops();
    EXPECT_EQ(type("z 1"), Lines{"*****NO Z-DRIVE INSTALLED:"});
    EXPECT_EQ(prompt(), at(1));
    EXPECT_TRUE(ops_from("move").empty());
    // The P4 interface asks nothing about the telescope.
    CTRLCOM.INTERFACE_TYPE = 6;
    EXPECT_EQ(type("9"), Lines{" "});
    EXPECT_TRUE(ended());
}

TEST_F(Viewing, ErrorDuringADriveEndsTheDialogue) {
    type("VIEW");
    model.stop_short(4, 2, -1);
    type("");
    EXPECT_EQ(fatal, 1);
    EXPECT_TRUE(ended());
    // A new VIEW starts again from the first position.
    model.stop_short(4, 0, 0);
    type("VIEW");
    expect_at(1);
}
