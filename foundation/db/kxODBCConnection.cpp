/*
 * Runs SQL over one ODBC connection with at most one statement handle and turns fetched rows into
 * arrays and structures of variants. Connect creates the environment and connection handles; the
 * statement handle is created by the first call that needs it and then reused until Disconnect.
 * Executing closes the earlier result, and the first fetch describes the new one and binds its
 * columns, after which each row is read from the same buffers. The column list therefore mirrors
 * the bindings the driver holds, and a buffer may be freed only once it is unbound. Failures are
 * thrown as kxDatabaseException, mostly with the driver's first diagnostic.
 */
#include "foundation/db/kxODBCConnection.h"

#include <sql.h>
#include <sqlext.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/db/kxDatabaseTexts.h"
#include "foundation/db/kxODBCColumn.h"
#include "foundation/kxArray.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"

namespace {

// Counts the terminating zero, so at most 511 characters of a message are used.
constexpr SQLSMALLINT kMessageCapacity = 512;
constexpr SQLSMALLINT kConnectOutCapacity = 255;

// SQL_SUCCESS_WITH_INFO means that the call worked and left a warning, for example about cut data;
// the warning itself is not read.
bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Success, or SQL_NO_DATA from a searched UPDATE or DELETE that matched no row.
bool Executed(SQLRETURN rc) {
    return Succeeded(rc) || rc == SQL_NO_DATA;
}

// The first diagnostic record of a handle, rebuilt around its state; "Unknown error." without one. The driver
// may report a longer message than the buffer holds: only the characters in the buffer are taken.
kxString DiagnosticText(SQLSMALLINT type, SQLHANDLE handle) {
    // There is nothing to ask when not even the environment handle could be allocated.
    if (!handle) return kxString(kxdbtext::kUnknownError);
    // An SQLSTATE has five characters; the sixth byte keeps the terminating zero.
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[kMessageCapacity] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message, kMessageCapacity, &length);
    if (!Succeeded(rc) || length <= 0) return kxString(kxdbtext::kUnknownError);
    // For a message of 600 characters the driver reports 600 but stores 511 and a zero, so 511 are
    // taken.
    const auto taken = std::min<SQLSMALLINT>(length, kMessageCapacity - 1);
    return kxODBCConnection::RebuildDiagnostic(
        kxString(reinterpret_cast<const char*>(message), static_cast<kxString::size_type>(taken)),
        kxString(reinterpret_cast<const char*>(state)));
}

// Must be the first thing done after the failed call, because the next ODBC call on the same
// handle discards its diagnostic records.
[[noreturn]] void ThrowDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    throw kxDatabaseException(DiagnosticText(type, handle));
}

// The ODBC prototypes take a non-const pointer even for input text. The result points into the
// string itself, which must stay alive and unchanged while the driver may read it, for a bound
// parameter until the statement has run.
SQLCHAR* SqlText(const kxString& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.Text()));
}

// SQLINTEGER has 32 bits, so without the cap a longer length could turn negative.
SQLINTEGER SqlLength(const kxString& text) {
    return static_cast<SQLINTEGER>(std::min<kxString::size_type>(text.Length(), INT_MAX));
}

// Integer attributes are passed as the value of the pointer argument itself, not as an address to
// read from.
SQLPOINTER IntegerAttribute(SQLULEN value) {
    return reinterpret_cast<SQLPOINTER>(value);
}

// One value of the connect text: enclosed in braces, with any '}' doubled, when it holds ';', '{' or '}'.
void AppendValue(kxWipingString& out, const kxString& value) {
    if (value.Str().find_first_of(";{}") == std::string::npos) {
        out.Append(value);
        return;
    }
    // Within braces a ';' no longer ends the value, and a doubled '}' stands for a single one:
    // a}b;c becomes {a}}b;c}.
    out.AppendChar('{');
    for (kxString::size_type i = 0; i < value.Length(); ++i) {
        const char ch = value.Str()[i];
        out.AppendChar(ch);
        if (ch == '}') out.AppendChar('}');
    }
    out.AppendChar('}');
}

