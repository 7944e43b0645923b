#include "foundation/db/kxSQLiteConnection.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "foundation/db/kxDatabaseTexts.h"
#include "foundation/db/kxSchemaScript.h"
#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"
#include "platform/FileSystem.h"

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr kxString::size_type kMaxScriptError = 4095;

// Opens path for durable writes: a busy time-out, so that a lock held by another connection is waited for,
// then the WAL journal (readers on other connections do not block the writer) with synchronous=FULL, so that
// a committed transaction is on the disk before the commit returns, and secure_delete, so that the bytes of a
// deleted row (card data) are overwritten, whatever the SQLite build's default. *db is set whenever SQLite
// gave a handle.
int OpenDurable(const char* path, sqlite3** db) {
    int rc = sqlite3_open_v2(platform::NativePath(path).c_str(), db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_busy_timeout(*db, kxSQLiteConnection::kBusyTimeoutMs);
    return sqlite3_exec(*db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON;",
                        nullptr, nullptr, nullptr);
}

// Opens the existing file at path for reading, changing nothing on the disk. A reader of a WAL file needs the
// -wal and -shm files beside it and makes them when they are missing, and only a connection that may write
// takes them away at its close (checkpointing the -wal into the file first). So a file with no journal file
// beside it is opened read-write without create and with query_only, which refuses every write: its close
// leaves the folder as it was. A file with one (its writer is open, or died) is opened read-only, so that
// its journal files and its bytes stay as they are. No journal setting is written. The header is read at
// once, so that a file that is not a database fails here.
int OpenReadOnly(const char* path, sqlite3** db) {
    const std::string native = platform::NativePath(path);
    const bool journalBeside = platform::GetFileStatus(native + "-wal").exists ||
                               platform::GetFileStatus(native + "-journal").exists;
    int rc = sqlite3_open_v2(native.c_str(), db, journalBeside ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                             nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_busy_timeout(*db, kxSQLiteConnection::kBusyTimeoutMs);
    return sqlite3_exec(*db, "PRAGMA query_only=ON; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                        nullptr);
}

kxString ErrorText(sqlite3* db, int rc) {
    return kxString(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// The failure of the last call on db (or of an open that gave no handle, by its result rc): SQLite's
// extended result code, the errno of the system call behind it, and for a read-only failure whether the
// file's file system is mounted read-only.
kxDBFailure FailureOf(sqlite3* db, int rc) {
    kxDBFailure failure;
    failure.text = ErrorText(db, rc).Str();
    failure.code = db ? sqlite3_extended_errcode(db) : rc;
    failure.systemErrno = db ? sqlite3_system_errno(db) : 0;
    if ((failure.code & 0xFF) == SQLITE_READONLY && db) {
        const char* file = sqlite3_db_filename(db, "main");
        failure.onReadOnlyMount = file && *file && platform::IsOnReadOnlyMount(file);
    }
    return failure;
}

// The same failure as the exception a connection throws; `message` in place of SQLite's when given.
kxDatabaseException EngineException(sqlite3* db, int rc, const kxString* message = nullptr) {
    const kxDBFailure failure = FailureOf(db, rc);
    return kxDatabaseException(message ? *message : kxString(failure.text),
                               {failure.code, failure.systemErrno, failure.onReadOnlyMount});
}

bool IsStepResult(int rc) {
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

kxSecuredString Secured(const kxString& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.Text(), text.Length());
    return secured;
}

int BindText(sqlite3_stmt* statement, int index, const kxString& text) {
    return sqlite3_bind_text(statement, index, text.Text(), static_cast<int>(text.Length()),
                             SQLITE_TRANSIENT);
}

// Binds one parameter. Types without a binding (Invalid, Boolean, Array, Structure) and a null element bind
// NULL, so that a statement run again never keeps the value of an earlier run.
int BindOne(sqlite3_stmt* statement, int index, const kxVariant* value) {
    if (!value || value->IsNull() || !value->HasValue()) return sqlite3_bind_null(statement, index);
    switch (value->GetType()) {
        case kxVariant::eInteger:
        case kxVariant::eLong:
            return sqlite3_bind_int(statement, index, value->GetInteger());
        case kxVariant::eUnsignedInteger:
        case kxVariant::eUnsignedLong:
            // As a 64-bit integer, so that a value above 2^31 is stored as itself, not as a negative number.
            return sqlite3_bind_int64(statement, index, value->GetUnsignedInteger());
        case kxVariant::eFloat:
            return sqlite3_bind_double(statement, index, static_cast<double>(value->GetFloat()));
        case kxVariant::eDouble:
            return sqlite3_bind_double(statement, index, value->GetDouble());
        case kxVariant::eString:
            return BindText(statement, index, *static_cast<const kxString*>(value->GetDataPointer()));
        case kxVariant::eSecuredString:
            return BindText(statement, index, value->GetSecuredString()->GetText());
        case kxVariant::eDateTime:  // ISO 8601 with milliseconds
            return BindText(statement, index, kxString(*value->GetDate()));
        case kxVariant::eTime:  // hh:mm:ss
            return BindText(statement, index, kxString(*value->GetTime()));
        case kxVariant::eBase64: {
            kxString text;
            static_cast<const kxBase64Buffer*>(value->GetDataPointer())->GetBase64(text, false);
            return BindText(statement, index, text);
        }
        default:
            return sqlite3_bind_null(statement, index);
    }
}

// Sets one element from column i of the current row.
void ReadColumn(sqlite3_stmt* statement, int i, bool secureResults, kxVariant& element) {
    switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER: {
            const auto value = static_cast<int32_t>(sqlite3_column_int64(statement, i));
            element.CopyValue(&value, kxVariant::eInteger);
            break;
        }
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(statement, i);
            element.CopyValue(&value, kxVariant::eDouble);
            break;
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            const auto length = static_cast<kxString::size_type>(sqlite3_column_bytes(statement, i));
            if (secureResults) {
                auto secured = std::make_unique<kxSecuredString>();
                if (length > 0) kxSecuredString::SetText(*secured, text, length);
                element.Attach(secured.release(), kxVariant::eSecuredString, true);
            } else {
                const kxString value(text, length);
                element.CopyValue(&value, kxVariant::eString);
            }
            break;
        }
        default:
            // NULL, and a BLOB, which this layer does not read: NULL rather than the previous row's value.
            element.MakeNull();
            break;
    }
}

// Moves the values of one row into a structure, each under its column's name.
void MoveIntoStructure(kxArray& values, const std::vector<kxString>& names, kxStructure& row) {
    for (size_t i = 0; values.GetCount() > 0; ++i) {
        std::unique_ptr<kxVariant> value(values.DetachAt(0));
        row.SetMember(i < names.size() ? names[i] : kxString(), value.get());
        value.release();
    }
}

}  // namespace

kxSQLiteConnection::kxSQLiteConnection(bool secureResults, int32_t engineType)
    : kxDatabaseConnection(secureResults, engineType) {}

kxSQLiteConnection::~kxSQLiteConnection() {
    Disconnect();
}

void kxSQLiteConnection::Connect(const kxSecuredString&, const kxSecuredString&, const kxSecuredString&,
                                 const kxSecuredString&, const kxSecuredString& database, int, int) {
    Disconnect();
    const kxWipingString path = database.GetText();
    sqlite3* db = nullptr;
    const int rc = m_bReadOnly ? OpenReadOnly(path.Text(), &db) : OpenDurable(path.Text(), &db);
    if (rc != SQLITE_OK) {
        // A handle that failed to open is closed, so the connection does not pass for connected.
        const kxDatabaseException failure = EngineException(db, rc);
        sqlite3_close_v2(db);
        throw failure;
    }
    m_pDatabase = db;
}

void kxSQLiteConnection::Disconnect() {
    FinalizeStatement();
    if (m_pDatabase) sqlite3_close_v2(m_pDatabase);
    m_pDatabase = nullptr;
    m_nPendingStep = -1;
    m_bDone = false;
}

int kxSQLiteConnection::ExecutePrepared() {
    if (!m_pDatabase) throw kxDatabaseException(kxString(kxdbtext::kConnectFirst));
    if (!m_pStatement) throw kxDatabaseException(kxString(kxdbtext::kPrepareFirst));
    m_nPendingStep = -1;
    Step();
    return m_nPendingStep;
}

void kxSQLiteConnection::Execute(const kxSecuredString& sql, bool sqlInError) {
    ExecuteWithParams(sql, kxArray(), false, sqlInError);
}

int kxSQLiteConnection::ExecuteWithParams(const kxSecuredString& sql, const kxArray& params, bool reuse,
                                          bool sqlInError) {
    m_nPendingStep = -1;
    if (m_pStatement && reuse) {
        m_bDone = false;
        if (sqlite3_reset(m_pStatement) != SQLITE_OK) ThrowError();
    } else if (m_pStatement) {
        FinalizeStatement();
    }
    PrepareStatement(sql, sqlInError);
    if (!m_pStatement) return SQLITE_DONE;  // the text held no statement: nothing to run
    BindParameters(params);
    Step();
    return m_nPendingStep;
}

int kxSQLiteConnection::FetchAll(const kxSecuredString& sql, const kxArray& params, kxArray& rows,
                                 bool asStructures, bool sqlInError) {
    ExecuteWithParams(sql, params, false, sqlInError);
    rows.RemoveAll();
    for (;;) {
        auto values = std::make_unique<kxArray>();
        if (!FetchValues(*values)) break;
        auto element = std::make_unique<kxVariant>();
        if (asStructures) {
            auto row = std::make_unique<kxStructure>();
            MoveIntoStructure(*values, m_columnNames, *row);
            element->Attach(row.release(), kxVariant::eStructure, true);
        } else {
            element->Attach(values.release(), kxVariant::eArray, true);
        }
        rows.Add(element.release());
    }
    return static_cast<int>(rows.GetCount());
}

bool kxSQLiteConnection::FetchRow(kxStructure& row) {
    kxArray values;
    if (!FetchValues(values)) return false;
    MoveIntoStructure(values, m_columnNames, row);
    return true;
}

bool kxSQLiteConnection::FetchValues(kxArray& values) {
    if (!m_pStatement) return false;
    // A statement that has given all its rows is not stepped again: SQLite would run it once more.
    if (m_nPendingStep == -1 && !m_bDone) Step();
    const int result = m_nPendingStep;
    m_nPendingStep = -1;
    if (result != SQLITE_ROW) return false;
    const int count = ColumnCount();
    if (count == 0) return false;
    if (values.GetCount() != static_cast<uint32_t>(count)) {
        values.RemoveAll();
        values.Reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto element = std::make_unique<kxVariant>();
            values.Add(element.get());
            element.release();
        }
    }
    for (int i = 0; i < count; ++i) {
        kxVariant* element = values.GetAt(static_cast<uint32_t>(i));
        if (!element) {
            element = new kxVariant();
            values.RemoveAt(static_cast<uint32_t>(i));
            values.Add(element, 0, i);
        }
        ReadColumn(m_pStatement, i, m_bSecureResults, *element);
    }
    return true;
}

void kxSQLiteConnection::CloseStatement() {
    if (!m_pStatement) return;
    m_nPendingStep = -1;
    m_bDone = true;  // nothing to fetch until the statement runs again
    if (sqlite3_reset(m_pStatement) != SQLITE_OK) ThrowError();
}

int kxSQLiteConnection::RowsAffected() {
    return m_pDatabase ? sqlite3_changes(m_pDatabase) : 0;
}

int kxSQLiteConnection::ColumnCount() {
    return m_pStatement ? sqlite3_column_count(m_pStatement) : 0;
}

int kxSQLiteConnection::GetTables(kxArray& names) {
    names.RemoveAll();
    if (!m_pDatabase) throw kxDatabaseException(kxString(kxdbtext::kConnectFirst));
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(m_pDatabase, "SELECT name FROM sqlite_master WHERE type='table'",
                                            -1, &raw, nullptr);
    StatementPtr statement(raw);
    if (prepared != SQLITE_OK || !statement) return 0;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        kxSecuredString name;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        kxSecuredString::SetText(name, text,
                                 static_cast<kxString::size_type>(sqlite3_column_bytes(statement.get(), 0)));
        auto element = std::make_unique<kxVariant>(name);
        names.Add(element.get());
        element.release();
    }
    if (rc != SQLITE_DONE) ThrowError();
    return static_cast<int>(names.GetCount());
}

