// Whose reply a line is, on an interface that holds its replies: a line
// taken for an owed reply answers the request it is taken for.
#include <gtest/gtest.h>

#include "instrument/controller/driver_table.h"
#include "instrument/controller/reply_ledger.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

constexpr int32_t HOLDING = 97;

class ReplyLedger : public ::testing::Test {
protected:
    ReplyLedger() {
        table.name = "holding";
        table.holds_replies = true;
        table.replies_by_request = true;
        register_family(HOLDING, &table);
        CTRLCOM.INTERFACE_TYPE = HOLDING;
    }
    ~ReplyLedger() override { register_family(HOLDING, nullptr); }

    test::Env env;
    DriverTable table;
};

}  // namespace

// Queries held through a move, a close sent among them: once the move ends
// every held reply comes.  A reply owed to a query sent after the close
// answers a request sent after it (the close is confirmed by what it says),
// one owed to a query sent before does not.  A line the driver disowns
// answers nothing.
TEST_F(ReplyLedger, AnOwedReplyAnswersTheRequestItIsTakenFor) {
    note_request_sent("U0,0");   // held, its read gives up
    const int64_t before_close = serial_requests_sent();
    note_request_sent("U0,0");   // sent after the close, held too
    note_request_sent("U0,0");   // the next command's query

    take_reply();   // the first query's late reply
    EXPECT_FALSE(last_line_answers_since(before_close));
    EXPECT_TRUE(last_line_answers_since(before_close - 1));
    take_reply();   // the second's, sent after the close
    EXPECT_TRUE(last_line_answers_since(before_close));
    EXPECT_FALSE(answered_since(before_close));   // the latest has had no line of its own yet
    take_reply();   // the latest's own
    EXPECT_TRUE(last_line_answers_since(before_close));
    EXPECT_TRUE(answered_since(before_close));
    disown_last_line();
    EXPECT_FALSE(last_line_answers_since(0));
}
