#include "platform/terminal_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fnmatch.h>
#include <vector>

#include "platform/clock.h"
#include "platform/console_form.h"
#include "platform/fd_write.h"
#include "platform/text_lines.h"

namespace kelvor::platform {

namespace {

std::atomic<bool> g_halt_requested{false};
std::atomic<bool> g_close_requested{false};
std::atomic<int> g_close_signal{0};   // the signal that asked to end, 0: none

// The waits block in poll() with no tick of their own: a signal handler
// notes its signal and writes a byte into this pipe, whose end every wait
// polls, so that a signal that comes just before a wait begins still ends
// it at once.  Made once for the process, never closed.
int g_wake_pipe[2] = {-1, -1};

void open_wake_pipe() {
    if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
}

void wake_the_wait() {
    const int saved = errno;
    const char byte = 1;
    if (g_wake_pipe[1] >= 0) {
        const ssize_t n = ::write(g_wake_pipe[1], &byte, 1);   // a full pipe wakes the wait already
        static_cast<void>(n);
    }
    errno = saved;
}

void drain_wake_pipe() {
    char buf[64];
    while (::read(g_wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

extern "C" void on_sigint(int) {
    g_halt_requested = true;
    wake_the_wait();
}
extern "C" void on_close_signal(int sig) {
    g_close_signal = sig;
    g_close_requested = true;
    wake_the_wait();
}

// Real time for the deadlines of the port waits.
long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct sigaction g_old_int, g_old_hup, g_old_term;

void install(int sig, void (*fn)(int), struct sigaction* old) {
    struct sigaction sa{};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no SA_RESTART: a blocked poll wakes up
    sigaction(sig, &sa, old);
}

// The lines the terminal composes itself (a box's line, a form's question)
// keep to the width of the console's lines, broken between words, each
// continuation indented; a word longer than a line (a path) stands whole
// on a line of its own, for the terminal to wrap and the operator to copy.
constexpr size_t TERMINAL_WIDTH = 80;
constexpr std::string_view CONTINUATION = "   ";

// TEXT as the terminal shows it: each of its lines that is wider than the
// terminal broken between words.  The blanks that end such a line end its
// last piece: a question's answer is typed after them.
std::string fitted(std::string_view text) {
    std::string out;
    for (size_t at = 0;;) {
        const size_t nl = text.find('\n', at);
        const std::string_view line = text.substr(at, nl == std::string_view::npos ? nl : nl - at);
        if (line.size() <= TERMINAL_WIDTH) {
            out += line;
        } else {
            size_t trailing = line.size() - (line.find_last_not_of(' ') + 1);
            if (trailing >= TERMINAL_WIDTH) trailing = 0;
            const std::vector<std::string> pieces =
                word_lines(line, TERMINAL_WIDTH - trailing, CONTINUATION, LongWords::whole);
            for (size_t i = 0; i < pieces.size(); ++i) (out += i == 0 ? "" : "\n") += pieces[i];
            out.append(trailing, ' ');
        }
        if (nl == std::string_view::npos) return out;
        out += '\n';
        at = nl + 1;
    }
}

// Questions the program may still ask once nobody can answer any more (the
// quit question, a last choice); a program that keeps asking is waiting for
// an operator who will never come.
constexpr int MAX_UNANSWERED = 50;

bool terminal_can_draw() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// The chooser's own pattern: the first of the filter's "pattern|label"
// pairs, which may hold several patterns apart by blanks or semicolons.
std::vector<std::string> chooser_patterns(std::string_view filter) {
    const std::string first(filter.substr(0, filter.find('|')));
    std::vector<std::string> out;
    size_t b = 0;
    while (b < first.size()) {
        const size_t e = first.find_first_of(" ;", b);
        const std::string p = first.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (!p.empty()) out.push_back(p);
        if (e == std::string::npos) break;
        b = e + 1;
    }
    if (out.empty()) out.push_back("*");
    return out;
}

// The files of the folder that the chooser's pattern takes, as the window's
// chooser lists them: sorted by name, hidden files and folders left out, the
// names laid out in rows that fit a terminal of 80 columns.
std::string chooser_file_list(std::string_view filter, std::string_view dir) {
    namespace fs = std::filesystem;
    const std::vector<std::string> patterns = chooser_patterns(filter);
    std::vector<std::string> names;
    std::error_code ec;
    const std::string folder = dir.empty() ? std::string(".") : std::string(dir);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_directory(fec)) continue;
        const std::string name = it->path().filename().string();
        for (const std::string& p : patterns) {
            if (::fnmatch(p.c_str(), name.c_str(), FNM_PERIOD) == 0) {
                names.push_back(name);
                break;
            }
        }
    }
    std::sort(names.begin(), names.end());
    std::string head = "  files (";
    for (size_t i = 0; i < patterns.size(); ++i) head += (i ? " " : "") + patterns[i];
    head += "):";
    if (names.empty()) return head + " none\n";
    constexpr size_t WIDTH = 79;
    std::string out, line = head;
    for (const std::string& n : names) {
        if (line.size() + 2 + n.size() > WIDTH && line.size() > 4) {
            out += line + "\n";
            line = "   ";
        }
        line += "  " + n;
    }
    return out + line + "\n";
}

}  // namespace

void TerminalPlot::on_flush() {
    if (dir.empty()) return;
    const std::string path = dir + "scanplot.svg";
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        if (!f) return;
        f << plot_to_svg(commands(), caption());
        if (!f) return;
    }
    std::rename(tmp.c_str(), path.c_str());
}

TerminalWindow::TerminalWindow(int in_fd, int out_fd, int err_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      err_fd_(err_fd),
      in_tty_(isatty(in_fd) == 1),
      out_tty_(isatty(out_fd) == 1),
      status_shown_(in_tty_ && out_tty_ && terminal_can_draw()) {
    g_halt_requested = false;
    g_close_requested = false;
    g_close_signal = 0;
    open_wake_pipe();
    install(SIGINT, on_sigint, &g_old_int);
    install(SIGHUP, on_close_signal, &g_old_hup);
    install(SIGTERM, on_close_signal, &g_old_term);
}

TerminalWindow::~TerminalWindow() {
    release_status_area();
    give_back_foreground();
    sigaction(SIGINT, &g_old_int, nullptr);
    sigaction(SIGHUP, &g_old_hup, nullptr);
    sigaction(SIGTERM, &g_old_term, nullptr);
}

void TerminalWindow::write_raw(std::string_view s) { write_all(out_fd_, s); }

namespace {

// tcsetpgrp from a group that is not in the foreground raises SIGTTOU,
// which would stop the program: it is blocked for the call.
void set_foreground(int fd, pid_t group) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(fd, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void TerminalWindow::own_terminal_foreground() {
    if (!in_tty_ || foreground_before_ > 0) return;
    const pid_t foreground = ::tcgetpgrp(in_fd_);
    // Not the controlling terminal, or the program runs in the background:
    // the terminal is left as it is.
    if (foreground < 0 || foreground != ::getpgrp()) return;
    if (::getpgrp() == ::getpid()) return;   // the group is the program's own already
    if (::setpgid(0, 0) != 0) return;
    set_foreground(in_fd_, ::getpgrp());
    if (::tcgetpgrp(in_fd_) == ::getpgrp()) {
        foreground_before_ = foreground;
        // The shell waits for the parent, not for this group: a program
        // stopped by Ctrl-Z could never be brought back, and the terminal
        // would hang.  Ctrl-Z is therefore not obeyed while the group is ours.
        struct sigaction ign{};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGTSTP, &ign, &old_tstp_);
    } else
        ::setpgid(0, foreground);   // not allowed: back into the group it came from
}

void TerminalWindow::give_back_foreground() {
    if (foreground_before_ <= 0) return;
    if (::tcgetpgrp(in_fd_) == ::getpgrp()) set_foreground(in_fd_, foreground_before_);
    sigaction(SIGTSTP, &old_tstp_, nullptr);
    foreground_before_ = -1;
}

void TerminalWindow::build_main_window(Layout, std::string_view title) { set_title_text(title); }

void TerminalWindow::set_title_text(std::string_view text) {
    // The window title goes to the terminal's title bar where there is one.
    if (out_tty_) write_all(out_fd_, "\033]0;" + std::string(text) + "\007");
}

void TerminalWindow::append_line(std::string_view text) {
    std::string s;
    if (prompt_shown_ && !in_tty_) s += "\n";   // the prompt written for a read that did not come
    prompt_shown_ = false;
    if (highlight_ && out_tty_) s += "\033[1;31m";
    s += text;
    if (highlight_ && out_tty_) s += "\033[0m";
    s += "\n";
    write_all(out_fd_, s);
    draw_status(true);
}

void TerminalWindow::set_prompt(std::string_view prompt) {
    prompt_ = prompt;
    prompt_shown_ = false;
}

void TerminalWindow::set_console_status(int status) {
    console_status_ = status;
    if (status != STATUS_ACTIVE) prompt_shown_ = false;
}

// Status fields are kept in the order they were created.  They never go
// between the console lines: an interactive terminal shows them in its
// bottom lines, anything else (a pipe, a file) not at all.
void TerminalWindow::create_field(int field, FieldKind kind, std::string_view text, int, int, FieldPlace) {
    if (!fields_.count(field)) field_order_.push_back(field);
    fields_[field] = std::string(text);
    kinds_[field] = kind;
    draw_status(false);
}

void TerminalWindow::set_field_text(int field, std::string_view text) {
    if (!fields_.count(field)) field_order_.push_back(field);
    fields_[field] = std::string(text);
    draw_status(false);
}

void TerminalWindow::set_field_value(int field, double value, int width, int decimals) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    // A number too wide for its field fills it with asterisks, as every
    // number field of the program does.
    if (n < 0 || n >= static_cast<int>(sizeof buf) || (width > 0 && n > width) || !std::isfinite(value))
        set_field_text(field, std::string(static_cast<size_t>(std::clamp(width, 1, 63)), '*'));
    else
        set_field_text(field, buf);
}

void TerminalWindow::set_field_status(int field, int status) {
    if (status == STATUS_HIDDEN)
        hidden_.insert(field);
    else
        hidden_.erase(field);
    draw_status(false);
}

std::vector<std::string> TerminalWindow::status_lines(int columns) const {
    constexpr size_t MAX_LINES = 3;
    const std::string SEPARATOR = " | ";
    std::vector<std::string> lines;
    if (columns < 1) return lines;
    const size_t width = static_cast<size_t>(columns);

    // Groups: a label opens one, and so does a text field that follows no
    // label; values join the group before them.
    struct Group {
        bool labelled = false;
        std::vector<std::string> parts;
    };
    std::vector<Group> groups;
    bool after_label = false;
    for (int id : field_order_) {
        if (hidden_.count(id)) continue;
        const auto k = kinds_.find(id);
        const FieldKind kind = k == kinds_.end() ? FieldKind::text : k->second;
        const std::string t = trim(fields_.at(id));
        if (kind == FieldKind::label) {
            groups.push_back({true, {}});
            if (!t.empty()) groups.back().parts.push_back(t);
            after_label = true;
            continue;
        }
        if (kind == FieldKind::text && !after_label) groups.push_back({});
        if (groups.empty()) groups.push_back({});
        after_label = false;
        if (!t.empty()) groups.back().parts.push_back(t);
    }

    // A group stays on one line: the line breaks before a group that does
    // not fit after the ones before it.  Only a group wider than a line of
    // its own breaks between its values (a value wider than the line is cut).
    std::string line;
    for (const Group& g : groups) {
        if (g.parts.empty() || (g.labelled && g.parts.size() == 1)) continue;  // nothing to show
        std::string whole;
        for (const std::string& part : g.parts) whole += (whole.empty() ? "" : " ") + part;
        if (!line.empty() && line.size() + SEPARATOR.size() + whole.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        for (size_t i = 0; i < g.parts.size(); ++i) {
            std::string t = g.parts[i];
            if (t.size() > width) t.resize(width);
            const std::string gap = line.empty() ? "" : (i == 0 ? SEPARATOR : " ");
            if (!line.empty() && line.size() + gap.size() + t.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : gap) + t;
        }
    }
    if (!line.empty()) lines.push_back(line);
    if (lines.size() > MAX_LINES) lines.resize(MAX_LINES);
    return lines;
}

// The status lines stand below the scrolling region of the console.  The
// region is laid out again only where the cursor stands at the start of a
// line (`may_resize`); elsewhere the lines are only redrawn in place.
void TerminalWindow::draw_status(bool may_resize) {
    if (!status_shown_) return;
    struct winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row < 6 || ws.ws_col < 10) return;
    const int rows = ws.ws_row;
    const std::vector<std::string> lines = status_lines(ws.ws_col - 1);
    const int n = static_cast<int>(lines.size());
    const bool relayout = n != status_reserved_ || rows != status_rows_;
    if (!relayout && lines == status_drawn_) return;
    if (relayout && !may_resize) return;

    std::string s;
    if (relayout) {
        if (n > status_reserved_) {
            // Room for the new lines: the console's text moves up.
            const int grow = n - status_reserved_;
            s += std::string(static_cast<size_t>(grow), '\n') + "\033[" + std::to_string(grow) + "A";
        }
        s += "\0337";
        for (int r = rows - std::max(n, status_reserved_) + 1; r <= rows; ++r)
            s += "\033[" + std::to_string(r) + ";1H\033[2K";
        s += n > 0 ? "\033[1;" + std::to_string(rows - n) + "r" : std::string("\033[r");
        s += "\0338";
        status_reserved_ = n;
        status_rows_ = rows;
    }
    s += "\0337";
    for (int i = 0; i < n; ++i)
        s += "\033[" + std::to_string(rows - n + 1 + i) + ";1H\033[2K" + lines[static_cast<size_t>(i)];
    s += "\0338";
    write_all(out_fd_, s);
    status_drawn_ = lines;
}

void TerminalWindow::release_status_area() {
    if (!status_shown_ || status_reserved_ == 0) return;
    std::string s = "\0337";
    for (int r = status_rows_ - status_reserved_ + 1; r <= status_rows_; ++r)
        s += "\033[" + std::to_string(r) + ";1H\033[2K";
    s += "\033[r\0338";
    write_all(out_fd_, s);
    status_reserved_ = 0;
    status_drawn_.clear();
}

void TerminalWindow::note_unanswered() {
    if (++unanswered_ <= MAX_UNANSWERED) return;
    release_status_area();
    give_back_foreground();
    write_all(err_fd_,
              "kelvor: no answer can be read any more (input ended or close requested), "
              "but the program still asks; it ends here\n");
    ::_exit(EXIT_FAILURE);
}

void TerminalWindow::set_timer(int interval_ms, int callback) {
    timer_interval_ = callback != 0 ? interval_ms : 0;
    timer_callback_ = callback;
    timer_next_ = monotonic_ms() + (timer_interval_ > 0 ? timer_interval_ : 0);
}

void TerminalWindow::show_prompt_once() {
    if (prompt_shown_) return;
    draw_status(true);
    write_all(out_fd_, prompt_);
    prompt_shown_ = true;
}

bool TerminalWindow::pump_input(int timeout_ms, int fd, short events) {
    struct pollfd p[3];
    nfds_t n = 0;
    p[n++] = {g_wake_pipe[0], POLLIN, 0};
    const nfds_t port = fd >= 0 ? n++ : 0;
    if (port) p[port] = {fd, events, 0};
    const nfds_t in = !eof_ ? n++ : 0;
    if (in) p[in] = {in_fd_, POLLIN, 0};
    if (::poll(p, n, timeout_ms) <= 0) return false;
    if (p[0].revents) drain_wake_pipe();
    if (in && p[in].revents) read_input();
    return port && p[port].revents;
}

void TerminalWindow::read_input() {
    char buf[4096];
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        eof_ = true;
    } else if (n == 0) {
        // A terminal's end of input is Ctrl-D, one at a time: it ends a
        // line typed so far, or on an empty line stands for itself once.
        if (in_tty_ && !partial_.empty())
            partial_ += '\n';
        else if (in_tty_)
            tty_end_ = true;
        else
            eof_ = true;
    } else {
        partial_.append(buf, static_cast<size_t>(n));
    }
    size_t pos;
    while ((pos = partial_.find('\n')) != std::string::npos) {
        std::string line = partial_.substr(0, pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        typeahead_.push_back(std::move(line));
        partial_.erase(0, pos + 1);
    }
    if (eof_ && !partial_.empty()) {
        typeahead_.push_back(partial_);
        partial_.clear();
    }
}

int TerminalWindow::wait_event() { return next_event(-1, 0, 0); }

int TerminalWindow::wait_event_or_ready(int fd, short events, int64_t timeout_ms) {
    const int code = next_event(fd, events, steady_ms() + std::max<int64_t>(timeout_ms, 0));
    timer_next_ = monotonic_ms() + timer_interval_;   // the timer starts over
    return code;
}

int TerminalWindow::next_event(int fd, short events, long long deadline) {
    for (;;) {
        if (g_halt_requested.exchange(false)) {
            if (halt_status_ == STATUS_ACTIVE) return CB_HALT;
        }
        // A signal to end while the program waits on the instrument (a
        // timer runs, or the port is waited for) halts the work at once, as
        // Ctrl-C does; the request stays noted and comes once the wait has
        // ended, as the program's end.  Without the halt icon it only waits.
        // The end of input is no such request: the work goes on, and the
        // prompt meets it.
        const bool on_instrument = fd >= 0 || timer_callback_ != 0;
        if (on_instrument && !end_halted_ && halt_status_ == STATUS_ACTIVE && g_close_requested) {
            end_halted_ = true;
            return CB_HALT;
        }
        if (g_close_requested && !on_instrument) return close_code();
        if (console_status_ == STATUS_ACTIVE) {
            if (!typeahead_.empty()) {
                show_prompt_once();
                entered_ = std::move(typeahead_.front());
                typeahead_.pop_front();
                if (!in_tty_) write_all(out_fd_, entered_ + "\n");
                prompt_shown_ = false;
                return CB_LINE;
            }
            if (eof_) return close_code();
            if (tty_end_) {
                tty_end_ = false;
                write_all(out_fd_, "\n");
                prompt_shown_ = false;
                return CB_CLOSE;
            }
            show_prompt_once();
        }
        // Until the next thing due, or for as long as nothing comes.
        int timeout = -1;
        if (fd >= 0) {
            const long long left = deadline - steady_ms();
            if (left <= 0) return CB_DEADLINE;
            timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
        } else if (timer_callback_ != 0) {
            const long long now = monotonic_ms();
            if (now >= timer_next_) {
                timer_next_ = now + timer_interval_;   // ticks do not pile up
                return timer_callback_;
            }
            timeout = static_cast<int>(std::min<long long>(timer_next_ - now, INT_MAX));
        }
        if (eof_ && console_status_ != STATUS_ACTIVE && !on_instrument) return close_code();
        if (pump_input(timeout, fd, events)) return CB_READY;
    }
}

int TerminalWindow::close_code() const { return end_halted_ ? CB_END : CB_CLOSE; }

std::string TerminalWindow::end_cause() const { return g_close_requested ? end_signal_name(g_close_signal) : std::string(); }

bool TerminalWindow::read_answer(std::string_view question, std::string& line) {
    // A question that comes while the prompt stands unanswered (the end of
    // the input, a close request) starts on a line of its own.
    if (prompt_shown_) write_all(out_fd_, "\n");
    prompt_shown_ = false;
    // After a signal to end nobody answers: the question is not even put,
    // as the window puts none.
    if (g_close_requested) {
        note_unanswered();
        return false;
    }
    write_all(out_fd_, fitted(question));
    for (;;) {
        if (!typeahead_.empty()) {
            line = std::move(typeahead_.front());
            typeahead_.pop_front();
            if (!in_tty_) write_all(out_fd_, line + "\n");
            return true;
        }
        if (eof_ || g_close_requested) {
            write_all(out_fd_, "\n");
            note_unanswered();
            return false;
        }
        if (tty_end_) {  // Ctrl-D: this question goes unanswered, the next is read
            tty_end_ = false;
            write_all(out_fd_, "\n");
            return false;
        }
        g_halt_requested = false;   // Ctrl-C at a question is no halt
        pump_input(-1);
    }
}

bool TerminalWindow::input_ended() const { return (eof_ && typeahead_.empty()) || g_close_requested; }

int TerminalWindow::yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input) {
    std::string line;
    const std::string q = std::string(title) + ": " + std::string(text) + " [Y/N] ";
    if (!read_answer(q, line)) return yes_at_end_of_input ? ANSWER_YES : 7;
    const std::string a = trim(line);
    return (!a.empty() && (a[0] == 'y' || a[0] == 'Y')) ? ANSWER_YES : 7;
}

void TerminalWindow::notice_box(std::string_view text, std::string_view title) {
    write_all(out_fd_, fitted(std::string(title) + ": " + std::string(text)) + "\n");
}

void TerminalWindow::info_box(std::string_view text, std::string_view title) {
    write_all(out_fd_, fitted(std::string(title) + ": " + std::string(text)) + "\n");
}

void TerminalWindow::error_box(std::string_view text, std::string_view title) {
    write_all(err_fd_, fitted(std::string(title) + " ERROR: " + std::string(text)) + "\n");
}

FileChoice TerminalWindow::file_browser(std::string_view title, std::string_view filter,
                                        std::string_view default_name, std::string_view start_dir) {
    // Return takes the name offered, as the window's dialog has it chosen
    // already; the word CANCEL or Ctrl-D cancels.
    const std::string offered = trim(default_name);
    std::string q = std::string(title) + " (" + std::string(filter) + ")\n  folder: " + std::string(start_dir) +
                    "\n" + chooser_file_list(filter, start_dir) + "  offered: " + offered +
                    (offered.empty() ? "\n  file name (Return, CANCEL or Ctrl-D cancels): "
                                     : "\n  file name (Return takes the offered name, CANCEL or Ctrl-D cancels): ");
    std::string line;
    if (!read_answer(q, line)) return {};
    std::string path = trim(line);
    if (path.empty()) path = offered;
    std::string word = path;
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (path.empty() || word == "CANCEL") return {};
    std::string dir(start_dir);
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (path.front() == '/') {
        const size_t slash = path.find_last_of('/');
        dir = slash == 0 ? std::string("/") : path.substr(0, slash);
        path = path.substr(slash + 1);
    } else if (const size_t slash = path.find_last_of('/'); slash != std::string::npos) {
        dir += "/" + path.substr(0, slash);
        path = path.substr(slash + 1);
    }
    return {path, dir};
}

int TerminalWindow::start_dialog() {
    std::string line;
    for (;;) {
        if (!read_answer("Run mode: R real diffractometer, D dummy, S supervisor, C cancel: ", line)) return 99;
        const std::string a = trim(line);
        if (a.empty()) continue;
        switch (a[0]) {
            case 'R': case 'r': return 1;
            case 'D': case 'd': return 0;
            case 'S': case 's': return -1;
            case 'C': case 'c': return 99;
            default: break;
        }
    }
}

// A dialog of controls alone: every control is listed with its value; the
// operator types "id value" to change one, "id" to activate a button, OK or
// CANCEL.
int TerminalDialogs::show_modal(DialogModel& dialog) {
    if (dialog.layout()) {
        // A dialog with a template is asked control by control.
        const FormIo io{[this](std::string_view q, std::string& a) { return w_.read_answer(q, a); },
                        [this](std::string_view line) { w_.write_raw(fitted(line) + "\n"); }};
        return run_console_form(dialog, io);
    }
    dialog.reopen();
    while (!dialog.closed()) {
        std::string list = "Dialog " + std::to_string(dialog.template_id()) + "\n";
        for (const auto& [id, c] : dialog.controls()) {
            list += "  " + std::to_string(id) + ": " + (c.text.empty() ? std::to_string(c.int_value) : c.text) +
                    (c.logical ? " [x]" : "") + (c.enabled ? "" : " (disabled)") + "\n";
        }
        w_.write_raw(list);
        std::string line;
        if (!w_.read_answer("id [value], OK or CANCEL: ", line)) {
            dialog.close(DIALOG_CANCEL);
            break;
        }
        const std::string a = trim(line);
        if (a == "OK" || a == "ok") { dialog.activate(DIALOG_OK); continue; }
        if (a == "CANCEL" || a == "cancel" || a.empty()) { dialog.activate(DIALOG_CANCEL); continue; }
        try {
            size_t used = 0;
            const int id = std::stoi(a, &used);
            const std::string rest = trim(a.substr(used));
            // A mistyped id must not add a control to the dialog: only the
            // dialog's own controls take values (a button may have none).
            const auto known = dialog.controls().find(id);
            const bool has_control = known != dialog.controls().end();
            if (has_control && !known->second.enabled) continue;
            if (!rest.empty() && has_control) {
                DialogControl& c = dialog.control(id);
                c.text = rest;
                try { c.int_value = std::stoi(rest); } catch (...) {}
            }
            dialog.activate(id);
        } catch (...) {
        }
    }
    return dialog.result();
}

}  // namespace kelvor::platform
