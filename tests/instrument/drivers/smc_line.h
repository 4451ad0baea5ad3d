// The SMC drivers on a pseudo-terminal with a scripted controller on the
// other end: the program's real serial layer and driver, and a peer that
// answers from a few values the test sets (positions, status, shutter,
// count lines) and records every line it receives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instrument/controller/Comm.h"
#include "instrument/Interface.h"
#include "instrument/drivers/JMOTOR.h"
#include "kit/fortran_format.h"
#include "sim/pty_kit.h"
#include "sim/sim_clock.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

inline constexpr int32_t SMC9000 = 1, SMC9300 = 7;
inline constexpr int32_t TERMIOS = 1, ASIO = 2;
inline const std::string ACK(1, '\x06');

using Lines = std::vector<std::string>;

// What the scripted controller answers.  Every member may be changed by the
// test between two calls of the program; the peer's thread reads them under
// the lock.
struct ScriptedSmc {
    int32_t type = SMC9300;
    std::mutex lock;
    std::map<char, double> pos;            // axis digit -> position in controller units
    std::deque<sim::Reply> status;         // replies to "?S;" in turn; then the idle reply
    std::deque<sim::Reply> position_replies;   // replies to "?P<k>;" in turn, before pos is asked
    std::deque<sim::Reply> counts;         // replies to "?CNT;" in turn, the last one again and again
    std::deque<sim::Reply> shutter_replies;    // replies to "?IO;" in turn; then `shutter`
    std::string shutter = "0";
    int axes = 4;                          // groups of the idle status reply
    // When set, the reply to "?S;" once the queued ones are used up (called
    // on the peer's thread under the lock).
    std::function<std::string()> live_status;

    std::string idle_status() const {
        std::string s;
        for (int k = 1; k <= axes; ++k) s += std::to_string(k) + (type == SMC9300 ? ":129;" : ":1;");
        return s;
    }
    std::string position_reply(char axis, double v) const {
        const std::string digits = fmt_f(std::fabs(v), 12, 4);
        const std::string trimmed = (v < 0 ? "-" : "+") + digits.substr(digits.find_first_not_of(' '));
        if (type == SMC9300) return std::string(1, axis) + ":" + trimmed + ";";
        return trimmed + "deg;";
    }
    static sim::Reply pop(std::deque<sim::Reply>& q) {
        sim::Reply r = q.front();
        q.pop_front();
        return r;
    }

    sim::Reply reply(const std::string& line) {
        std::lock_guard<std::mutex> g(lock);
        if (line == "?S;") {
            if (!status.empty()) return pop(status);
            return sim::answer(live_status ? live_status() : idle_status());
        }
        if (line == "?IO;") return shutter_replies.empty() ? sim::answer(shutter) : pop(shutter_replies);
        // The controller keeps its counts: the last reply is given again.
        if (line == "?CNT;") return counts.empty() ? sim::silence() : counts.size() == 1 ? counts.front() : pop(counts);
        if (line.size() == 4 && line.rfind("?P", 0) == 0) {
            if (!position_replies.empty()) return pop(position_replies);
            return sim::answer(position_reply(line[2], pos[line[2]]));
        }
        // Positions follow what the program defines and where it drives
        // absolutely; the motors arrive at once.
        if (line.rfind("POS", 0) == 0 && line.size() > 5) pos[line[3]] = std::stod(line.substr(5));
        if (line.size() > 3 && line[1] == ':' && line[2] == 'A') pos[line[0]] = std::stod(line.substr(3));
        return sim::silence();
    }
};

// Several lines of count reply in one go.
inline sim::Reply count_lines(const Lines& lines) {
    sim::Reply r;
    for (const auto& l : lines) r.bytes += l + "\r";
    return r;
}

class SmcLine : public ::testing::Test {
protected:
    SmcLine() : com(1, pty.slave_path()) {}
    ~SmcLine() override {
        FLOWCOM.IFATAL = 0;
        CLOSE_COMMPORT();
    }

    // The instrument: the four circles on axes 1 to 4, 100 steps per degree,
    // rates 2000, 50, 800, 200, omega measured from the bisecting position.
    void start(int32_t type, int32_t method = TERMIOS) {
        smc.type = type;
        CTRLCOM.INTERFACE_TYPE = type;
        set_test_serial_port(method);
        RUNCOM.RUN_MODE = 1;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        MOTCOM.NMOTORS = 4;
        MOTCOM.OMEGA_RELATIVE = 1;
        MOTCOM.SHUTTER_DELAY = 100;
        for (int m = 1; m <= 4; ++m) {
            MOTCOM.IMOTOR(m) = 1;
            MOTCOM.STPDG(m) = 100.0f;
            MNAMCOM.MNAME(m) = static_cast<char>('0' + m);
            JMOTOR(m) = m;
            const float rates[4] = {2000, 50, 800, 200};
            for (int k = 1; k <= 4; ++k) MOTCOM.RATES(m, k) = rates[k - 1];
            smc.pos[static_cast<char>('0' + m)] = 0.0;
        }
        limits(1, -50, 90);
        limits(2, -90, 90);
        limits(3, -200, 200);
        limits(4, -200, 200);
        DEVCOM.CHI_RESTRICTED = DEVCOM.PHI_RESTRICTED = 1;
        peer.emplace(pty, "\r", [this](const std::string& line) { return smc.reply(line); });
        bytes_before_ = serial_bytes_sent();
        OPEN_COMMPORT();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        env.win().clear_record();
    }
    static void limits(int m, float low, float high) {
        MOTCOM.LIMITS(m, 1) = low;
        MOTCOM.LIMITS(m, 2) = high;
    }
    void place(int axis, double v) {
        std::lock_guard<std::mutex> g(smc.lock);
        smc.pos[static_cast<char>('0' + axis)] = v;
    }

    // Every line the controller received since the last call: once the
    // peer has taken every byte the program wrote and made its lines of
    // them (however long the machine keeps its thread waiting).
    Lines sent() {
        const auto everything_taken = [this] {
            const std::string b = peer->bytes();
            return static_cast<int64_t>(b.size()) >= serial_bytes_sent() - bytes_before_ &&
                   static_cast<size_t>(std::count(b.begin(), b.end(), '\r')) == peer->lines().size();
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!everything_taken() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Lines all = peer->lines();
        Lines out(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return out;
    }
    // The same without the status polls of the waits ("?S;" and its
    // acknowledge).
    Lines commands() {
        Lines out;
        const Lines s = sent();
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == "?S;") {
                if (i + 1 < s.size() && s[i + 1] == ACK) ++i;
                continue;
            }
            out.push_back(s[i]);
        }
        return out;
    }
    Lines console() { return env.win().console_texts(); }
    Lines errors() { return error_box_texts(env.win()); }
    static Lines warning(const std::string& text) { return warning_lines(text); }
    static size_t count_of(const Lines& l, const std::string& s) {
        return static_cast<size_t>(std::count(l.begin(), l.end(), s));
    }

    Env env;
    sim::SimClock clock;
    sim::PtyPair pty;
    sim::ComPortOverride com;
    ScriptedSmc smc;
    std::optional<sim::ScriptedPeer> peer;

private:
    size_t seen_ = 0;
    int64_t bytes_before_ = 0;
};

}  // namespace kelvor::test