// The storage of one bound parameter, kept at a fixed address until the statement has run.
struct Parameter {
    // A value normally uses just the member that matches its C type; a date may fill both date and
    // timestamp.
    SQLINTEGER integer = 0;
    SQLUINTEGER unsignedInteger = 0;
    SQLREAL real = 0;
    SQLDOUBLE dbl = 0;
    SQL_DATE_STRUCT date{};
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQL_TIME_STRUCT time{};
    kxWipingString text;  // a deciphered text is wiped when the parameter is released
    // Holds SQL_NTS or SQL_NULL_DATA. The driver reads it only when the statement runs, so it has
    // to live here and not on the stack of the binding function.
    SQLLEN length = 0;
};

// Binding only records the addresses of buffer and length; the data is read at SQLExecute. A null
// length pointer means that the value is not NULL and that character data ends at its zero.
SQLRETURN Bind(SQLHSTMT statement, SQLUSMALLINT index, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
               SQLSMALLINT digits, SQLPOINTER buffer, SQLLEN* length) {
    return SQLBindParameter(statement, index, SQL_PARAM_INPUT, cType, sqlType, size, digits, buffer, 0,
                            length);
}

SQLRETURN BindText(SQLHSTMT statement, SQLUSMALLINT index, Parameter& p, bool nullTerminated) {
    const SQLULEN size = p.text.Length();
    if (nullTerminated) {
        p.length = SQL_NTS;
        // An empty text is declared as one character, because a driver can reject a CHAR of size 0
        // as an invalid precision. The value sent is still empty, as SQL_NTS takes the length from
        // the text.
        return Bind(statement, index, SQL_C_CHAR, SQL_CHAR, std::max<SQLULEN>(size, 1), 0, SqlText(p.text),
                    &p.length);
    }
    // Without a length pointer the text runs up to its terminating zero, which is enough for
    // base64, as that never contains a zero byte.
    return Bind(statement, index, SQL_C_CHAR, SQL_CHAR, size, 0, SqlText(p.text), nullptr);
}

// A date without time of day goes as a DATE and, when the driver refuses that, as a TIMESTAMP.
SQLRETURN BindDate(SQLHSTMT statement, SQLUSMALLINT index, const kxDate& value, Parameter& p) {
    kxDateParts parts;
    value.GetParts(parts);
    if (value.HasNoTime()) {
        p.date = {static_cast<SQLSMALLINT>(parts.year), parts.month, parts.day};
        const SQLRETURN rc = Bind(statement, index, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &p.date, nullptr);
        // Only a refusal at binding time leads on to the TIMESTAMP; an error raised later, when
        // the statement runs, does not.
        if (Succeeded(rc)) return rc;
    }
    // The fraction is in nanoseconds: 250 milliseconds become 250000000, and the largest value,
    // 999000000, still fits 32 bits.
    p.timestamp = {static_cast<SQLSMALLINT>(parts.year),
                   parts.month,
                   parts.day,
                   parts.hour,
                   parts.minute,
                   parts.second,
                   static_cast<SQLUINTEGER>(parts.millisecond) * 1000000u};
    // 23 is the length of yyyy-mm-dd hh:mm:ss.fff, and 3 is its number of fractional digits.
    return Bind(statement, index, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &p.timestamp, nullptr);
}

// A NULL goes without a buffer, with the SQL type and size of its value type.
SQLRETURN BindNull(SQLHSTMT statement, SQLUSMALLINT index, int type, Parameter& p) {
    p.length = SQL_NULL_DATA;
    switch (type) {
        case kxVariant::eInteger:
        case kxVariant::eLong:
            return Bind(statement, index, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, &p.length);
        case kxVariant::eUnsignedInteger:
        case kxVariant::eUnsignedLong:
            return Bind(statement, index, SQL_C_ULONG, SQL_INTEGER, 0, 0, nullptr, &p.length);
        case kxVariant::eFloat:
            return Bind(statement, index, SQL_C_FLOAT, SQL_REAL, 7, 0, nullptr, &p.length);
        case kxVariant::eDouble:
            return Bind(statement, index, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, nullptr, &p.length);
        case kxVariant::eString:
        case kxVariant::eSecuredString:
        case kxVariant::eBase64:
            return Bind(statement, index, SQL_C_CHAR, SQL_CHAR, 1, 0, nullptr, &p.length);
        case kxVariant::eDateTime: {
            // A NULL has no time of day to choose by, so DATE is tried first and TIMESTAMP second,
            // in the same order as in BindDate.
            const SQLRETURN rc =
                Bind(statement, index, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, nullptr, &p.length);
            if (Succeeded(rc)) return rc;
            return Bind(statement, index, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, nullptr,
                        &p.length);
        }
        case kxVariant::eTime:
            return Bind(statement, index, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, nullptr, &p.length);
        default:
            return SQL_SUCCESS;  // Invalid, Boolean, Array and Structure are not bound
    }
}

