#include "localbatch/store/kxLocalBatch.h"

#include <cstdlib>
#include <cstring>

#include "foundation/db/kxConnectionFactory.h"
#include "foundation/kxArray.h"
#include "foundation/kxDate.h"
#include "foundation/kxVariant.h"
#include "localbatch/kxDefaultConnection.h"
#include "localbatch/kxLookupTables.h"
#include "localbatch/kxSchemaCatalogue.h"
#include "localbatch/kxStoreHelpers.h"
#include "localbatch/store/kxLocalBatchTexts.h"
#include "localbatch/store/kxTransactionRecorder.h"

namespace {

constexpr int kIsoDateStyle = 9;          // YYYY-MM-DD with the "-" separator
constexpr int kTimeWithMilliseconds = 5;  // HH:MM:SS.mmm, 24-hour

std::unique_ptr<kxSecuredString> Secured(const char* text) {
    if (!text) return nullptr;
    auto secured = std::make_unique<kxSecuredString>();
    kxSecuredString::SetText(*secured, text);
    return secured;
}

kxSecuredString Secured(const kxString& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.Text(), text.Length());
    return secured;
}

const kxSecuredString& OrEmpty(const std::unique_ptr<kxSecuredString>& value) {
    static const kxSecuredString empty;
    return value ? *value : empty;
}

kxString Column(int32_t id) {
    return GetColumnNameById(id);
}

// The table name is spliced into every statement, so only a plain identifier is accepted.
bool IsPlainIdentifier(const kxString& name) {
    if (name.IsEmpty()) return false;
    for (kxString::size_type i = 0; i < name.Length(); ++i) {
        const char ch = name.GetAt(i);
        const bool plain =
            (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
        if (!plain) return false;
    }
    return true;
}

// The plain text of a String or SecuredString value; false for any other value.
bool TextOf(const kxVariant* value, kxString& text) {
    if (!value || value->IsNull() || !value->HasValue()) return false;
    if (value->GetType() == kxVariant::eSecuredString) {
        text = value->GetSecuredString()->GetText();
        return true;
    }
    if (value->GetType() == kxVariant::eString) {
        text = value->GetString();
        return true;
    }
    return false;
}

}  // namespace

kxLocalBatch::kxLocalBatch() = default;

kxLocalBatch::~kxLocalBatch() {
    Reset();
}

// --- Public operations -------------------------------------------------------------------------------------

void kxLocalBatch::Open(kxLocalBatchOpenParams* params) {
    kxScopedLock lock(&lock_);
    kxLocalBatchResult* const out = params ? &params->result : nullptr;
    try {
        Reset();
        if (indexColumns_.front().IsEmpty()) {
            for (size_t slot = 0; slot < indexColumns_.size(); ++slot) {
                indexColumns_[slot] = Column(kxOpenTransactionIndex::ColumnIds()[slot]);
            }
        }
        // Opened from here on, whatever follows: later calls then fail at their connect, not as unopened.
        opened_ = true;
        if (params) LoadParameters(*params);
        ApplyDefaults();
    } catch (...) {
        if (params) {
            lastError_ = kxString::Formatted(kxlbtext::kFailedToInitialize, kxlbtext::kStoreName);
            lastError_.Append(kxlbtext::kPrefixSeparator);
            try {
                throw;
            } catch (const kxException& e) {
                lastError_.Append(e.Message().IsEmpty() ? kxString(kxlbtext::kUnknownError) : e.Message());
            } catch (...) {
                lastError_.Append(kxlbtext::kUnknownError);
            }
            SetResult(out, kxLocalBatchCode::NotOpened);
        }
        return;
    }
    if (ConnectAndCheck(out)) {
        LoadCurrentBatchNumber(out);
        LoadOpenTransactions(out);
    } else {
        openPending_ = true;
    }
}

