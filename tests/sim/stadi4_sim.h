// The STADI4 interface (interface type 2) on a pseudo-terminal.  It drives
// the four circles in motor steps, six upper-case hexadecimal digits a field
// (a negative n as 16777215 + n), counts and runs step scans itself, and
// answers every command but "SP" with one line: "IROK" (or "IR08" to the
// shutter, "IR07" after the reference search, "IR06" after a scan).  The
// replies to "DR", "SS" and "CK" are held until the move, the scan or the
// search has ended; "IR01" to "IR04" answer a drive or scan that ended on a
// limit switch of drive 1 to 4.  "PP" latches the four positions, "PI" the
// counts of the last scan (four to a line), the search its offsets; each
// "XX" fetches the next latched line, "IR00" when none is left (a reply
// spoilt by an injected fault does not use its line up).  A fault meant
// for a fetch is matched against "XX" followed by a blank and what latched
// the line ("PP", "PI" or "CK"): `on` "XX" spoils any fetch, "XX PP" only
// a line of positions.  A scan counts at
// the present setting and then steps, n times.  A command it cannot take is
// answered "IR00" and reported.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/controller_sim.h"

namespace kelvor::sim {

class Stadi4Sim final : public ControllerSim {
public:
    explicit Stadi4Sim(SimProfile profile, SimOptions options = {});
    ~Stadi4Sim() override;

    // The offsets (steps) the reference-mark search reports; zeros by default.
    void set_reference_offsets(const std::array<int64_t, 4>& steps);
    std::vector<int64_t> scan_counts() const;   // of the last scan
    bool running() const { return held_ != Held::none; }

protected:
    void on_line(const std::string& line) override;
    void on_tick() override;
    bool busy() const override { return held_ != Held::none; }

private:
    enum class Held { none, drive, scan, search };
    struct Scan {
        int64_t time_cs = 0;              // count time per point, 0.01 s
        int64_t points = 0;
        std::array<int64_t, 4> steps{};   // per point, motor steps
    };

    std::optional<std::array<int64_t, 4>> fields(const std::string& line, size_t from, int n);
    void start_moves(const std::array<std::optional<int64_t>, 4>& targets);
    int limit_drive(const std::array<bool, 4>& moved);
    void step_scan();
    void finish(const std::string& reply_text);
    void refuse(const std::string& line, const std::string& why);

    std::array<std::optional<int64_t>, 4> targets_{};
    std::array<bool, 4> moved_{};
    std::deque<std::string> data_;     // latched lines for "XX"
    std::string latched_by_;           // the command that latched them
    std::atomic<Held> held_{Held::none};
    std::string held_command_;
    std::optional<Scan> params_;
    Scan scan_;
    int64_t done_ = 0;
    bool counting_ = false, stepping_ = false;
    double count_end_ = 0.0;

    mutable std::mutex m_;
    std::array<int64_t, 4> reference_offsets_{};
    std::vector<int64_t> counts_;
};

}  // namespace kelvor::sim
