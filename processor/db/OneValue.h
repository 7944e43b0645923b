// One value read by a query of one row, as the start's checks and counter repairs read their figures. Any
// thread that owns the database.
#pragma once

#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/db/Layer.h"

// The value of `column` in the first row of `sql` on `database`; "" for NULL or no row. Throws
// kxCDBException* when the query does not run.
std::string ReadOneValue(kxCDatabase& database, const char* sql, const char* column);