void kxLocalBatch::RecordTransaction(kxLocalBatchTransaction* transaction) {
    if (!transaction) return;
    kxScopedLock lock(&lock_);
    kxLocalBatchResult* const out = &transaction->result;
    out->ResetResult();
    ClearLastError();
    if (!opened_) {
        SetResult(out, kxLocalBatchCode::NotOpened, kxlbtext::kOpenFirst);
        return;
    }
    if (!encryptionPassword_) {
        SetResult(out, kxLocalBatchCode::NotOpened, kxlbtext::kNoPasswordHeld);
        return;
    }
    try {
        if (!CompleteOpen(out)) return;  // refused; the loads ended their own operations
        BeginOperation();
        const int32_t length = transaction->requestLength;
        if (length == 0) {
            SetResult(out, kxLocalBatchCode::EmptyRequest, kxlbtext::kRequestEmpty);
        } else if (length < 0 || length > kxLocalBatchRequestSize) {
            throw kxValidationException(kxString::Formatted(
                kxlbtext::kRequestLength, static_cast<int>(kxLocalBatchRequestSize), length));
        } else if (::strnlen(transaction->reply, sizeof(transaction->reply)) == 0) {
            SetResult(out, kxLocalBatchCode::EmptyResponse, kxlbtext::kResponseEmpty);
        } else {
            InTransaction([&] { kxTransactionRecorder(*this).Record(*transaction); });
        }
    } catch (...) {
        ReportCaught(out);
    }
    EndOperation();
}

void kxLocalBatch::CloseBatch(kxLocalBatchResult* out) {
    if (!out) return;
    kxScopedLock lock(&lock_);
    out->ResetResult();
    ClearLastError();
    if (!opened_) {
        SetResult(out, kxLocalBatchCode::NotOpened, kxlbtext::kOpenFirst);
        return;
    }
    try {
        if (!CompleteOpen(out)) return;  // refused; the loads ended their own operations
        BeginOperation();
        InTransaction([&] { CloseBatchRows(false); });
    } catch (...) {
        ReportCaught(out);
    }
    EndOperation();
}

void kxLocalBatch::SetTimeouts(int login, int connection) {
    kxScopedLock lock(&lock_);
    loginTimeout_ = login;
    connectionTimeout_ = connection;
}

void kxLocalBatch::Close() {
    kxScopedLock lock(&lock_);
    Reset();
}

void kxLocalBatch::SetConnectionFactory(ConnectionFactory factory) {
    kxScopedLock lock(&lock_);
    connectionFactory_ = std::move(factory);
}

// --- Queries -----------------------------------------------------------------------------------------------

bool kxLocalBatch::IsOpened() const {
    kxScopedLock lock(&lock_);
    return opened_;
}

bool kxLocalBatch::IsConnected() const {
    kxScopedLock lock(&lock_);
    return connection_ && connection_->IsConnected();
}

kxString kxLocalBatch::CurrentBatchNumber() const {
    kxScopedLock lock(&lock_);
    return currentBatchNumber_;
}

std::pair<int32_t, int32_t> kxLocalBatch::Timeouts() const {
    kxScopedLock lock(&lock_);
    return {loginTimeout_, connectionTimeout_};
}

int32_t kxLocalBatch::LastErrorCode() const {
    kxScopedLock lock(&lock_);
    return lastErrorCode_;
}

kxString kxLocalBatch::LastError() const {
    kxScopedLock lock(&lock_);
    return lastError_;
}

// --- Steps -------------------------------------------------------------------------------------------------

void kxLocalBatch::BeginOperation() {
    if (!connection_) throw kxDatabaseException(kxString(kxlbtext::kNotConnected));
    if (!keepConnected_) {
        if (!Connect()) throw kxDatabaseException(lastError_);
    } else if (!connection_->IsConnected()) {
        throw kxDatabaseException(kxString(kxlbtext::kNotConnected));
    }
}

void kxLocalBatch::EndOperation() {
    if (keepConnected_ || !connection_) return;
    try {
        connection_->Disconnect();
    } catch (...) {
    }
}

void kxLocalBatch::ClearLastError() {
    lastError_.Empty();
    lastErrorCode_ = 0;
}

void kxLocalBatch::SetResult(kxLocalBatchResult* out, int32_t code, const char* text) {
    if (text) lastError_ = kxString(text);
    lastErrorCode_ = code;
    if (out) out->SetFailure(code, lastError_.Text());
}

