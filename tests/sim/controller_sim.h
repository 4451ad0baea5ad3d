// A controller simulator on a pseudo-terminal: the program opens the slave
// side as its COM port and the simulator answers on the master side in the
// controller family's own protocol, in front of an InstrumentModel that runs
// on real time times a speed-up factor (at 1000, a minute of motor travel
// takes 60 ms).
//
//   sim::SimProfile prof = sim::read_sim_profile(".../DIFPROF_SMC9300.DAT");
//   auto sim = sim::start_simulator(prof);                  // or SmcSim, Stadi4Sim, P4Sim directly
//   sim::ComPortOverride com(1, sim->slave_path());
//   sim->use_crystal(crystal);                               // optional: the counter sees a crystal
//   sim->inject(sim::Fault::silence("?S;"));                 // the next status query goes unanswered
//   ... run the program ...
//   sim->received(); sim->model().log(); sim->violations();
//
// The simulator runs on a thread of its own.  Its base here frames the lines
// the program sends (by the profile's output terminator), ends each reply
// with the input terminator, keeps the record of the traffic, and spoils
// replies as the faults injected ask.  Every public member may be called
// from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/crystal.h"
#include "sim/instrument_model.h"
#include "sim/pty_kit.h"
#include "sim/sim_profile.h"

namespace kelvor::sim {

struct SimOptions {
    double speedup = 1000.0;      // model seconds per real second
    uint64_t seed = 1;            // the counter's noise and the garbling
    bool noise_free = false;      // counts are round(rate x time)
    // Limit switches stand this far (controller units) beyond the profile's
    // limits of each motor that has limits; below 0: no switches at all.
    double switch_margin = 2.0;
};

// A fault to inject into the replies to one kind of command.  `on` is the
// beginning of the command line it applies to (empty: any command that gets
// a reply); `times` is how many replies it spoils (-1: every one).
struct Fault {
    enum class Kind {
        silence,   // no reply at all
        garble,    // every character of the reply replaced by noise (letters G to Z), terminators kept
        replace,   // `lines` are sent in place of the reply
        prefix,    // `text` goes before each line of the reply (a left-over LF, a byte 3)
        surplus,   // `lines` follow the reply, unasked
        late,      // the reply waits `ms` real milliseconds before its first byte
        trickle,   // the reply goes out one byte at a time, `ms` real milliseconds apart
        hang_up,   // the controller goes away instead of answering (the line hangs up)
        truncate,  // line `line` of the reply loses its last `cut` characters, its terminator kept
        deaf,      // from this command on no line is carried out or answered; work under way still answers
        held_back, // the reply is kept back until a line beginning with `text` comes, and sent just before it is taken
        mute,      // from this command on every line is carried out and none answered
    };
    Kind kind = Kind::silence;
    std::string on;
    int times = 1;
    int ms = 0;
    std::string text;
    std::vector<std::string> lines;
    int cut = 0;
    size_t line = 0;
    int skip = 0;   // so many matching replies go out sound before the fault strikes

    // The same fault, striking only after N sound replies to its command.
    Fault after(int n) const {
        Fault f = *this;
        f.skip = n;
        return f;
    }

    static Fault silence(std::string on, int times = 1);
    static Fault garble(std::string on, int times = 1);
    static Fault replace(std::string on, std::vector<std::string> lines, int times = 1);
    static Fault prefix(std::string on, std::string text, int times = 1);
    static Fault surplus(std::string on, std::vector<std::string> lines, int times = 1);
    static Fault late(std::string on, int ms, int times = 1);
    static Fault trickle(std::string on, int ms, int times = 1);
    static Fault hang_up(std::string on);
    static Fault truncate(std::string on, int cut, int times = 1, size_t line = 0);
    // The controller stops taking lines at the command beginning with ON:
    // neither it nor any later line is carried out or answered, while the
    // replies it holds for work already under way (a count, a move) still
    // come when that work ends.
    static Fault deaf(std::string on);
    // The replies to ON come only once a line beginning with UNTIL has come
    // (late replies of requests the program has given up on, arriving
    // just after that line).
    static Fault held_back(std::string on, std::string until, int times = 1);
    // From the command beginning with ON on (it included), the controller
    // carries out what it is sent and answers nothing.
    static Fault mute(std::string on);
};

// One line on the wire: received from the program, or sent to it.
struct Traffic {
    double ms = 0.0;              // real milliseconds since the simulator started
    bool from_program = true;
    std::string text;             // without its terminator
    std::string fault;            // for a reply: the fault that spoilt it ("" none)
};

class ControllerSim {
public:
    virtual ~ControllerSim();
    ControllerSim(const ControllerSim&) = delete;
    ControllerSim& operator=(const ControllerSim&) = delete;

