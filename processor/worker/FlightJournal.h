// The journal of money in flight with the processor, kept in the batch database's STORE_AND_FORWARD table so
// that it outlives a kill: a row for each authorisation from the moment its message is built, before it
// leaves, until its outcome is settled (its BATCH row stored, a decline, or "REPLY NOT RECVD" sent), and a
// row for each reversal from the moment it is queued until the processor answered it. Whatever is still open
// at the next start is an approval of unknown fate (reversed or listed to be settled by hand) or a reversal
// still to send.
//
// A row: Status kJournalOpen or kJournalClosed; Request the facts as `Name=Value` lines separated by '\n'
// (Type, Kind, Trace as sent, Item, BatchNo, the amounts, the masked account, the account and expiry
// encrypted as BATCH keeps them with their Salt, card type, lane, invoice and client; a reversal also its
// Target kind, RefNo, AcqRefData, AuthCode, and as BatchNo the batch of what it takes back); Response the
// reply's AuthCode, Field2 and Approved (the approved amount in cents) lines; ParentId the authorisation a
// reversal takes back. Never track 2, CVV, PIN block or key data.
//
// The free functions work on a database the caller owns (the database thread's, inside its transaction).
// CFlightJournal is the shared writer of the other threads (processor interface, workers, reversal worker):
// any thread. Two locks: the connection lock guards its own connection to the batch file and is held across
// SQLite's waits for the batch file's write lock; the queue lock guards the deferred writes and the file's
// path and is held only for a copy or a swap, never across a wait. The database thread takes the queue lock
// alone (CloseLater) and never the connection lock while its own transaction is open, so the two connections
// never wait for each other both ways (lock order: connection lock, then the batch file's write lock, then
// the queue lock, the crypto service's and the log writer's).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "platform/CriticalSection.h"
#include "platform/PlainMutex.h"
#include "platform/ThreadAnnotations.h"
#include "processor/worker/Layer.h"
#include "server/ServerContext.h"
#include "server/request/TranRequest.h"

inline constexpr int32_t kJournalOpen = 1;
inline constexpr int32_t kJournalClosed = 2;
inline constexpr char kJournalTypeAuthorisation[] = "Authorisation";
inline constexpr char kJournalTypeReversal[] = "Reversal";
// The trace of a reversal row not sent yet.
inline constexpr char kJournalTraceNotSent[] = "0000";

using JournalFields = std::map<std::string, std::string>;

// Whether an authorisation of this kind holds or moves money and is journaled: sale, return, authorisation
// only, pre-authorisation, debit sale and return.
bool IsJournaledKind(int32_t kind);
// Whether a reversal message takes back an approval of this kind: sale, return, pre-authorisation and
// authorisation only (a debit has none).
bool HasReversalMessage(int32_t kind);
// The trace number of the record's built processor message ("" when none is built).
std::string TraceOf(const CTranRequest& record);
// The Request text of a record: `type` kJournalTypeAuthorisation or kJournalTypeReversal (the record then is
// the reversal's source: its kind and m_TargetKind). False when the account or expiry cannot be encrypted.
// The batch number is the record's m_ReversedBatchNo, else the context's current one; the cipher is its
// crypto service's.
bool JournalText(const CTranRequest& record, const char* type, const CServerContext& context,
                 std::string& text);
// The lines of a Request or Response text.
JournalFields ParseJournalText(const std::string& text);

// --- On a database the caller owns; each throws kxCDBException* on a database failure ---

// Inserts an open row; its Id.
int64_t InsertJournalRow(kxCDatabase& database, const std::string& request, int64_t parentId);
// Closes an open row (nothing when it is closed already or id is 0).
void CloseJournalRow(kxCDatabase& database, int64_t id);
// The reversal of `record` as an open intake row that closes the row the record stood for (its authorisation
// in flight), both in the caller's transaction; the record then holds the reversal's row. False (nothing
// written) when the card data cannot be encrypted.
bool InsertReversalRow(kxCDatabase& database, const CServerContext& context, CTranRequest& record);
// An authorisation whose BATCH row a COMMIT that reported a failure may or may not have written, and whose
// client has not been answered: its row (re)opened with the Response lines Outcome=Unknown and the keys of
// that BATCH row (StoredBatchNo, StoredAt: its FreeText, StoredItem: its Sequence), so that a start finds it
// and takes the row back (voided) with the approval (reversed). Closing the row ends it.
inline constexpr char kJournalOutcomeLine[] = "Outcome";
inline constexpr char kJournalOutcomeUnknown[] = "Unknown";
void NoteOutcomeUnknown(kxCDatabase& database, int64_t id, const std::string& batchNo,
                        const std::string& storedAt, const std::string& item);
// The open rows, oldest first: Id, Request, Response.
struct CJournalRow {
    int64_t id = 0;
    int64_t parentId = 0;
    JournalFields request;
    JournalFields response;
};
std::vector<CJournalRow> ReadOpenJournalRows(kxCDatabase& database);

