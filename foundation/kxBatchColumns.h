// Helpers that build the parameter lists of the local batch store's statements: a column value converted by
// its column type, and an insert statement's column and placeholder lists. Any thread, on its own arguments.
#pragma once

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxArray;
class kxVariant;

// Column types of the local batch store's schema catalogue.
enum kxBatchColumnType {
    kxColumnInteger = 1,
    kxColumnDouble = 2,
    kxColumnDate = 3,
    kxColumnText = 4,
    kxColumnLongText = 5,
    kxColumnMoney = 6,
};

// Appends text to params converted by columnType: 1 Integer, 2 Double, 3 Date/Time (parsed, detecting the
// style; an unreadable date throws), 4 and 5 String, 6 a money amount (below); any other type appends
// nothing. Money: with negateAmount and not keepSign a positive amount is appended negated, except in column
// 47; otherwise the amount is appended as it is and, in column 22, also stored in *gratuityOut when given.
void AddBatchColumnValue(int columnType, int columnNumber, const kxString& text, kxArray& params,
                         bool negateAmount, bool keepSign, double* gratuityOut);

// Adds one column to an insert statement: columnName to columns and "?" to placeholders (each after "," when
// columns is not empty), and a copy of value to params.
void AddInsertColumn(kxString& columns, kxString& placeholders, const kxString& columnName, kxArray& params,
                     const kxVariant* value);
