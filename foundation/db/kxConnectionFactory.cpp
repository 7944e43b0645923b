#include "foundation/db/kxConnectionFactory.h"

#include "foundation/db/kxDatabaseTexts.h"
#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/kxException.h"

std::unique_ptr<kxDatabaseConnection> CreateLocalBatchConnection(int32_t databaseType) {
    if (databaseType == kLocalBatchSQLite) {
        return std::make_unique<kxSQLiteConnection>(true, kxDatabaseConnection::kEngineSQLite);
    }
    throw kxDatabaseException(kxString(kxdbtext::kNoOdbcConnection));
}
