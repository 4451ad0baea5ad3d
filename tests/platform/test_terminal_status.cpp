// Status fields on the terminal: kept in their order, shown in the bottom
// lines of an interactive terminal below the console's scrolling region, and
// never written between the console lines of a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/terminal_window.h"

using namespace kelvor::platform;

namespace {

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

}  // namespace

TEST(TerminalStatus, FieldsWrapInCreationOrderWithoutHiddenOnes) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    {
        TerminalWindow w(in[0], out[1], out[1]);
        w.create_field(1, FieldKind::label, "Mat file:", 9, 0);
        w.create_field(2, FieldKind::text, "", 40, 0);
        w.create_field(3, FieldKind::value, "", 7, 2);
        w.set_field_value(3, 12.5, 7, 2);
        w.set_field_text(2, "crystal   ");
        EXPECT_EQ(w.status_lines(80), (std::vector<std::string>{"Mat file: crystal 12.50"}));
        EXPECT_EQ(w.status_lines(20), (std::vector<std::string>{"Mat file: crystal", "12.50"}));
        w.set_field_value(3, 123456.0, 7, 2);   // too wide for 7 columns
        EXPECT_EQ(w.status_lines(80), (std::vector<std::string>{"Mat file: crystal *******"}));
        w.set_field_value(3, 12.5, 7, 2);
        w.set_field_status(1, STATUS_HIDDEN);
        EXPECT_EQ(w.status_lines(80), (std::vector<std::string>{"crystal 12.50"}));
        w.set_field_status(1, STATUS_ACTIVE);
        EXPECT_EQ(w.status_lines(80).front(), "Mat file: crystal 12.50");
        // On a pipe the console lines stay plain.
        w.append_line("a console line");
    }
    EXPECT_EQ(drain(out[0]), "a console line\n");
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

TEST(TerminalStatus, InteractiveTerminalShowsThemBelowTheScrollingRegion) {
    int master = -1, slave = -1;
    struct winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    const char* old_term = std::getenv("TERM");
    const std::string saved = old_term ? old_term : "";
    setenv("TERM", "xterm", 1);
    {
        TerminalWindow w(slave, slave, slave);
        w.create_field(1, FieldKind::label, "Mat file:", 9, 0);
        w.set_field_text(2, "crystal");
        drain(master);
        w.append_line("first line");
        const std::string shown = drain(master);
        // The line itself, then room made for one status line, the region
        // set to rows 1 to 23 and the line drawn in row 24, cursor kept.
        EXPECT_EQ(shown.find("first line\r\n"), 0u) << shown;
        EXPECT_NE(shown.find("\0337\033[24;1H\033[2K\033[1;23r\0338"), std::string::npos) << shown;
        EXPECT_NE(shown.find("\0337\033[24;1H\033[2KMat file: crystal\0338"), std::string::npos) << shown;

        // A change is drawn in place; nothing goes between console lines.
        w.set_field_text(2, "other");
        EXPECT_EQ(drain(master), "\0337\033[24;1H\033[2KMat file: other\0338");
        w.set_field_text(2, "other");
        EXPECT_EQ(drain(master), "");   // unchanged: not drawn again
    }
    // The terminal gets its whole screen back.
    EXPECT_EQ(drain(master), "\0337\033[24;1H\033[2K\033[r\0338");
    if (old_term)
        setenv("TERM", saved.c_str(), 1);
    else
        unsetenv("TERM");
    close(master);
    close(slave);
}

// The fields of the window without an instrument: before an experiment is
// chosen, the title line must not read as the experiment's name.
TEST(TerminalStatus, FieldsOfDifferentItemsStayApart) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    {
        TerminalWindow w(in[0], out[1], out[1]);
        w.create_field(1, FieldKind::label, "Mat file:", 9, 0);
        w.create_field(2, FieldKind::text, "", 40, 0);
        w.create_field(3, FieldKind::text, "", 80, 0);
        w.set_field_text(3, "Simulation of Example diffractometer");
        EXPECT_EQ(w.status_lines(80), (std::vector<std::string>{"Simulation of Example diffractometer"}));
        w.set_field_text(2, "crystal");
        EXPECT_EQ(w.status_lines(80),
                  (std::vector<std::string>{"Mat file: crystal | Simulation of Example diffractometer"}));
        // An action with its angles, then labelled values.
        w.create_field(4, FieldKind::text, "WAITING", 17, 0);
        w.create_field(5, FieldKind::value, "", 7, 2);
        w.set_field_value(5, 12.5, 7, 2);
        w.create_field(6, FieldKind::label, "Count Rate", 10, 0);
        w.create_field(7, FieldKind::value, "", 6, 0);
        w.set_field_value(7, 2431, 6, 0);
        EXPECT_EQ(w.status_lines(200), (std::vector<std::string>{"Mat file: crystal | Simulation of Example "
                                                                 "diffractometer | WAITING 12.50 | Count Rate 2431"}));
    }
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// The panel of the instrument at 80 columns: a line breaks between groups,
// never inside one, so that no value stands apart from its label.
TEST(TerminalStatus, PanelBreaksBetweenGroupsNeverInsideOne) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    {
        TerminalWindow w(in[0], out[1], out[1]);
        w.create_field(1, FieldKind::label, "Mat file:", 9, 0);
        w.create_field(2, FieldKind::text, "crystal_17", 40, 0);
        w.create_field(3, FieldKind::text, "Simulation of Example diffractometer", 80, 0);
        w.create_field(4, FieldKind::label, "Angles:", 7, 0);
        const double angles[] = {24.78, 0.0, 36.56, -30.13};
        for (int i = 0; i < 4; ++i) {
            w.create_field(5 + i, FieldKind::value, "", 7, 2);
            w.set_field_value(5 + i, angles[i], 7, 2);
        }
        w.create_field(9, FieldKind::label, "hkl:", 4, 0);
        for (int i = 0; i < 3; ++i) {
            w.create_field(10 + i, FieldKind::value, "", 6, 2);
            w.set_field_value(10 + i, i + 1.0, 6, 2);
        }
        EXPECT_EQ(w.status_lines(80), (std::vector<std::string>{
                                          "Mat file: crystal_17 | Simulation of Example diffractometer",
                                          "Angles: 24.78 0.00 36.56 -30.13 | hkl: 1.00 2.00 3.00"}));
    }
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}
