// Each record is written field after field in the processor's order; the fixed part comes first and is the
// same for all three but the lane, the codes and the message type.
#include "processor/batch/BatchRecords.h"

#include <cstdlib>

#include "processor/tcmp/SynchroStan.h"
#include "processor/tcmp/TcmpFields.h"
#include "processor/tcmp/TcmpText.h"
#include "server/LockedText.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/protocol/ControlChars.h"
#include "server/request/Amounts.h"
#include "server/request/TranRequest.h"

namespace {

constexpr char kRecordHeader[] = "07A410";  // "07A", "4", "10"
constexpr char kFixedLane[] = "01";         // header and trailer
constexpr char kHeaderCodes[] = "62000";    // message 62, card type "00", entry mode "0"
constexpr char kTrailerCodes[] = "63000";
constexpr char kBatchFlag[] = "2";  // header and trailer at offset 43
constexpr char kDetailFlag[] = "1";
constexpr char kBatchFieldsAB[] = "00";  // header and trailer at offsets 44 and 45
constexpr char kReservedFields[] = "N0000";
constexpr char kTerminalBlock[] = "CORVTERM0001KELTRIX1";  // after the header's and the trailer's fields
constexpr char kDetailEnd[] = "3";
constexpr char kAuthOnlyCode[] = "02";  // an authorisation settles as a forced sale, "03"
constexpr char kForcedSaleCode[] = "03";
constexpr int kTraceWidth = 4;
constexpr int kAmountWidth = 8;
constexpr int kCountWidth = 3;
constexpr int kAuthCodeWidth = 6;
constexpr int kOperatorWidth = 8;
// The trailer's 19 reserved fields, all zeros.
constexpr int kReservedWidths[] = {3, 8, 8, 8, 3, 8, 8, 8, 3, 8, 8, 8, 8, 8, 3, 8, 8, 8, 8};

// Settlement data positions.
constexpr int kSettleCode = 0;
constexpr int kSettleCardType = 2;
constexpr int kSettleEntryMode = 4;
constexpr int kSettleItem = 5;
constexpr int kSettleApproval1 = 9;
constexpr int kSettleApproval2 = 15;
constexpr int kSettleAuthSource = 21;  // "9" or "E": nothing was authorised on line
constexpr int kSettleReply22 = 22;
constexpr int kSettleReply23 = 23;
constexpr int kSettleReply24 = 24;
constexpr int kSettleLane = 28;

int NextTrace(const CProcessorContext& context) {
    std::string ignored;
    return context.stan->NextPrimary(ignored, kBatchTraceMaximum);
}

long AbsoluteCents(const std::string& amount) {
    return std::labs(static_cast<long>(AmountToCents(amount)));
}

// The kind that the detail's field B stands for, from the transaction code as sent.
int32_t KindOfCode(const std::string& code) {
    if (code == "11" || code == "12") return kKindDebitSale;
    if (code == "17") return kKindDebitReturn;
    return kKindInvalid;
}

// One record under construction: the parameters and the batch number read once, the trace number drawn once.
class CRecord {
public:
    CRecord(const CProcessorContext& context, int trace) {
        context.server.params->GetParamSettings().GetParmMap(parameters_);
        batchNo_ = context.server.currentBatchNo->Get();
        trace_ = FormatNumber(trace, kTraceWidth);
    }

    const CParmFieldMap& Parameters() const { return parameters_; }

    // Offsets 0 to 59. `codes` are offsets 38 to 42, `flag` 43, `fields` 44 and 45.
    void FixedPart(const std::string& lane, const std::string& codes, const std::string& flag,
                   const std::string& fields) {
        text_ = TcmpRecordPrefix(parameters_);
        text_ += kRecordHeader;
        text_ += parameters_.GetValueText(kParmMerchantId);
        text_ += parameters_.GetValueText(kParmTerminalId);
        text_ += parameters_.GetValueText(kParmCheckDigit);
        text_ += lane;
        text_ += trace_;
        text_ += codes;
        text_ += flag;
        text_ += fields;
        text_ += kReservedFields;
        text_ += batchNo_;
    }
    std::string& Text() { return text_; }

private:
    CParmFieldMap parameters_;
    std::string batchNo_;
    std::string trace_;
    std::string text_;
};

}  // namespace

std::string BuildBatchHeader(const CProcessorContext& context) {
    return BuildBatchHeader(context, NextTrace(context));
}

