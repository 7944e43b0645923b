#include "processor/db/BatchRowsAtRest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// Any BATCH row of any batch file counts (closed rows keep their encrypted card data too); a folder without
// one, an empty file or a file of another kind holds none.
TEST(BatchRowsAtRest, AnyRowOfAnyBatchFileCounts) {
    testsupport::TempDir dir(true);
    testsupport::UseBatchSchema();
    std::string which;
    EXPECT_FALSE(BatchFilesHoldRows("KELTRIX_DB", which)) << "no folder";

    std::filesystem::create_directory("KELTRIX_DB");
    std::ofstream("KELTRIX_DB/Empty.db");
    std::ofstream("KELTRIX_DB/Notes.db") << "not a database";
    std::string path, error;
    ASSERT_TRUE(kxCDatabase::PrepareDatabase(path, error, kBatchSchemaScriptId, kBatchSchemaExtraScriptId,
                                             "Quillon", false))
        << error;
    EXPECT_FALSE(BatchFilesHoldRows("KELTRIX_DB", which)) << "a batch file without rows";

    kxCDatabase database;
    database.Open(path.c_str());
    database.ExecuteSQL("INSERT INTO BATCH (IsOpen) VALUES (0)", true);
    database.Close();
    const std::vector<std::string> before = Names("KELTRIX_DB");
    EXPECT_TRUE(BatchFilesHoldRows("KELTRIX_DB", which));
    EXPECT_EQ(which, path);
    EXPECT_EQ(Names("KELTRIX_DB"), before) << "the files are read without leaving a file beside them";
}

}  // namespace
