// The experiment file's reader on any bytes, then the round trip: what the
// program writes after reading it must read back without a single warning,
// and from then on reading and writing must leave the file as it is (the
// first reading may still settle a value, such as a blank space-group
// symbol, which reads as "p 1").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "reflections/MATFILE.h"

namespace {

// Reads the file back; a warning of the reader about one of its lines
// fails the check.  (Others may come: a space-group symbol that the
// interpreter reads otherwise than written is kept as the operator typed
// it and warned about at every reading.)
void read_back(kelvor::platform::FakeWindow& w) {
    using namespace kelvor;
    static const char* const READER_FAULTS[] = {"FORMAT ERROR",     "VALUE OUT OF RANGE", "ERROR READING MAT FILE",
                                                " MATFILE:",        "MORE THAN 3 UB",     "ERROR OPENING MAT FILE"};
    w.clear_record();
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    bool faulty = false;
    for (const std::string& text : fuzz::warnings(w))
        for (const char* fault : READER_FAULTS)
            if (text.rfind(fault, 0) == 0) {
                std::fprintf(stderr, "warning: %s\n", text.c_str());
                faulty = true;
            }
    if (faulty) std::fprintf(stderr, "the file:\n%s\n", fuzz::get_file("fuzz.mat").c_str());
    fuzz::check(ierr == 0 && !faulty, "a file the program wrote reads back without warnings");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvor;
    platform::FakeWindow& w = fuzz::fresh_state();
    fuzz::put_file("fuzz.mat", std::string_view(reinterpret_cast<const char*>(data), size));
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    fuzz::check(ierr == 0, "the file is there: IERR 0");

    WRITE_MATFILE();
    read_back(w);
    WRITE_MATFILE();
    const std::string settled = fuzz::get_file("fuzz.mat");
    read_back(w);
    WRITE_MATFILE();
    const std::string again = fuzz::get_file("fuzz.mat");
    if (again != settled) std::fprintf(stderr, "written:\n%s\nwritten again:\n%s\n", settled.c_str(), again.c_str());
    fuzz::check(again == settled, "read and written again, the same file");
    return 0;
}
