// The P4 interface (interface type 6) on a pseudo-terminal.  Motors are
// named by their one-character axis names; values are controller degrees in
// fixed fields.  Only two commands are answered: the query "U0,0", held
// until no motor moves, with
//   2theta, omega, phi, chi (F10.6 each, in 0 to 360, a blank after each),
//   status (I5), a blank, status2 (I5)
// where the status is 2, plus 1 while a limit switch is active, or 32770
// while the shutter is open (set_open_status() changes that value); and the
// "D" that starts a count set up by "I1" and "C0,<time>", held until the
// count time has passed and answered with the counts.  "F<n>,<F8.3>" loads
// a target, "A<n>,<F8.3>" a move by so much, "D" starts them together;
// "S<n>,<F10.6>" sets a motor's rate (steps per second), "B<n><lo><hi>" the
// range of chi or phi; "EZ<n>,<x>" takes x off a position and "U<n>,<k>"
// makes its whole degrees k (on a free chi or phi the count held before,
// whole turns too, is lost: 729.7 given 5 counts 5.7; 2theta, omega and a
// circle given a range take k within a turn of where they stand); "W+1"
// and "W-1" open and close the shutter.  A motor counts on through whole turns (a target of 370 after 350
// is 20 degrees on); the model holds where the circles stand, which a
// definition changes by less than a turn, and the interface's count of each
// stands whole turns from it.
// Nothing stops a moving motor.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <optional>
#include <string>

#include "sim/controller_sim.h"

namespace kelvor::sim {

class P4Sim final : public ControllerSim {
public:
    explicit P4Sim(SimProfile profile, SimOptions options = {});
    ~P4Sim() override;

    // The status value sent while the shutter is open (default 32770).
    void set_open_status(int value) { open_status_ = value; }
    // An interface busy with a count takes no other line until it has sent
    // the count: lines that come meanwhile wait, in order (default: they are
    // taken at once, and a query is answered while the count runs).
    void set_lines_wait_for_count(bool wait) { lines_wait_for_count_ = wait; }

protected:
    void on_line(const std::string& line) override;
    void on_tick() override;
    bool busy() const override { return busy_; }

private:
    struct HeldCount {
        double end = 0.0;
        double time = 0.0;
    };

    void take_line(const std::string& line);
    int motor_named(char name, const std::string& line);
    std::string query_reply();
    void start_moves();
    void whole_degrees(int m, double k);

    std::array<int, 256> motor_of_name_{};
    std::array<std::optional<double>, 5> targets_{};   // motors 1 to 4
    std::array<std::optional<double>, 5> deltas_{};
    std::array<double, 5> turns_{};   // the count less where the circle stands, in turns
    std::array<bool, 5> ranged_{};    // chi or phi given a range ("B" with limits)
    bool count_armed_ = false;
    std::optional<double> count_time_;
    int held_queries_ = 0;
    std::deque<HeldCount> held_counts_;
    std::atomic<bool> busy_{false};
    std::atomic<int> open_status_{32770};
    std::atomic<bool> lines_wait_for_count_{false};
    std::deque<std::string> waiting_lines_;
};

}  // namespace kelvor::sim
