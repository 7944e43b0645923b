#include "processor/db/FlightRecovery.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/db/kxDBErrorGuard.h"
#include "processor/db/BatchSet.h"
#include "processor/worker/JournalRowCheck.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/request/Amounts.h"
#include "server/request/RequestQueue.h"

namespace {

constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";
// The stored rows that may be an authorisation's: its batch, card, approval code and client; its item and
// amount are compared row by row (StoredRowMatches).
constexpr char kStoredFilter[] =
    "BatchNo = ? AND Account = ? AND IFNULL(AuthCode, '') = ? AND IFNULL(ClientAddress, '') = ? ";
// Where a credit row's settlement data holds the item number of its authorisation message.
constexpr int kSettleItem = 5;
constexpr int kSettleItemWidth = 4;

// The BATCH row a COMMIT of unknown outcome may have written: its batch, its time (FreeText), its item
// number and its client.
constexpr char kUnknownOutcomeFilter[] =
    "BatchNo = ? AND FreeText = ? AND IFNULL(Sequence, '') = ? AND IFNULL(ClientAddress, '') = ? ";
constexpr char kRecoveryNotEncrypted[] = "the reversal's card data could not be encrypted";

// A line of a journal row: what the journal keeps came from clients (directly or through a stored row) and
// the processor, and an edit may have put anything there, so it is a client's value.
CClientText Field(const JournalFields& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? CClientText() : CClientText(it->second);
}

int32_t IntField(const JournalFields& fields, const char* name) {
    return static_cast<int32_t>(std::atoi(Field(fields, name).Raw().c_str()));
}

// A value read from a row that failed its check, cut short, as a log line shows a client's text: what the
// journal keeps came from clients, and an edit may have put anything there.
std::string ForLog(const CClientText& value) {
    constexpr size_t kMost = 40;
    return CClientText(value.Raw().substr(0, kMost)).ForTheLog();
}

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The cents an authorisation's stored row holds as its AuthAmount: the approved amount noted from its reply,
// else the amount asked for.
int64_t AuthorisedCents(const CJournalRow& row) {
    const std::string approved = Field(row.response, "Approved").Raw();
    const std::string cents = IsDigits(approved) ? approved : Field(row.request, "Authorize").Raw();
    return std::atoll(cents.c_str());
}

// Whether a stored row found by batch, card, approval code and client is the authorisation's own: the same
// item (a debit's settlement data holds none) and the same amount (a return is stored negated).
bool StoredRowMatches(const CBatchSet& set, const CJournalRow& row) {
    const int32_t kind = IntField(row.request, "Kind");
    const bool debit = kind == kKindDebitSale || kind == kKindDebitReturn;
    if (!debit && SafeMid(set.m_SettleData, kSettleItem, kSettleItemWidth) != Field(row.request, "Item"))
        return false;
    return std::llabs(static_cast<long long>(AmountToCents(set.m_AuthAmount))) == AuthorisedCents(row);
}

// Runs `block` in an immediate transaction of `database`; the failure, or nothing.
template <class Block>
std::optional<kxDBFailure> InTransaction(kxCDatabase& database, Block&& block) {
    return kxCatchDBFailure([&] {
        database.ExecuteSQL(kBeginSql, true);
        try {
            block();
            database.ExecuteSQL(kCommitSql, true);
        } catch (...) {
            kxIgnoreDBError([&] { database.ExecuteSQL(kRollbackSql, true); });
            throw;
        }
    });
}

}  // namespace

CFlightRecovery::CFlightRecovery(const CProcessorContext& context, kxCDatabase& database,
                                 ReversalSink addReversal)
    : m_Context(context), m_Database(database), m_AddReversal(std::move(addReversal)) {}

std::optional<kxDBFailure> CFlightRecovery::Recover() {
    m_Failure.reset();
    std::vector<CJournalRow> rows;
    if (auto error = kxCatchDBFailure([&] { rows = ReadOpenJournalRows(m_Database); })) {
        Failed(*error);
        return m_Failure;
    }
    for (const CJournalRow& row : rows) {
        if (Field(row.request, "Type") == kJournalTypeReversal) {
            RecoverReversal(row);
        } else {
            RecoverAuthorisation(row);
        }
    }
    return m_Failure;
}

void CFlightRecovery::Failed(const kxDBFailure& error) {
    WriteLogLine(*m_Context.server.log, kLogRecoveryFailed, error.text.c_str());
    if (!m_Failure) m_Failure = error;
}