SQLRETURN BindOne(SQLHSTMT statement, SQLUSMALLINT index, const kxVariant* value, Parameter& p) {
    // A missing value counts as success without being bound. Its position is still used up, so the
    // values after it keep their marker numbers.
    if (!value) return SQL_SUCCESS;
    const int type = value->GetType();
    // A variant that has a type but no value is sent as NULL too, under that type.
    if (value->IsNull() || !value->HasValue()) return BindNull(statement, index, type, p);
    switch (type) {
        case kxVariant::eInteger:
        case kxVariant::eLong:
            p.integer = value->GetInteger();
            return Bind(statement, index, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p.integer, nullptr);
        case kxVariant::eUnsignedInteger:
        case kxVariant::eUnsignedLong:
            p.unsignedInteger = value->GetUnsignedInteger();
            return Bind(statement, index, SQL_C_ULONG, SQL_INTEGER, 0, 0, &p.unsignedInteger, nullptr);
        case kxVariant::eFloat:
            p.real = value->GetFloat();
            return Bind(statement, index, SQL_C_FLOAT, SQL_REAL, 7, 0, &p.real, nullptr);
        case kxVariant::eDouble:
            p.dbl = value->GetDouble();
            return Bind(statement, index, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &p.dbl, nullptr);
        case kxVariant::eString:
            // The parameter keeps its own text, so the address given to the driver belongs to p
            // and stays valid until p is released.
            p.text = *static_cast<const kxString*>(value->GetDataPointer());
            return BindText(statement, index, p, true);
        case kxVariant::eSecuredString:
            p.text = value->GetSecuredString()->GetText();
            return BindText(statement, index, p, true);
        case kxVariant::eDateTime:
            return BindDate(statement, index, *value->GetDate(), p);
        case kxVariant::eTime: {
            const kxTimeOfDay* time = value->GetTime();
            p.time = {static_cast<SQLUSMALLINT>(time->GetHour()),
                      static_cast<SQLUSMALLINT>(time->GetMinute()),
                      static_cast<SQLUSMALLINT>(time->GetSecond())};
            return Bind(statement, index, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, &p.time, nullptr);
        }
        case kxVariant::eBase64: {
            kxString text;
            static_cast<const kxBase64Buffer*>(value->GetDataPointer())->GetBase64(text, false);
            p.text = text;
            return BindText(statement, index, p, false);
        }
        default:
            return SQL_SUCCESS;  // Boolean, Array and Structure are not bound
    }
}

// Moves the values of one row into a structure, each under its column's name.
void MoveIntoStructure(kxArray& values, const std::vector<std::unique_ptr<kxODBCColumn>>& columns,
                       kxStructure& row) {
    // Always takes the first value, as each detach shortens the array, while i goes on counting
    // columns. The array is empty afterwards, and a value beyond the known columns gets an empty
    // name.
    for (size_t i = 0; values.GetCount() > 0; ++i) {
        std::unique_ptr<kxVariant> value(values.DetachAt(0));
        row.SetMember(i < columns.size() ? columns[i]->Name() : kxString(), value.get());
        // Ownership is given up only after SetMember has returned, so the value is still freed if
        // that call throws.
        value.release();
    }
}

}  // namespace

kxODBCConnection::kxODBCConnection(bool secureResults, int32_t engineType)
    : kxDatabaseConnection(secureResults, engineType) {}

kxODBCConnection::~kxODBCConnection() {
    Disconnect();
}

