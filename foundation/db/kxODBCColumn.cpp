/*
 * Turns the columns of an ODBC result into variants. AllocateBuffer chooses, from the SQL type and
 * column size, the C type and the byte buffer that the driver is to fill; after a fetch, ReadInto
 * decodes that buffer with the help of the length indicator. The two switches over the SQL type
 * must agree: a type bound as one structure has to be read back as the same one. Wide text passes
 * through NarrowFromWide and becomes UTF-8.
 */
#include "foundation/db/kxODBCColumn.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/kxDate.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"

// The buffer size of two bytes per character and the pairing of surrogates both depend on this, so
// a platform with 4-byte SQLWCHAR must fail to build.
static_assert(sizeof(SQLWCHAR) == 2, "wide columns are read as 16-bit units");

namespace {

// The value type of a NULL of an SQL type; -1 for the types without one.
int NullValueType(int sqlType, bool secureResults) {
    switch (sqlType) {
        case 0:
            return kxVariant::eInvalid;
        case SQL_CHAR:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_VARCHAR:
            return secureResults ? kxVariant::eSecuredString : kxVariant::eString;
        case SQL_INTEGER:
            return kxVariant::eLong;
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_BIGINT:
            return kxVariant::eInteger;
        case SQL_FLOAT:
        case SQL_REAL:
            return kxVariant::eFloat;
        case SQL_DOUBLE:
            return kxVariant::eDouble;
        case SQL_DATE:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
            return kxVariant::eDateTime;
        case SQL_TYPE_TIME:
            return kxVariant::eTime;
        // SQL_WVARCHAR also ends here, so ReadInto turns its NULL into an empty element, not a
        // typed NULL.
        default:
            return -1;
    }
}

// Copies the bytes out because the byte buffer promises no alignment for T. The buffer must hold
// at least sizeof(T) bytes, which AllocateBuffer arranges for the same SQL type.
template <typename T>
T ReadAs(const std::vector<SQLCHAR>& buffer) {
    T value{};
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

void SetText(kxVariant& element, const char* text, size_t length, bool secureResults) {
    if (secureResults) {
        // The unique_ptr frees the string if SetText throws; release() then gives up ownership as
        // the element takes the pointer over.
        auto secured = std::make_unique<kxSecuredString>();
        if (length > 0) kxSecuredString::SetText(*secured, text, static_cast<kxString::size_type>(length));
        element.Attach(secured.release(), kxVariant::eSecuredString, true);
    } else {
        const kxString value(text, static_cast<kxString::size_type>(length));
        element.CopyValue(&value, kxVariant::eString);
    }
}

// The number of text units in a buffer of `capacity` units that the indicator describes: never more than the
// buffer holds before its terminating zero (a longer value was cut by the driver), and up to the first zero
// when the driver does not know the length.
size_t TextUnits(SQLLEN indicator, size_t unitSize, size_t capacity, const void* buffer) {
    // One unit is kept back for the terminating zero: a VARCHAR(10) has 11 bytes, so an indicator
    // of 25 for a cut value still gives 10.
    const size_t held = capacity > 0 ? capacity - 1 : 0;
    // The indicator counts bytes, not units: 12 bytes of wide text are 6 units.
    if (indicator >= 0) return std::min(static_cast<size_t>(indicator) / unitSize, held);
    // A negative indicator here means that the driver gave no total length, since ReadInto has
    // dealt with NULL before calling.
    size_t count = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count < held) {
        bool zero = true;
        // A wide unit ends the text only when both its bytes are zero; the letter A, stored as 41
        // 00, must not stop the count.
        for (size_t b = 0; b < unitSize; ++b) zero = zero && bytes[count * unitSize + b] == 0;
        if (zero) break;
        ++count;
    }
    return count;
}

void SetDate(kxVariant& element, const kxDate& date) {
    element.CopyValue(&date, kxVariant::eDateTime);
}

// Expects a code point up to 0x10FFFF that is no surrogate; NarrowFromWide sees to both. For
// example, 0xE9 takes the two-byte branch and becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void kxODBCColumn::AllocateBuffer() {
    // Clearing first means that every early return below leaves the column without a buffer, even
    // when it had one for an earlier type.
    buffer.clear();
    bufferType = 0;
    // A size of zero leaves the column without a buffer whatever its type, fixed-size types
    // included.
    if (columnSize == 0) return;
    size_t bytes = 0;
    switch (sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
            bufferType = SQL_C_CHAR;
            bytes = columnSize + 1;
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            // The size is the precision in digits; the text adds a sign and a decimal point.
            bufferType = SQL_C_CHAR;
            // The third extra byte is the terminating zero: with precision 5, "-123.45" needs 7
            // characters plus the zero, which is 5 + 3.
            bytes = columnSize + 3;
            break;
        case SQL_INTEGER:
            bufferType = SQL_C_LONG;
            bytes = sizeof(SQLINTEGER);
            break;
        case SQL_SMALLINT:
            bufferType = SQL_C_SHORT;
            bytes = sizeof(SQLSMALLINT);
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            bufferType = SQL_C_DOUBLE;
            bytes = sizeof(SQLDOUBLE);
            break;
        case SQL_REAL:
            bufferType = SQL_C_FLOAT;
            bytes = sizeof(SQLREAL);
            break;
        case SQL_DATE:
        case SQL_TYPE_TIMESTAMP:
            bufferType = SQL_C_TYPE_TIMESTAMP;
            bytes = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case SQL_TYPE_DATE:
            bufferType = SQL_C_TYPE_DATE;
            bytes = sizeof(SQL_DATE_STRUCT);
            break;
        case SQL_TYPE_TIME:
            bufferType = SQL_C_TYPE_TIME;
            bytes = sizeof(SQL_TIME_STRUCT);
            break;
        case SQL_WVARCHAR:
            bufferType = SQL_C_WCHAR;
            // The size counts characters, so 20 of them need 40 bytes plus a two-byte terminating
            // zero, 42 in all.
            bytes = 2 * columnSize + 2;
            break;
        case SQL_TINYINT:
            bufferType = SQL_C_TINYINT;
            bytes = 1;
            break;
        case SQL_BIGINT:
            bufferType = SQL_C_SBIGINT;
            bytes = sizeof(SQLBIGINT);
            break;
        default:
            return;  // LONGVARCHAR and every other type stay unbound
    }
    // The zero fill also gives TextUnits an end to find when the driver reports no length.
    buffer.assign(bytes, 0);
}