    const std::string& slave_path() const { return pty_.slave_path(); }
    const SimProfile& profile() const { return profile_; }
    InstrumentModel& model() { return model_; }
    int32_t family() const { return profile_.family; }

    // The counter sees CRYSTAL (which must outlive the simulator's use of
    // it); match_profile() gives it the profile's conventions first.
    void use_crystal(const Crystal& crystal);
    // Model seconds per real second from now on.
    void set_speedup(double factor);
    double now() const;   // model seconds

    void inject(Fault fault);
    void clear_faults();
    // The controller goes away now: the program's side sees a hang-up.
    void hang_up();

    // --- the record
    std::vector<Traffic> traffic() const;
    std::vector<std::string> received() const;   // the lines the program sent, in order
    std::vector<std::string> sent() const;       // the lines sent back
    // What the simulator could not take: a command it does not know, a
    // field it cannot read, a missing acknowledge.  Empty for a program that
    // speaks the protocol.
    std::vector<std::string> violations() const;
    void clear_record();
    // True once a line beginning with PREFIX has come (counting from the
    // last clear_record()) N times; false when MS real milliseconds passed first.
    bool wait_received(const std::string& prefix, int ms, int n = 1) const;
    // True once N reply lines have gone out; false after MS milliseconds.
    bool wait_sent(size_t n, int ms) const;

protected:
    ControllerSim(SimProfile profile, SimOptions options);
    // The most derived constructor calls start() last and its destructor
    // calls stop() first, so the thread never sees a half-built simulator.
    void start();
    void stop();

    // On the simulator's thread: one line from the program (without its
    // terminator), and a turn of the loop (held replies, running programs).
    virtual void on_line(const std::string& line) = 0;
    virtual void on_tick() {}
    // Something is under way that on_tick() must follow closely.
    virtual bool busy() const { return false; }

    // Queues the reply LINES to COMMAND, spoilt by the first fault that
    // matches COMMAND.  An empty list sends nothing (faults still apply).
    void reply(const std::string& command, std::vector<std::string> lines);
    void violation(const std::string& text);
    // True when a fault waits for the next reply to COMMAND (nothing is taken).
    bool fault_pending(const std::string& command) const;
    // True when the fault that waits for COMMAND is a hang-up (nothing is
    // taken): a command that gets no reply hangs up instead of being carried out.
    bool hang_up_pending(const std::string& command) const;
    const SimOptions& options() const { return options_; }

private:
    struct Out {
        std::string bytes;
        std::vector<std::string> shown;   // the lines, for the record
        std::string fault;
        std::chrono::steady_clock::time_point due;
        int gap_ms = 0;
        bool hang_up = false;
        size_t done = 0;
    };

    void setup_motors();
    void run();
    void read_input(std::string& partial);
    void flush_output();
    bool take_fault(const std::string& command, Fault& out);
    // True when a fault of KIND waits for COMMAND (it is taken).
    bool strikes_at(Fault::Kind kind, const std::string& command);
    std::string garbled(const std::string& text);
    double real_ms() const;

    SimProfile profile_;
    SimOptions options_;
    PtyPair pty_;

    mutable std::mutex clock_m_;
    std::chrono::steady_clock::time_point real_anchor_;
    double model_anchor_ = 0.0;
    double factor_ = 1.0;
    std::chrono::steady_clock::time_point started_;

    InstrumentModel model_;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<Traffic> traffic_;
    std::vector<std::string> violations_;
    std::vector<Fault> faults_;

    std::deque<Out> out_;    // the simulator's thread only
    std::deque<std::pair<std::string, Out>> held_back_;   // replies kept back, and the line that lets them go
    uint64_t garble_state_;
    bool deaf_ = false;      // the simulator's thread only
    bool mute_ = false;      // the simulator's thread only

    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// The simulator of the profile's family (SMC9000, STADI4, P4, SMC9300).
std::unique_ptr<ControllerSim> start_simulator(const SimProfile& profile, SimOptions options = {});

}  // namespace kelvor::sim