void kxLocalBatch::SetError(const kxException* error, const char* prefix, int32_t code,
                            kxLocalBatchResult* out) {
    const kxString prefixText(prefix);
    if (error) {
        const kxString& text = error->Message();
        if (prefixText.IsEmpty() || text.StartsWith(prefixText)) {
            lastError_ = text;
        } else {
            lastError_ = prefixText + kxlbtext::kPrefixSeparator + text;
        }
    } else if (out) {
        lastError_ = kxString(kxlbtext::kUnknownError);
    } else if (!prefixText.IsEmpty()) {
        lastError_ = prefixText + kxlbtext::kPrefixSeparator + kxlbtext::kUnknownError;
    }
    SetResult(out, code);
}

void kxLocalBatch::ReportCaught(kxLocalBatchResult* out) {
    try {
        throw;
    } catch (const kxDatabaseException& e) {
        SetError(&e, kxlbtext::kDatabasePrefix, kxLocalBatchCode::Database, out);
    } catch (const kxValidationException& e) {
        SetError(&e, kxlbtext::kValidationPrefix, kxLocalBatchCode::Validation, out);
    } catch (const kxException& e) {
        SetError(&e, nullptr, kxLocalBatchCode::Failure, out);
    } catch (...) {
        SetError(nullptr, nullptr, kxLocalBatchCode::Failure, out);
    }
}

void kxLocalBatch::CheckBatchNumber(const char* batchNumber) {
    kxString number(batchNumber);
    if (numbering_.Generates()) {
        if (!number.IsEmpty(true)) throw kxValidationException(kxString(kxlbtext::kNumbersNotPermitted));
        number = numbering_.Generate();
    } else if (number.IsEmpty(true)) {
        throw kxValidationException(kxString(kxlbtext::kNumberRequired));
    }
    if (number != currentBatchNumber_) {
        CloseBatchRows(true);
        currentBatchNumber_ = number;
    }
}

void kxLocalBatch::CheckRowCount(int count, bool insert) {
    if (count == 1) return;
    kxString text = kxString(kxlbtext::kDatabasePrefix) + kxlbtext::kPrefixSeparator;
    if (count == 0) {
        text.Append(insert ? kxlbtext::kInsertFailed : kxlbtext::kUpdateFailed);
    } else {
        text.Append(kxString::Formatted(insert ? kxlbtext::kInsertedRows : kxlbtext::kUpdatedRows, count));
    }
    throw kxDatabaseException(text);
}

kxWipingString kxLocalBatch::TableName() const {
    return OrEmpty(table_).GetText();
}

// --- Opening -----------------------------------------------------------------------------------------------

void kxLocalBatch::Reset() {
    if (connection_) {
        try {
            connection_->Disconnect();
        } catch (...) {
        }
    }
    connection_.reset();
    userName_.reset();
    password_.reset();
    driver_.reset();
    server_.reset();
    database_.reset();
    table_.reset();
    encryptionPassword_.reset();
    opened_ = false;
    openPending_ = false;
    lastErrorCode_ = 0;
    lastError_.Empty();
    databaseType_ = kLocalBatchSQLite;
    keepConnected_ = false;
    serverTime_ = true;
    numbering_.Reset();
    index_.Clear(false);
    currentBatchNumber_.Empty();
}

void kxLocalBatch::LoadParameters(kxLocalBatchOpenParams& params) {
    params.result.ResetResult();
    userName_ = Secured(params.userName);
    password_ = Secured(params.password);
    driver_ = Secured(params.driver);
    server_ = Secured(params.server);
    database_ = Secured(params.database);
    table_ = Secured(params.table);
    encryptionPassword_ = Secured(params.encryptionPassword);
    if (!encryptionPassword_) throw kxException(kxString(kxlbtext::kPasswordRequired));
    if (params.databaseVersion == 0) throw kxException(kxString(kxlbtext::kVersionRequired));
    expectedVersion_ = params.databaseVersion;
    numbering_.Configure(params.generateBatchNumbers != 0, params.sequenceFirst != 0, params.autoCloseTime,
                         params.batchIdDateFormat);
    loginTimeout_ = params.loginTimeout;
    connectionTimeout_ = params.connectionTimeout;
    databaseType_ = params.databaseType;
    keepConnected_ = params.keepConnected != 0;
    serverTime_ = params.serverTime != 0;
}

