#include "processor/db/BatchRowsAtRest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxScriptResource.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"

namespace {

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
    EXPECT_TRUE(BatchFilesHoldRows("KELTRIX_DB", which));
    EXPECT_EQ(which, path);
}

}  // namespace
