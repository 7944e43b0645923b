#include "processor/db/FreeTextMasking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/DBThreadFixture.h"
#include "tests/support/ServerOutput.h"

namespace {

using dbtest::DBThreadFixture;
using dbtest::TestDBThread;

// The cut rule beside the stored-text mask: a run of 7 or more digits that ends where the text was cut.
TEST(FreeTextMaskingTest, MasksRunsCutAtTheWidth) {
    struct Case {
        const char* name;
        std::string text;
        size_t width;
        std::string expected;
    };
    const Case cases[] = {
        {"a card cut in a memo", "Card no 411111111111", 20, "Card no XXXXXXXXXXXX"},
        {"a grouped card cut", "Card no 4111 1111 11", 20, "Card no XXXX XXXX XX"},
        {"dots as joins", "Card 4111.1111.11", 17, "Card XXXX.XXXX.XX"},
        {"seven digits at the cut", "Booking ref: 1234567", 20, "Booking ref: XXXXXXX"},
        {"six digits at the cut stay", "Invoice no. ab123456", 20, "Invoice no. ab123456"},
        {"a run short of the width stays", "Order 1234567", 20, "Order 1234567"},
        {"a run not at the end stays", "1234567 Main Street.", 20, "1234567 Main Street."},
        {"a whole card anywhere", "x 4111111111111111 y", 50, "x XXXXXXXXXXXX1111 y"},
        {"a trace cut at fifty", std::string(38, 'T') + "411111111111", 50,
         std::string(38, 'T') + "XXXXXXXXXXXX"},
        {"no digits", "Table 7 by the door", 20, "Table 7 by the door"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, MaskStoredFreeText(c.text, c.width)) << c.name;
}

class FreeTextPassTest : public DBThreadFixture {
protected:
    // A batch file as an earlier version left it: a memo cut through a card, and clear numbers in open and
    // closed rows.
    const std::vector<std::string> earlierRows_ = {
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES "
        "(1, 0, '261211001', '00001', 'Card no 411111111111', '12 Main Street', 'lane 4')",
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES "
        "(2, 1, '261212001', '00001', 'Table 7', '4111 1111 1111 1111', 'POS 4111-1111-1111-1111 lane 3')",
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES "
        "(3, 1, '261212001', '00002', 'Invoice no. ab123456', NULL, NULL)",
    };

    std::string Texts(int id) {
        return Query(
            "SELECT IFNULL(Memo, 'NULL') || '|' || IFNULL(Address, 'NULL') || '|' || "
            "IFNULL(TraceData, 'NULL') AS v FROM BATCH WHERE Id = " +
            std::to_string(id));
    }
    std::string Marks() { return Query("SELECT count(*) AS v FROM VERSION WHERE Name = 'FREE_TEXT_MASKED'"); }
    size_t CountLogged(const std::string& prefix) {
        const std::vector<std::string> lines = testsupport::LogLines(program_.log);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    // Starts and stops the database thread on the file with `seed` run first; the size of the write-ahead
    // log while the thread ran.
    uintmax_t StartAndStop(const std::vector<std::string>& seed) {
        TestDBThread thread(Context(), pump_, Reversals(), Reports());
        thread.seed = seed;
        EXPECT_TRUE(thread.Start()) << thread.GetErrorText();
        std::error_code error;
        const uintmax_t walSize = std::filesystem::file_size(connect_.Get() + "-wal", error);
        thread.Stop();
        return error ? 0 : walSize;
    }
};

// One start masks every row, open or closed, marks the file and empties the write-ahead log; the next start
// leaves the file as it is.
TEST_F(FreeTextPassTest, OneStartMasksTheRowsOfAnEarlierVersionOnce) {
    EXPECT_EQ(0u, StartAndStop(earlierRows_)) << "no clear text left in the write-ahead log";
    EXPECT_EQ("Card no XXXXXXXXXXXX|12 Main Street|lane 4", Texts(1));
    EXPECT_EQ("Table 7|XXXX XXXX XXXX 1111|POS XXXX-XXXX-XXXX-1111 lane 3", Texts(2));
    EXPECT_EQ("Invoice no. ab123456|NULL|NULL", Texts(3));
    EXPECT_EQ("1", Marks());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "Batch database: the free text of earlier rows was masked: 2 row(s) changed"));

    // A row of the old form written after the pass (as a test can) is the new version's own: not touched.
    StartAndStop({"UPDATE BATCH SET Memo = 'Card no 411111111111' WHERE Id = 1"});
    EXPECT_EQ("Card no 411111111111|12 Main Street|lane 4", Texts(1));
    EXPECT_EQ("1", Marks());
    EXPECT_EQ(1u, CountLogged("Batch database: the free text of earlier rows was masked"));
}

// A pass that fails changes nothing, is logged, does not stop the start, and runs again at the next start.
TEST_F(FreeTextPassTest, AFailedPassIsLoggedAndTriedAgain) {
    std::vector<std::string> seed = earlierRows_;
    seed.push_back(
        "CREATE TRIGGER refuse_mark BEFORE INSERT ON VERSION WHEN NEW.Name = 'FREE_TEXT_MASKED' "
        "BEGIN SELECT RAISE(ABORT, 'no room for the mark'); END");
    StartAndStop(seed);
    EXPECT_EQ("Card no 411111111111|12 Main Street|lane 4", Texts(1)) << "one transaction: all or nothing";
    EXPECT_EQ("0", Marks());
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log,
                                 "Batch database: the free text of earlier rows could not be masked: no room "
                                 "for the mark; tried again at the next start"));

    StartAndStop({"DROP TRIGGER refuse_mark"});
    EXPECT_EQ("Card no XXXXXXXXXXXX|12 Main Street|lane 4", Texts(1));
    EXPECT_EQ("1", Marks());
}

}  // namespace
