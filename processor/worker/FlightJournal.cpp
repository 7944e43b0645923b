/*
 * Keeps a row in STORE_AND_FORWARD for each journaled authorisation from before it is sent until
 * it is closed, so that rows still open tell what was in flight. The free functions build, parse
 * and update rows on a database they are given; CFlightJournal wraps them in transactions on its
 * one connection. Postponed notes and closes wait in m_Deferred for a later transaction.
 * m_ConnectionLock guards the connection and is taken before m_QueueLock, which guards the path
 * and the deferred list; m_NoteLock guards the waiting replies. An empty path means that no
 * journal is attached.
 */
#include "processor/worker/FlightJournal.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxArray.h"
#include "foundation/kxVariant.h"
#include "platform/Clock.h"
#include "server/LockedText.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"

namespace {

constexpr char kInsertSql[] =
    "INSERT INTO STORE_AND_FORWARD (DateCreated, Status, Request, ParentId) VALUES (?, ?, ?, ?)";
// Leaves ParentId out instead of storing 0; the query for open rows turns the missing value back
// into 0.
constexpr char kInsertNoParentSql[] =
    "INSERT INTO STORE_AND_FORWARD (DateCreated, Status, Request) VALUES (?, ?, ?)";
// SQLite keeps this value per connection, so it must be asked on the connection that did the
// insert, before another insert.
constexpr char kLastIdSql[] = "SELECT last_insert_rowid()";
// The condition on Status makes a second close change nothing, so DateUpdated keeps the time of
// the first.
constexpr char kCloseSql[] =
    "UPDATE STORE_AND_FORWARD SET Status = ?, DateUpdated = ? WHERE Id = ? AND Status = ?";
// Touches a row only while it has the given status, so a note that arrives after the close is
// dropped without an error.
constexpr char kNoteSql[] =
    "UPDATE STORE_AND_FORWARD SET Response = ?, DateUpdated = ? WHERE Id = ? AND Status = ?";
constexpr char kRequestSql[] = "UPDATE STORE_AND_FORWARD SET Request = ?, DateUpdated = ? WHERE Id = ?";
constexpr char kOpenRowsSql[] =
    "SELECT Id, IFNULL(ParentId, 0), Request, IFNULL(Response, '') FROM STORE_AND_FORWARD WHERE Status = ? "
    "ORDER BY Id";
constexpr char kReadRequestSql[] = "SELECT Request FROM STORE_AND_FORWARD WHERE Id = ?";
constexpr char kReadResponseSql[] = "SELECT IFNULL(Response, '') FROM STORE_AND_FORWARD WHERE Id = ?";
// Has no condition on the old status, unlike the close and the note: a closed row is opened again
// by it.
constexpr char kReopenSql[] =
    "UPDATE STORE_AND_FORWARD SET Status = ?, Response = ?, DateUpdated = ? WHERE Id = ?";
// IMMEDIATE takes SQLite's write lock at the start, so a busy database fails here and not halfway
// through a block that has already read.
constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";

constexpr char kLogJournalFailed[] = "Journal of authorisations in flight: %s failed: %s";

// Where the trace number stands in a processor message: after the record prefix, the header, the merchant's
// ids and the lane number.
constexpr size_t kTraceOffset = 34;
constexpr size_t kTraceWidth = 4;

// Local time as text of fixed width. localtime_r fills the caller's own struct, so threads that
// call this together share no buffer.
std::string NowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::Now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

// A value on one line.
std::string OneLine(std::string value) {
    // A line break inside a value would start a new line of the text, and the parser would read
    // the rest as another field.
    for (char& c : value)
        if (c == '\n' || c == '\r') c = ' ';
    return value;
}

void AddLine(std::string& text, const char* name, const std::string& value) {
    text += name;
    text += '=';
    text += OneLine(value);
    text += '\n';
}

void AddLine(std::string& text, const char* name, const char* value) {
    AddLine(text, name, std::string(value));
}

// A client's value (directly or through a stored row) as a message takes it: every control byte a blank, so
// that the row's check at the next start, which refuses control bytes, takes what was written. CR and LF are
// blanked with the rest, so the value is appended as it comes, with no second copy for OneLine.
void AddLine(std::string& text, const char* name, const CClientText& value) {
    text += name;
    text += '=';
    text += value.ForTheMessage();
    text += '\n';
}

// The Request text with the line `name` set to `value` (added when missing).
std::string WithLine(const std::string& text, const char* name, const std::string& value) {
    // Copies the text line by line, keeping the order of the lines and dropping empty ones.
    // "Kind=1", "Trace=x" with Trace set to "0042" becomes "Kind=1", "Trace=0042"; a last line
    // without a line break gets one.
    std::string out;
    bool found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // The comparison includes the "=", so a longer name that merely begins with `name` does
        // not match.
        if (line.compare(0, std::string(name).size() + 1, std::string(name) + "=") == 0) {
            AddLine(out, name, value);
            found = true;
        } else if (!line.empty()) {
            out += line;
            out += '\n';
        }
        start = end + 1;
    }
    if (!found) AddLine(out, name, value);
    return out;
}

