// Any bytes as the processor's reply to a transaction message end in an approved or declined record without a
// crash: the settlement data keeps its 40 characters, an approved partial amount is 1 to 8 digits, not zero
// and not above the amount asked, and only an approval draws a batch item number. The first input byte sets
// up the record: bit 0 a debit reply, bit 1 partial approval allowed, bit 2 AVS data given, bit 3 CVV data
// given, bits 4 to 6 the kind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/HostReply.h"
#include "server/request/Amounts.h"
#include "server/request/TranRequest.h"
#include "tests/support/TestLog.h"

namespace {

constexpr int32_t kKinds[] = {kKindSale,    kKindReturn,  kKindAuthOnly,  kKindZeroAuth,
                              kKindPreAuth, kKindBalance, kKindDebitSale, kKindReversal};

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsCents(const std::string& text) {
    if (text.empty() || text.size() > 8 || text[0] == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    CTranRequest request;
    request.m_RequestClass = kClassAbort;  // the reply document is not the parser's concern: none is built
    request.m_CommandGroup = (setup & 1) != 0 ? kGroupDebit : kGroupCredit;
    request.m_PartialAllowed = (setup & 2) != 0;
    request.m_AddressGiven = (setup & 4) != 0;
    request.m_CVVGiven = (setup & 8) != 0;
    request.m_Kind = kKinds[(setup >> 4) & 7];
    request.m_Authorize = "2500";
    request.m_ItemNumber = "0042";
    request.m_HostResponse.m_HostReply = std::string(reinterpret_cast<const char*>(data + 1), size - 1);

    CBatchSequencer sequencer;
    CProcessorContext context{};
    context.sequencer = &sequencer;
    context.server.log = &testsupport::TestLog();
    ParseHostReply(request, context);

    const CHostResponse& reply = request.m_HostResponse;
    Check(request.m_SettleData.size() == kSettleDataLength);
    Check(!reply.m_Captured || reply.m_Approved);
    Check(reply.m_Approved == !reply.m_BatchSequenceNo.empty());
    Check(request.m_Authorize == "2500" ||
          (reply.m_Approved && request.m_PartialAllowed && IsCents(request.m_Authorize.Raw())));
    // An approval is never for more than was asked.
    Check(AmountToCents(request.m_Authorize.Raw()) <= AmountToCents("2500"));
    Check(reply.m_StatusText.size() <= 16);
    return 0;
}
