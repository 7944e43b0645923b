#include "processor/tcmp/ReplyEcho.h"

#include <algorithm>

#include "server/protocol/ControlChars.h"
#include "server/request/ClientText.h"
#include "server/request/TranRequest.h"

namespace {

// Where a processor message and a batch record hold the merchant and terminal ids (with the check digit
// after them), and the lane and trace numbers; the processor's reply echoes them at the same places.
constexpr int kMerchantAt = 8;
constexpr int kMerchantWidth = 15;
constexpr int kTerminalAt = 23;
constexpr int kTerminalWidth = 8;
constexpr int kMerchantTerminalWidth = 23;  // merchant, terminal and check digit
constexpr int kLaneAt = 32;
constexpr int kLaneWidth = 2;
constexpr int kTraceAt = 34;
constexpr int kTraceWidth = 4;
constexpr int kLaneTraceWidth = kLaneWidth + kTraceWidth;
// The sixth character of a record is the dial line's message flag.
constexpr size_t kLinkFlagOffset = 5;

std::string Piece(const std::string& text, int at, int width) {
    return CClientText(SafeMid(text, at, width)).ForTheLog();
}

}  // namespace

bool EchoesMessage(const std::string& reply, const std::string& message) {
    const std::string echoed = reply.substr(0, reply.find_first_of(std::string{kFS, kETX}));
    return SafeMid(echoed, kMerchantAt, kMerchantTerminalWidth) ==
               SafeMid(message, kMerchantAt, kMerchantTerminalWidth) &&
           SafeMid(echoed, kLaneAt, kLaneTraceWidth) == SafeMid(message, kLaneAt, kLaneTraceWidth);
}

bool EchoesBatchFixedPart(const std::string& reply, const std::string& record) {
    const size_t length = std::min(record.size(), kBatchFixedPartLength);
    if (length == 0 || reply.size() < length) return false;
    for (size_t at = 0; at < length; ++at) {
        if (at == kLinkFlagOffset) continue;
        const char sent = static_cast<unsigned char>(record[at]) >= 0x80 ? ' ' : record[at];
        if (reply[at] != sent) return false;
    }
    return true;
}

std::string EchoedIdsForTheLog(const std::string& text) {
    return "Merchant:" + Piece(text, kMerchantAt, kMerchantWidth) +
           " Terminal:" + Piece(text, kTerminalAt, kTerminalWidth) +
           " Lane:" + Piece(text, kLaneAt, kLaneWidth) + " Trace:" + Piece(text, kTraceAt, kTraceWidth);
}
