#include "processor/db/BatchRowsAtRest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxScriptResource.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A prepared batch file with `sql` run on it; its path.
std::string BatchFile(const std::string& sql = "") {
    std::string path, error;
    EXPECT_TRUE(kxCDatabase::PrepareDatabase(path, error, kBatchSchemaScriptId, kBatchSchemaExtraScriptId,
                                             "Quillon", false))
        << error;
    if (!sql.empty()) {
        kxCDatabase database;
        database.Open(path.c_str());
        database.ExecuteSQL(sql.c_str(), true);
        database.Close();
    }
    return path;
}

// Any BATCH row of any batch file counts (closed rows keep their encrypted card data too), and so does an
// open journal row (an approval still to be settled) and a file whose rows cannot be read; a folder without
// them, an empty file or a database without either table holds none. The files are only read.
TEST(BatchRowsAtRest, StoredCardDataOrAFileThatCannotBeRead) {
    testsupport::UseBatchSchema();
    const std::string journalRow =
        "INSERT INTO STORE_AND_FORWARD (DateCreated, Status, Request) VALUES ('2026-12-13 01:00:00', ";
    struct Case {
        const char* label;
        std::function<void()> arrange;
        bool held;
        std::string which;  // after the path
    };
    const Case cases[] = {
        {"no folder", [] {}, false, ""},
        {"an empty folder", [] { std::filesystem::create_directory("KELTRIX_DB"); }, false, ""},
        {"a file in the folder's place", [] { std::ofstream("KELTRIX_DB") << "a file"; }, false, ""},
        {"an empty file, a database of another kind, a batch file without rows",
         [] {
             std::filesystem::create_directory("KELTRIX_DB");
             std::ofstream("KELTRIX_DB/Empty.db");
             kxCDatabase other;
             other.Open("KELTRIX_DB/Other.db");
             other.ExecuteSQL("CREATE TABLE NOTES (x)", true);
             other.Close();
             BatchFile();
         },
         false, ""},
        {"a closed batch row", [] { BatchFile("INSERT INTO BATCH (IsOpen) VALUES (0)"); }, true,
         " holds batch rows"},
        {"an open journal row", [&] { BatchFile(journalRow + "1, 'Trace=0007')"); }, true,
         " holds open journal rows"},
        {"closed journal rows only", [&] { BatchFile(journalRow + "2, 'Trace=0007')"); }, false, ""},
        {"a file that is not a database",
         [] {
             std::filesystem::create_directory("KELTRIX_DB");
             std::ofstream("KELTRIX_DB/Quillon_5_20.db") << std::string(4096, 'x');
         },
         true, " cannot be read: file is not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir(true);
        c.arrange();
        const std::vector<std::string> before =
            std::filesystem::is_directory("KELTRIX_DB") ? Names("KELTRIX_DB") : std::vector<std::string>{};
        std::string which;
        EXPECT_EQ(BatchFilesHoldCardData("KELTRIX_DB", which), c.held);
        if (c.held) {
            EXPECT_EQ(which.substr(0, 11), "KELTRIX_DB/");
            EXPECT_EQ(which.substr(which.find(".db") + 3), c.which) << which;
        } else {
            EXPECT_EQ(which, "");
        }
        if (!before.empty()) {
            EXPECT_EQ(Names("KELTRIX_DB"), before) << "nothing left beside the files";
        }
    }
}

}  // namespace