bool CFlightRecovery::RecordFromRow(const CJournalRow& row, const CServerContext& context,
                                    CTranRequest& record) {
    const JournalFields& f = row.request;
    const std::string salt = Field(f, "Salt").Raw();
    std::string account, expiry;
    if (!context.crypto->DecryptStrong_db3DES(salt, Field(f, "eAccount").Raw(), account)) return false;
    if (!Field(f, "eExpiration").empty() &&
        !context.crypto->DecryptStrong_db3DES(salt, Field(f, "eExpiration").Raw(), expiry))
        return false;
    record = CTranRequest();
    record.m_Kind = IntField(f, "Kind");
    record.m_KindName = Field(f, "KindName");
    record.m_AcctNo = account;
    record.m_ExpDate = expiry;
    record.m_CardType =
        Field(f, "CardType").empty() ? CClientText(GetCardBrand(account)) : Field(f, "CardType");
    record.m_Swiped = false;  // track 2 is never kept: the keyed form
    record.m_Authorize = Field(f, "Authorize");
    record.m_Purchase = Field(f, "Purchase");
    record.m_Gratuity = Field(f, "Gratuity");
    record.m_CashBack = Field(f, "CashBack");
    record.m_ItemNumber = Field(f, "Item");
    record.m_LaneID = Field(f, "Lane");
    record.m_InvoiceNo = Field(f, "Invoice");
    record.m_ClientAddress = Field(f, "Client");
    // A reversal names the batch of what it takes back: the authorisation's, or the one its row keeps.
    record.m_ReversedBatchNo = Field(f, "BatchNo");
    record.m_JournalId = row.id;
    if (Field(f, "Type") == kJournalTypeReversal) {
        record.m_TargetKind = IntField(f, "Target");
        record.m_RefNo = Field(f, "RefNo");
        record.m_AcqRefData = Field(f, "AcqRefData");
        record.m_ApprovalCode = Field(f, "AuthCode");
        record.m_AskedAmount = Field(f, "Asked");
        record.m_JournalHoldsReversal = true;
    } else {
        // The reversal of an authorisation built as the "Not Stored" one: the item number as RefNo, field 2
        // as AcqRefData, the reply's approval code.
        record.m_TargetKind = record.m_Kind;
        record.m_RefNo = record.m_ItemNumber;
        record.m_AcqRefData = Field(row.response, "Field2");
        record.m_ApprovalCode = Field(row.response, "AuthCode");
        record.m_HostResponse.m_AuthCode = record.m_ApprovalCode;
        record.m_HostResponse.m_ReplyField2 = record.m_AcqRefData;
        // What the processor approved, when the reply was noted (a partial approval is less than asked).
        const std::string approved = Field(row.response, "Approved").Raw();
        if (!approved.empty() && approved.find_first_not_of("0123456789") == std::string::npos &&
            approved != record.m_Authorize) {
            record.m_AskedAmount = record.m_Authorize;
            record.m_Authorize = approved;
            record.m_Purchase = approved;
        }
    }
    return true;
}

bool CFlightRecovery::RefuseUnsound(const CJournalRow& row) {
    const std::string fault = JournalRowFault(row);
    if (fault.empty()) return false;
    const JournalFields& f = row.request;
    const CClientText authCode =
        Field(row.response, "AuthCode").empty() ? Field(f, "AuthCode") : Field(row.response, "AuthCode");
    WriteLogLine(*m_Context.server.log, kLogRecoveryUnsound, static_cast<long long>(row.id),
                 ForLog(fault).c_str(), ForLog(Field(f, "KindName")).c_str(),
                 ForLog(MaskAccountNumber(Field(f, "Account").Raw())).c_str(),
                 ForLog(Field(f, "Authorize")).c_str(), ForLog(Field(f, "Trace")).c_str(),
                 ForLog(Field(f, "Item")).c_str(), ForLog(Field(f, "BatchNo")).c_str(),
                 ForLog(authCode).c_str(), ForLog(Field(f, "Client")).c_str());
    if (auto error = InTransaction(m_Database, [&] { CloseJournalRow(m_Database, row.id); }))
        WriteLogLine(*m_Context.server.log, kLogRecoveryFailed, error->text.c_str());
    return true;
}