// An existing connection is closed before the arguments are checked, so even a call with an empty
// user ends it. The password and the database may be empty and are then sent as empty values.
void kxODBCConnection::Connect(const kxSecuredString& user, const kxSecuredString& password,
                               const kxSecuredString& driver, const kxSecuredString& server,
                               const kxSecuredString& database, int loginTimeout, int connectionTimeout) {
    Disconnect();
    const kxWipingString userText = user.GetText();
    const kxWipingString driverText = driver.GetText();
    const kxWipingString serverText = server.GetText();
    if (userText.Length() == 0) throw kxDatabaseException(kxString(kxdbtext::kEmptyUser));
    if (driverText.Length() == 0) throw kxDatabaseException(kxString(kxdbtext::kEmptyDriver));
    if (serverText.Length() == 0) throw kxDatabaseException(kxString(kxdbtext::kEmptyServer));

    // A failure releases every handle again, so that the connection does not pass for connected.
    auto fail = [this](SQLSMALLINT type, SQLHANDLE handle) {
        // The message has to be read before Disconnect frees the handle that holds it.
        const kxString message = DiagnosticText(type, handle);
        Disconnect();
        throw kxDatabaseException(message);
    };
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_hEnvironment))) {
        fail(SQL_HANDLE_ENV, m_hEnvironment);
    }
    // The ODBC version must be declared before a connection handle can be allocated from the
    // environment.
    if (!Succeeded(SQLSetEnvAttr(m_hEnvironment, SQL_ATTR_ODBC_VERSION, IntegerAttribute(SQL_OV_ODBC3), 0))) {
        fail(SQL_HANDLE_ENV, m_hEnvironment);
    }
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, m_hEnvironment, &m_hConnection))) {
        // Cleared so that Disconnect does not free a handle that was never created. The error is
        // recorded on the environment, the parent of the failed allocation.
        m_hConnection = nullptr;
        fail(SQL_HANDLE_ENV, m_hEnvironment);
    }
    // A failure throws out of Connect through fail, so no later step runs on a half-configured
    // connection.
    auto setAttribute = [&](SQLINTEGER attribute, int value) {
        const SQLRETURN rc = SQLSetConnectAttr(
            m_hConnection, attribute, IntegerAttribute(static_cast<SQLULEN>(value)), SQL_IS_UINTEGER);
        if (!Succeeded(rc)) fail(SQL_HANDLE_DBC, m_hConnection);
    };
    // 0 means waiting without a limit. It is set explicitly, so a driver's own default does not
    // apply when the caller passes 0; for the connection timeout, 0 leaves the default in place.
    setAttribute(SQL_ATTR_LOGIN_TIMEOUT, 0);
    const kxWipingString text =
        BuildConnectText(userText, password.GetText(), driverText, serverText, database.GetText());
    if (loginTimeout != 0) setAttribute(SQL_ATTR_LOGIN_TIMEOUT, loginTimeout);
    if (connectionTimeout != 0) setAttribute(SQL_ATTR_CONNECTION_TIMEOUT, connectionTimeout);

    // One byte larger than the capacity passed to the driver, so the last byte stays zero.
    SQLCHAR completed[kConnectOutCapacity + 1] = {};
    SQLSMALLINT completedLength = 0;
    // The length argument has 16 bits, where 40000 would become -25536. Longer texts are passed as
    // zero-terminated instead.
    const auto length = text.Length() <= SHRT_MAX ? static_cast<SQLSMALLINT>(text.Length()) : SQL_NTS;
    const SQLRETURN rc = SQLDriverConnect(m_hConnection, nullptr, SqlText(text), length, completed,
                                          kConnectOutCapacity, &completedLength, SQL_DRIVER_NOPROMPT);
    // Comes before the check of rc, since fail throws and would skip it. Unlike a plain memset,
    // explicit_bzero is not removed as a write to a buffer that is no longer used.
    explicit_bzero(completed, sizeof completed);  // the completed text repeats the password
    if (!Succeeded(rc)) fail(SQL_HANDLE_DBC, m_hConnection);
}

// Releases children before parents: the statement, then the connection, which must be disconnected
// before it can be freed, then the environment. Return codes are ignored, and null handles are
// skipped, so it may be called after a partly failed Connect or twice in a row.
void kxODBCConnection::Disconnect() {
    if (m_hDescriptor) SQLFreeHandle(SQL_HANDLE_DESC, m_hDescriptor);
    if (m_hStatement) {
        SQLFreeStmt(m_hStatement, SQL_CLOSE);
        SQLFreeStmt(m_hStatement, SQL_UNBIND);
        SQLFreeStmt(m_hStatement, SQL_RESET_PARAMS);
        SQLFreeHandle(SQL_HANDLE_STMT, m_hStatement);
    }
    if (m_hConnection) {
        SQLDisconnect(m_hConnection);
        SQLFreeHandle(SQL_HANDLE_DBC, m_hConnection);
    }
    if (m_hEnvironment) SQLFreeHandle(SQL_HANDLE_ENV, m_hEnvironment);
    // Freed only after the statement, so the driver never holds the address of a released buffer.
    m_columns.clear();
    m_hDescriptor = m_hStatement = m_hConnection = m_hEnvironment = nullptr;
}

