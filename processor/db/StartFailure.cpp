#include "processor/db/StartFailure.h"

#include "foundation/db/kxDatabaseTexts.h"

namespace {

// SQLite's texts of SQLITE_CORRUPT and SQLITE_NOTADB, and the preparation's of a file without the table.
constexpr const char* kDamageTexts[] = {"malformed", "not a database", " table in the file",
                                        kxdbtext::kFolderInFilesPlace};

}  // namespace

bool IsDamagedDatabaseFailure(const std::string& errorText) {
    for (const char* text : kDamageTexts)
        if (errorText.find(text) != std::string::npos) return true;
    return false;
}