// The Response text of an approval: its approval code, field 2 and the approved amount in cents (left out
// when it is not digits alone, so that a reader falls back to the amount asked for).
std::string ReplyNote(const CTranRequest& record) {
    std::string response;
    AddLine(response, "AuthCode", record.m_HostResponse.m_AuthCode);
    AddLine(response, "Field2", record.m_HostResponse.m_ReplyField2);
    const CClientText& approved = record.m_Authorize;
    // "1250" is written, "12.50" is not because of its point.
    if (!approved.empty() && approved.Raw().find_first_not_of("0123456789") == std::string::npos)
        AddLine(response, "Approved", approved);
    return response;
}

int64_t LastInsertId(kxCDatabase& database) {
    database.ExecuteSQL(kLastIdSql, true);
    kxArray values;
    int64_t id = 0;
    // The leading "0" lets an empty value read as 0 where std::stoll would throw; "017" still
    // reads as 17, since the base is 10.
    if (database.FetchValues(&values) && values.GetCount() > 0)
        id = std::stoll("0" + values.GetAt(0)->GetString().Str());
    database.CloseStatement();
    return id;
}

// For statements without a result. The parameters bind by position, so the caller adds them in the
// order of the question marks.
void Execute(kxCDatabase& database, const char* sql, kxArray& params) {
    database.ExecuteSQL(sql, params);
    database.CloseStatement();
}

}  // namespace

bool IsJournaledKind(int32_t kind) {
    return KindTraitsOf(kind).journaled;
}

bool HasReversalMessage(int32_t kind) {
    return kind == kKindSale || kind == kKindReturn || kind == kKindPreAuth || kind == kKindAuthOnly;
}

std::string TraceOf(const CTranRequest& record) {
    const std::string& message = record.m_HostResponse.m_OutgoingMessage;
    // The message must have at least 34 + 4 = 38 characters; a shorter or still empty one gives
    // "", which JournalText records as not sent.
    return message.size() >= kTraceOffset + kTraceWidth ? message.substr(kTraceOffset, kTraceWidth)
                                                        : std::string();
}