// With autocommit off, changes stay open until Commit or Rollback. Switching it on also commits a
// transaction that is still open.
void kxODBCConnection::SetAutoCommit(bool on) {
    if (!m_hConnection) throw kxDatabaseException(kxString(kxdbtext::kConnectFirst));
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (!Succeeded(SQLSetConnectAttr(m_hConnection, SQL_ATTR_AUTOCOMMIT, IntegerAttribute(value),
                                     SQL_IS_UINTEGER))) {
        ThrowDiagnostic(SQL_HANDLE_DBC, m_hConnection);
    }
}

// Ends the transaction for the whole connection. Depending on the driver, an open cursor may be
// closed and a prepared statement lost.
void kxODBCConnection::Commit() {
    if (!m_hConnection) throw kxDatabaseException(kxString(kxdbtext::kConnectFirst));
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_hConnection, SQL_COMMIT))) {
        ThrowDiagnostic(SQL_HANDLE_DBC, m_hConnection);
    }
}

void kxODBCConnection::Rollback() {
    if (!m_hConnection) throw kxDatabaseException(kxString(kxdbtext::kConnectFirst));
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_hConnection, SQL_ROLLBACK))) {
        ThrowDiagnostic(SQL_HANDLE_DBC, m_hConnection);
    }
}

// Runs the text that was last prepared, which survives ResetStatement. Parameter bindings do not,
// and on a newly created statement nothing is prepared, so the driver's error is thrown. The
// result is always 0.
int kxODBCConnection::ExecutePrepared() {
    if (m_hStatement) {
        ResetStatement();
    } else {
        ObtainStatement();
    }
    DeleteColumns();
    if (!Executed(SQLExecute(m_hStatement))) ThrowDiagnostic(SQL_HANDLE_STMT, m_hStatement);
    return 0;
}

// Runs the text directly, without a separate prepare step, and so replaces any text prepared
// earlier on the same statement.
void kxODBCConnection::Execute(const kxSecuredString& sql, bool sqlInError) {
    if (m_hStatement) {
        ResetStatement();
    } else {
        ObtainStatement();
    }
    DeleteColumns();
    const kxWipingString text = sql.GetText();
    if (!Executed(SQLExecDirect(m_hStatement, SqlText(text), SqlLength(text)))) {
        ThrowStatementError(text, sqlInError);
    }
}

// With reuse set and a statement present, sql is not prepared again and serves only the error
// text. The caller must then pass the SQL that the statement was prepared with.
int kxODBCConnection::ExecuteWithParams(const kxSecuredString& sql, const kxArray& params, bool reuse,
                                        bool sqlInError) {
    if (!m_hStatement) {
        ObtainStatement();
        PrepareStatement(sql, sqlInError);
    } else if (!reuse) {
        DeleteColumns();
        ResetStatement();
        PrepareStatement(sql, sqlInError);
    } else {
        // The cursor of the earlier run is closed so that the statement can run again; its columns stay
        // bound.
        SQLFreeStmt(m_hStatement, SQL_CLOSE);
    }
    // Each Parameter has its own heap block, so the addresses given to the driver stay valid while
    // the vector is filled.
    std::vector<std::unique_ptr<Parameter>> buffers;
    buffers.reserve(params.GetCount());
    bool ok = true;
    // Markers are numbered from 1, so params[0] goes to marker 1. The loop ends at the first value
    // that cannot be bound, and the statement is then not run.
    for (uint32_t i = 0; ok && i < params.GetCount(); ++i) {
        buffers.push_back(std::make_unique<Parameter>());
        ok = Succeeded(
            BindOne(m_hStatement, static_cast<SQLUSMALLINT>(i + 1), params.GetAt(i), *buffers.back()));
    }
    if (ok) ok = Executed(SQLExecute(m_hStatement));
    kxString error;
    if (!ok) {
        // Read before the parameters are reset below, because that call would discard the
        // diagnostic. For the same reason the throw waits until the bindings are gone.
        error = DiagnosticText(SQL_HANDLE_STMT, m_hStatement);
        if (sqlInError) error.Append(kxdbtext::kSqlStatementSeparator).Append(sql.GetText());
    }
    // The parameter buffers are released now, so no binding may point at them any longer.
    SQLFreeStmt(m_hStatement, SQL_RESET_PARAMS);
    if (!ok) throw kxDatabaseException(error);
    return 0;
}