void CFlightRecovery::RecoverAuthorisation(const CJournalRow& row) {
    // A restart in the same process keeps its intake queue: a reversal handed over from memory (its own row
    // could not be written) takes this authorisation back already, and a second one must not go with it.
    if (m_Context.server.reversalQueue->HoldsReversalOf(row.id)) return;
    if (RefuseUnsound(row)) return;
    const JournalFields& f = row.request;
    // A COMMIT of unknown outcome left it unanswered: its BATCH row, if written, is taken back with it.
    const bool outcomeUnknown = Field(row.response, kJournalOutcomeLine) == kJournalOutcomeUnknown;
    bool stored = false;
    if (auto error = kxCatchDBFailure([&] { stored = !outcomeUnknown && IsStored(row); })) {
        Failed(*error);
        return;
    }
    if (stored) {
        if (auto error = InTransaction(m_Database, [&] { CloseJournalRow(m_Database, row.id); }))
            Failed(*error);
        return;
    }
    const int32_t kind = IntField(f, "Kind");
    if (!HasReversalMessage(kind)) {
        // No reversal message takes it back: the operator settles it.
        WriteLogLine(*m_Context.server.log, kLogRecoverySettleByHand,
                     Field(f, "KindName").ForTheLog().c_str(), Field(f, "Account").ForTheLog().c_str(),
                     AmountForTheLog(Field(f, "Authorize")).c_str(), Field(f, "Trace").ForTheLog().c_str(),
                     Field(f, "Item").ForTheLog().c_str(), Field(f, "BatchNo").ForTheLog().c_str(),
                     Field(row.response, "AuthCode").ForTheLog().c_str(),
                     Field(f, "Client").ForTheLog().c_str());
        if (auto error = InTransaction(m_Database, [&] { CloseJournalRow(m_Database, row.id); }))
            Failed(*error);
        return;
    }
    CTranRequest record;
    if (!RecordFromRow(row, m_Context.server, record)) {
        WriteLogLine(*m_Context.server.log, kLogRecoveryUnreadable, static_cast<long long>(row.id));
        return;
    }
    // The reversal's row, the authorisation's close and the void of a row of unknown outcome are one write.
    bool encrypted = true;
    bool voidedBefore = false;
    if (auto error = InTransaction(m_Database, [&] {
            if (outcomeUnknown && VoidRowOfUnknownOutcome(row, voidedBefore) && voidedBefore) {
                // A client's void took it back with its own reversal.
                CloseJournalRow(m_Database, row.id);
                return;
            }
            encrypted = InsertReversalRow(m_Database, m_Context.server, record);
            if (!encrypted) throw new kxCDBException(kRecoveryNotEncrypted);
        })) {
        if (error->text == kRecoveryNotEncrypted) {
            WriteLogLine(*m_Context.server.log, kLogRecoveryUnreadable, static_cast<long long>(row.id));
        } else {
            Failed(*error);
        }
        return;
    }
    if (voidedBefore) return;
    if (!encrypted) {
        WriteLogLine(*m_Context.server.log, kLogRecoveryUnreadable, static_cast<long long>(row.id));
        return;
    }
    if (m_AddReversal) m_AddReversal(record, kRecoveryReasonNotStored);
}

void CFlightRecovery::RecoverReversal(const CJournalRow& row) {
    // A restart in the same process keeps its intake queue: those rows are queued already.
    if (m_Context.server.reversalQueue->HoldsJournalReversal(row.id)) return;
    // Nor does a reversal written for an authorisation whose reversal went from memory meanwhile.
    if (m_Context.server.reversalQueue->HoldsReversalOf(row.parentId)) return;
    if (RefuseUnsound(row)) return;
    CTranRequest record;
    if (!RecordFromRow(row, m_Context.server, record)) {
        WriteLogLine(*m_Context.server.log, kLogRecoveryUnreadable, static_cast<long long>(row.id));
        return;
    }
    if (m_AddReversal) m_AddReversal(record, kReasonPendingAtStart);
}

bool CFlightRecovery::VoidRowOfUnknownOutcome(const CJournalRow& row, bool& voidedBefore) {
    voidedBefore = false;
    CBatchSet set(&m_Database);
    set.m_strFilter = kUnknownOutcomeFilter;
    set.m_filterParams = {Field(row.response, "StoredBatchNo").Raw(), Field(row.response, "StoredAt").Raw(),
                          Field(row.response, "StoredItem").Raw(), Field(row.request, "Client").Raw()};
    if (!set.Open()) throw new kxCDBException("the stored row could not be looked up");
    if (set.IsEOF()) {
        set.Close();
        return false;
    }
    if (set.m_Status == kBatchStatusVoid) {
        voidedBefore = true;
    } else {
        set.Edit();
        set.m_Status = kBatchStatusVoid;
        set.m_IsHeld = 0;
        if (!set.Update()) throw new kxCDBException("the stored row could not be voided");
        WriteLogLine(*m_Context.server.log, kLogRecoveryVoidedUnknown,
                     Field(row.request, "KindName").ForTheLog().c_str(),
                     Field(row.request, "Account").ForTheLog().c_str(),
                     AmountForTheLog(Field(row.request, "Authorize")).c_str(),
                     Field(row.response, "StoredItem").ForTheLog().c_str(),
                     Field(row.response, "StoredBatchNo").ForTheLog().c_str(),
                     Field(row.request, "Client").ForTheLog().c_str());
    }
    set.Close();
    return true;
}

bool CFlightRecovery::IsStored(const CJournalRow& row) {
    CBatchSet set(&m_Database);
    set.m_strFilter = kStoredFilter;
    set.m_filterParams = {Field(row.request, "BatchNo").Raw(), Field(row.request, "Account").Raw(),
                          Field(row.response, "AuthCode").Raw(), Field(row.request, "Client").Raw()};
    if (!set.Open()) throw new kxCDBException("the stored row could not be looked up");
    bool found = false;
    for (; !found && !set.IsEOF(); set.MoveNext()) found = StoredRowMatches(set, row);
    set.Close();
    return found;
}