void kxLocalBatch::ApplyDefaults() {
    const kxDefaultConnection& defaults = DefaultConnection();
    if (!userName_) userName_ = std::make_unique<kxSecuredString>(defaults.UserName());
    if (!password_) password_ = std::make_unique<kxSecuredString>(defaults.Password());
    if (!server_) server_ = std::make_unique<kxSecuredString>(defaults.Server());
    if (!database_) database_ = std::make_unique<kxSecuredString>(defaults.Database());
    if (!driver_ && databaseType_ != kLocalBatchSQLite) driver_ = Secured(kxlbtext::kDefaultDriver);
    if (!table_) table_ = std::make_unique<kxSecuredString>(Secured(GetTableNameById(kxTable::Batch)));
    if (databaseType_ == kLocalBatchSQLite) serverTime_ = false;
    const kxWipingString table = TableName();
    if (!IsPlainIdentifier(table)) throw kxException(kxlbtext::kInvalidTableName, table.Text());
}

bool kxLocalBatch::Connect() {
    if (!connection_) connection_ = connectionFactory_(databaseType_);
    try {
        connection_->Disconnect();
    } catch (...) {
    }
    ClearLastError();
    try {
        connection_->Connect(OrEmpty(userName_), OrEmpty(password_), OrEmpty(driver_), OrEmpty(server_),
                             OrEmpty(database_), loginTimeout_, connectionTimeout_);
        return true;
    } catch (const kxException& e) {
        SetError(&e, kxlbtext::kDatabasePrefix, 0, nullptr);
    } catch (...) {
        lastError_ = kxString(kxlbtext::kUnknownError) + kxlbtext::kPrefixSeparator + kxlbtext::kUnknownError;
    }
    return false;
}

bool kxLocalBatch::ConnectAndCheck(kxLocalBatchResult* out) {
    if (!Connect()) {
        SetResult(out, kxLocalBatchCode::Database);
        return false;
    }
    const bool checked = CheckDatabase(out);
    EndOperation();
    return checked;
}

bool kxLocalBatch::CheckDatabase(kxLocalBatchResult* out) {
    try {
        if (databaseType_ == kLocalBatchSqlServer || databaseType_ == kLocalBatchMySql) {
            CheckVersion();
        } else if (databaseType_ == kLocalBatchSQLite) {
            CheckTable();
        }
    } catch (...) {
        ReportCaught(out);
        return false;
    }
    return true;
}

// After an Open whose connect or check failed, the store knows neither its open transactions nor its current
// batch number: recording then would close the open batch as a change of batch number and lose every void and
// adjustment of its rows. So the first operation that connects does what that Open could not. A failed
// connect or check refuses the operation as a database failure (6002) and is tried again by the next one.
// Once the check passes, the loads run as in Open; a failure of theirs refuses this one operation with their
// report, and the store then goes on as after an Open that reported it. Returns false when the operation is
// refused with the loads' report in out; throws for the rest.
bool kxLocalBatch::CompleteOpen(kxLocalBatchResult* out) {
    if (!openPending_ || !connection_) return true;
    BeginOperation();
    const bool checked = CheckDatabase(nullptr);
    EndOperation();
    if (!checked) throw kxDatabaseException(lastError_);
    openPending_ = false;
    ClearLastError();
    LoadCurrentBatchNumber(out);
    LoadOpenTransactions(out);
    return out == nullptr || out->failed == 0;
}

void kxLocalBatch::CheckTable() {
    const kxWipingString table = TableName();
    kxArray names;
    connection_->GetTables(names);
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        kxString name;
        if (!TextOf(names.GetAt(i), name) || name != table) continue;
        kxArray columns;
        connection_->GetColumns(OrEmpty(table_), columns);
        if (!CheckTableSchema(kxTable::Batch, columns, kxDatabaseConnection::kEngineSQLite)) {
            throw kxDatabaseException(kxlbtext::kTableSchema, table.Text());
        }
        return;
    }
    throw kxDatabaseException(kxlbtext::kTableMissing, table.Text());
}

