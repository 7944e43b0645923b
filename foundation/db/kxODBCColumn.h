// kxODBCColumn: one result column of an ODBC statement: its description, the buffer bound to it and the
// reading of a fetched value into a kxVariant. Owned by its kxODBCConnection; one thread at a time.
#pragma once

#include <sqltypes.h>

#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxVariant;

// Lengths, sizes and indicators are the driver manager's SQLLEN/SQLULEN (64-bit on a 64-bit unixODBC), so the
// driver never writes past a field bound to it.
struct kxODBCColumn {
    static constexpr SQLSMALLINT kNameCapacity = 256;

    SQLCHAR name[kNameCapacity] = {};  // NUL-terminated, as described by the driver
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = 0;
    SQLLEN indicator = 0;         // filled by each fetch; SQL_NULL_DATA for NULL
    SQLSMALLINT bufferType = 0;   // the C type the buffer is bound as
    std::vector<SQLCHAR> buffer;  // empty: the column is not bound

    // Chooses the bound buffer for the column's SQL type and size: none for size 0 and for the types that are
    // not bound (LONGVARCHAR, binary, bit and any other type without a reading).
    void AllocateBuffer();
    bool IsBound() const { return !buffer.empty(); }

    // The column's name up to its terminating zero.
    kxString Name() const;

    // Sets element from the last fetched value. Secure results give text as SecuredString instead of String.
    // An unbound column, and a NULL of a type without a NULL reading, leave the element empty, so that a
    // reused row element never keeps an earlier row's value. Text never reads past the buffer, whatever
    // length the driver reported.
    void ReadInto(kxVariant& element, bool secureResults) const;

    // The value type that the column types list reports for an SQL type; -1 when it reports none.
    static int ListedValueType(int sqlType);
};

// UTF-16 text (16-bit SQLWCHAR units) as UTF-8; a unit that is not part of a valid pair becomes U+FFFD.
kxString NarrowFromWide(const SQLWCHAR* text, size_t count);
