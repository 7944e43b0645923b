/*
 * Checks column buffers, value reading and type listing without a database. Most tests build a
 * column from an SQL type and size, write into its buffer and indicator what a fetch would leave
 * there, and then compare the variant that ReadInto fills. Tables of cases cover the buffer
 * choice, the NULL readings and the listed types, while single cases cover cut text, missing
 * lengths and UTF-16. Variants are reused or filled beforehand, so a value surviving from an
 * earlier read makes a test fail.
 */
#include "foundation/db/kxODBCColumn.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/kxDate.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxTimeOfDay.h"
#include "foundation/kxVariant.h"

namespace {

// Type and size must be set before AllocateBuffer, which chooses the buffer from them. The
// indicator stays 0 until a test sets it.
kxODBCColumn Column(SQLSMALLINT sqlType, SQLULEN size) {
    kxODBCColumn column;
    column.sqlType = sqlType;
    column.columnSize = size;
    column.AllocateBuffer();
    return column;
}

// Callers name T where a plain literal would have the wrong width, as in Put<SQLSMALLINT>. The
// size check ends only this helper when it fails; the calling test carries on.
template <typename T>
void Put(kxODBCColumn& column, const T& value) {
    ASSERT_GE(column.buffer.size(), sizeof value);
    std::memcpy(column.buffer.data(), &value, sizeof value);
    column.indicator = sizeof value;
}

// The indicator is passed separately from the text, so a test can report a length that differs
// from what the buffer holds. The column must be bound, because size() - 1 of an empty buffer
// would wrap around.
void PutText(kxODBCColumn& column, const std::string& text, SQLLEN indicator) {
    std::memset(column.buffer.data(), 0, column.buffer.size());
    // At most size - 1 bytes are copied over the cleared buffer, so a terminating zero remains:
    // ten letters put into a 6-byte buffer leave five.
    std::memcpy(column.buffer.data(), text.data(), std::min(text.size(), column.buffer.size() - 1));
    column.indicator = indicator;
}

// Lets one comparison serve secure and plain results; a variant that is not a secured string must
// hold a String.
std::string PlainText(const kxVariant& element) {
    if (element.GetType() == kxVariant::eSecuredString) return element.GetSecuredString()->GetText().Str();
    return element.GetString().Str();
}

// Text sizes count characters while buffers count bytes. varchar(50) needs 50 + 1 for the zero,
// numeric(10) needs 10 + sign + point + zero = 13, and wvarchar(10) needs (10 + 1) * 2 = 22.
TEST(ODBCColumnTest, BufferFollowsTheSqlType) {
    struct Case {
        const char* name;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT bufferType;  // 0: not bound
        size_t bytes;
    };
    const Case cases[] = {
        {"varchar(50) gets 51", SQL_VARCHAR, 50, SQL_C_CHAR, 51},
        {"char", SQL_CHAR, 10, SQL_C_CHAR, 11},
        {"numeric with sign and point", SQL_NUMERIC, 10, SQL_C_CHAR, 13},
        {"decimal with sign and point", SQL_DECIMAL, 10, SQL_C_CHAR, 13},
        {"integer", SQL_INTEGER, 10, SQL_C_LONG, 4},
        {"smallint", SQL_SMALLINT, 5, SQL_C_SHORT, 2},
        {"float as double", SQL_FLOAT, 15, SQL_C_DOUBLE, 8},
        {"double", SQL_DOUBLE, 15, SQL_C_DOUBLE, 8},
        {"real", SQL_REAL, 7, SQL_C_FLOAT, 4},
        {"odbc2 date as timestamp", SQL_DATE, 10, SQL_C_TYPE_TIMESTAMP, 16},
        {"timestamp", SQL_TYPE_TIMESTAMP, 23, SQL_C_TYPE_TIMESTAMP, 16},
        {"date", SQL_TYPE_DATE, 10, SQL_C_TYPE_DATE, 6},
        {"time", SQL_TYPE_TIME, 8, SQL_C_TYPE_TIME, 6},
        {"wvarchar in 16-bit units", SQL_WVARCHAR, 10, SQL_C_WCHAR, 22},
        {"tinyint", SQL_TINYINT, 3, SQL_C_TINYINT, 1},
        {"bigint", SQL_BIGINT, 19, SQL_C_SBIGINT, 8},
        {"longvarchar unbound", SQL_LONGVARCHAR, 65536, 0, 0},
        {"bit unbound", SQL_BIT, 1, 0, 0},
        {"size 0 unbound", SQL_VARCHAR, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const kxODBCColumn column = Column(c.sqlType, c.size);
        EXPECT_EQ(column.bufferType, c.bufferType) << c.name;
        EXPECT_EQ(column.buffer.size(), c.bytes) << c.name;
        // Being bound follows from the buffer alone, so the rows with 0 bytes must also report
        // false.
        EXPECT_EQ(column.IsBound(), c.bytes > 0) << c.name;
    }
}

// One element goes through all the blocks, so each read has to replace both the type and the value
// of the one before.
TEST(ODBCColumnTest, ReadsEachSqlTypeIntoItsValueType) {
    kxVariant element;
    {
        kxODBCColumn column = Column(SQL_INTEGER, 10);
        Put<SQLINTEGER>(column, -7);
        column.ReadInto(element, false);
        EXPECT_EQ(element.GetType(), kxVariant::eLong);
        EXPECT_EQ(element.GetLong(), -7);
    }
    {
        kxODBCColumn column = Column(SQL_SMALLINT, 5);
        Put<SQLSMALLINT>(column, -300);
        column.ReadInto(element, false);
        EXPECT_EQ(element.GetType(), kxVariant::eInteger);
        EXPECT_EQ(element.GetInteger(), -300);
    }
    {
        kxODBCColumn column = Column(SQL_TINYINT, 3);
        Put<SQLSCHAR>(column, -3);
        column.ReadInto(element, false);
        EXPECT_EQ(element.GetType(), kxVariant::eInteger);
        EXPECT_EQ(element.GetInteger(), -3);
    }
    {
        kxODBCColumn column = Column(SQL_BIGINT, 19);
        Put<SQLBIGINT>(column, 0x100000005LL);  // only the low 32 bits are kept
        column.ReadInto(element, false);
        EXPECT_EQ(element.GetType(), kxVariant::eInteger);
        // 0x100000005 is 2^32 + 5, so dropping the upper half leaves 5.
        EXPECT_EQ(element.GetInteger(), 5);
    }
    // Both types are read as Double, although a NULL of SQL_FLOAT is typed Float in the test of
    // NULLs below.
    for (const SQLSMALLINT type : {SQL_FLOAT, SQL_DOUBLE}) {
        kxODBCColumn column = Column(type, 15);
        Put<SQLDOUBLE>(column, 2.25);
        column.ReadInto(element, false);
        EXPECT_EQ(element.GetType(), kxVariant::eDouble) << type;
        EXPECT_EQ(element.GetDouble(), 2.25) << type;
    }
    {
        kxODBCColumn column = Column(SQL_REAL, 7);
        Put<SQLREAL>(column, 1.5f);
        column.ReadInto(element, false);
        EXPECT_EQ(element.GetType(), kxVariant::eFloat);
        EXPECT_EQ(element.GetFloat(), 1.5f);
    }
    {
        kxODBCColumn column = Column(SQL_TYPE_TIMESTAMP, 23);
        // The last member counts nanoseconds: 250000000 are 250 milliseconds, hence the .250
        // expected below.
        Put(column, SQL_TIMESTAMP_STRUCT{2024, 1, 5, 14, 3, 7, 250000000});
        column.ReadInto(element, false);
        ASSERT_EQ(element.GetType(), kxVariant::eDateTime);
        EXPECT_EQ(element.GetDate()->ToString().Str(), "2024-01-05T14:03:07.250");
    }
    {
        kxODBCColumn column = Column(SQL_DATE, 10);  // ODBC 2 date: milliseconds dropped
        Put(column, SQL_TIMESTAMP_STRUCT{2024, 1, 5, 14, 3, 7, 250000000});
        column.ReadInto(element, false);
        ASSERT_EQ(element.GetType(), kxVariant::eDateTime);
        EXPECT_EQ(element.GetDate()->ToString().Str(), "2024-01-05T14:03:07.000");
    }
    {
        kxODBCColumn column = Column(SQL_TYPE_DATE, 10);
        // A leap day, which also shows that a pure date is given the time of day 00:00:00.000.
        Put(column, SQL_DATE_STRUCT{2024, 2, 29});
        column.ReadInto(element, false);
        ASSERT_EQ(element.GetType(), kxVariant::eDateTime);
        EXPECT_EQ(element.GetDate()->ToString().Str(), "2024-02-29T00:00:00.000");
    }
    {
        kxODBCColumn column = Column(SQL_TYPE_TIME, 8);
        Put(column, SQL_TIME_STRUCT{23, 59, 58});
        column.ReadInto(element, false);
        ASSERT_EQ(element.GetType(), kxVariant::eTime);
        // The value counts seconds since midnight: 82800 + 3540 + 58 = 86398.
        EXPECT_EQ(element.GetTime()->GetValue(), 23 * 3600 + 59 * 60 + 58);
    }
    // NUMERIC and DECIMAL travel as text like CHAR, so their digits arrive unchanged, without
    // rounding through a floating-point type.
    for (const SQLSMALLINT type : {SQL_CHAR, SQL_NUMERIC, SQL_DECIMAL, SQL_VARCHAR}) {
        kxODBCColumn column = Column(type, 10);
        PutText(column, "-123.45", 7);
        column.ReadInto(element, false);
        EXPECT_EQ(element.GetType(), kxVariant::eString) << type;
        EXPECT_EQ(PlainText(element), "-123.45") << type;
        // The same fetched buffer is read a second time: reading does not use it up, and only the
        // secure flag changes the resulting type.
        column.ReadInto(element, true);
        EXPECT_EQ(element.GetType(), kxVariant::eSecuredString) << type;
        EXPECT_EQ(PlainText(element), "-123.45") << type;
    }
}

// A NULL still carries a value type, and the secure flag decides between String and SecuredString
// for it as it does for real text.
TEST(ODBCColumnTest, NullsTakeTheirValueType) {
    struct Case {
        SQLSMALLINT sqlType;
        bool secure;
        int type;
        bool null;  // false: the element is left empty
    };
    const Case cases[] = {
        {0, false, kxVariant::eInvalid, false},
        {SQL_CHAR, false, kxVariant::eString, true},
        {SQL_NUMERIC, false, kxVariant::eString, true},
        {SQL_DECIMAL, true, kxVariant::eSecuredString, true},
        {SQL_VARCHAR, true, kxVariant::eSecuredString, true},
        {SQL_INTEGER, false, kxVariant::eLong, true},
        {SQL_SMALLINT, false, kxVariant::eInteger, true},
        {SQL_TINYINT, false, kxVariant::eInteger, true},
        {SQL_BIGINT, false, kxVariant::eInteger, true},
        {SQL_FLOAT, false, kxVariant::eFloat, true},
        {SQL_REAL, false, kxVariant::eFloat, true},
        {SQL_DOUBLE, false, kxVariant::eDouble, true},
        {SQL_DATE, false, kxVariant::eDateTime, true},
        {SQL_TYPE_DATE, false, kxVariant::eDateTime, true},
        {SQL_TYPE_TIMESTAMP, false, kxVariant::eDateTime, true},
        {SQL_TYPE_TIME, false, kxVariant::eTime, true},
        // A wide NULL has no NULL reading of its own: empty, never the previous row's text.
        {SQL_WVARCHAR, false, kxVariant::eInvalid, false},
    };
    for (const Case& c : cases) {
        kxODBCColumn column = Column(c.sqlType, 10);
        // AllocateBuffer gives type 0 no buffer, so one is supplied by hand; otherwise this case
        // would test an unbound column instead of an unknown type.
        if (!column.IsBound())
            column.buffer.assign(8, 0);  // type 0 is never bound by the driver's description
        column.indicator = SQL_NULL_DATA;
        // The element starts with text, so a reading that simply returned early would be caught by
        // the checks below.
        kxVariant element(kxString("previous row"));
        column.ReadInto(element, c.secure);
        EXPECT_EQ(element.GetType(), c.type) << c.sqlType;
        // IsNull tells a typed NULL from an empty element; HasValue is false for both.
        EXPECT_EQ(element.IsNull(), c.null) << c.sqlType;
        EXPECT_FALSE(element.HasValue()) << c.sqlType;
    }
}

// No indicator is set here: without a buffer the element must end up empty, and not as a typed
// NULL.
TEST(ODBCColumnTest, UnboundColumnNeverKeepsAnEarlierValue) {
    kxODBCColumn column = Column(SQL_LONGVARCHAR, 65536);
    kxVariant element(kxString("previous row"));
    column.ReadInto(element, false);
    EXPECT_EQ(element.GetType(), kxVariant::eInvalid);
    EXPECT_FALSE(element.HasValue());
    EXPECT_FALSE(element.IsNull());
}

// varchar(5) has a 6-byte buffer. A reported length of 10 must therefore still give only the five
// characters held.
TEST(ODBCColumnTest, TextNeverReadsPastItsBuffer) {
    kxODBCColumn column = Column(SQL_VARCHAR, 5);
    kxVariant element;
    PutText(column, "abcdefghij", 10);  // the driver cut the value and reported its full length
    column.ReadInto(element, false);
    EXPECT_EQ(PlainText(element), "abcde");
    // SQL_NO_TOTAL is a negative marker and no length, so the text has to end at its terminating
    // zero.
    PutText(column, "abc", SQL_NO_TOTAL);
    column.ReadInto(element, false);
    EXPECT_EQ(PlainText(element), "abc");
}

// wvarchar(4) has (4 + 1) * 2 = 10 bytes, which the five units with their zero fill exactly. The
// pair D83D DE00 is U+1F600, four bytes in UTF-8.
TEST(ODBCColumnTest, WideTextFrom16BitUnits) {
    kxODBCColumn column = Column(SQL_WVARCHAR, 4);
    const SQLWCHAR text[] = {u'h', 0x00E9, 0xD83D, 0xDE00, 0};  // "h", e acute, one emoji as a surrogate pair
    std::memcpy(column.buffer.data(), text, sizeof text);
    // The indicator counts bytes, not units, and leaves out the terminating zero: 8 here.
    column.indicator = 4 * sizeof(SQLWCHAR);
    kxVariant element;
    column.ReadInto(element, false);
    EXPECT_EQ(element.GetType(), kxVariant::eString);
    EXPECT_EQ(PlainText(element), "h\xC3\xA9\xF0\x9F\x98\x80");
    column.indicator = 40;  // longer than the buffer: only the four units held
    column.ReadInto(element, true);
    EXPECT_EQ(element.GetType(), kxVariant::eSecuredString);
    EXPECT_EQ(PlainText(element), "h\xC3\xA9\xF0\x9F\x98\x80");

    // DC00 is the second half of a pair without its first half. It alone is replaced, and the b
    // after it must survive.
    const SQLWCHAR lone[] = {u'a', 0xDC00, u'b'};
    // The literal is split because a hex escape takes in every hex digit that follows, so the b
    // would otherwise join \xBD.
    EXPECT_EQ(NarrowFromWide(lone, 3).Str(),
              "a\xEF\xBF\xBD"
              "b");
}

// The listed type is not always the type that ReadInto produces: INTEGER is listed as Integer but
// read as Long, REAL is listed as Double but read as Float, and TINYINT is read as Integer but not
// listed.
TEST(ODBCColumnTest, ListedValueTypes) {
    struct Case {
        int sqlType;
        int type;
    };
    const Case cases[] = {
        {0, kxVariant::eInvalid},
        {SQL_CHAR, kxVariant::eString},
        {SQL_NUMERIC, kxVariant::eString},
        {SQL_DECIMAL, kxVariant::eString},
        {SQL_VARCHAR, kxVariant::eString},
        {SQL_INTEGER, kxVariant::eInteger},
        {SQL_SMALLINT, kxVariant::eInteger},
        {SQL_BIGINT, kxVariant::eInteger},
        {SQL_FLOAT, kxVariant::eFloat},
        {SQL_REAL, kxVariant::eDouble},
        {SQL_DOUBLE, kxVariant::eDouble},
        {SQL_DATE, kxVariant::eDateTime},
        {SQL_TYPE_DATE, kxVariant::eDateTime},
        {SQL_TYPE_TIMESTAMP, kxVariant::eDateTime},
        {SQL_TYPE_TIME, kxVariant::eTime},
        {SQL_TINYINT, -1},
        {SQL_WVARCHAR, -1},
        {SQL_LONGVARCHAR, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(kxODBCColumn::ListedValueType(c.sqlType), c.type) << c.sqlType;
}

}  // namespace