// The rows are emptied only once the statement has run, so a failed execution leaves them as they
// were. An error while fetching leaves the rows read so far.
int kxODBCConnection::FetchAll(const kxSecuredString& sql, const kxArray& params, kxArray& rows,
                               bool asStructures, bool sqlInError) {
    ExecuteWithParams(sql, params, false, sqlInError);
    rows.RemoveAll();
    for (;;) {
        auto values = std::make_unique<kxArray>();
        // FetchValues also returns true for a result without columns; the check for an empty array
        // keeps such a result from adding empty rows.
        if (!FetchValues(*values) || values->GetCount() == 0) break;
        auto element = std::make_unique<kxVariant>();
        if (asStructures) {
            auto row = std::make_unique<kxStructure>();
            MoveIntoStructure(*values, m_columns, *row);
            // The variant takes over the released structure, and rows in turn takes over the
            // variant, so each object has one owner at a time.
            element->Attach(row.release(), kxVariant::eStructure, true);
        } else {
            element->Attach(values.release(), kxVariant::eArray, true);
        }
        rows.Add(element.release());
    }
    return static_cast<int>(rows.GetCount());
}

// At the end of the result the row is left untouched.
bool kxODBCConnection::FetchRow(kxStructure& row) {
    kxArray values;
    if (!FetchValues(values)) return false;
    MoveIntoStructure(values, m_columns, row);
    return true;
}

// Refills the caller's array in place when it already has one element per column, so one array can
// serve a whole result. At the end of the result it returns false and leaves the previous row's
// values in the array; without a statement it empties the array.
bool kxODBCConnection::FetchValues(kxArray& values) {
    if (!m_hStatement) {
        values.RemoveAll();
        return false;
    }
    // The columns must be bound before SQLFetch, which writes straight into their buffers. From
    // the second row on this call does nothing.
    DescribeColumns();
    const SQLRETURN rc = SQLFetch(m_hStatement);
    if (rc == SQL_NO_DATA) return false;
    if (!Succeeded(rc)) ThrowDiagnostic(SQL_HANDLE_STMT, m_hStatement);
    if (m_columns.empty()) return true;
    const auto count = static_cast<uint32_t>(m_columns.size());
    if (values.GetCount() != count) {
        values.RemoveAll();
        values.Reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            auto element = std::make_unique<kxVariant>();
            // The array is given the pointer first and ownership is released afterwards, so
            // nothing leaks if Add throws.
            values.Add(element.get());
            element.release();
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        kxVariant* element = values.GetAt(i);
        if (!element) {
            // An empty slot is replaced at its own position, so value i keeps belonging to column
            // i.
            values.RemoveAt(i);
            element = values.Add(new kxVariant(), 0, static_cast<int>(i));
        }
        m_columns[i]->ReadInto(*element, m_bSecureResults);
    }
    return true;
}

// Cancels the statement but keeps the handle, and on success the column list too, so later calls
// go on using the same statement.
void kxODBCConnection::CloseStatement() {
    if (!m_hStatement) return;
    if (!Succeeded(SQLCancel(m_hStatement))) {
        const kxString message = DiagnosticText(SQL_HANDLE_STMT, m_hStatement);
        // Comes after the message is read, because unbinding is another call on the statement and
        // would discard the diagnostic.
        DeleteColumns();
        throw kxDatabaseException(message);
    }
}

int kxODBCConnection::RowsAffected() {
    if (!m_hStatement) return 0;
    SQLLEN count = 0;
    if (!Succeeded(SQLRowCount(m_hStatement, &count))) ThrowDiagnostic(SQL_HANDLE_STMT, m_hStatement);
    // Drivers report -1 when the number is not known, as is common for a SELECT; that becomes 0.
    // Counts above INT_MAX are capped.
    return count < 0 ? 0 : static_cast<int>(std::min<SQLLEN>(count, INT_MAX));
}

// A statement that returns no result set has 0 columns.
int kxODBCConnection::ColumnCount() {
    if (!m_hStatement) return 0;
    SQLSMALLINT count = 0;
    if (!Succeeded(SQLNumResultCols(m_hStatement, &count))) ThrowDiagnostic(SQL_HANDLE_STMT, m_hStatement);
    return count < 0 ? 0 : count;
}