kxString kxODBCColumn::Name() const {
    const auto* text = reinterpret_cast<const char*>(name);
    // The bounded length keeps the read inside the array when a name fills it without a
    // terminating zero.
    return kxString(text, static_cast<kxString::size_type>(strnlen(text, sizeof name)));
}

void kxODBCColumn::ReadInto(kxVariant& element, bool secureResults) const {
    // This test comes first because the indicator says nothing about a column that was never
    // bound.
    if (!IsBound()) {
        element.SetEmpty();
        return;
    }
    if (indicator == SQL_NULL_DATA) {
        const int type = NullValueType(sqlType, secureResults);
        if (type < 0) {
            element.SetEmpty();
        } else {
            element.SetNull(type);
        }
        return;
    }
    switch (sqlType) {
        case SQL_CHAR:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_VARCHAR: {
            const size_t length = TextUnits(indicator, 1, buffer.size(), buffer.data());
            SetText(element, reinterpret_cast<const char*>(buffer.data()), length, secureResults);
            break;
        }
        case SQL_WVARCHAR: {
            const size_t units =
                TextUnits(indicator, sizeof(SQLWCHAR), buffer.size() / sizeof(SQLWCHAR), buffer.data());
            // The copy gives NarrowFromWide properly aligned units; the memcpy is skipped for zero
            // units because an empty vector may have a null data pointer.
            std::vector<SQLWCHAR> wide(units);
            if (units > 0) std::memcpy(wide.data(), buffer.data(), units * sizeof(SQLWCHAR));
            const kxString narrow = NarrowFromWide(wide.data(), units);
            SetText(element, narrow.Text(), narrow.Length(), secureResults);
            break;
        }
        case SQL_INTEGER: {
            const auto value = static_cast<int32_t>(ReadAs<SQLINTEGER>(buffer));
            element.CopyValue(&value, kxVariant::eLong);
            break;
        }
        case SQL_SMALLINT: {
            const int32_t value = ReadAs<SQLSMALLINT>(buffer);
            element.CopyValue(&value, kxVariant::eInteger);
            break;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            const double value = ReadAs<SQLDOUBLE>(buffer);
            element.CopyValue(&value, kxVariant::eDouble);
            break;
        }
        case SQL_REAL: {
            const float value = ReadAs<SQLREAL>(buffer);
            element.CopyValue(&value, kxVariant::eFloat);
            break;
        }
        case SQL_DATE: {
            const auto ts = ReadAs<SQL_TIMESTAMP_STRUCT>(buffer);
            SetDate(element, kxDate(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, 0));
            break;
        }
        case SQL_TYPE_TIMESTAMP: {
            const auto ts = ReadAs<SQL_TIMESTAMP_STRUCT>(buffer);
            // The fraction is in nanoseconds and the date takes milliseconds: 123000000 becomes
            // 123, and the largest result, 999, fits 16 bits.
            SetDate(element, kxDate(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                    static_cast<uint16_t>(ts.fraction / 1000000)));
            break;
        }
        case SQL_TYPE_DATE: {
            const auto date = ReadAs<SQL_DATE_STRUCT>(buffer);
            SetDate(element, kxDate(date.year, date.month, date.day));
            break;
        }
        case SQL_TYPE_TIME: {
            const auto time = ReadAs<SQL_TIME_STRUCT>(buffer);
            kxTimeOfDay value;
            value.Set(time.hour, time.minute, time.second);
            element.CopyValue(&value, kxVariant::eTime);
            break;
        }
        case SQL_TINYINT: {
            const int32_t value = ReadAs<SQLSCHAR>(buffer);
            element.CopyValue(&value, kxVariant::eInteger);
            break;
        }
        case SQL_BIGINT: {
            // Only the low 32 bits are kept, so 4294967301 is read as 5; values within the int32_t
            // range, negative ones included, come through unchanged.
            const auto value = static_cast<int32_t>(static_cast<uint32_t>(ReadAs<SQLBIGINT>(buffer)));
            element.CopyValue(&value, kxVariant::eInteger);
            break;
        }
        default:
            element.SetEmpty();
            break;
    }
}

