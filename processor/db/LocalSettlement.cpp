// The database thread's first pass: voids, captures, adjustments and voice authorisations settled against the
// stored batch without the processor. Every value taken from a request reaches the database bound, never as
// part of the filter's text.
#include "processor/db/LocalSettlement.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxString.h"
#include "platform/Clock.h"
#include "processor/db/BatchSet.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/HostMessage.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/FlightJournal.h"
#include "server/LockedText.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogMasking.h"
#include "server/log/LogWriter.h"
#include "server/protocol/RequestVocabulary.h"
#include "server/request/Amounts.h"
#include "server/request/ReturnCodes.h"

namespace {

constexpr char kLogVoidError[] = "Database Error During MarkOriginalVoid [%s]";
constexpr char kLogUpdateError[] = "Database Error During UpdateOriginal [%s]";
constexpr char kLogItemNumberError[] = "Voice authorisation item number: %s";
constexpr char kLogSettledBatchRefused[] =
    "%s %s Amt:%s From:%s refused: the sale is in batch %s, which the processor has settled (its close note "
    "stands); the row was not changed";
// Shown after "Record NOT FOUND." in the client's error reply.
constexpr char kSettledBatchText[] = "Batch %s is settled at the processor: its sales cannot be changed.";
// Nothing but its own client may remove a claimed record; its result is kept in the log.
constexpr char kLogSettledRecordGone[] =
    "%s Acct:XXX...%s Amt:%s From:%s settled with result %d, but its record had left the queue";
// Why a change that threw nothing still failed.
constexpr char kNoRowChanged[] = "the UPDATE changed no row";
constexpr char kAccountNotDecrypted[] = "the stored account number could not be decrypted";
constexpr char kExpiryNotDecrypted[] = "the stored expiration date could not be decrypted";
constexpr char kReversalNotJournaled[] =
    "the reversal's card data could not be encrypted for its journal row";
// One immediate transaction per settlement: its reads and writes see one state of the batch while the
// journal's connection writes beside it, and a void's mark and its reversal's row are committed together.
constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";

// The filters of the original row; "?" marks the values bound in order.
constexpr char kByRecordNoFilter[] = "IsOpen = 1 AND Sequence = ? AND %s ";
constexpr char kByAccountFilter[] = "IsOpen = 1 AND Account = ? AND %s ";
constexpr char kByAccountAndCodeFilter[] = "IsOpen = 1 AND Account = ? AND %s AND AuthCode = ? ";
constexpr char kAuthAmountCondition[] = "AuthAmount = ?";
constexpr char kPurchaseAmountCondition[] = "PurchaseAmount = ?";
constexpr char kNoGratuityYet[] = " AND (GratuityAmount Is Null OR GratuityAmount = 0) ";

constexpr int kItemNumberMaximum = 9999;

// Settlement data of a voice authorisation.
constexpr char kSettleFormat[] = "03";
constexpr char kSettleMarker[] = "E";
constexpr size_t kCardTypeAt = 2;
constexpr size_t kEntryModeAt = 4;
constexpr size_t kItemNumberAt = 5;
constexpr size_t kDateAt = 9;
constexpr size_t kTimeAt = 15;
constexpr size_t kMarkerAt = 21;
constexpr size_t kLaneAt = 28;
constexpr char kNoAvsCheck[] = "0";

bool IsVoidKind(int32_t kind) {
    return kind == kKindVoidSale || kind == kKindVoidReturn || kind == kKindVoidSaleByRecordNo ||
           kind == kKindVoidReturnByRecordNo;
}

bool IsSettledLocally(int32_t kind) {
    return KindTraitsOf(kind).settledLocally;
}

bool IsByRecordNo(int32_t kind) {
    return kind == kKindVoidSaleByRecordNo || kind == kKindVoidReturnByRecordNo;
}

bool IsEbt(const std::string& cardType) {
    return cardType == kTenderFoodstamp || cardType == kTenderCash;
}

// The refusal a candidate row earns (eSettleAlreadyVoid, eSettleDebit, eSettleEbt, eSettleSettled), or
// eSettleDone for a row that may be the original. `notedBatch` is the batch of a standing close note: the
// processor holds what its upload sent (its rows not held), which stays as sent until the note's finish
// closes it. A held pre-authorisation of that batch was never sent and stays capturable.
int32_t Refusal(const CBatchSet& row, const std::optional<std::string>& notedBatch) {
    if (row.m_Status == kBatchStatusVoid) return CLocalSettlement::eSettleAlreadyVoid;
    if (row.m_CardType == kBatchCardTypeDebit) return CLocalSettlement::eSettleDebit;
    if (IsEbt(row.m_CardType)) return CLocalSettlement::eSettleEbt;
    if (notedBatch && row.m_IsHeld == 0 && row.m_BatchNo == *notedBatch)
        return CLocalSettlement::eSettleSettled;
    return CLocalSettlement::eSettleDone;
}

bool IsCapturable(const std::string& tranCode) {
    return tranCode == kTranCodeSale || tranCode == kTranCodePreAuth || tranCode == kTranCodePreAuthCapture ||
           tranCode == kTranCodeVoiceAuth;
}

int32_t OriginalKind(const std::string& tranCode) {
    if (tranCode == kTranCodeReturn) return kKindReturn;
    if (tranCode == kTranCodeVoiceAuth) return kKindVoiceAuth;
    if (tranCode == kTranCodePreAuth) return kKindPreAuth;
    return kKindSale;
}

int32_t ReturnCodeOf(int32_t result) {
    switch (result) {
        case CLocalSettlement::eSettleDatabaseError:
            return kRcDatabaseError;
        case CLocalSettlement::eSettleAlreadyVoid:
            return kRcAlreadyVoided;
        case CLocalSettlement::eSettleDebit:
            return kRcDebitNotModifiable;
        case CLocalSettlement::eSettleEbt:
            return kRcEbtNotModifiable;
        case CLocalSettlement::eSettleSettled:  // with the error text naming the batch
        default:
            return kRcRecordNotFound;
    }
}

std::string TimeText(const std::tm& local, const char* format) {
    char text[32];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

// The filter of the original row and its bound values: by item number, by masked account, or by masked
// account and approval code, each with the amount condition.
void SetFilter(CBatchSet& set, const CTranRequest& request, const std::string& amountCondition,
               const std::string& amount) {
    if (IsByRecordNo(request.m_Kind) || request.m_Kind == kKindAdjustByRecordNo) {
        set.m_strFilter = kxString::Formatted(kByRecordNoFilter, amountCondition.c_str()).Str();
        set.m_filterParams = {request.m_RecordNo.Raw(), amount};
    } else if (request.m_Kind == kKindVoidReturn) {
        set.m_strFilter = kxString::Formatted(kByAccountFilter, amountCondition.c_str()).Str();
        set.m_filterParams = {MaskAccountNumber(request.m_AcctNo.Raw()), amount};
    } else {
        set.m_strFilter = kxString::Formatted(kByAccountAndCodeFilter, amountCondition.c_str()).Str();
        set.m_filterParams = {MaskAccountNumber(request.m_AcctNo.Raw()), amount,
                              request.m_ApprovalCode.Raw()};
    }
}

// The batch the row's authorisation was stored in: its own column, else (a row stored before the column was
// kept) the row's batch.
std::string AuthorisationBatch(const CBatchSet& row) {
    return row.m_AuthBatchNo.empty() ? row.m_BatchNo : row.m_AuthBatchNo;
}

// A settlement moves the row to the current batch; the batch of its authorisation stays on the row, since
// the item number in its settlement data was given out in that batch.
void MoveToBatch(CBatchSet& row, const std::string& batchNo) {
    row.m_AuthBatchNo = AuthorisationBatch(row);
    row.m_BatchNo = batchNo;
}

void CloseQuietly(kxCRecordset& set) {
    kxIgnoreDBError([&] { set.Close(); });
}

}  // namespace

CLocalSettlement::CLocalSettlement(const CProcessorContext& context, kxCDatabase& database,
                                   NotedBatchSource notedBatch)
    : m_Context(context), m_Database(database), m_NotedBatch(std::move(notedBatch)) {}

void CLocalSettlement::ProcessNewRequests(CTranRequestList& snapshot, const Settler& settle) {
    for (CTranRequest& record : snapshot) {
        if (record.m_State != kStateQueued || !IsSettledLocally(record.m_Kind)) continue;
        // The record is claimed before the batch is touched: an abort sweep that cancelled it first wins, and
        // one that comes later finds it taken (both write over the state they saw).
        const uint32_t number = static_cast<uint32_t>(record.m_RequestNumber);
        record.m_State = kStateDispatched;
        if (!m_Context.server.queue->UpdateIfState(number, record, kStateQueued)) continue;
        int32_t result = eSettleDatabaseError;
        try {
            result = settle(record);
        } catch (...) {
            // A claimed record is always answered.
            record.m_State = kStateRefused;
            record.m_ReturnCode = kRcDatabaseError;
            m_Context.server.queue->UpdateIfState(number, record, kStateDispatched);
            throw;
        }
        if (result == eSettleDone) {
            record.m_State = kStateApproved;
        } else {
            record.m_State = kStateRefused;
            record.m_ReturnCode = ReturnCodeOf(result);
        }
        if (!m_Context.server.queue->UpdateIfState(number, record, kStateDispatched))
            WriteLogLine(Log(), kLogSettledRecordGone, record.m_KindName.ForTheLog().c_str(),
                         record.m_AcctNo.LastFourForTheLog().c_str(),
                         AmountForTheLog(record.m_Purchase).c_str(),
                         record.GetClientAddress().ForTheLog().c_str(), result);
    }
}

int32_t CLocalSettlement::Settle(CTranRequest& record) {
    if (record.m_Kind == kKindAdjustByRecordNo || record.m_Kind == kKindPreAuthCapture)
        return InTransaction([&] { return UpdateOriginal(record); });
    if (IsVoidKind(record.m_Kind)) return InTransaction([&] { return MarkOriginalVoid(record); });
    SettleVoiceAuth(record);
    return eSettleDone;
}

int32_t CLocalSettlement::InTransaction(const std::function<int32_t()>& settle) {
    if (auto error = kxCatchDBError([&] { m_Database.ExecuteSQL(kBeginSql, true); })) {
        WriteLogLine(Log(), kLogVoidError, error->c_str());
        return eSettleDatabaseError;
    }
    int32_t result = eSettleDatabaseError;
    try {
        result = settle();
    } catch (...) {
        kxIgnoreDBError([&] { m_Database.ExecuteSQL(kRollbackSql, true); });
        throw;
    }
    if (result != eSettleDone) {
        kxIgnoreDBError([&] { m_Database.ExecuteSQL(kRollbackSql, true); });
        return result;
    }
    if (auto error = kxCatchDBError([&] { m_Database.ExecuteSQL(kCommitSql, true); })) {
        kxIgnoreDBError([&] { m_Database.ExecuteSQL(kRollbackSql, true); });
        WriteLogLine(Log(), kLogVoidError, error->c_str());
        return eSettleDatabaseError;
    }
    return eSettleDone;
}

int32_t CLocalSettlement::MarkOriginalVoid(CTranRequest& request) {
    // The amount condition.
    const bool byAuthorized = !request.m_OriginalAuthorized.empty();
    std::string amount = (byAuthorized ? request.m_OriginalAuthorized : request.m_Purchase).Raw();
    if ((request.m_Kind == kKindVoidReturn || request.m_Kind == kKindVoidReturnByRecordNo) &&
        amount.find('-') == std::string::npos)
        amount = "-" + amount;
    // The candidate rows: by record number, or by account (and approval code), with the amount condition.
    CBatchSet set(&m_Database);
    SetFilter(set, request, byAuthorized ? kAuthAmountCondition : kPurchaseAmountCondition,
              CentsToAmount(amount));
    const std::optional<std::string> notedBatch = m_NotedBatch ? m_NotedBatch() : std::nullopt;
    bool opened = false;
    if (kxCatchDBError([&] { opened = set.Open(); }) || !opened) return eSettleDatabaseError;

    // The first row that passes the checks is the original; a refused row gives its reason.
    int32_t result = eSettleNotFound;
    bool found = false;
    if (auto error = kxCatchDBError([&] {
            for (; !set.IsEOF(); set.MoveNext()) {
                const int32_t refusal = Refusal(set, notedBatch);
                if (refusal == eSettleDone) {
                    found = true;
                    break;
                }
                result = refusal;
            }
        })) {
        WriteLogLine(Log(), kLogVoidError, error->c_str());
        return eSettleDatabaseError;
    }
    if (!found) {
        CloseQuietly(set);
        return result == eSettleSettled ? RefuseSettled(request, *notedBatch) : result;
    }

    // The original row. The record takes the changes only once the row holds them.
    CTranRequest voided = request;
    std::optional<std::string> failure;
    if (IsByRecordNo(request.m_Kind)) {
        std::string account, expiry;
        if (!DecryptField(set.m_eAccount, set.m_FreeText, account)) {
            failure = kAccountNotDecrypted;
        } else if (!set.m_eExpiration.empty() && !DecryptField(set.m_eExpiration, set.m_FreeText, expiry)) {
            failure = kExpiryNotDecrypted;
        } else {
            voided.m_ApprovalCode = set.m_AuthCode;
            voided.m_RefNo = UnderscoresToSpaces(set.m_Reference);
            voided.m_AcctNo = account;
            voided.m_ExpDate = expiry;
            voided.m_CardType = GetCardBrand(account);
        }
    }
    bool changed = false;
    if (!failure) {
        failure = kxCatchDBError([&] {
            const int32_t purchase = std::abs(AmountToCents(set.m_PurchaseAmount));
            const int32_t gratuity = std::abs(AmountToCents(set.m_GratuityAmount));
            voided.m_Purchase = std::to_string(purchase);
            voided.m_Gratuity = std::to_string(gratuity);
            voided.m_Authorize = std::to_string(purchase + gratuity);
            const std::string tranCode = set.m_TranCode;
            set.Edit();
            set.m_Status = kBatchStatusVoid;
            set.m_IsHeld = 0;
            if (std::atoi(set.m_Sequence.c_str()) >= kHeldSequenceBase)
                set.m_Sequence = m_Context.sequencer->Next();
            set.m_TranCode = tranCode == kTranCodeReturn ? kTranCodeVoidReturn : kTranCodeVoidSale;
            voided.m_TargetKind = OriginalKind(tranCode);
            voided.m_HostResponse.m_BatchSequenceNo = set.m_Sequence;
            voided.m_HostResponse.m_AuthCode = set.m_AuthCode;
            voided.m_HostResponse.m_RefNo = UnderscoresToSpaces(set.m_Reference);
            voided.m_AcqRefData = set.m_PS2000Data;
            voided.m_OriginalSettleData = set.m_SettleData;
            // The reversal names the batch the sale was stored in, not the one the void is written in nor
            // the one a capture moved it to: with the item number it names the authorisation alone.
            voided.m_ReversedBatchNo = AuthorisationBatch(set);
            MoveToBatch(set, m_Context.server.currentBatchNo->Get());
            changed = set.Update();
            // The reversal's intake row is committed with the mark.
            if (changed && m_Context.journal && voided.m_TargetKind != kKindVoiceAuth &&
                !InsertReversalRow(m_Database, m_Context.server, voided))
                throw new kxCDBException(kReversalNotJournaled);
        });
        if (!failure && !changed) failure = kNoRowChanged;
    }
    CloseQuietly(set);
    if (failure) {
        WriteLogLine(Log(), kLogVoidError, failure->c_str());
        return eSettleDatabaseError;
    }
    request = voided;
    return eSettleDone;
}

int32_t CLocalSettlement::UpdateOriginal(CTranRequest& request) {
    // The amount condition.
    const bool byAuthorized = !request.m_OriginalAuthorized.empty();
    const std::string amount =
        CentsToAmount((byAuthorized ? request.m_OriginalAuthorized : request.m_Purchase).Raw());
    CBatchSet set(&m_Database);
    SetFilter(set, request, byAuthorized ? kAuthAmountCondition : kPurchaseAmountCondition, amount);
    const std::string baseFilter = set.m_strFilter;
    const std::optional<std::string> notedBatch = m_NotedBatch ? m_NotedBatch() : std::nullopt;

    // Rows without a gratuity first, then any row.
    int32_t result = eSettleNotFound;
    bool found = false;
    for (const bool gratuityFree : {true, false}) {
        set.m_strFilter = gratuityFree ? baseFilter + kNoGratuityYet : baseFilter;
        bool opened = false;
        const auto error = kxCatchDBError([&] {
            opened = set.Open();
            for (; opened && !set.IsEOF(); set.MoveNext()) {
                const int32_t refusal = Refusal(set, notedBatch);
                if (refusal != eSettleDone) {
                    result = refusal;
                } else if (IsCapturable(set.m_TranCode)) {
                    found = true;
                    break;
                }
            }
        });
        if (error) {
            WriteLogLine(Log(), kLogUpdateError, error->c_str());
            return eSettleDatabaseError;
        }
        if (!opened) return eSettleDatabaseError;
        if (found) break;
    }
    if (!found) {
        CloseQuietly(set);
        return result == eSettleSettled ? RefuseSettled(request, *notedBatch) : result;
    }

    // The original row: new amounts, captured, in the current batch.
    CTranRequest captured = request;
    bool changed = false;
    std::optional<std::string> failure = kxCatchDBError([&] {
        const int32_t total =
            std::atoi(request.m_Gratuity.Raw().c_str()) + std::atoi(request.m_Purchase.Raw().c_str());
        set.Edit();
        set.m_PurchaseAmount = CentsToAmount(request.m_Purchase.Raw());
        set.m_GratuityAmount = CentsToAmount(request.m_Gratuity.Raw());
        set.m_TranCode = kTranCodePreAuthCapture;
        set.m_IsHeld = 0;
        if (std::atoi(set.m_Sequence.c_str()) >= kHeldSequenceBase)
            set.m_Sequence = m_Context.sequencer->Next();
        captured.m_HostResponse.m_BatchSequenceNo = set.m_Sequence;
        captured.m_HostResponse.m_AuthCode = set.m_AuthCode;
        captured.m_HostResponse.m_RefNo = SpacesToUnderscores(set.m_Reference);
        MoveToBatch(set, m_Context.server.currentBatchNo->Get());
        set.m_TranAmount = CentsToAmount(total);
        changed = set.Update();
    });
    if (!failure && !changed) failure = kNoRowChanged;
    CloseQuietly(set);
    if (failure) {
        WriteLogLine(Log(), kLogUpdateError, failure->c_str());
        return eSettleDatabaseError;
    }
    request = captured;
    return eSettleDone;
}

void CLocalSettlement::SettleVoiceAuth(CTranRequest& record) {
    std::string settle(kSettleDataLength, ' ');
    settle.replace(0, 2, kSettleFormat);
    settle.replace(kLaneAt, 2, GetLaneNumber(record));
    std::string error;
    const int item = m_Context.stan->NextSecondary(error, kItemNumberMaximum);
    if (!error.empty()) WriteLogLine(Log(), kLogItemNumberError, error.c_str());
    settle.replace(kItemNumberAt, 4, kxString::Formatted("%04d", item % 10000).Str());
    settle.replace(kMarkerAt, 1, kSettleMarker);
    settle.replace(kCardTypeAt, 2, CardTypeCode(record.m_CardType.Raw(), record.m_AcctNo.Raw()));
    settle.replace(kEntryModeAt, 1, EntryMode(record.m_Swiped, record.m_Contactless));
    record.m_HostResponse.m_AVSResult = kNoAvsCheck;
    const std::tm local = platform::LocalTime(platform::Now());
    record.m_HostResponse.m_NetworkDate = TimeText(local, "%m%d%y");
    settle.replace(kDateAt, 6, TimeText(local, "%y%m%d"));
    record.m_HostResponse.m_NetworkTime = TimeText(local, "%H%M%S");
    settle.replace(kTimeAt, 6, record.m_HostResponse.m_NetworkTime);
    record.m_SettleData = settle;
    m_Context.sequencer->Assign(record);
}

int32_t CLocalSettlement::RefuseSettled(CTranRequest& request, const std::string& batchNo) {
    request.m_HostResponse.m_ErrorText = kxString::Formatted(kSettledBatchText, batchNo.c_str()).Str();
    const std::string original = request.m_RecordNo.empty()
                                     ? "Acct:XXX..." + request.m_AcctNo.LastFourForTheLog()
                                     : "RecordNo:" + request.m_RecordNo.ForTheLog();
    WriteLogLine(Log(), kLogSettledBatchRefused, request.m_KindName.ForTheLog().c_str(), original.c_str(),
                 AmountForTheLog(request.m_Purchase).c_str(), request.GetClientAddress().ForTheLog().c_str(),
                 batchNo.c_str());
    return eSettleSettled;
}

bool CLocalSettlement::DecryptField(const std::string& hex, const std::string& salt, std::string& text) {
    return m_Context.server.crypto->DecryptStrong_db3DES(salt, hex, text);
}
