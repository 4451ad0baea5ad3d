// DC S against the simulator of every controller family, on both serial
// back ends, with each kind of reply fault in the middle of the run and with
// a halt inside a scan.  After each: no record torn or written twice, the
// shutter closed (or the console saying that it could not be, or that its
// close was sent to a controller that did not confirm it), the console
// naming what stopped, and after a passing fault the collection complete.
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "faults_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

enum class Kind { garbled_once, garbled_for_good, slowed, lost_once, lost_for_good, hang_up, halt_in_scan };

struct Row {
    Rig rig;
    Kind kind;
};

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::garbled_once: return "garbled_once";
        case Kind::garbled_for_good: return "garbled_for_good";
        case Kind::slowed: return "slowed";
        case Kind::lost_once: return "lost_once";
        case Kind::lost_for_good: return "lost_for_good";
        case Kind::hang_up: return "hang_up";
        case Kind::halt_in_scan: return "halt_in_scan";
    }
    return "";
}

bool transient(Kind k) { return k == Kind::garbled_once || k == Kind::slowed || k == Kind::lost_once; }


class CollectionFaults : public ::testing::TestWithParam<Row> {
protected:
    CollectionFaults() : rig(GetParam().rig) {}
    Kind kind() const { return GetParam().kind; }

    // Sound replies to the faulted command before the fault strikes: in the
    // second or third of the seven reflections (the P4 reads its positions
    // more often than the others).
    int sound_replies() const {
        if (rig.smc()) return 20;
        return rig.family_is("P4") ? 60 : 12;
    }

    void inject() {
        // The STADI4's garbled line is one of positions: the reply a
        // collection fetches after every drive.
        const std::string on =
            kind() == Kind::garbled_once && rig.family_is("STADI4") ? "XX PP" : rig.reply_command();
        const int SOUND_REPLIES = sound_replies();
        switch (kind()) {
            case Kind::garbled_once: rig.sim->inject(sim::Fault::garble(on).after(SOUND_REPLIES)); break;
            case Kind::garbled_for_good: rig.sim->inject(sim::Fault::garble(on, -1).after(SOUND_REPLIES)); break;
            case Kind::slowed: rig.sim->inject(sim::Fault::trickle(on, 2, 4).after(SOUND_REPLIES)); break;
            case Kind::lost_once: rig.sim->inject(sim::Fault::silence(on).after(SOUND_REPLIES)); break;
            case Kind::lost_for_good: rig.sim->inject(sim::Fault::silence(on, -1).after(SOUND_REPLIES)); break;
            case Kind::hang_up: rig.sim->inject(sim::Fault::hang_up(on).after(SOUND_REPLIES)); break;
            case Kind::halt_in_scan: {
                const std::string scan = rig.scan_command();
                // The third reflection's scan for the SMC and STADI4; the
                // P4 counts point by point, so its 40th count.
                const int n = scan == "D" ? 40 : 3;
                rig.win().halt_when = [this, scan, n] { return rig.sim->wait_received(scan, 0, n); };
                break;
            }
        }
    }

    FaultRig rig;
};

std::string row_name(const ::testing::TestParamInfo<Row>& p) {
    return rig_name(p.param.rig) + "_" + kind_name(p.param.kind);
}

bool starts(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

}  // namespace

TEST_P(CollectionFaults, EndsSafelyAndSaysWhatStopped) {
    rig.start_instrument();
    rig.set_up_collection();
    inject();
    const Lines out = rig.collect();
    // The end of the run, for a failure's report.
    std::string trace;
    for (size_t i = out.size() > 25 ? out.size() - 25 : 0; i < out.size(); ++i) trace += out[i] + "\n";
    const bool completed = std::find(out.begin(), out.end(), "                              ****END OF DATA****") !=
                           out.end();

    // Records: each complete, numbered on from 1 without a gap, and no
    // reflection twice.
    const std::vector<DataRecord> recs = rig.records();
    std::set<std::array<int, 3>> seen;
    for (size_t i = 0; i < recs.size(); ++i) {
        const DataRecord& r = recs[i];
        SCOPED_TRACE(r.r);
        EXPECT_EQ(r.seq(), static_cast<int>(i) + 1);
        EXPECT_EQ(static_cast<int>(r.counts.size()), r.points());
        EXPECT_TRUE(seen.insert(r.hkl()).second);
    }

    if (completed) {
        EXPECT_EQ(rig.fatal, 0) << trace;
        EXPECT_EQ(recs.size(), 7u) << trace;
        EXPECT_FALSE(rig.sim->model().shutter_open());
    } else {
        // The stop is named with the last record written and the next
        // reflection, then the shutter.
        EXPECT_EQ(rig.fatal, 1) << trace;
        const auto stop = std::find_if(out.begin(), out.end(),
                                       [](const std::string& l) { return starts(l, " Data collection stopped"); });
        ASSERT_NE(stop, out.end()) << trace;
        if (!recs.empty()) {
            const std::array<int, 3> last = recs.back().hkl();
            char text[64];
            std::snprintf(text, sizeof text, "%5d:%4d%4d%4d;", recs.back().seq(), last[0], last[1], last[2]);
            EXPECT_NE(stop->find(text), std::string::npos) << *stop;
        }
        EXPECT_NE(stop->find(" next:"), std::string::npos) << *stop;
        ASSERT_NE(stop + 1, out.end()) << trace;
        const std::string shutter = *(stop + 1);
        if (shutter == " The shutter is closed") {
            EXPECT_FALSE(rig.sim->model().shutter_open());
        } else if (shutter == " The shutter close was sent but not confirmed: it may be open") {
            // It went out on a line that still carries commands: the
            // simulator takes it on its own thread.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (rig.sim->model().shutter_open() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_FALSE(rig.sim->model().shutter_open()) << trace;
        } else {
            EXPECT_EQ(shutter, " The shutter could not be closed: it may be open") << trace;
        }
    }

    if (kind() == Kind::garbled_once || kind() == Kind::garbled_for_good) {
        // The fault struck inside the run.
        const std::vector<sim::Traffic> traffic = rig.sim->traffic();
        EXPECT_TRUE(std::any_of(traffic.begin(), traffic.end(), [](const sim::Traffic& t) { return t.fault == "garble"; }));
    }
    if (transient(kind())) {
        EXPECT_TRUE(completed) << trace;
    } else {
        EXPECT_FALSE(completed) << trace;
    }
    if (kind() == Kind::halt_in_scan) {
        const Lines boxes = error_box_texts(rig.win());
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Diffractometer halted by user"), boxes.end()) << trace;
        EXPECT_FALSE(rig.sim->model().shutter_open());
    }
}

namespace {

std::vector<Row> table() {
    std::vector<Row> rows;
    for (const char* f : {"SMC9000", "SMC9300", "STADI4", "P4"})
        for (int32_t m : {TERMIOS, ASIO})
            for (Kind k : {Kind::garbled_once, Kind::garbled_for_good, Kind::slowed, Kind::lost_once,
                           Kind::lost_for_good, Kind::hang_up, Kind::halt_in_scan})
                rows.push_back({{f, m}, k});
    return rows;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Families, CollectionFaults, ::testing::ValuesIn(table()), row_name);
