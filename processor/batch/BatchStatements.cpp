/*
 * Fills post time and post date into a statement template and runs it, either as written or
 * narrowed to one batch. Both texts come from the same `now`, so they name the same day.
 */
#include "processor/batch/BatchStatements.h"

#include <cstdio>

#include "foundation/kxArray.h"
#include "foundation/kxString.h"

namespace {

constexpr char kPostTimeFormat[] = "{ ts '%Y-%m-%d %H:%M:%S' }";
constexpr char kPostDateFormat[] = "{ ts '%Y-%m-%d 00:00:00' }";
// Appended to a close statement's WHERE: the rows of one batch.
constexpr char kOneBatchClause[] = " AND BatchNo = ?";

std::string Timestamp(const char* format, const std::tm& local) {
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

std::string BatchStatement(const char* statement, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    const std::string postTime = Timestamp(kPostTimeFormat, local);
    const std::string postDate = Timestamp(kPostDateFormat, local);
    // The template serves as a printf format, so it needs exactly two %s, time before date, and no
    // other bare percent sign. This first pass only measures.
    const int length = std::snprintf(nullptr, 0, statement, postTime.c_str(), postDate.c_str());
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, statement, postTime.c_str(), postDate.c_str());
    return text;
}

void RunCloseStatement(kxCDatabase& database, const char* statement, std::time_t now,
                       const std::string& batchNo) {
    const std::string sql = BatchStatement(statement, now);
    if (batchNo.empty()) {
        database.ExecuteSQL(sql.c_str(), false);
        return;
    }
    // Rewritten for SQLite here (the qualifiers dropped), since the bound form keeps them.
    kxString text(sql.c_str());
    kxCDatabase::TranslateSql(text, false);
    kxArray params;
    params.AddString(kxString(batchNo.c_str()));
    // The clause is added at the very end, so the template must finish inside its WHERE
    // conditions.
    database.ExecuteSQL((text.Str() + kOneBatchClause).c_str(), params);
    database.CloseStatement();
}
