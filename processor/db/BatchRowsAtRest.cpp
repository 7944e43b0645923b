#include "processor/db/BatchRowsAtRest.h"

#include <sqlite3.h>

#include <vector>

#include "platform/FileSystem.h"

namespace {

constexpr char kAnyRowSql[] = "SELECT 1 FROM BATCH LIMIT 1";

bool HoldsRows(const std::string& path) {
    sqlite3* db = nullptr;
    bool rows = false;
    if (sqlite3_open_v2(platform::NativePath(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        rows = sqlite3_prepare_v2(db, kAnyRowSql, -1, &statement, nullptr) == SQLITE_OK &&
               sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace

bool BatchFilesHoldRows(const std::string& folder, std::string& which) {
    which.clear();
    std::vector<std::string> names;
    if (!platform::ListFolderNames(folder, names)) return false;
    for (const std::string& name : names) {
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".db") != 0) continue;
        const std::string path = folder + "/" + name;
        if (HoldsRows(path)) {
            which = path;
            return true;
        }
    }
    return false;
}
