// Keeps every step scan that the registered test family makes, its counts
// and the scanned angle of each point, so that the tests can hold the data
// file's records against them.  It wraps the family's RUNSCAN while it lives.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "instrument/controller/driver_table.h"
#include "state/all.h"

namespace kelvor::test {

struct RecordedScan {
    int32_t axis = 0;
    std::vector<int64_t> counts;
    std::vector<float> angles;   // the scanned angle at each point
    float time = 0.0f;           // count time per point used
};

class ScanRecorder {
public:
    ScanRecorder() : type_(CTRLCOM.INTERFACE_TYPE), before_(family_driver(type_)) {
        if (!before_ || !before_->RUNSCAN) throw std::logic_error("no family with a step scan registered");
        table_ = *before_;
        table_.RUNSCAN = runscan;
        current() = this;
        register_family(type_, &table_);
    }
    ~ScanRecorder() {
        register_family(type_, before_);
        current() = nullptr;
    }
    ScanRecorder(const ScanRecorder&) = delete;
    ScanRecorder& operator=(const ScanRecorder&) = delete;

    const std::vector<RecordedScan>& scans() const { return scans_; }
    void clear() { scans_.clear(); }

private:
    static ScanRecorder*& current() {
        static ScanRecorder* r = nullptr;
        return r;
    }
    static void runscan(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
                        float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
        ScanRecorder& r = *current();
        r.before_->RUNSCAN(IAXIS, STEP, CTIME, NSTEP, ICOUNT, IERR, TIMEUSED, NOCENTRE, SANGLE);
        if (IERR != 0 || FLOWCOM.IFATAL != 0) return;
        RecordedScan s;
        s.axis = IAXIS;
        s.time = TIMEUSED;
        for (int32_t i = 1; i <= NSTEP; ++i) {
            s.counts.push_back(ICOUNT(i));
            s.angles.push_back(SANGLE(i));
        }
        r.scans_.push_back(std::move(s));
    }

    int32_t type_;
    const DriverTable* before_;
    DriverTable table_;
    std::vector<RecordedScan> scans_;
};

}  // namespace kelvor::test