int kxODBCConnection::GetTables(kxArray& names) {
    names.RemoveAll();
    if (m_hStatement) {
        // The catalog result replaces whatever result the statement held, with its own columns.
        DeleteColumns();
        ResetStatement();
    } else {
        ObtainStatement();
    }
    // With every filter null, nothing is narrowed by catalog, schema, name or table type.
    if (!Succeeded(SQLTables(m_hStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
        ThrowDiagnostic(SQL_HANDLE_STMT, m_hStatement);
    }
    kxArray row;
    while (FetchValues(row)) {
        // A catalog row holds catalog, schema, name, type and remarks in that order, so index 2 is
        // the table name.
        if (row.GetCount() >= 5) names.AddVariant(row.GetAt(2));
    }
    return static_cast<int>(names.GetCount());
}

// Gives one structure per table column, whose members carry the names of the catalog result, such
// as COLUMN_NAME and TYPE_NAME.
int kxODBCConnection::GetColumns(const kxSecuredString& table, kxArray& columns) {
    columns.RemoveAll();
    if (m_hStatement) {
        DeleteColumns();
        ResetStatement();
    } else {
        ObtainStatement();
    }
    const kxWipingString name = table.GetText();
    if (!Succeeded(SQLColumns(m_hStatement, nullptr, 0, nullptr, 0, SqlText(name), SQL_NTS, nullptr, 0))) {
        ThrowDiagnostic(SQL_HANDLE_STMT, m_hStatement);
    }
    for (;;) {
        // A new array for each row, because MoveIntoStructure takes all the values out of it.
        kxArray values;
        if (!FetchValues(values)) break;
        auto row = std::make_unique<kxStructure>();
        MoveIntoStructure(values, m_columns, *row);
        auto element = std::make_unique<kxVariant>();
        element->Attach(row.release(), kxVariant::eStructure, true);
        columns.Add(element.release());
    }
    return static_cast<int>(columns.GetCount());
}

// Works before the first fetch, since it describes the result itself. That also binds the columns,
// and the next fetch uses those bindings.
int kxODBCConnection::GetColumnNames(kxArray& names) {
    names.RemoveAll();
    if (m_hStatement) {
        DescribeColumns();
        for (const auto& column : m_columns) names.AddString(column->Name());
    }
    return static_cast<int>(names.GetCount());
}

// Looks only at columns already described by a fetch or by GetColumnNames; before that the list is
// empty and the result false. Unlisted types are skipped, so for INTEGER, TINYINT, CHAR there are
// two entries, and positions need not match column numbers.
bool kxODBCConnection::GetColumnTypes(kxArray& types) {
    types.RemoveAll();
    for (const auto& column : m_columns) {
        const int type = kxODBCColumn::ListedValueType(column->sqlType);
        if (type >= 0) types.AddInteger(type);
    }
    return types.GetCount() > 0;
}

kxString kxODBCConnection::RowIdColumnName() {
    return kxString();
}

// Leaves the caller's array as it is, without emptying it as GetTables and GetColumns do.
void kxODBCConnection::GetPrimaryKeyColumns(const kxSecuredString&, kxArray&) {}

// Does not close an earlier result. A caller that reuses a statement must reset it first, because
// SQLPrepare fails while a cursor is open.
void kxODBCConnection::PrepareStatement(const kxSecuredString& sql, bool sqlInError) {
    ObtainStatement();
    const kxWipingString text = sql.GetText();
    if (!Succeeded(SQLPrepare(m_hStatement, SqlText(text), SqlLength(text))))
        ThrowStatementError(text, sqlInError);
}

// Every key is written, even for an empty value. User u1, password p;1, driver D, server s and
// database d give uid=u1;pwd={p;1};driver=D;server=s;database=d. The result holds the password in
// clear, hence the wiping string.
kxWipingString kxODBCConnection::BuildConnectText(const kxString& user, const kxString& password,
                                                  const kxString& driver, const kxString& server,
                                                  const kxString& database) {
    kxWipingString text;
    text.Append("uid=");
    AppendValue(text, user);
    text.Append(";pwd=");
    AppendValue(text, password);
    text.Append(";driver=");
    AppendValue(text, driver);
    text.Append(";server=");
    AppendValue(text, server);
    text.Append(";database=");
    AppendValue(text, database);
    return text;
}

// Cuts the message at each ']' and puts the state before the part that has no opening bracket.
// With state 42S02, [A][B] No table is cut into [A, [B and No table, and becomes [A] [B] [42S02]
// No table.
kxString kxODBCConnection::RebuildDiagnostic(const kxString& message, const kxString& state) {
    std::string out;
    const std::string& text = message.Str();
    size_t start = 0;
    // After the last part start is size + 1, which ends the loop. A message ending in ']' gives
    // one more, empty part, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find(']', start);
        if (end == std::string::npos) end = text.size();
        const kxString part = kxString::TrimCopy(kxString(text.substr(start, end - start)));
        start = end + 1;
        if (part.Length() == 0) continue;
        if (!out.empty()) out += ' ';
        // The part was trimmed, so a blank between two bracketed parts does not hide the opening
        // bracket.
        if (part.Str()[0] == '[') {
            out += part.Str() + "]";
        } else {
            out += "[" + state.Str() + "] " + part.Str();
        }
    }
    return kxString(std::move(out));
}

// Creates the handle on first use and afterwards returns the same one, so calling it again is
// harmless.
void* kxODBCConnection::ObtainStatement() {
    if (m_hStatement) return m_hStatement;
    if (!m_hConnection) throw kxDatabaseException(kxString(kxdbtext::kConnectFirst));
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_hConnection, &m_hStatement))) {
        // Cleared so that later calls do not take a failed handle for a usable one. The error is
        // recorded on the connection, not on the statement.
        m_hStatement = nullptr;
        ThrowDiagnostic(SQL_HANDLE_DBC, m_hConnection);
    }
    return m_hStatement;
}

