// A simulator on a pty with an example profile, and the program's end of
// the line as a plain client.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "line_client.h"
#include "sim/controller_sim.h"
#include "sim/sim_profile.h"

namespace kelvor::test {

inline sim::SimProfile example_profile(const std::string& family) {
    return sim::read_sim_profile(std::string(KELVOR_SOURCE_DIR) + "/src/resources/DIFPROF_" + family + ".DAT");
}

template <class Sim>
struct SimOnPty {
    explicit SimOnPty(sim::SimProfile p, sim::SimOptions o = {})
        : sim(std::make_unique<Sim>(p, o)), line(sim->slave_path(), p.out_end, p.in_end) {}
    std::unique_ptr<Sim> sim;
    LineClient line;

    // Asks QUERY (followed by AFTER, when given, as the acknowledge) until
    // its reply is REPLY (true) or MS milliseconds have passed.
    bool ask_until(const std::string& query, const std::string& reply, const std::string& after = "",
                   int ms = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto r = line.ask(query);
            if (!after.empty()) line.send(after);
            if (r == reply) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

}  // namespace kelvor::test