// Gives a column's type from its SQL type alone, without a value. It is not always the type
// ReadInto produces: SQL_INTEGER is eInteger here but eLong there, and text is eString here even
// when results are read as secured strings. Callers must not use one in place of the other.
int kxODBCColumn::ListedValueType(int sqlType) {
    switch (sqlType) {
        case 0:
            return kxVariant::eInvalid;
        case SQL_CHAR:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_VARCHAR:
            return kxVariant::eString;
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_BIGINT:
            return kxVariant::eInteger;
        case SQL_FLOAT:
            return kxVariant::eFloat;
        case SQL_REAL:
        case SQL_DOUBLE:
            return kxVariant::eDouble;
        case SQL_DATE:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
            return kxVariant::eDateTime;
        case SQL_TYPE_TIME:
            return kxVariant::eTime;
        default:
            return -1;
    }
}

// Converts exactly count UTF-16 units to UTF-8 and does not stop at a zero unit, so the caller
// must pass the true length.
kxString NarrowFromWide(const SQLWCHAR* text, size_t count) {
    constexpr uint32_t kReplacement = 0xFFFD;
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = text[i];
        // The bound is checked before the next unit is read, so a high surrogate at the very end
        // is treated as unpaired.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // The low half has been used up; without this step it would be met again and add a
            // replacement character.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner, such as one left when the driver cut a value inside
            // a pair, becomes EF BF BD, which keeps the output valid UTF-8.
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return kxString(std::move(out));
}