// Builds the Request text of a new row. Both encryptions come before `text` is cleared, so on a
// false return the caller's text is untouched. The lines are "name=value", the form that
// ParseJournalText reads and WithLine edits.
bool JournalText(const CTranRequest& record, const char* type, const CServerContext& context,
                 std::string& text) {
    CCryptoService& crypto = *context.crypto;
    const bool reversal = std::string(type) == kJournalTypeReversal;
    // The salt is the current time in seconds. It is written to the row as well, because the two
    // encrypted values depend on it.
    const std::string salt =
        std::to_string(static_cast<long long>(std::chrono::system_clock::to_time_t(platform::Now())));
    std::string eAccount, eExpiration;
    if (!crypto.EncryptStrong_db3DES(salt, record.m_AcctNo.Raw(), eAccount)) return false;
    // A missing expiry date is no failure: the eExpiration line is then written with an empty
    // value.
    if (!record.m_ExpDate.empty() && !crypto.EncryptStrong_db3DES(salt, record.m_ExpDate.Raw(), eExpiration))
        return false;
    const std::string trace = TraceOf(record);
    text.clear();
    AddLine(text, "Type", type);
    AddLine(text, "Kind", std::to_string(record.m_Kind));
    AddLine(text, "KindName", record.m_KindName);
    // A reversal's trace is written when its message is built.
    AddLine(text, "Trace", reversal || trace.empty() ? kJournalTraceNotSent : trace);
    AddLine(text, "Item", record.m_ItemNumber);
    // The batch its message names (a reversal: the batch of what it takes back).
    AddLine(text, "BatchNo",
            record.m_ReversedBatchNo.empty() ? CClientText(context.currentBatchNo->Get())
                                             : record.m_ReversedBatchNo);
    AddLine(text, "Authorize", record.m_Authorize);
    AddLine(text, "Purchase", record.m_Purchase);
    AddLine(text, "Gratuity", record.m_Gratuity);
    AddLine(text, "CashBack", record.m_CashBack);
    // The readable line carries the masked number; the full number goes into the row only in
    // encrypted form, as eAccount.
    AddLine(text, "Account", MaskAccountNumber(record.m_AcctNo.ForTheMessage()));
    AddLine(text, "CardType", record.m_CardType);
    AddLine(text, "Salt", salt);
    AddLine(text, "eAccount", eAccount);
    AddLine(text, "eExpiration", eExpiration);
    AddLine(text, "Lane", record.m_LaneID);
    AddLine(text, "Invoice", record.m_InvoiceNo);
    AddLine(text, "Client", record.GetClientAddress());
    // These lines describe what the reversal takes back. Asked is left out when empty, so its
    // absence can be told from a value.
    if (reversal) {
        AddLine(text, "Target", std::to_string(record.m_TargetKind));
        AddLine(text, "RefNo", record.m_RefNo);
        AddLine(text, "AcqRefData", record.m_AcqRefData);
        AddLine(text, "AuthCode", record.m_ApprovalCode);
        if (!record.m_AskedAmount.empty()) AddLine(text, "Asked", record.m_AskedAmount);
    }
    return true;
}

