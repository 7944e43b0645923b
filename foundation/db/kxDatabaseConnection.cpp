/*
 * Supplies the default behaviour that derived connections inherit: fixed SQL texts are wrapped as
 * secured strings and sent through the derived class's own Execute. Each such call therefore
 * replaces the current statement, so rows still wanted from it must be read first.
 */
#include "foundation/db/kxDatabaseConnection.h"

#include <cstdlib>

#include "foundation/db/kxDatabaseTexts.h"
#include "foundation/kxArray.h"
#include "foundation/kxException.h"
#include "foundation/kxVariant.h"

namespace {

kxSecuredString Secured(const char* text) {
    kxSecuredString sql;
    kxSecuredString::SetText(sql, text);
    return sql;
}

}  // namespace

int32_t kxDatabaseConnection::GetLastInsertKey() {
    if (!IsConnected()) throw kxDatabaseException(kxString(kxdbtext::kNotConnected));
    const char* query = nullptr;
    switch (m_nEngineType) {
        case kEngineSqlServer:
            query = "SELECT @@IDENTITY";
            break;
        case kEngineMySql:
            query = "SELECT LAST_INSERT_ID()";
            break;
        case kEngineSQLite:
            query = "SELECT last_insert_rowid()";
            break;
        default:
            throw kxDatabaseException(kxString(kxdbtext::kNoDatabaseType));
    }
    Execute(Secured(query), false);
    kxArray values;
    // A missing row, more than one column or a NULL value all fall through to the throw at the
    // end, so a caller does not get a made-up key.
    if (FetchValues(values) && values.GetCount() == 1) {
        const kxVariant* value = values.GetAt(0);
        if (value && value->GetType() != kxVariant::eInvalid && !value->IsNull() && value->HasValue()) {
            const int type = value->GetType();
            if (type >= kxVariant::eInteger && type <= kxVariant::eDouble) return value->GetInteger();
            if (!m_bSecureResults) return value->GetInteger();
            if (type == kxVariant::eSecuredString) {
                // SQL Server's @@IDENTITY is a NUMERIC, which the ODBC column reads as text; with
                // secure results the key "42" arrives here as a secured string and is parsed to
                // 42.
                return static_cast<int32_t>(std::atoi(value->GetSecuredString()->GetText().Text()));
            }
            return value->GetInteger();
        }
    }
    throw kxDatabaseException(kxString(kxdbtext::kNoLastInsertKey));
}

void kxDatabaseConnection::SetAutoCommit(bool) {}

void kxDatabaseConnection::BeginTransaction() {
    Execute(Secured("begin transaction"), false);
}

void kxDatabaseConnection::Commit() {
    Execute(Secured("commit transaction"), false);
}

void kxDatabaseConnection::Rollback() {
    Execute(Secured("rollback transaction"), false);
}