int kxSQLiteConnection::GetColumns(const kxSecuredString& table, kxArray& columns) {
    columns.RemoveAll();
    const kxString sql = kxString::Formatted("PRAGMA table_info(%s)", table.GetText().Text());
    return FetchAll(Secured(sql), kxArray(), columns, true, false);
}

int kxSQLiteConnection::GetColumnNames(kxArray& names) {
    names.RemoveAll();
    for (const kxString& name : m_columnNames) names.AddString(name);
    return static_cast<int>(names.GetCount());
}

bool kxSQLiteConnection::GetColumnTypes(kxArray&) {
    return false;
}

kxString kxSQLiteConnection::RowIdColumnName() {
    return kxString("rowid");
}

void kxSQLiteConnection::GetPrimaryKeyColumns(const kxSecuredString& table, kxArray& names) {
    names.RemoveAll();
    kxArray columns;
    GetColumns(table, columns);
    for (uint32_t i = 0; i < columns.GetCount(); ++i) {
        const kxVariant* column = columns.GetAt(i);
        if (!column || column->IsNull() || column->GetType() != kxVariant::eStructure) continue;
        const kxStructure* members = column->GetStructure();
        const kxVariant* pk = members->GetMember(kxString("pk"));
        const kxVariant* name = members->GetMember(kxString("name"));
        if (pk && name && pk->GetType() == kxVariant::eInteger && !pk->IsNull() && pk->GetInteger() == 1) {
            names.AddVariant(name);
        }
    }
}

