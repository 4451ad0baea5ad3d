// The reflection data file and the centring-scan file.  Both share one
// layout: a 10-line header (title, cell, orientation matrix), then per scanned
// reflection one 98-character "R" line followed by its counts in "S" lines of
// ten.  Lines carry no carriage control; they end with "\n", or with "\r\n"
// when the file being appended to already ends its lines so.
//
// Neither file stays open: every record is appended by its own open, write
// and close, so a record is in the file (as far as the system is concerned)
// before the next scan starts.  A record is written whole or not at all: a
// write that fails half way (a full disk) is cut back, so the file always
// ends with complete records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/real_views.h"

namespace kelvor {

// One open file of this layout.  Closed when it goes out of scope.
class stddata_file {
public:
    stddata_file() = default;
    ~stddata_file() { close(); }
    stddata_file(const stddata_file&) = delete;
    stddata_file& operator=(const stddata_file&) = delete;

    // Creates the file; false when it exists already or cannot be made.
    bool create_new(const std::string& path);
    // Opens an existing file for appending; false when that fails.  The line
    // ending of its first line is kept for what is appended.  When the file
    // does not end with a line end (its last line was cut short), the first
    // text written begins with one, so that it starts a line of its own.
    bool open_append(const std::string& path);
    // Appends the text (lines ending in "\n") whole; on a failed write the
    // file is cut back to where it was and false is returned.
    bool write(std::string_view text);
    void close();
    bool is_open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool crlf_ = false;
    bool line_open_ = false;   // the file ends inside a line
    bool ends_in_cr_ = false;  // its last character is a carriage return
};

// How a file was made ready for records.
enum class stddata_ready { open, not_opened, write_failed };

// Opens the file at PATH for appending records; a file that has no header
// gets one first.  A missing file appears with its header in one step
// (written beside it under a temporary name and renamed).  An existing
// regular file without a header, that is without a "DATA" line before its
// first R line (one left empty by a kill between its creation and its
// header, or filled with records since), gets the header in front of what it
// holds, again in one step; what it holds is dropped only when it is nothing
// but blanks.  not_opened: the file could not be made or opened;
// write_failed: its header could not be written.
stddata_ready open_stddata_for_records(stddata_file& file, const std::string& path, RealsCref<7> CELL,
                                       Mat3Cref UB, std::string_view TITLE);

// The 10 header lines, each ending in "\n".
std::string stddata_header_text(RealsCref<7> CELL, Mat3Cref UB, float A, std::string_view TITLE);

// The 10 header lines.  False when a write failed.
bool WRITE_HEADER_STDDATA(stddata_file& file, RealsCref<7> CELL, Mat3Cref UB, float A, std::string_view TITLE);

// One record: the R line and its count lines.  Counts above the 8-digit
// field are first divided by the smallest whole factor that makes them fit,
// and SCALE multiplied by it (the caller's counts and scale change).
// IERR 0 written, 1 a write failed (nothing of the record is left).
void WRITE_REF_STDDATA(stddata_file& file, int32_t& IERR, int32_t ISEQ, const int32_t IH[3], float PSI,
                       RealsCref<4> ANGL, int32_t NPTS, float STEP, float& SCALE, int32_t ISTD, char SCANCODE,
                       std::span<int64_t> ICOUNT);

// Appends the final omega scan of a centering to the centring-scan file
// (working directory, root name and "_cntr.rfl"), creating it with its header
// first.  ISEQ advances by one and the record carries the new value.  The
// first failure of a run of failures is reported once; the centering goes on.
void WRITE_OMEGASCAN_TOFILE(RealsCref<4> ANGL, int32_t NPTS, float STEP, float TIME, std::span<const int32_t> ICOUNT);

// The R line (98 characters) and the count lines of one record, each ending
// in "\n".
std::string stddata_record_text(int32_t ISEQ, const int32_t IH[3], float PSI, RealsCref<4> ANGL, int32_t NPTS,
                                float STEP, float SCALE, int32_t ISTD, char SCANCODE,
                                std::span<const int64_t> ICOUNT);

// The sequence number of the next record of either file (DCCOM.ISEQ).
void SETISEQ();        // ISEQ := 1 when it is 0
void SET_ISEQ_ZERO();  // ISEQ := 0: the next record of either file is numbered 1

// The highest sequence number among the R lines of the file at PATH; 0 when
// the file does not exist or holds no readable record.
int32_t highest_record_number(const std::string& path);

// One record of a file of this layout as it is read back: the numbers of its
// R line, and whether the record is whole.  A record is whole when its R line
// holds all its fields and its count lines follow it complete: as many lines
// as its points need, each with exactly its counts.  A record that a kill, a
// power loss or a full disk cut short is not whole; neither is one whose R
// line cannot be read (its numbers are then those that could be).
struct stddata_record_head {
    int32_t seq = 0;
    int32_t hkl[3] = {0, 0, 0};
    float psi = 0.0f;
    int32_t points = 0;
    int32_t standard = 0;
    bool whole = false;
    bool named = false;       // its number, indices and psi were read
    bool line_short = false;  // its R line is shorter than an R line
};

// The records of the file at PATH in the order they were appended; none when
// the file does not exist, is not a regular file or holds no R line.
std::vector<stddata_record_head> read_record_heads(const std::string& path);

// The first N characters of a name held with its stored length.
std::string stored_part(const std::string& s, int32_t n);

// The length of an R line.
inline constexpr size_t STDDATA_RECORD_LINE_LENGTH = 98;

// The largest count that the 8-digit count field holds.
inline constexpr int64_t STDDATA_MAX_COUNT = 99999999;

}  // namespace kelvor