void kxLocalBatch::CheckVersion() {
    kxArray params;
    params.AddString(GetVersionKindName(kxVersionKind::StoreAndForward));
    Run(kxString::Formatted("SELECT %s FROM %s WHERE %s = ?", Column(kxColumn::Release).Text(),
                            GetTableNameById(kxTable::Version).Text(), Column(kxColumn::Name).Text()),
        params);
    kxArray row;
    const bool found = connection_->FetchValues(row);
    FinishStatement();
    if (!found) throw kxDatabaseException(kxString(kxlbtext::kNoVersionRow));
    if (row.GetCount() != 1)
        throw kxDatabaseException(kxlbtext::kResultColumns, 1, static_cast<int>(row.GetCount()));
    const kxVariant* value = row.GetAt(0);
    const double foundVersion = std::atof(value ? value->GetSecuredString()->GetText().Text() : "");
    // Compared at the precision the caller gave: a float 2.2 lies above the double 2.2, yet "2.20" is enough.
    if (expectedVersion_ > static_cast<float>(foundVersion)) {
        throw kxDatabaseException(kxlbtext::kUnexpectedVersion, static_cast<double>(expectedVersion_),
                                  foundVersion);
    }
}

void kxLocalBatch::LoadCurrentBatchNumber(kxLocalBatchResult* out) {
    try {
        BeginOperation();
        const kxWipingString table = TableName();
        const kxString isOpen = Column(kxColumn::IsOpen);
        const kxString time = Column(kxColumn::TransDateTime);
        const kxString sql = kxString::Formatted(
            "SELECT %s FROM %s WHERE %s = ? AND %s = (SELECT MAX(%s) FROM %s WHERE %s = ?)",
            Column(kxColumn::BatchNo).Text(), table.Text(), isOpen.Text(), time.Text(), time.Text(),
            table.Text(), isOpen.Text());
        // The newest open row's batch number, else the newest closed row's.
        kxArray row;
        for (int open = 1; open >= 0; --open) {
            kxArray params;
            params.AddInteger(open);
            params.AddInteger(open);
            Run(sql, params);
            const bool found = connection_->FetchValues(row);
            FinishStatement();
            const kxVariant* value = found ? row.GetAt(0) : nullptr;
            if (value && value->GetType() != kxVariant::eInvalid && !value->IsNull()) break;
            row.RemoveAll();
        }
        kxString number;
        if (TextOf(row.GetAt(0), number)) {
            currentBatchNumber_ = number;
            if (numbering_.Generates()) {
                numbering_.Restore(number);
                SkipClosedBatchIds();
            }
        }
    } catch (...) {
        ReportCaught(out);
    }
    EndOperation();
}

// A generated id is never handed out again once its batch was closed. The id restored from the newest row may
// be one of a closed batch: the newest closed row's, or a held pre-authorization's whose batch was closed
// around it. The sequence then moves on past every closed id of that batch day.
void kxLocalBatch::SkipClosedBatchIds() {
    const kxString batchNo = Column(kxColumn::BatchNo);
    const kxString sql =
        kxString::Formatted("SELECT %s FROM %s WHERE %s = ? AND %s = ?", batchNo.Text(), TableName().Text(),
                            batchNo.Text(), Column(kxColumn::IsOpen).Text());
    for (uint16_t tried = 0; tried < kxBatchNumbering::kSequenceLimit; ++tried) {
        kxArray params;
        params.AddString(numbering_.Id());
        params.AddInteger(0);
        Run(sql, params);
        kxArray row;
        const bool closed = connection_->FetchValues(row);
        FinishStatement();
        if (!closed) return;
        numbering_.Advance();
    }
}

void kxLocalBatch::LoadOpenTransactions(kxLocalBatchResult* out) {
    try {
        BeginOperation();
        kxString columns;
        for (const kxString& name : indexColumns_) {
            if (!columns.IsEmpty()) columns.Append(",");
            columns.Append(name);
        }
        kxArray params;
        params.AddInteger(1);
        Run(kxString::Formatted("SELECT %s FROM %s WHERE %s = ?", columns.Text(), TableName().Text(),
                                Column(kxColumn::IsOpen).Text()),
            params);
        kxArray row;
        while (connection_->FetchValues(row)) {
            if (row.GetCount() != kxIndexSlot::Count_) {
                throw kxDatabaseException(kxlbtext::kResultColumns, static_cast<int>(kxIndexSlot::Count_),
                                          static_cast<int>(row.GetCount()));
            }
            kxIndexRow values{};
            for (uint32_t slot = 0; slot < values.size(); ++slot) values[slot] = row.GetAt(slot);
            index_.AddEntry(values);
        }
    } catch (...) {
        ReportCaught(out);
    }
    FinishStatement();
    EndOperation();
}

