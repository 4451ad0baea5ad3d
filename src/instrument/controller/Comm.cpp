/*
 * Routes each port operation to the back end that PORTCOM.COMM_METHOD names (1 or 2). Any other
 * method is reported through ERRORLOG, and the operation then does nothing. Around the back ends
 * it keeps the reply ledger: it notes a request sent when its reply will be read, and a reply
 * received when a read brings characters.
 */
#include "instrument/controller/Comm.h"

#include <algorithm>

#include "instrument/controller/Comm_API.h"
#include "instrument/controller/Comm_sport.h"
#include "instrument/controller/reply_ledger.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/comport.h"

namespace kelvor {

namespace {

// The back end of the run, or 0 after the refusal has been reported.
int32_t method_for(const char* operation) {
    const int32_t m = PORTCOM.COMM_METHOD;
    if (m == 1 || m == 2) return m;
    ERRORLOG("INVALID COMM PORT TYPE =" + fmt_i(m, 2) + " IN " + operation);
    return 0;
}

}  // namespace

void OPEN_COMMPORT() {
    // Cleared before opening, so a reopened port no longer counts as lost.
    forget_line_lost();
    switch (method_for("OPEN_COMMPORT")) {
        case 1: OPEN_COMMPORT_API(); break;
        case 2: OPEN_COMMPORT_SPORT(); break;
        default: break;
    }
}

void CLOSE_COMMPORT() {
    switch (method_for("CLOSE_COMMPORT")) {
        case 1: CLOSE_COMMPORT_API(); break;
        case 2: CLOSE_COMMPORT_SPORT(); break;
        default: break;
    }
}

void SEND_STRING_PORT(std::string_view STRING, int32_t N, ThenRead THEN) {
    switch (method_for("SEND_STRING_PORT")) {
        case 1: SEND_STRING_PORT_API(STRING, N, THEN); break;
        case 2: SEND_STRING_PORT_SPORT(STRING, N, THEN); break;
        default: return;
    }
    // Only a write that succeeded is noted. The text is cut at N: "MOVE" with N 10 notes "MOVE".
    if (THEN == ThenRead::reply && N >= 0 && PORTCOM.IRES == 0)
        note_request_sent(STRING.substr(0, std::min<size_t>(STRING.size(), static_cast<size_t>(N))));
}

void READ_STRING_PORT(std::string& STRING, int32_t& NRET) {
    switch (method_for("READ_STRING_PORT")) {
        case 1: READ_STRING_PORT_API(STRING, NRET); break;
        case 2: READ_STRING_PORT_SPORT(STRING, NRET); break;
        default: break;
    }
    // An empty line after a timeout is not a reply.
    if (NRET > 0) note_reply_received();
}

}  // namespace kelvor
