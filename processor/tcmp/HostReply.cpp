#include "processor/tcmp/HostReply.h"

#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/TcmpText.h"
#include "server/log/LogWriter.h"
#include "server/protocol/ControlChars.h"
#include "server/request/Amounts.h"
#include "server/request/TranRequest.h"

namespace {

constexpr char kReplyDelimiters[] = {kFS, kETX, '\0'};

// Response codes.
constexpr char kApproved[] = "0000";
constexpr char kApprovedToo[] = "0011";        // credit only; a debit reply with it declines
constexpr char kPartiallyApproved[] = "0010";  // credit, only when the request allows partial approval

// The processor approved, but the amount it approved cannot be read (masked: the last four digits only).
constexpr char kLogPartialUnreadable[] =
    "Partial approval with an unreadable amount declined: reconcile with the processor -- Acct:XXX...%s "
    "Amt:%s Item:%s From:%s";
constexpr char kLogDebitAmountUnreadable[] =
    "Debit approval with an unreadable amount taken for the amount asked -- Acct:XXX...%s Amt:%s Item:%s "
    "From:%s";
// The processor approved more than was asked: never stored, so never settled for more than the client asked.
constexpr char kLogPartialAboveAsked[] =
    "Partial approval above the amount asked declined: reconcile with the processor -- Acct:XXX...%s "
    "Amt:%s Item:%s From:%s";
constexpr char kLogDebitAmountAboveAsked[] =
    "Debit approval above the amount asked taken for the amount asked -- Acct:XXX...%s Amt:%s Item:%s "
    "From:%s";

// Field 1 positions.
constexpr int kApprovalFieldA = 64;
constexpr int kApprovalFieldB = 70;
constexpr int kApprovalFieldWidth = 6;
constexpr int kApprovedAmount = 76;
constexpr int kAmountWidth = 8;
constexpr int kResponseCode = 84;
constexpr int kResponseCodeWidth = 4;
constexpr int kStatusText = 88;
constexpr int kStatusTextWidth = 16;

// Field 5 positions.
constexpr int kAvsResult = 1;
constexpr int kCvvResult = 2;
constexpr int kSettleCharA = 4;
constexpr int kSettleCharB = 5;
constexpr int kSettleChars = 6;
constexpr int kSettleCharsWidth = 4;
constexpr int kBalance = 13;

// Settlement data positions.
constexpr size_t kSettleApprovalA = 9;
constexpr size_t kSettleApprovalB = 15;
constexpr size_t kSettleReplyA = 21;
constexpr size_t kSettleReplyB = 22;
constexpr size_t kSettleAvs = 23;
constexpr size_t kSettleReplyChars = 24;

bool IsAllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string WithoutLeadingZeros(const std::string& text) {
    const size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The approved amount of a reply without leading zeros; "" when the field is not 1 to 8 digits or is zero.
std::string ApprovedAmount(const std::string& field1) {
    const std::string amount = SafeMid(field1, kApprovedAmount, kAmountWidth);
    if (amount.empty() || !IsAllDigits(amount)) return "";
    return WithoutLeadingZeros(amount);
}

// True when a readable approved amount is more than the record asks (its Authorize, cents digits). Eight
// digits of cents and the parser's amounts both fit 32 bits.
bool IsAboveAsked(const std::string& field1, const CTranRequest& request) {
    const std::string amount = ApprovedAmount(field1);
    return !amount.empty() && std::stol(amount) > AmountToCents(request.m_Authorize.Raw());
}

// The approved part of a partial approval that can be taken: 1 to 8 digits, not zero and not above the
// amount asked (an approval is never more than was asked); "" otherwise.
std::string ApprovedPart(const std::string& field1, const CTranRequest& request) {
    return IsAboveAsked(field1, request) ? std::string() : ApprovedAmount(field1);
}

// A credit record that a "0010" reply approves in part: any kind whose request allows it, and a sale, return,
// authorisation only or pre-authorisation whose request does not (the processor holds the part all the same).
bool TakesPartialApproval(const CTranRequest& request) {
    if (request.m_CommandGroup != kGroupCredit) return false;
    const int32_t kind = request.m_Kind;
    return request.m_PartialAllowed || kind == kKindSale || kind == kKindReturn || kind == kKindAuthOnly ||
           kind == kKindPreAuth;
}

// The field itself is not logged: in a reply cut or shifted it could hold card digits.
void LogUnreadableAmount(CLogWriter& log, const CTranRequest& request, const char* format) {
    WriteLogLine(log, format, request.m_AcctNo.LastFourForTheLog().c_str(),
                 AmountForTheLog(request.m_Authorize).c_str(), request.m_ItemNumber.ForTheLog().c_str(),
                 request.GetClientAddress().ForTheLog().c_str());
}

// Writes a piece into the settlement data at its place, padded or cut to its width, keeping 40 characters.
void PutSettle(CTranRequest& request, size_t position, const std::string& piece, int width) {
    if (request.m_SettleData.size() < kSettleDataLength) request.m_SettleData.resize(kSettleDataLength, ' ');
    request.m_SettleData.replace(position, static_cast<size_t>(width), PadRight(piece, width));
}

void PutApprovalFields(CTranRequest& request, const std::string& field1) {
    PutSettle(request, kSettleApprovalA, SafeMid(field1, kApprovalFieldA, kApprovalFieldWidth),
              kApprovalFieldWidth);
    PutSettle(request, kSettleApprovalB, SafeMid(field1, kApprovalFieldB, kApprovalFieldWidth),
              kApprovalFieldWidth);
}

// Field 5 of a credit reply: the settlement characters and, as the request asked, the AVS and CVV results.
void TakeField5(CTranRequest& request, const std::string& field5) {
    const std::string a = SafeMid(field5, kSettleCharA, 1);
    if (!a.empty()) PutSettle(request, kSettleReplyA, a, 1);
    const std::string b = SafeMid(field5, kSettleCharB, 1);
    if (!b.empty()) PutSettle(request, kSettleReplyB, b, 1);
    const std::string chars = SafeMid(field5, kSettleChars, kSettleCharsWidth);
    if (chars.size() == kSettleCharsWidth) PutSettle(request, kSettleReplyChars, chars, kSettleCharsWidth);
    if (request.m_AddressGiven) {
        request.m_HostResponse.m_AVSResult = SafeMid(field5, kAvsResult, 1);
        if (!request.m_HostResponse.m_AVSResult.empty())
            PutSettle(request, kSettleAvs, request.m_HostResponse.m_AVSResult.Raw(), 1);
    }
    if (request.m_CVVGiven) request.m_HostResponse.m_CVVResult = SafeMid(field5, kCvvResult, 1);
}

void ParseCreditReply(CLogWriter& log, CTranRequest& request, const CReplyFields& fields) {
    const std::string field1 = GetReplyField(fields, 1);
    const std::string field5 = GetReplyField(fields, 5);
    const std::string code = SafeMid(field1, kResponseCode, kResponseCodeWidth);
    const bool partial = request.m_PartialAllowed && code == kPartiallyApproved;
    bool approved = code == kApproved || code == kApprovedToo || partial;

    // The amounts an approval carries must be digits, and a part approved no more than was asked; otherwise
    // the approval cannot be stored and declines. The processor holds a partial approval all the same: it is
    // logged for reconciliation, and the completion tells the processor that no usable reply arrived.
    std::string partialAmount;
    if (approved && partial) {
        partialAmount = ApprovedPart(field1, request);
        approved = !partialAmount.empty();
    }
    // Allowed or not, an approval in part that cannot be taken is held by the processor.
    if (code == kPartiallyApproved && TakesPartialApproval(request)) {
        if (ApprovedAmount(field1).empty())
            LogUnreadableAmount(log, request, kLogPartialUnreadable);
        else if (IsAboveAsked(field1, request))
            LogUnreadableAmount(log, request, kLogPartialAboveAsked);
    }
    std::string balance;
    const bool withBalance = approved && request.m_Kind == kKindBalance;
    if (withBalance) {
        balance = SafeMid(field5, kBalance, kAmountWidth);
        approved = IsAllDigits(balance);
    }

    if (approved) {
        CHostResponse& reply = request.m_HostResponse;
        request.m_PartiallyApproved = partial;
        reply.m_Approved = true;
        reply.m_Captured = request.m_Kind != kKindAuthOnly;
        reply.m_AuthCode = GetReplyField(fields, 3);
        reply.m_ReplyField2 = GetReplyField(fields, 2);
        PutApprovalFields(request, field1);
        if (partial) request.m_Authorize = partialAmount;
        reply.m_RefNo = request.m_ItemNumber.Raw();
        if (withBalance && !balance.empty()) reply.m_Balance = CentsToAmount(WithoutLeadingZeros(balance));
    }
    request.m_HostResponse.m_StatusText = SafeMid(field1, kStatusText, kStatusTextWidth);
    TakeField5(request, field5);
}

void ParseDebitReply(CLogWriter& log, CTranRequest& request, const CReplyFields& fields) {
    const std::string field1 = GetReplyField(fields, 1);
    bool approved = SafeMid(field1, kResponseCode, kResponseCodeWidth) == kApproved;
    // With the allowance the approved amount replaces the one asked; an amount that cannot be read, or one
    // above the amount asked, leaves the approval whole, for the amount asked: the customer's account is
    // debited either way, a debit has no reversal to take it back, and no row holds more than was asked.
    std::string amount;
    if (approved && request.m_PartialAllowed) {
        amount = ApprovedPart(field1, request);
        if (ApprovedAmount(field1).empty())
            LogUnreadableAmount(log, request, kLogDebitAmountUnreadable);
        else if (amount.empty())
            LogUnreadableAmount(log, request, kLogDebitAmountAboveAsked);
    }
    if (approved) {
        CHostResponse& reply = request.m_HostResponse;
        reply.m_Approved = true;
        reply.m_AuthCode = GetReplyField(fields, 3);
        reply.m_ReplyField2 = GetReplyField(fields, 2);
        PutApprovalFields(request, field1);
        if (!amount.empty()) request.m_Authorize = amount;
    }
    request.m_HostResponse.m_StatusText = SafeMid(field1, kStatusText, kStatusTextWidth);
}

}  // namespace

bool SplitReplyFields(const std::string& delimiters, const std::string& text, CReplyFields& fields) {
    fields.clear();
    if (text.empty()) return false;
    int n = 1;
    std::string field;
    for (char c : text) {
        if (delimiters.find(c) != std::string::npos) {
            fields[n++] = field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty()) fields[n] = field;
    return true;
}

std::string GetReplyField(const CReplyFields& fields, int n) {
    const auto it = fields.find(n);
    return it == fields.end() ? std::string() : it->second;
}

bool FindFieldByPrefix(const CReplyFields& fields, const std::string& prefix, std::string& out) {
    for (int n = 1; n <= static_cast<int>(fields.size()); ++n) {
        const auto it = fields.find(n);
        if (it == fields.end()) return false;
        if (it->second.starts_with(prefix)) {
            out = it->second;
            return true;
        }
    }
    return false;
}

void SplitKeyedFields(const std::string& text, std::map<std::string, std::string>& keyed) {
    std::string all = text;
    if (all.empty() || all.back() != kFS) all += kFS;
    CReplyFields fields;
    SplitReplyFields(std::string(1, kFS), all, fields);
    for (int first = 1; first + 4 <= static_cast<int>(fields.size()); first += 5)
        keyed[fields[first]] = fields[first + 4];
}

bool IsApprovalUnreadable(const CTranRequest& request) {
    if (!TakesPartialApproval(request)) return false;
    CReplyFields fields;
    SplitReplyFields(kReplyDelimiters, request.m_HostResponse.m_HostReply.Raw(), fields);
    const std::string field1 = GetReplyField(fields, 1);
    return SafeMid(field1, kResponseCode, kResponseCodeWidth) == kPartiallyApproved &&
           ApprovedPart(field1, request).empty();
}

std::string UnreadableApprovedAmount(const CTranRequest& request) {
    if (!IsApprovalUnreadable(request)) return "";
    CReplyFields fields;
    SplitReplyFields(kReplyDelimiters, request.m_HostResponse.m_HostReply.Raw(), fields);
    return ApprovedAmount(GetReplyField(fields, 1));
}

bool ReadPartialNotAllowed(const CTranRequest& declined, CTranRequest& approved) {
    if (declined.m_PartialAllowed || declined.m_HostResponse.m_Approved || !TakesPartialApproval(declined))
        return false;
    CReplyFields fields;
    SplitReplyFields(kReplyDelimiters, declined.m_HostResponse.m_HostReply.Raw(), fields);
    const std::string field1 = GetReplyField(fields, 1);
    // One whose amount cannot be taken is an unreadable approval (IsApprovalUnreadable).
    if (SafeMid(field1, kResponseCode, kResponseCodeWidth) != kPartiallyApproved ||
        ApprovedPart(field1, declined).empty())
        return false;
    approved = declined;
    approved.m_TargetKind = declined.m_Kind;
    approved.m_ApprovalCode = GetReplyField(fields, 3);
    approved.m_AcqRefData = GetReplyField(fields, 2);
    approved.m_RefNo = declined.m_ItemNumber;
    PutApprovalFields(approved, field1);
    approved.m_OriginalSettleData = approved.m_SettleData;
    approved.m_Authorize = ApprovedPart(field1, declined);
    approved.m_Purchase = approved.m_Authorize;
    approved.m_AskedAmount = declined.m_Authorize;
    return true;
}

void ParseHostReply(CTranRequest& request, const CProcessorContext& context) {
    CHostResponse& reply = request.m_HostResponse;
    reply.m_Approved = false;
    reply.m_Captured = false;
    reply.m_AdminSuccess = false;
    request.m_PartiallyApproved = false;

    CReplyFields fields;
    SplitReplyFields(kReplyDelimiters, reply.m_HostReply.Raw(), fields);
    if (request.m_CommandGroup == kGroupCredit)
        ParseCreditReply(*context.server.log, request, fields);
    else
        ParseDebitReply(*context.server.log, request, fields);

    if (reply.m_Approved) reply.m_BatchSequenceNo = context.sequencer->NextForKind(request.m_Kind);
    request.FinishResponse(context.server, "");
}
