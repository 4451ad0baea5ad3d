// A serial line without hardware: a pseudo-terminal pair whose slave side the
// program opens as its COM port, and a scripted peer on the master side that
// stands in for the controller, with the faults a real line shows.
//
//   sim::PtyPair pty;
//   sim::ComPortOverride com(1, pty.slave_path());          // COM1 is the pty
//   sim::ScriptedPeer peer(pty, "\r", [](const std::string& line) {
//       return line == "?S;" ? sim::answer(":s;") : sim::silence();
//   });
//   OPEN_COMMPORT(); SEND_STRING_PORT("?S;", 3); READ_STRING_PORT(reply, n);
#pragma once

#include <termios.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvor::sim {

// A pseudo-terminal pair.  The slave starts as a fresh terminal does (line
// editing, echo, CR to LF), so a back end that does not make it raw is
// caught.  The kit keeps a slave descriptor of its own, so that the pair
// lives from the program's opening of the port to its closing and beyond.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slave_path() const { return path_; }
    int master() const { return master_; }   // non-blocking; -1 after hang_up()
    // The peer goes away: the master closes and the program's side of the
    // line sees a hang-up from then on.  Not while a ScriptedPeer runs on
    // the pair (use its hang_up()).
    void hang_up();
    // A peer that has stopped reading: the line toward it is filled until it
    // takes no more, so the program's next write waits for room (with no
    // ScriptedPeer reading the master).
    void fill_line();
    // The line settings as the program left them, read on the kit's own
    // descriptor: a read-back independent of the program.
    termios slave_settings() const;
    // True once the program's side holds at least `n` unread bytes (the
    // kernel hands what the peer wrote on to that side a little later);
    // false when `ms` passed first.
    bool wait_unread(size_t n, int ms) const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// What the peer writes back for one line it received.
struct Reply {
    std::string bytes;      // written exactly as they are, terminators included
    int delay_ms = 0;       // before the first byte
    int gap_ms = 0;         // between two bytes: above 0 the bytes trickle one at a time
    bool hang_up = false;   // after the bytes the peer goes away (the master closes)
};

// Replies for the ordinary line and for each fault.  `end` is the line's
// terminator as the program expects it (its input terminator).
Reply answer(std::string_view text, std::string_view end = "\r");
Reply silence();                                   // nothing at all
Reply trickle(std::string_view text, int gap_ms, std::string_view end = "\r");
Reply garbage(size_t n, unsigned seed);            // n bytes of noise, no CR and no LF among them
Reply overlong(size_t n, std::string_view end = "\r");   // a line of n characters and its terminator
Reply lf_without_cr(std::string_view text);        // text and a bare LF (a CR LF line missing its CR)
Reply hang_up();                                   // the peer goes away instead of answering

// A controller stand-in on the master side, on a thread of its own.  Each
// line the program sends (ended by `line_end`, the program's output
// terminator: "\r", "\n" or "\r\n") is recorded, handed to the script on the
// peer's thread, and the script's reply is written back.
class ScriptedPeer {
public:
    using Script = std::function<Reply(const std::string& line)>;
    ScriptedPeer(PtyPair& pty, std::string line_end, Script script);
    // One reply per line received, in this order; silence after the last.
    ScriptedPeer(PtyPair& pty, std::string line_end, std::vector<Reply> replies);
    ~ScriptedPeer();   // stops the thread; the pair stays
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::vector<std::string> lines() const;   // every line received, without its terminator
    std::string bytes() const;                // every byte received, as it came
    // True once `n` lines have come; false when `ms` passed first.
    bool wait_for_lines(size_t n, int ms) const;
    // Writes a reply nobody asked for (a late reply, noise), from the caller's thread.
    void send(const Reply& r);
    // The peer goes away now.
    void hang_up();

private:
    void run();
    void write_reply(const Reply& r);
    bool pause(int ms);   // false when told to stop meanwhile

    PtyPair& pty_;
    std::string end_;
    Script script_;
    int wake_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::string bytes_;
    std::mutex write_m_;
};

// Another process that holds the device as a second copy of the program
// would (its exclusive lock), until this is destroyed.
class PortHolder {
public:
    explicit PortHolder(const std::string& path);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool holding() const { return holding_; }

private:
    int pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

// COM port n is `path` for the program (KELVOR_COM<n>) while this lives.
class ComPortOverride {
public:
    ComPortOverride(int n, const std::string& path);
    ~ComPortOverride();
    ComPortOverride(const ComPortOverride&) = delete;
    ComPortOverride& operator=(const ComPortOverride&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_old_ = false;
};

}  // namespace kelvor::sim
