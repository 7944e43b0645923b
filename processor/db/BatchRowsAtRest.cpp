#include "processor/db/BatchRowsAtRest.h"

#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxArray.h"
#include "platform/FileSystem.h"

namespace {

constexpr char kAnyRowSql[] = "SELECT 1 FROM BATCH LIMIT 1";

// Whether the file holds a BATCH row, read without changing it; false when it cannot be read as a batch
// database.
bool HoldsRows(const std::string& path) {
    bool rows = false;
    kxIgnoreDBError([&] {
        kxCDatabase database;
        database.Open(path.c_str(), kxCDatabase::kOpenReadOnly);
        database.ExecuteSQL(kAnyRowSql, true);
        kxArray values;
        rows = database.FetchValues(&values);
    });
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
