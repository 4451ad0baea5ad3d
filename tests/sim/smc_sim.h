// The SMC9000 and SMC9300 motor controllers (interface types 1 and 7) on a
// pseudo-terminal.  Every command ends with ";"; a query ("?S;", "?P<k>;",
// "?IO;", "?CNT;") is answered at once with one line (the counts with one
// line per count, the SMC9000's list closed by "CEND"); the program
// acknowledges with the byte 6 after the status, shutter and count replies
// and after "Q;".  Moves, counts and scans are a small program that the
// controller stores ("CLR;", move lines, "GSB10*<n>;", "LIN10;", "CNT<t>;",
// "RET;" ...) and runs on "START:;": block 10 moves by its step and then
// counts, n times, and the counts are kept until "CCNT;" or "CLR;".
//
// Status groups "<k>:<value>;" for the axes 1 to the highest axis of the
// profile: 1 at rest, 4 the low limit switch, 8 the high one, and on the
// SMC9300 128 while no program runs.  The SMC9000 reports no axis at rest
// while a program runs (also during a count), the SMC9300 every axis that
// stands.  Positions: "<k>:+12.3456;" (SMC9300), "+12.3456deg;" or
// "+1.5000mm;" (SMC9000).
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sim/controller_sim.h"

namespace kelvor::sim {

class SmcSim final : public ControllerSim {
public:
    // The profile's family must be 1 (SMC9000) or 7 (SMC9300); its MOTOR
    // lines must name their axes with the digits 1 to 9.
    explicit SmcSim(SimProfile profile, SimOptions options = {});
    ~SmcSim() override;

    bool smc9300() const { return profile().family == FAMILY_SMC9300; }
    // Added to every axis's status value from now on (1024: a four-digit
    // SMC9300 status).
    void set_status_extra(int bits) { status_extra_ = bits; }
    std::vector<int64_t> stored_counts() const;
    bool program_running() const { return running_; }
    int filter() const { return filter_; }         // the last "*FI<d>;", -1 none
    int half_slits() const { return half_slits_; } // the last "*HS<d>;", -1 none

protected:
    void on_line(const std::string& line) override;
    void on_tick() override;
    bool busy() const override { return running_; }

private:
    struct Move {
        int motor = 0;
        bool absolute = true;
        double value = 0.0;        // target, or the step of a relative move
        double speed = 0.0;        // steps per second
    };
    struct Statement {
        enum class Kind { move, gsb, nl, end, label, cnt, ret } kind;
        Move move;
        int repeat = 0;            // GSB10*<n>
        double time = 0.0;         // CNT<t>
    };
    struct Action {
        std::vector<Move> moves;   // started together; empty: a count
        double time = 0.0;
    };

    void query_status(const std::string& line);
    void query_position(const std::string& line, int axis);
    void move_line(const std::string& line);
    void filter_line(const std::string& line, bool filter);
    void store(Statement s);
    void start_program();
    void abort_program();
    void step_program();
    void begin(const Action& a);
    int motor_of(int axis, const std::string& line);

    std::array<int, 10> motor_of_axis_{};   // axis 1 to 9 -> program motor, 0 none
    int axes_ = 0;
    std::vector<Statement> program_;
    std::vector<Action> actions_;
    size_t next_ = 0;
    bool in_action_ = false;
    double count_end_ = 0.0;
    std::string ack_for_;          // the command whose acknowledge is due ("" none)

    std::atomic<bool> running_{false};
    std::atomic<int> status_extra_{0};
    std::atomic<int> filter_{-1};
    std::atomic<int> half_slits_{-1};
    mutable std::mutex counts_m_;
    std::vector<int64_t> counts_;
};

}  // namespace kelvor::sim