void kxSQLiteConnection::PrepareStatement(const kxSecuredString& sql, bool sqlInError) {
    if (m_pStatement) return;
    if (!m_pDatabase) throw kxDatabaseException(kxString(kxdbtext::kConnectFirst));
    const kxWipingString text = sql.GetText();
    sqlite3_stmt* statement = nullptr;
    const int rc =
        sqlite3_prepare_v2(m_pDatabase, text.Text(), static_cast<int>(text.Length()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        kxString message(sqlite3_errmsg(m_pDatabase));
        if (sqlInError) message.Append(kxdbtext::kSqlStatementSeparator).Append(text);
        throw EngineException(m_pDatabase, rc, &message);
    }
    m_pStatement = statement;
    m_bDone = false;
    if (m_pStatement && m_columnNames.empty()) {
        const int count = sqlite3_column_count(m_pStatement);
        m_columnNames.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) m_columnNames.emplace_back(sqlite3_column_name(m_pStatement, i));
    }
}

bool kxSQLiteConnection::RunScript(const char* path, const char* script, kxString* errorText,
                                   kxDBFailure* failure) {
    sqlite3* db = nullptr;
    bool ran = false;
    kxString message;
    kxDBFailure found;
    const int rc = OpenDurable(path ? path : "", &db);
    if (rc != SQLITE_OK) {
        found = FailureOf(db, rc);
        if (db) message = kxString(sqlite3_errmsg(db));
    } else if (script && *script) {
        std::string error;
        const int scriptRc = kxRunSchemaScript(db, script, error);
        if (scriptRc == SQLITE_OK) {
            ran = true;
        } else {
            found = FailureOf(db, scriptRc);
            message = kxString(error);
        }
    }
    sqlite3_close_v2(db);
    if (!ran && errorText) *errorText = message.Left(kMaxScriptError);
    if (!ran && failure) {
        found.text = message.Left(kMaxScriptError).Str();
        *failure = found;
    }
    return ran;
}