class CFlightJournal {
public:
    // Encrypts with the context's crypto service, takes the batch number from it, logs failures to its log;
    // the context's objects outlive it.
    explicit CFlightJournal(const CServerContext& context);
    CFlightJournal(const CFlightJournal&) = delete;
    CFlightJournal& operator=(const CFlightJournal&) = delete;

    // The database thread, once it has prepared the batch file and before anything is sent: the journal
    // writes into `path` (opened on first use). Until then, and after Detach (the database thread's stop),
    // nothing is journaled: the writes succeed without effect and OpenReversal gives false. Detach writes
    // the deferred writes first.
    void Attach(const std::string& path) KX_EXCLUDES(m_ConnectionLock, m_QueueLock);
    void Detach() KX_EXCLUDES(m_ConnectionLock, m_QueueLock);

    // The processor interface, before the messages leave: an open row for each record of a journaled kind
    // (its m_JournalId set), the trace as sent into the row of each reversal, and the deferred writes, in one
    // transaction. False (no record changed) when it could not be written.
    bool OpenAuthorisations(const std::vector<CTranRequest*>& records)
        KX_EXCLUDES(m_ConnectionLock, m_QueueLock);
    // Durable at once: the reply's AuthCode, field 2 and approved amount into the open row of an approved
    // authorisation, so that a reversal of it after a kill names what it takes back. Notes of workers that
    // arrive while another note is being written share the next transaction. When it cannot be written
    // (logged) the note is deferred as by NoteReplyLater and the result is false.
    bool NoteReply(const CTranRequest& record) KX_EXCLUDES(m_ConnectionLock, m_QueueLock, m_NoteLock);
    // Deferred to the next write of the journal (at the latest the processor interface's next pass): the
    // reply's AuthCode, field 2 and approved amount into an open row; a row closed. They take the queue lock
    // only, so they never wait for a write of the journal's connection.
    void NoteReplyLater(const CTranRequest& record) KX_EXCLUDES(m_QueueLock);
    void CloseLater(int64_t id) KX_EXCLUDES(m_QueueLock);
    // Writes the deferred writes now.
    void Flush() KX_EXCLUDES(m_ConnectionLock, m_QueueLock);
    // Durable at once: a reversal's intake row (see InsertReversalRow; the row it stood for is closed with
    // it); false when it could not be written (the record is unchanged).
    bool OpenReversal(CTranRequest& record) KX_EXCLUDES(m_ConnectionLock, m_QueueLock);
    // Durable at once: a row closed; false when it could not be written.
    bool Close(int64_t id) KX_EXCLUDES(m_ConnectionLock, m_QueueLock);
    // Durable at once as Close; when that fails (logged) deferred as by CloseLater.
    void CloseNowOrLater(int64_t id) KX_EXCLUDES(m_ConnectionLock, m_QueueLock);

private:
    struct CDeferred {
        int64_t id = 0;
        bool close = false;
        std::string response;  // the Response text to note, when not closing
    };
    // The batch file ("" while detached).
    std::string Path() const KX_EXCLUDES(m_QueueLock);
    // The deferred writes taken out of the queue, and put back in front of later ones after a failed write.
    std::vector<CDeferred> TakeDeferred() KX_EXCLUDES(m_QueueLock);
    void PutBackDeferred(const std::vector<CDeferred>& deferred) KX_EXCLUDES(m_QueueLock);
    // Opens (or reopens for a new file) the connection on `path`; runs `block` in an immediate transaction;
    // logs and rolls back on failure. False on failure.
    template <class Block>
    bool InTransaction(const std::string& path, const char* what, Block&& block)
        KX_REQUIRES(m_ConnectionLock);
    void WriteDeferred(const std::vector<CDeferred>& deferred) KX_REQUIRES(m_ConnectionLock);

    // A note waiting for its transaction, on the stack of the worker that waits for it.
    struct CPendingNote {
        int64_t id = 0;
        std::string response;
        bool done = false;   // written, or failed
        bool noted = false;  // written
    };

    CServerContext m_Context;
    // The notes waiting to be written and whether a worker is writing some; never held while the connection
    // lock is taken.
    platform::PlainMutex m_NoteLock;
    std::condition_variable m_NoteDone;  // a worker finished writing notes
    std::vector<CPendingNote*> m_Notes KX_GUARDED_BY(m_NoteLock);
    bool m_NoteWriting KX_GUARDED_BY(m_NoteLock) = false;
    platform::CriticalSection m_ConnectionLock;
    kxCDatabase m_Database KX_GUARDED_BY(m_ConnectionLock);
    std::string m_OpenPath KX_GUARDED_BY(m_ConnectionLock);  // the file the connection is open on
    mutable platform::CriticalSection m_QueueLock;
    std::string m_Path KX_GUARDED_BY(m_QueueLock);  // the batch file; empty while detached
    std::vector<CDeferred> m_Deferred KX_GUARDED_BY(m_QueueLock);
};
