/*
 * Looks through the "*.db" files of a folder and stops at the first one that holds batch rows or
 * open journal rows, or that cannot be read. BatchFilesHoldCardData picks the files and CardDataIn
 * opens each one read-only and returns the reason as text, which is joined to the path for the
 * caller. Errors lean towards "holds data", so a failed read is never taken for an empty file.
 */
#include "processor/db/BatchRowsAtRest.h"

#include <optional>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxArray.h"
#include "foundation/kxString.h"
#include "platform/FileSystem.h"
#include "processor/worker/FlightJournal.h"

namespace {

// The name is put between the quotes as it is, so it must be a plain table name; the callers pass
// literals.
constexpr char kTableSql[] = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '%s'";
constexpr char kAnyRowSql[] = "SELECT 1 FROM BATCH LIMIT 1";
constexpr char kOpenJournalRowSql[] = "SELECT 1 FROM STORE_AND_FORWARD WHERE Status = %d LIMIT 1";
constexpr char kHoldsRows[] = " holds batch rows";
constexpr char kHoldsJournalRows[] = " holds open journal rows";
constexpr char kNotRead[] = " cannot be read: ";
constexpr char kFolderNotRead[] = " cannot be listed";

// Whether `sql` gives a row.
bool AnyRow(kxCDatabase& database, const std::string& sql) {
    database.ExecuteSQL(sql.c_str(), true);
    kxArray values;
    const bool found = database.FetchValues(&values);
    // The statement is closed before returning, because CardDataIn runs up to four queries in a
    // row on one connection.
    database.CloseStatement();
    return found;
}

bool HasTable(kxCDatabase& database, const char* table) {
    return AnyRow(database, kxString::Formatted(kTableSql, table).Str());
}

// What the file holds that needs the seed, said after its path; nothing when it holds none.
std::optional<std::string> CardDataIn(const std::string& path) {
    std::optional<std::string> held;
    // A database error thrown inside the lambda comes back as text, and then replaces whatever was
    // found.
    if (auto error = kxCatchDBError([&] {
            kxCDatabase database;
            database.Open(path.c_str(), kxCDatabase::kOpenReadOnly);
            // The table is looked up first: selecting from a missing table is an SQL error, which
            // would report a database of another kind as unreadable.
            if (HasTable(database, "BATCH") && AnyRow(database, kAnyRowSql)) {
                held = kHoldsRows;
            } else if (HasTable(database, "STORE_AND_FORWARD") &&
                       AnyRow(database, kxString::Formatted(kOpenJournalRowSql, kJournalOpen).Str())) {
                held = kHoldsJournalRows;
            }
            database.Close();
        })) {
        return kNotRead + *error;
    }
    return held;
}

}  // namespace

bool BatchFilesHoldCardData(const std::string& folder, std::string& which) {
    which.clear();
    std::vector<std::string> names;
    if (!platform::ListFolderNames(folder, names)) {
        // A failed listing has two meanings: nothing or a plain file at the path holds no data,
        // while an existing folder has unknown contents and counts as holding some.
        if (!platform::GetFileStatus(folder).isFolder) return false;  // no folder, so no batch file
        which = folder + kFolderNotRead;
        return true;
    }
    for (const std::string& name : names) {
        // The ending is compared exactly, so "Quillon.db" is read and "Quillon.db-journal" is
        // passed over.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".db") != 0) continue;
        const std::string path = folder + "/" + name;
        if (const std::optional<std::string> held = CardDataIn(path)) {
            which = path + *held;
            return true;
        }
    }
    return false;
}