namespace {

bool QuickCheck(sqlite3* db, kxDBFailure& failure) {
    // Every page of every table and index is read and its structure checked (not the indexes against
    // their tables: that is integrity_check's slower walk). A sound file gives the one row "ok"; a damaged
    // one gives rows that describe the damage, or fails outright.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &raw, nullptr);
    StatementPtr check(raw);
    if (rc == SQLITE_OK) rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) {
        failure = FailureOf(db, rc);
        return false;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const std::string found = text ? text : "";
    if (found == "ok") return true;
    failure = kxDBFailure();
    failure.code = SQLITE_CORRUPT;
    failure.text = std::string(sqlite3_errstr(SQLITE_CORRUPT)) + ": " + found;
    for (char& c : failure.text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return false;
}

}  // namespace

bool kxSQLiteConnection::CheckExistingDatabase(const char* path, const char* table, kxDBFailure& failure) {
    sqlite3* db = nullptr;
    failure = kxDBFailure();
    // Opened for reading and writing (a WAL file left beside it is read as usual) but never created, no
    // journal setting, and no checkpoint at its close: the file is not written before it is found sound.
    int rc = sqlite3_open_v2(platform::NativePath(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool sound = false;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    if (rc == SQLITE_OK) {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                -1, &raw, nullptr);
        StatementPtr listed(raw);
        if (rc == SQLITE_OK) rc = sqlite3_bind_text(raw, 1, table, -1, SQLITE_TRANSIENT);
        if (rc == SQLITE_OK) rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW && sqlite3_column_int(raw, 0) == 0) {
            failure = kxDBFailure::Refused(std::string("no ") + table + " table in the file");
            rc = SQLITE_OK;
        } else if (rc == SQLITE_ROW) {
            sound = QuickCheck(db, failure);
            rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) failure = FailureOf(db, rc);
    sqlite3_close_v2(db);
    return sound;
}

void kxSQLiteConnection::FinalizeStatement() {
    if (m_pStatement) sqlite3_finalize(m_pStatement);
    m_pStatement = nullptr;
    m_columnNames.clear();
    m_nPendingStep = -1;
}

void kxSQLiteConnection::Step() {
    const int rc = sqlite3_step(m_pStatement);
    m_nPendingStep = -1;
    // Busy, locked, read-only, full, I/O and corruption results are failures too, never a silent "done".
    if (!IsStepResult(rc)) ThrowError();
    m_nPendingStep = rc;
    m_bDone = rc == SQLITE_DONE;
}

void kxSQLiteConnection::BindParameters(const kxArray& params) {
    for (uint32_t i = 0; i < params.GetCount(); ++i) {
        if (BindOne(m_pStatement, static_cast<int>(i) + 1, params.GetAt(i)) != SQLITE_OK) ThrowError();
    }
}

void kxSQLiteConnection::ThrowError() const {
    throw EngineException(m_pDatabase, SQLITE_ERROR);
}
