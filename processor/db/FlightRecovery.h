// CFlightRecovery: at the database thread's start, before the POS port opens, settles what the journal of
// money in flight (processor/worker/FlightJournal.h) still holds open from the last run: an authorisation
// whose BATCH row exists (its batch, card, approval code, client, item and authorised amount) is closed; any
// other is an approval of unknown fate: a sale, return,
// pre-authorisation or authorisation only is reversed in the keyed card-data form ("Not Stored") (one noted
// of unknown outcome, its BATCH row voided first when it was written after all), any other
// kind (debit has no reversal message) is logged to be settled by hand and closed; a reversal still open is
// queued again. A row the intake queue holds a reversal for (this process's earlier run) is left as it is. A
// row that holds anything the journal never writes is never trusted: logged to be settled by hand and closed,
// nothing sent. Database thread only (tests call it on their own thread while no database thread runs).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/ProcessorContext.h"
#include "processor/db/Layer.h"
#include "processor/worker/FlightJournal.h"
#include "server/request/TranRequest.h"

inline constexpr char kRecoveryReasonNotStored[] = "Not Stored";
inline constexpr char kReasonPendingAtStart[] = "Pending at the last stop";
inline constexpr char kLogRecoverySettleByHand[] =
    "approved but not stored: settle by hand -- %s Acct:%s Amt:%s Trace:%s Item:%s Batch:%s App#:%s From:%s";
inline constexpr char kLogRecoveryFailed[] =
    "Journal of authorisations in flight: the start's settling failed: %s";
inline constexpr char kLogRecoveryUnsound[] =
    "Journal row %lld cannot be trusted (its %s is not as the journal writes it): not sent, closed; "
    "settle by hand -- %s Acct:%s Amt:%s Trace:%s Item:%s Batch:%s App#:%s From:%s";
inline constexpr char kLogRecoveryVoidedUnknown[] =
    "approved, stored or not unknown at the last stop: its stored row is voided and it is reversed -- %s "
    "Acct:%s "
    "Amt:%s Item:%s Batch:%s From:%s";
inline constexpr char kLogRecoveryUnreadable[] =
    "Journal row %lld could not be read back (card data not decrypted): left open for the next start";

class CFlightRecovery {
public:
    // Hands a reversal (its journal row written) to the reversal worker.
    using ReversalSink = std::function<void(const CTranRequest&, const std::string&)>;

    // Works on `database` (the database thread's) and the context's crypto service, intake queue and log.
    CFlightRecovery(const CProcessorContext& context, kxCDatabase& database, ReversalSink addReversal);

    // Every open row, oldest first. A row that cannot be settled now (the database fails, the card data
    // cannot be read) stays open for the next start (logged). The first database failure, with SQLite's
    // codes (the rows it did not stop are settled all the same), or nothing.
    std::optional<kxDBFailure> Recover();

    // An open row's transaction rebuilt as a record: kind, amounts, the card in the keyed form (account and
    // expiry decrypted), item, batch (as m_ReversedBatchNo), lane, invoice and client; for a reversal row
    // also what its message carries; for an authorisation row the noted reply: approval code, field 2 and
    // the approved amount (the amount asked for when no reply was noted). False when the card data cannot
    // be decrypted.
    static bool RecordFromRow(const CJournalRow& row, const CServerContext& context, CTranRequest& record);

private:
    // A row holding what the journal never writes (processor/worker/JournalRowCheck.h) is logged, masked,
    // to be settled by hand and closed: true. False for a sound row.
    bool RefuseUnsound(const CJournalRow& row);
    void RecoverAuthorisation(const CJournalRow& row);
    void RecoverReversal(const CJournalRow& row);
    bool IsStored(const CJournalRow& row);
    // The BATCH row noted in an authorisation row of unknown outcome, voided (in the caller's transaction);
    // false when there is none. `voidedBefore` when it was void already (a client's void took it back).
    bool VoidRowOfUnknownOutcome(const CJournalRow& row, bool& voidedBefore);
    // Logs a database failure of the settling and keeps the first.
    void Failed(const kxDBFailure& error);

    const CProcessorContext& m_Context;
    kxCDatabase& m_Database;
    ReversalSink m_AddReversal;
    std::optional<kxDBFailure> m_Failure;
};
