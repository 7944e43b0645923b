/*
 * Runs the query through a recordset local to the call and copies one field out before closing it.
 */
#include "processor/db/OneValue.h"

#include "foundation/db/kxCDBException.h"
#include "foundation/db/kxCRecordset.h"

std::string ReadOneValue(kxCDatabase& database, const char* sql, const char* column) {
    kxCRecordset set(&database);
    std::string value;
    if (!set.Open(kxCRecordset::kDefaultOpenType, sql))
        throw new kxCDBException("the query did not run: " + std::string(sql));
    // With no row, `value` stays empty.
    if (!set.IsEOF()) set.GetFieldValue(column, value);
    set.Close();
    return value;
}
