// DC S's progress file read back as it was written, for every index and psi
// a record of the data file can hold.  Before, an index of -100 or less ran
// into the number before it ("RECORD     26-100") and the file could not be
// read back.
#include <gtest/gtest.h>

#include <cmath>

#include "datacollection/Datacol_progress.h"
#include "support/files.h"
#include "support/test_env.h"

namespace kelvor::test {
namespace {

long tenth_thousandths(float v) { return std::lround(static_cast<double>(v) * 10000.0); }

TEST(ProgressFile, ReadsBackWhatItWrites) {
    Env env;
    const std::string data = env.dir() + "cell100.rfl";
    spit(data, "");
    struct Case {
        const char* what;
        resume_point p;
    };
    const auto point = [](Triple hkl, float psi, int32_t seq, Triple rhkl, float rpsi, psi_settings series) {
        resume_point p;
        p.known = true;
        p.shell = 5;
        p.hkl = hkl;
        p.psi = psi;
        p.series = series;
        p.record = {seq, rhkl, rpsi};
        p.walk = 0xfedcba9876543210ull;
        return p;
    };
    const psi_settings wide{5, -999.99f, 499.995f};
    resume_point none;
    none.series = {3, -10.0f, 10.0f};
    resume_point ended = point(Triple{{1, 2, 3}}, 0.0f, 7, Triple{{1, 2, 3}}, 0.0f, {1, 0.0f, 0.0f});
    ended.ended = true;
    ended.walk = ~0ull;
    ended.fill_in = true;
    ended.closing = 1;
    const Case cases[] = {
        {"indices below -99",
         point(Triple{{-100, -999, -100}}, -999.99f, 26, Triple{{-999, -100, -999}}, 999.99f, wide)},
        {"the widest indices and numbers", point(Triple{{9999, -999, 0}}, 999.99f, 999999, Triple{{9999, 9999, -999}},
                                                 -999.99f, wide)},
        {"psi a step below zero",
         point(Triple{{0, 0, -1}}, -0.0001f, 1, Triple{{0, 0, -1}}, -0.0001f, {3, -0.0001f, 0.0001f})},
        {"nothing finished", none},
        {"an ended fill-in, its closing standard measured", ended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_progress(data, c.p));
        resume_point r;
        ASSERT_EQ(read_progress(data, r), progress_read::read) << slurp(progress_path(data));
        EXPECT_EQ(r.known, c.p.known);
        if (c.p.known) {
            EXPECT_EQ(r.shell, c.p.shell);
            EXPECT_EQ(r.hkl, c.p.hkl);
            EXPECT_EQ(tenth_thousandths(r.psi), tenth_thousandths(c.p.psi));
        }
        EXPECT_EQ(r.series.count, c.p.series.count);
        EXPECT_EQ(tenth_thousandths(r.series.first), tenth_thousandths(c.p.series.first));
        EXPECT_EQ(tenth_thousandths(r.series.step), tenth_thousandths(c.p.series.step));
        EXPECT_EQ(r.record.seq, c.p.record.seq);
        EXPECT_EQ(r.record.hkl, c.p.record.hkl);
        EXPECT_EQ(tenth_thousandths(r.record.psi), tenth_thousandths(c.p.record.psi));
        EXPECT_EQ(r.walk, c.p.walk);
        EXPECT_EQ(r.ended, c.p.ended);
        EXPECT_EQ(r.fill_in, c.p.fill_in);
        EXPECT_EQ(r.closing, c.p.closing);
        EXPECT_FALSE(r.earlier_form);
    }

    // Reals too wide for 4 decimals (a psi step of 1e19 and more) read back
    // as the 4-byte reals they were, with a fill-in and its closing
    // standards.  Before, they were written as asterisks and the file could
    // not be read.
    for (const float big : {1.0e19f, -3.4028235e38f, 123456789e20f}) {
        SCOPED_TRACE(big);
        resume_point p = point(Triple{{1, 0, 0}}, big, 3, Triple{{1, 0, 0}}, -big, {3, -big, big});
        p.fill_in = true;
        p.closing = 5;
        ASSERT_TRUE(write_progress(data, p));
        resume_point r;
        ASSERT_EQ(read_progress(data, r), progress_read::read) << slurp(progress_path(data));
        EXPECT_EQ(r.psi, p.psi);
        EXPECT_EQ(r.record.psi, p.record.psi);
        EXPECT_EQ(r.series.first, p.series.first);
        EXPECT_EQ(r.series.step, p.series.step);
        EXPECT_TRUE(r.fill_in);
        EXPECT_EQ(r.closing, 5);
    }

    // The eight lines of earlier versions: a run that passes over nothing
    // and has measured no closing standard, its print of the earlier kind.
    spit(progress_path(data), "DC S PROGRESS\nDATA FILE " + data +
                                  "\nWALK 00000000000000ff\nSHELL      1\nPSI SERIES      1    0.0000    0.0000\n"
                                  "FINISHED    3   0   2    0.0000\nRECORD      12   3   0   2    0.0000\n"
                                  "RUN ENDED NO\n");
    resume_point earlier;
    earlier.fill_in = true;
    earlier.closing = 2;
    ASSERT_EQ(read_progress(data, earlier), progress_read::read);
    EXPECT_EQ(earlier.walk, 0xffu);
    EXPECT_EQ(earlier.record.seq, 12);
    EXPECT_FALSE(earlier.fill_in);
    EXPECT_EQ(earlier.closing, 0);
    EXPECT_TRUE(earlier.earlier_form);

    // A file of the older form, without the walk's print, is not taken: it
    // cannot say whether the walk now set is the one it was taken in.
    spit(progress_path(data), "DC S PROGRESS\nDATA FILE " + data +
                                  "\nSHELL     1\nPSI SERIES     1    0.0000    0.0000\n"
                                  "FINISHED     3   0   2    0.0000\nRECORD      12   3   0   2    0.0000\n");
    resume_point r;
    EXPECT_EQ(read_progress(data, r), progress_read::unreadable);
}

}  // namespace
}  // namespace kelvor::test