// --- Transactions ------------------------------------------------------------------------------------------

// A recording or a public close is one database transaction. What it changes in memory is put back when its
// database work does not commit, so that the index always agrees with the table and a caller never hears of a
// failure for a row that stayed stored.
void kxLocalBatch::InTransaction(const std::function<void()>& work) {
    kxOpenTransactionIndex index = index_;
    const kxBatchNumbering numbering = numbering_;
    const kxString batchNumber = currentBatchNumber_;
    BeginTransaction();
    try {
        work();
        connection_->Commit();
    } catch (...) {
        RollbackTransaction();
        index_ = std::move(index);
        numbering_ = numbering;
        currentBatchNumber_ = batchNumber;
        throw;
    }
    EndTransaction();
}

// SQLite takes the statements; through ODBC the driver's manual-commit mode opens the transaction.
void kxLocalBatch::BeginTransaction() {
    if (databaseType_ == kLocalBatchSQLite) {
        connection_->BeginTransaction();
    } else {
        connection_->SetAutoCommit(false);
    }
}

// After a good commit the work stands, whatever follows: a driver that will not go back to auto-commit fails
// nothing of it. The connection then stays in manual-commit mode, in which the store's next transaction
// begins anyway; with keep connected 0 it is closed at the end of the operation.
void kxLocalBatch::EndTransaction() {
    if (databaseType_ == kLocalBatchSQLite) return;
    try {
        connection_->SetAutoCommit(true);
    } catch (...) {
    }
}

void kxLocalBatch::RollbackTransaction() {
    try {
        connection_->Rollback();
    } catch (...) {
    }
    if (databaseType_ == kLocalBatchSQLite) return;
    try {
        connection_->SetAutoCommit(true);
    } catch (...) {
    }
}

// --- The batch close ---------------------------------------------------------------------------------------

// Both updates always run: they change nothing for rows already closed, and a partly loaded index must not
// decide whether the open rows are closed.
void kxLocalBatch::CloseBatchRows(bool byBatchChange) {
    const kxDate now = NowForSqlServer(serverTime_);
    const kxString postDate = now.FormatDate(kIsoDateStyle, '-', true);
    const kxString postTime = now.FormatTime(kTimeWithMilliseconds, ':', true);
    const kxWipingString table = TableName();
    const kxString date = Column(kxColumn::PostDate);
    const kxString time = Column(kxColumn::PostTime);
    const kxString isOpen = Column(kxColumn::IsOpen);
    const kxString status = Column(kxColumn::Status);

    // Voided open rows are closed keeping their status.
    kxArray voided;
    voided.AddString(postDate);
    voided.AddString(postTime);
    voided.AddInteger(0);
    voided.AddInteger(1);
    voided.AddString(GetStatusLetter(kxStatus::Voided));
    Run(kxString::Formatted("UPDATE %s SET %s = ?, %s = ?, %s = ? WHERE %s = ? AND %s = ?", table.Text(),
                            date.Text(), time.Text(), isOpen.Text(), isOpen.Text(), status.Text()),
        voided);

    // Every other open row that is not held (held rows are the open pre-authorizations) is closed as "X".
    kxArray others;
    others.AddString(postDate);
    others.AddString(postTime);
    others.AddInteger(0);
    others.AddString(GetStatusLetter(kxStatus::Closed));
    others.AddInteger(1);
    others.AddInteger(0);
    Run(kxString::Formatted("UPDATE %s SET %s = ?, %s = ?, %s = ?, %s = ? WHERE %s = ? AND %s = ?",
                            table.Text(), date.Text(), time.Text(), isOpen.Text(), status.Text(),
                            isOpen.Text(), Column(kxColumn::IsHeld).Text()),
        others);

    index_.Clear(true);
    if (numbering_.Generates() && !byBatchChange) numbering_.Advance();
}

void kxLocalBatch::Run(const kxString& sql, const kxArray& params) {
    connection_->ExecuteWithParams(Secured(sql), params, false, false);
}

void kxLocalBatch::FinishStatement() {
    if (!connection_ || !connection_->IsConnected()) return;
    try {
        connection_->CloseStatement();
    } catch (...) {
    }
}