JournalFields ParseJournalText(const std::string& text) {
    JournalFields fields;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        // Splits at the first "=", so a value may contain more of them: "eAccount=ab==" gives
        // "ab==". A line without "=" is skipped, and of two lines with the same name the later one
        // counts.
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

// Inserts an open row and returns its id. A parentId of 0 means no parent. The id is read back on
// the same connection, so the caller must keep others off it until this returns.
int64_t InsertJournalRow(kxCDatabase& database, const std::string& request, int64_t parentId) {
    kxArray params;
    params.AddString(kxString(NowText()));
    params.AddInteger(kJournalOpen);
    params.AddString(kxString(request));
    if (parentId != 0) {
        params.AddInteger(static_cast<int>(parentId));
        Execute(database, kInsertSql, params);
    } else {
        Execute(database, kInsertNoParentSql, params);
    }
    return LastInsertId(database);
}

void CloseJournalRow(kxCDatabase& database, int64_t id) {
    // An id of 0 stands for "no row" throughout the journal, so callers need not test for it.
    if (id == 0) return;
    kxArray params;
    params.AddInteger(kJournalClosed);
    params.AddString(kxString(NowText()));
    params.AddInteger(static_cast<int>(id));
    params.AddInteger(kJournalOpen);
    Execute(database, kCloseSql, params);
}

// Marks a row as having an unknown outcome and opens it again. The stored response is read first
// and edited line by line, so an AuthCode noted earlier survives; a second call replaces the four
// lines instead of adding them again.
void NoteOutcomeUnknown(kxCDatabase& database, int64_t id, const std::string& batchNo,
                        const std::string& storedAt, const std::string& item) {
    kxArray read;
    read.AddInteger(static_cast<int>(id));
    database.ExecuteSQL(kReadResponseSql, read);
    kxArray values;
    std::string response;
    if (database.FetchValues(&values) && values.GetCount() > 0) response = values.GetAt(0)->GetString().Str();
    // The read is finished before the update is run on the same connection.
    database.CloseStatement();
    response = WithLine(response, kJournalOutcomeLine, kJournalOutcomeUnknown);
    response = WithLine(response, "StoredBatchNo", batchNo);
    response = WithLine(response, "StoredAt", storedAt);
    response = WithLine(response, "StoredItem", item);
    kxArray params;
    params.AddInteger(kJournalOpen);
    params.AddString(kxString(response));
    params.AddString(kxString(NowText()));
    params.AddInteger(static_cast<int>(id));
    Execute(database, kReopenSql, params);
}

// Replaces an authorisation's row by its reversal's row: with row 17 open, row 18 is inserted with
// parent 17 and 17 is closed. Run it inside one transaction, or a failure between the two steps
// leaves both rows open.
bool InsertReversalRow(kxCDatabase& database, const CServerContext& context, CTranRequest& record) {
    std::string text;
    if (!JournalText(record, kJournalTypeReversal, context, text)) return false;
    // A record that already holds a reversal's row has no authorisation's row to link or close, so
    // the parent is 0 and the close below does nothing.
    const int64_t parent = record.m_JournalHoldsReversal ? 0 : record.m_JournalId;
    const int64_t id = InsertJournalRow(database, text, parent);
    CloseJournalRow(database, parent);
    record.m_JournalId = id;
    record.m_JournalHoldsReversal = true;
    return true;
}

std::vector<CJournalRow> ReadOpenJournalRows(kxCDatabase& database) {
    kxArray params;
    params.AddInteger(kJournalOpen);
    database.ExecuteSQL(kOpenRowsSql, params);
    std::vector<CJournalRow> rows;
    kxArray values;
    // The count is checked because four columns are read by position below.
    while (database.FetchValues(&values) && values.GetCount() >= 4) {
        CJournalRow row;
        row.id = std::stoll("0" + values.GetAt(0)->GetString().Str());
        row.parentId = std::stoll("0" + values.GetAt(1)->GetString().Str());
        row.request = ParseJournalText(values.GetAt(2)->GetString().Str());
        row.response = ParseJournalText(values.GetAt(3)->GetString().Str());
        rows.push_back(std::move(row));
    }
    database.CloseStatement();
    return rows;
}

// --- The shared writer ---

CFlightJournal::CFlightJournal(const CServerContext& context) : m_Context(context) {}

// The blocks handed to the database helpers run inside the caller's hold of the connection lock; the lock
// analysis does not follow a lambda, so they are marked as outside it.

std::string CFlightJournal::Path() const {
    // Returns a copy made under the lock, as Attach and Detach may change the path at any moment.
    // Callers that write ask again once they hold the connection lock, which keeps both of those
    // out.
    platform::ScopedLock lock(m_QueueLock);
    return m_Path;
}

// Empties the queue in one swap, so the caller now owns the writes and must hand them back with
// PutBackDeferred if its transaction fails.
std::vector<CFlightJournal::CDeferred> CFlightJournal::TakeDeferred() {
    std::vector<CDeferred> deferred;
    platform::ScopedLock lock(m_QueueLock);
    deferred.swap(m_Deferred);
    return deferred;
}

void CFlightJournal::PutBackDeferred(const std::vector<CDeferred>& deferred) {
    if (deferred.empty()) return;
    platform::ScopedLock lock(m_QueueLock);
    // Goes in front, since writes queued meanwhile are newer: A and B taken, C added, gives A, B,
    // C. Order matters because a note that follows its row's close finds no open row. After a
    // detach the writes are dropped.
    if (!m_Path.empty()) m_Deferred.insert(m_Deferred.begin(), deferred.begin(), deferred.end());
}

// Only records the path; the file is opened by the first transaction. Holding the connection lock
// means the path cannot change under a running one.
void CFlightJournal::Attach(const std::string& path) {
    platform::ScopedLock connection(m_ConnectionLock);
    platform::ScopedLock queue(m_QueueLock);
    m_Path = path;
}

void CFlightJournal::Detach() {
    platform::ScopedLock connection(m_ConnectionLock);
    // What is deferred is written before the journal lets go of the file; from here on nothing is deferred.
    std::string path;
    std::vector<CDeferred> deferred;
    {
        platform::ScopedLock queue(m_QueueLock);
        // The path is emptied in the same hold of the lock that takes the queue, so no write can
        // slip in between and stay behind.
        path.swap(m_Path);
        deferred.swap(m_Deferred);
    }
    if (!deferred.empty() && !path.empty())
        InTransaction(path, "deferred writes",
                      [&]() KX_NO_THREAD_SAFETY_ANALYSIS { WriteDeferred(deferred); });
    if (m_Database.IsOpen()) kxIgnoreDBError([&]() KX_NO_THREAD_SAFETY_ANALYSIS { m_Database.Close(); });
    // Without this, m_OpenPath would go on naming a file that is no longer open.
    m_OpenPath.clear();
}

// Runs `block` between BEGIN and COMMIT and returns whether it was committed; a database error is
// logged and becomes false. The caller must hold m_ConnectionLock. Whatever the block stores in
// captured variables may be used only after true, since a rollback does not undo it.
template <class Block>
bool CFlightJournal::InTransaction(const std::string& path, const char* what, Block&& block) {
    auto failure = kxCatchDBError([&]() KX_NO_THREAD_SAFETY_ANALYSIS {
        // The connection stays open between transactions and is replaced only when the path has
        // changed.
        if (path != m_OpenPath || !m_Database.IsOpen()) {
            if (m_Database.IsOpen()) m_Database.Close();
            m_Database.Open(path.c_str());
            // Set after Open has succeeded, so a failed open is tried again by the next
            // transaction.
            m_OpenPath = path;
        }
        m_Database.ExecuteSQL(kBeginSql, true);
        try {
            block();
            m_Database.ExecuteSQL(kCommitSql, true);
        } catch (...) {
            // An error of the rollback itself is ignored, so that the first error is the one
            // rethrown and logged.
            kxIgnoreDBError([&]()
                                KX_NO_THREAD_SAFETY_ANALYSIS { m_Database.ExecuteSQL(kRollbackSql, true); });
            throw;
        }
    });
    if (failure) WriteLogLine(*m_Context.log, kLogJournalFailed, what, failure->c_str());
    return !failure;
}

// Writes the rows of a whole batch before it is sent, all in one transaction: either every row
// exists or none does. Without a journal it returns true and leaves the records as they are.
bool CFlightJournal::OpenAuthorisations(const std::vector<CTranRequest*>& records) {
    if (Path().empty()) return true;
    // The texts first, outside the locks: the encryption takes the crypto service's lock.
    std::vector<std::string> texts(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        CTranRequest& record = *records[i];
        if (!IsJournaledKind(record.m_Kind)) continue;
        if (!JournalText(record, kJournalTypeAuthorisation, m_Context, texts[i])) {
            WriteLogLine(*m_Context.log, kLogJournalFailed, "an authorisation's row",
                         "the card data could not be encrypted");
            return false;
        }
    }
    // New ids wait here until the commit, so no record ever carries the id of a row that was
    // rolled back.
    std::vector<int64_t> ids(records.size(), 0);
    platform::ScopedLock lock(m_ConnectionLock);
    // Asked again because a detach may have come between the first check and the lock.
    const std::string path = Path();
    if (path.empty()) return true;
    // Older postponed writes go along in this transaction, which saves them one of their own.
    const std::vector<CDeferred> deferred = TakeDeferred();
    const bool written = InTransaction(
        path, "the rows of authorisations about to be sent", [&]() KX_NO_THREAD_SAFETY_ANALYSIS {
            for (size_t i = 0; i < records.size(); ++i) {
                CTranRequest& record = *records[i];
                if (IsJournaledKind(record.m_Kind)) {
                    ids[i] = InsertJournalRow(m_Database, texts[i], 0);
                } else if (record.m_Kind == kKindReversal && record.m_JournalHoldsReversal &&
                           record.m_JournalId != 0) {
                    // The reversal's row takes the trace it is sent with.
                    kxArray params;
                    params.AddInteger(static_cast<int>(record.m_JournalId));
                    m_Database.ExecuteSQL(kReadRequestSql, params);
                    kxArray values;
                    std::string request;
                    if (m_Database.FetchValues(&values) && values.GetCount() > 0)
                        request = values.GetAt(0)->GetString().Str();
                    m_Database.CloseStatement();
                    kxArray update;
                    // Replaces the "not sent" mark that JournalText put there. The other lines
                    // stay as stored, so the card data need not be encrypted again.
                    update.AddString(kxString(WithLine(request, "Trace", TraceOf(record))));
                    update.AddString(kxString(NowText()));
                    update.AddInteger(static_cast<int>(record.m_JournalId));
                    Execute(m_Database, kRequestSql, update);
                }
            }
            WriteDeferred(deferred);
        });
    if (!written) {
        // The deferred writes wait for the next attempt.
        PutBackDeferred(deferred);
        return false;
    }
    for (size_t i = 0; i < records.size(); ++i)
        if (IsJournaledKind(records[i]->m_Kind)) records[i]->m_JournalId = ids[i];
    return true;
}

void CFlightJournal::NoteReplyLater(const CTranRequest& record) {
    // No row means nothing to note, and a reversal's row does not take this note.
    if (record.m_JournalId == 0 || record.m_JournalHoldsReversal) return;
    const std::string response = ReplyNote(record);
    // Takes only the queue lock, so the caller does not wait for a transaction that is running.
    platform::ScopedLock lock(m_QueueLock);
    if (!m_Path.empty()) m_Deferred.push_back(CDeferred{record.m_JournalId, false, response});
}

// Notes a reply at once, sharing one transaction among workers that arrive together. While A
// writes, B and C wait; when A is done, B may take both notes and write them, and C then finds its
// own done. False means that the note was postponed.
bool CFlightJournal::NoteReply(const CTranRequest& record) {
    if (record.m_JournalId == 0 || record.m_JournalHoldsReversal) return true;
    CPendingNote note;
    note.id = record.m_JournalId;
    note.response = ReplyNote(record);
    std::vector<CPendingNote*> batch;
    {
        platform::PlainLock lock(m_NoteLock);
        // The queue holds a pointer to a local variable. That works because this call does not
        // return before `done` is set.
        m_Notes.push_back(&note);
        // While another worker writes, this note waits for the next transaction: the first worker to find
        // none writing writes every note waiting by then, its own among them.
        while (!note.done && m_NoteWriting) m_NoteDone.wait(lock.Native());
        if (!note.done) {
            m_NoteWriting = true;
            // Taking the whole list under the lock, together with m_NoteWriting, makes this worker
            // the only writer; later notes gather in the emptied list.
            batch.swap(m_Notes);
        }
    }
    if (!batch.empty()) {
        // Stays true when no journal is attached, so there is then nothing to postpone.
        bool noted = true;
        {
            platform::ScopedLock lock(m_ConnectionLock);
            const std::string path = Path();
            if (!path.empty())
                noted = InTransaction(path, "noting replies", [&]() KX_NO_THREAD_SAFETY_ANALYSIS {
                    // The batch shares one fate: an error on one note rolls back all of them, and
                    // each worker then postpones its own.
                    for (const CPendingNote* pending : batch) {
                        kxArray params;
                        params.AddString(kxString(pending->response));
                        params.AddString(kxString(NowText()));
                        params.AddInteger(static_cast<int>(pending->id));
                        params.AddInteger(kJournalOpen);
                        Execute(m_Database, kNoteSql, params);
                    }
                });
        }
        {
            platform::PlainLock lock(m_NoteLock);
            // Results are set under m_NoteLock, which the waiting workers need in order to wake.
            // Once it is released they may return and their notes are gone, so the batch must not
            // be touched afterwards.
            for (CPendingNote* pending : batch) {
                pending->noted = noted;
                pending->done = true;
            }
            m_NoteWriting = false;
        }
        // Wakes all: those whose notes are done leave, and one of any others becomes the next
        // writer.
        m_NoteDone.notify_all();
    }
    // Logged by the transaction; the note waits for the journal's next write.
    if (!note.noted) NoteReplyLater(record);
    return note.noted;
}

void CFlightJournal::CloseLater(int64_t id) {
    if (id == 0) return;
    platform::ScopedLock lock(m_QueueLock);
    // The flag true marks a close, which needs no response text.
    if (!m_Path.empty()) m_Deferred.push_back(CDeferred{id, true, std::string()});
}

// Writes what is waiting without a new row to prompt it. The connection lock is held from taking
// the queue to putting it back, so no other writer can overtake these writes.
void CFlightJournal::Flush() {
    platform::ScopedLock lock(m_ConnectionLock);
    const std::string path = Path();
    if (path.empty()) return;
    const std::vector<CDeferred> deferred = TakeDeferred();
    if (deferred.empty()) return;
    if (!InTransaction(path, "deferred writes",
                       [&]() KX_NO_THREAD_SAFETY_ANALYSIS { WriteDeferred(deferred); }))
        PutBackDeferred(deferred);
}

// Replays the writes in the order they were queued, so a note reaches its row before the close
// that follows it. Must run inside InTransaction.
void CFlightJournal::WriteDeferred(const std::vector<CDeferred>& deferred) {
    for (const CDeferred& write : deferred) {
        if (write.close) {
            CloseJournalRow(m_Database, write.id);
            continue;
        }
        kxArray params;
        params.AddString(kxString(write.response));
        params.AddString(kxString(NowText()));
        params.AddInteger(static_cast<int>(write.id));
        params.AddInteger(kJournalOpen);
        Execute(m_Database, kNoteSql, params);
    }
}

bool CFlightJournal::OpenReversal(CTranRequest& record) {
    // The block changes this copy, so after a rollback the caller's record still has its old row
    // id.
    CTranRequest journaled = record;
    bool encrypted = true;
    platform::ScopedLock lock(m_ConnectionLock);
    const std::string path = Path();
    // False here, where OpenAuthorisations gives true: the caller learns that no reversal's row
    // exists.
    if (path.empty()) return false;
    const bool written = InTransaction(path, "a reversal's row", [&]() KX_NO_THREAD_SAFETY_ANALYSIS {
        encrypted = InsertReversalRow(m_Database, m_Context, journaled);
    });
    // Two separate failures: a database error rolls back, while a failed encryption writes nothing
    // and lets an empty transaction commit.
    if (!written || !encrypted) return false;
    record.m_JournalId = journaled.m_JournalId;
    record.m_JournalHoldsReversal = true;
    return true;
}

// True also when there is nothing to close, so false means only that the row could not be updated
// and is still to be closed.
bool CFlightJournal::Close(int64_t id) {
    if (id == 0) return true;
    platform::ScopedLock lock(m_ConnectionLock);
    const std::string path = Path();
    if (path.empty()) return true;
    return InTransaction(path, "closing a row",
                         [&]() KX_NO_THREAD_SAFETY_ANALYSIS { CloseJournalRow(m_Database, id); });
}

void CFlightJournal::CloseNowOrLater(int64_t id) {
    // After a failure the close is queued and goes out with the journal's next write.
    if (!Close(id)) CloseLater(id);
}
