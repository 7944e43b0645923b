/*
 * Checks the batch record sets against a real batch database: a row added through CBatchSet is
 * read back by plain SQL and by CSeqSet, and CDTBatchVersionSet is read with and without a match.
 * Both tests work on the database of the thread object that the fixture class opens in its
 * constructor.
 */
#include <gtest/gtest.h>

#include "processor/db/BatchSet.h"
#include "processor/db/DTBatchVersionSet.h"
#include "processor/db/SeqSet.h"
#include "tests/support/DBThreadFixture.h"

namespace {

class BatchRecordSetsTest : public dbtest::DBThreadFixture {
protected:
    // The base fixture is constructed before thread_, so its context, pump and stores can be
    // passed on here.
    BatchRecordSetsTest() : thread_(Context(), pump_, Reversals(), Reports()) { thread_.OpenHere(); }
    dbtest::TestDBThread thread_;
};

TEST_F(BatchRecordSetsTest, NewRowTakesTheSchemaDefaultsOfWhatIsNotAssigned) {
    CBatchSet batch(&thread_.Db());
    batch.m_strFilter = "Id = 0";  // the empty selection new rows are added from
    ASSERT_TRUE(batch.Open());
    EXPECT_TRUE(batch.IsEOF());
    batch.AddNew();
    batch.m_BatchNo = "261212001";
    batch.m_Sequence = "00001";
    batch.m_CardType = "VISA";
    ASSERT_TRUE(batch.Update());
    batch.Close();

    // Read back through the table's own name and through the sequence set.
    EXPECT_EQ("XXXX|A|1|0|0",
              Query("SELECT eAccount || '|' || Status || '|' || IsOpen || '|' || IsHeld || '|' || "
                    "Is250 AS v FROM BATCH"));
    // The set is already closed: the connect text comes from the database object, not from an open
    // selection.
    EXPECT_EQ(connect_.Get(), batch.GetDefaultConnect());
    CSeqSet seq(&thread_.Db());
    ASSERT_TRUE(seq.Open());
    ASSERT_FALSE(seq.IsEOF());
    EXPECT_EQ("VISA", seq.m_CardType);
    EXPECT_EQ("00001", seq.m_Sequence);
    // The test never assigned m_Status, so this "A" is the schema default.
    EXPECT_EQ("A", seq.m_Status);
    seq.Close();
}

TEST_F(BatchRecordSetsTest, VersionSetReadsTheStampAndIsEmptyForNoMatch) {
    CDTBatchVersionSet stamp(&thread_.Db());
    stamp.m_strFilter = "Name = 'DB_STAMP'";
    ASSERT_TRUE(stamp.Open());
    ASSERT_FALSE(stamp.IsEOF());
    EXPECT_EQ("DB_STAMP", stamp.m_Name);
    EXPECT_EQ("2.00", stamp.m_Release);
    stamp.MoveNext();
    EXPECT_TRUE(stamp.IsEOF());
    stamp.Close();

    CDTBatchVersionSet none(&thread_.Db());
    none.m_strFilter = "Name = 'NO SUCH ROW'";
    // Open succeeds without a match; only IsEOF tells that there is no row.
    ASSERT_TRUE(none.Open());
    EXPECT_TRUE(none.IsEOF());
    none.Close();

    CDTBatchVersionSet neverOpened(&thread_.Db());  // goes without touching the database
}

}  // namespace