// Closes the cursor and drops the column and parameter bindings, but keeps the handle and its
// prepared text. It does not empty the column list, so callers pair it with DeleteColumns;
// otherwise DescribeColumns would take the old columns for bound and the next fetch would fill no
// buffers.
void kxODBCConnection::ResetStatement() {
    // Has no effect when no cursor is open, whereas SQLCloseCursor would report an error.
    SQLFreeStmt(m_hStatement, SQL_CLOSE);
    SQLFreeStmt(m_hStatement, SQL_UNBIND);
    SQLFreeStmt(m_hStatement, SQL_RESET_PARAMS);
}

void kxODBCConnection::DeleteColumns() {
    // The driver must forget the buffer addresses before the buffers are freed on the next line.
    if (m_hStatement && !m_columns.empty()) SQLFreeStmt(m_hStatement, SQL_UNBIND);
    m_columns.clear();
}

void kxODBCConnection::DescribeColumns() {
    // A filled list means that this result is already described and bound, so the work is done
    // once per result and not for each row.
    if (!m_hStatement || !m_columns.empty()) return;
    const int count = ColumnCount();
    for (int i = 0; i < count; ++i) {
        // Each column is allocated separately, because the driver keeps the addresses of its
        // buffer and indicator, which must not move as the vector grows.
        m_columns.push_back(std::make_unique<kxODBCColumn>());
        kxODBCColumn& column = *m_columns.back();
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        // The driver is told one byte less than the array holds, so the last byte of the name
        // stays zero.
        bool ok = Succeeded(SQLDescribeCol(m_hStatement, number, column.name, kxODBCColumn::kNameCapacity - 1,
                                           &column.nameLength, &column.sqlType, &column.columnSize,
                                           &column.decimalDigits, &column.nullable));
        // Needs the type and size that the call above has just filled in.
        if (ok) column.AllocateBuffer();
        // A column without a buffer stays in the list, so that positions still match the result,
        // and ReadInto leaves its element empty.
        if (ok && column.IsBound()) {
            ok = Succeeded(SQLBindCol(m_hStatement, number, column.bufferType, column.buffer.data(),
                                      static_cast<SQLLEN>(column.buffer.size()), &column.indicator));
        }
        if (!ok) {
            // No half-described result stays behind: the next fetch describes it again.
            const kxString message = DiagnosticText(SQL_HANDLE_STMT, m_hStatement);
            DeleteColumns();
            throw kxDatabaseException(message);
        }
    }
}

// The message is taken from the statement before anything else is called on it. The SQL is added
// in clear text, and only when the caller asks for it.
void kxODBCConnection::ThrowStatementError(const kxString& sql, bool sqlInError) const {
    kxString message = DiagnosticText(SQL_HANDLE_STMT, m_hStatement);
    if (sqlInError) message.Append(kxdbtext::kSqlStatementSeparator).Append(sql);
    throw kxDatabaseException(message);
}