std::string BuildBatchHeader(const CProcessorContext& context, int trace) {
    CRecord record(context, trace);
    record.FixedPart(kFixedLane, kHeaderCodes, kBatchFlag, kBatchFieldsAB);
    return record.Text() + kTerminalBlock;
}

std::string BuildBatchDetail(const CBatchDetailFields& row, const CProcessorContext& context) {
    return BuildBatchDetail(row, context, NextTrace(context));
}

std::string BuildBatchDetail(const CBatchDetailFields& row, const CProcessorContext& context, int trace) {
    // Every position of the settlement data exists, blank where the stored text is short. Each stored text
    // goes in with its control bytes blanked: a row an earlier version stored with one (in the operator,
    // the approval code, the expiry) must not end a dial frame or shift the FS-separated fields.
    const std::string sd = row.settleData.ForTheMessage() + std::string(kSettleDataLength, ' ');
    std::string code = SafeMid(sd, kSettleCode, 2);
    if (code == kAuthOnlyCode) code = kForcedSaleCode;

    CRecord record(context, trace);
    const std::string fields =
        TcmpFieldByParm4A(record.Parameters()) + TcmpFieldByParm4B(record.Parameters(), KindOfCode(code));
    record.FixedPart(SafeMid(sd, kSettleLane, 2),
                     code + SafeMid(sd, kSettleCardType, 2) + SafeMid(sd, kSettleEntryMode, 1), kDetailFlag,
                     fields);
    std::string& text = record.Text();
    text += SafeMid(sd, kSettleItem, 4);
    text += SafeMid(sd, kSettleApproval1, 6);
    text += SafeMid(sd, kSettleApproval2, 6);
    text += FormatNumber(std::labs(static_cast<long>(AmountToCents(row.purchaseAmount)) +
                                   AmountToCents(row.cashBackAmount) + AmountToCents(row.gratuityAmount)),
                         kAmountWidth);
    const std::string authSource = SafeMid(sd, kSettleAuthSource, 1);
    const long authorised = (authSource == "9" || authSource == "E") ? 0 : AbsoluteCents(row.authAmount);
    text += FormatNumber(authorised, kAmountWidth);
    text += FormatNumber(authorised, kAmountWidth);

    text += row.account.ForTheMessage();
    text += '=';
    // The expiry goes year first; the row keeps it as MMYY.
    const CWipingString expiration = row.expiration.ForTheMessage();
    if (!expiration.empty())
        text += SafeMid(expiration, static_cast<int>(expiration.size()) - 2, 2) + SafeMid(expiration, 0, 2);
    text += kFS;
    text += row.ps2000Data.ForTheMessage();
    text += kFS;
    text += PadRight(row.authCode.ForTheMessage(), kAuthCodeWidth);
    text += kFS;
    const long gratuity = AbsoluteCents(row.gratuityAmount);
    if (gratuity > 0) text += FormatNumber(gratuity, kAmountWidth);
    text += kFS;
    const std::string operatorId = row.operatorId.ForTheMessage();
    text += SafeMid(operatorId, static_cast<int>(operatorId.size()) - kOperatorWidth, kOperatorWidth);
    text.append(2, kFS);
    text += SafeMid(sd, kSettleAuthSource, 1);
    text += SafeMid(sd, kSettleReply23, 1);
    text += SafeMid(sd, kSettleReply22, 1);
    text += SafeMid(sd, kSettleReply24, 4);
    text.append(4, kFS);
    text += kDetailEnd;
    return text;
}

std::string BuildBatchTrailer(const CBatchTotals& totals, const CProcessorContext& context) {
    return BuildBatchTrailer(totals, context, NextTrace(context));
}

std::string BuildBatchTrailer(const CBatchTotals& totals, const CProcessorContext& context, int trace) {
    CRecord record(context, trace);
    record.FixedPart(kFixedLane, kTrailerCodes, kBatchFlag, kBatchFieldsAB);
    std::string& text = record.Text();
    text += FormatNumber(totals.m_DetailCount, kCountWidth);
    text += FormatNumber(totals.m_SalesTotal, kAmountWidth);
    text += FormatNumber(totals.m_ReturnsTotal, kAmountWidth);
    text +=
        FormatNumber(std::labs(static_cast<long>(totals.m_SalesTotal) - totals.m_ReturnsTotal), kAmountWidth);
    for (int width : kReservedWidths) text.append(static_cast<size_t>(width), '0');
    return text + kTerminalBlock;
}
