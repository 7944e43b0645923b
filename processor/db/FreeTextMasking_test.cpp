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

// The cut rule beside the stored-text mask: every digit of a run of 7 or more digits that reaches the end of
// a text of its column's full width, where the text was cut. A shorter text was never cut: only the
// stored-text mask applies to it.
TEST(FreeTextMaskingTest, MasksRunsCutAtTheWidth) {
    struct Case {
        const char* name;
        std::string text;
        size_t width;
        std::string expected;
    };
    const Case cases[] = {
        {"a card cut in a memo", "Card no 453201739586", 20, "Card no XXXXXXXXXXXX"},
        {"cut after a blank", "Visa 4532 0173 9586 ", 20, "Visa XXXX XXXX XXXX "},
        {"cut after a mark", "Card 4532-0173-9586-", 20, "Card XXXX-XXXX-XXXX-"},
        {"cut after a dash between blanks", "Card: 4532 - 0173 - ", 20, "Card: XXXX - XXXX - "},
        {"cut after a join of two bytes",
         "Card:   4532\xc2\xa0"
         "0173\xc2\xa0",
         20,
         "Card:   XXXX\xc2\xa0"
         "XXXX\xc2\xa0"},
        {"eight digits cut after a blank", "Paid with 4532 0173 ", 20, "Paid with XXXX XXXX "},
        // clang-format off
        {"cut after an en dash between no-break spaces", "Card 4532\xc2\xa0\xe2\x80\x93\xc2\xa0" "0173", 20,
         "Card XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "XXXX"},
        {"cut inside an en dash", "Paid:  4532 0173\xc2\xa0\xe2\x80", 20, "Paid:  XXXX XXXX\xc2\xa0\xe2\x80"},
        {"cut after blanks around an en dash", "Paid 45320173  \xe2\x80\x93  ", 20, "Paid XXXXXXXX  \xe2\x80\x93  "},
        // clang-format on
        {"a shorter value ending in a date stays", "Due 2024-01-15", 20, "Due 2024-01-15"},
        {"a shorter value ending in an invoice number stays", "Inv 20240115", 20, "Inv 20240115"},
        {"a shorter value ending in a box number stays", "PO BOX 1234567", 20, "PO BOX 1234567"},
        {"a shorter trace ending in a ticket number stays", "Lane 3 ticket 0012345", 50,
         "Lane 3 ticket 0012345"},
        {"a shorter value ending in an order number stays", "Order 88812345", 20, "Order 88812345"},
        {"a shorter value with twelve digits stays", "Visa 4532 0173 9586", 20, "Visa 4532 0173 9586"},
        {"a shorter value with a card keeps its last four", "4532 0151 1283 0366", 20, "XXXX XXXX XXXX 0366"},
        {"one byte short of the width", "Card no 45320173958", 20, "Card no 45320173958"},
        {"seven digits at the cut", "Booking ref: 1234567", 20, "Booking ref: XXXXXXX"},
        {"thirteen digits cut: no own last four", "Acct: 4532017395860 ", 20, "Acct: XXXXXXXXXXXXX "},
        {"fourteen digits cut: no own last four", "Card: 45320173958604", 20, "Card: XXXXXXXXXXXXXX"},
        {"eighteen digits cut", "# 453201739586040912", 20, "# XXXXXXXXXXXXXXXXXX"},
        {"a trace cut at fifty", std::string(38, 'T') + "453201739586", 50,
         std::string(38, 'T') + "XXXXXXXXXXXX"},
        {"six digits at the cut stay", "Invoice no. ab123456", 20, "Invoice no. ab123456"},
        {"a value of the width that ends in a word stays", "Invoice 1234567 paid", 20,
         "Invoice 1234567 paid"},
        {"a run not at the end stays", "1234567 Main Street.", 20, "1234567 Main Street."},
        {"more blanks than a join holds", "Room 1234567        ", 20, "Room 1234567        "},
        {"more bytes than a join holds", "Room 1234567 ------.", 20, "Room 1234567 ------."},
        {"longer than the column: not cut", "Order no 12345678901", 19, "Order no 12345678901"},
        {"a whole card anywhere", "x 4111111111111111 y", 50, "x XXXXXXXXXXXX1111 y"},
        {"no digits", "Table 7 by the door", 20, "Table 7 by the door"},
        // An earlier rule's X stand for digits where no letter is beside them, in a value of any width; an X
        // beside a letter is one.
        {"a box number at the width", "1 MAIN ST BOX 123456", 20, "1 MAIN ST BOX 123456"},
        {"a fax number at the width", "Order via FAX 123456", 20, "Order via FAX 123456"},
        // clang-format off
        {"a card's head beside its masked tail and expiry",
         "POS 4532\xc2\xa0\xe2\x80\x93\xc2\xa0" "0151\xc2\xa0\xe2\x80\x93\xc2\xa0" "1283\xc2\xa0\xe2\x80\x93\xc2\xa0"
         "XXXX XX/XX", 50,
         "POS XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0"
         "XXXX XX/XX"},
        // clang-format on
        {"a card's head beside its masked tail", "Card 4532 0151 1283 XXXX", 50, "Card XXXX XXXX XXXX XXXX"},
        {"a masked card keeps its last four", "Card XXXXXXXXXXXX0366", 50, "Card XXXXXXXXXXXX0366"},
        {"a word's X joins no digits", "4532 0151 XL 1283 0366", 50, "4532 0151 XL 1283 0366"},
        // A POS's own mask ends at its four digits: nothing after it joins it, at any width. A lone X is a
        // letter. A run of X behind clear digits still counts with them.
        {"a masked card then a number", "VISA XXXXXXXXXXXX0366 000123", 50, "VISA XXXXXXXXXXXX0366 000123"},
        {"a masked card in groups then a ticket", "XXXX-XXXX-XXXX-0366 #4711", 50,
         "XXXX-XXXX-XXXX-0366 #4711"},
        {"a masked card then a number at the width", "XXXXXXXXXXXX0366 123", 20, "XXXXXXXXXXXX0366 123"},
        {"a masked card cut behind its blank", "Card XXXXXXXXXX0366 ", 20, "Card XXXXXXXXXX0366 "},
        {"a card's first six beside its masked rest", "453201XXXXXX0366 000123", 50,
         "XXXXXXXXXXXX0366 000123"},
        {"dimensions with a lone X", "1200 X 1000 X 1500", 20, "1200 X 1000 X 1500"},
        {"dimensions joined by X", "Pallet 1200X1000X1500", 50, "Pallet 1200X1000X1500"},
        {"a POS's masked tail behind the clear head", "POS 4532 0151 1283 XXXX", 50,
         "POS XXXX XXXX XXXX XXXX"},
        // However short a POS's own mask, it ends at its four digits; what follows is masked only as a card
        // of its own, or when those four digits begin one.
        {"a short mask then a ticket", "XXXX0366 000123", 50, "XXXX0366 000123"},
        {"a short mask in groups then a ticket", "XXXX-XXXX-0366 #4711", 50, "XXXX-XXXX-0366 #4711"},
        {"a short mask in groups then a date", "XXXX XXXX 0366 20241215", 50, "XXXX XXXX 0366 20241215"},
        {"a twelve-digit mask then a number", "VISA XXXXXXXX0366 000123", 50, "VISA XXXXXXXX0366 000123"},
        {"a short mask then a card", "XXXX0366 4532015112830366", 50, "XXXX0366 XXXXXXXXXXXX0366"},
        {"X in front of a card in groups", "XXXX 4532 0151 1283 0366", 50, "XXXX XXXX XXXX XXXX 0366"},
        // The four digits after a POS's mask begin no run with a number after them, also where the Luhn check
        // passes over them together (0366123456787, 0366202412150005); a card after them is still masked.
        {"a masked card then a number", "VISA XXXXXXXXXXXX0366 123456787", 50,
         "VISA XXXXXXXXXXXX0366 123456787"},
        {"a masked card then a date and a number", "VISA XXXXXXXXXXXX0366 20241215 0005", 50,
         "VISA XXXXXXXXXXXX0366 20241215 0005"},
        {"a short mask then a number", "XXXX0366 123456787", 20, "XXXX0366 123456787"},
        {"a masked card in groups then a number", "XXXX XXXX XXXX 0366 123456787", 50,
         "XXXX XXXX XXXX 0366 123456787"},
        {"a short mask, a number, then a card", "XXXX0366 123456787 card 4532015112830366", 50,
         "XXXX0366 123456787 card XXXXXXXXXXXX0366"},
        // A card typed after a run of X, as the last rule stored it, keeps only its last four; cut at the
        // width behind the X, it is masked whole. A number after a POS's mask that begins no card stays.
        {"a card after X in groups of four and twelve", "XX 4532 015112830366", 50, "XX XXXX XXXXXXXX0366"},
        {"a card after X joined by dashes", "XXXXXXX-4750-398023338645", 50, "XXXXXXX-XXXX-XXXXXXXX8645"},
        {"a card right behind the X", "XXX3528 916111953653", 50, "XXXXXXX XXXXXXXX3653"},
        {"a mistyped card after X cut at the width", "XXXX 4111 1111 1111 ", 20, "XXXX XXXX XXXX XXXX "},
        {"X then a number that is no card", "XXXX 123456789", 50, "XXXX 123456789"},
        {"a short mask then a phone number", "XXXX0366 555 123 4567", 50, "XXXX0366 555 123 4567"},
        // A client's backslash is no escape in stored text.
        {"a typed escape before a card", "\\x4532015112830366", 50, "\\xXXXXXXXXXXXX0366"},
        // A short word of another script joins no two numbers.
        {"a Cyrillic word between numbers",
         "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0\xbe\xd1\x82 20240115", 50,
         "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0\xbe\xd1\x82 20240115"},
        {"a value cut inside a Cyrillic letter", "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0", 20,
         "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7 1234567 \xd0"},
        {"a value cut inside a no-break space", "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0 1234567 \xc2\xa0\xc2", 20,
         "\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0 XXXXXXX \xc2\xa0\xc2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, MaskStoredFreeText(c.text, c.width)) << c.name;
        EXPECT_EQ(c.expected, MaskStoredFreeText(c.expected, c.width)) << c.name << ": passed again";
    }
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
    std::string Marks() {
        return Query("SELECT count(*) AS v FROM VERSION WHERE Name = 'FREE_TEXT_MASKED_6'");
    }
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

// A file that the earlier rule passed (its mark "FREE_TEXT_MASKED") is passed once more: the memos it left
// cut behind a join, and the cut run whose own last four it kept, lose every digit of the card's.
TEST_F(FreeTextPassTest, AFileMarkedByTheEarlierRuleIsPassedOnceMore) {
    const char* const left[] = {"Visa 4532 0173 9586 ", "Card 4532-0173-9586-", "Paid with 4532 0173 ",
                                "Card: XXXXXXXXXX8604"};
    std::vector<std::string> seed = {
        "INSERT INTO VERSION (Name, Release) VALUES ('FREE_TEXT_MASKED', '5.20')"};
    for (int id = 1; id <= 4; ++id)
        seed.push_back("INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Account, Memo) VALUES (" +
                       std::to_string(id) + ", 1, '261212001', '0000" + std::to_string(id) +
                       "', 'XXXXXXXXXXXX0409', '" + left[id - 1] + "')");
    StartAndStop(seed);
    EXPECT_EQ("Visa XXXX XXXX XXXX |NULL|NULL", Texts(1));
    EXPECT_EQ("Card XXXX-XXXX-XXXX-|NULL|NULL", Texts(2));
    EXPECT_EQ("Paid with XXXX XXXX |NULL|NULL", Texts(3));
    EXPECT_EQ("Card: XXXXXXXXXXXXXX|NULL|NULL", Texts(4));
    EXPECT_EQ("1", Marks());
    EXPECT_TRUE(testsupport::Logged(
        program_.log, "Batch database: the free text of earlier rows was masked: 4 row(s) changed"));
}

// A file that the last rule passed (its mark "FREE_TEXT_MASKED_2") is passed once more: a card joined by a
// few multi-byte characters that it left in clear is masked, and what it masked stays as it is. The short
// values it took for cut ones are lost for good; the pass leaves them as they are now.
TEST_F(FreeTextPassTest, AFileMarkedByTheLastRuleIsPassedOnceMore) {
    // clang-format off
    const std::string card = "4532\xc2\xa0\xe2\x80\x93\xc2\xa0" "0173\xc2\xa0\xe2\x80\x93\xc2\xa0"
                             "9586\xc2\xa0\xe2\x80\x93\xc2\xa0" "0409";
    const std::string masked = "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0"
                               "XXXX\xc2\xa0\xe2\x80\x93\xc2\xa0" "0409";
    // clang-format on
    const std::vector<std::string> seed = {
        "INSERT INTO VERSION (Name, Release) VALUES ('FREE_TEXT_MASKED', '5.20')",
        "INSERT INTO VERSION (Name, Release) VALUES ('FREE_TEXT_MASKED_2', '5.21')",
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES "
        "(1, 1, '261212001', '00001', 'Due XXXX-XX-XX', 'PO BOX XXXXXXX', 'POS " +
            card + "')",
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES "
        "(2, 0, '261211001', '00001', 'Card: XXXXXXXXXXXXXX', 'XXXX XXXX XXXX 0409', 'Order 88812345')",
    };
    StartAndStop(seed);
    EXPECT_EQ("Due XXXX-XX-XX|PO BOX XXXXXXX|POS " + masked, Texts(1));
    EXPECT_EQ("Card: XXXXXXXXXXXXXX|XXXX XXXX XXXX 0409|Order 88812345", Texts(2));
    EXPECT_EQ("1", Marks());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "Batch database: the free text of earlier rows was masked: 1 row(s) changed"));
}

// A file that the fourth rule passed (its mark "FREE_TEXT_MASKED_4") is passed once more: a card typed after
// a run of X in groups of more than six digits, which it stored in clear, keeps only its last four, while a
// POS's mask followed by a number stays as it stored it.
TEST_F(FreeTextPassTest, AFileMarkedByTheFourthRuleIsPassedOnceMore) {
    std::vector<std::string> seed;
    for (const char* mark :
         {"FREE_TEXT_MASKED", "FREE_TEXT_MASKED_2", "FREE_TEXT_MASKED_3", "FREE_TEXT_MASKED_4"})
        seed.push_back(std::string("INSERT INTO VERSION (Name, Release) VALUES ('") + mark + "', '5.2')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES (1, 1, "
        "'261212001', '00001', 'XX 4532 015112830366', 'XXX3528 916111953653', 'XXXXXXX-4750-398023338645')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES (2, 1, "
        "'261212001', '00002', 'XXXX0366 123456787', 'XXXX 123456789', 'VISA XXXXXXXXXXXX0366 20241215 "
        "0005')");
    StartAndStop(seed);
    // The memo and the address fill their columns: they may have been cut, so they keep no digit.
    EXPECT_EQ("XX XXXX XXXXXXXXXXXX|XXXXXXX XXXXXXXXXXXX|XXXXXXX-XXXX-XXXXXXXX8645", Texts(1));
    EXPECT_EQ("XXXX0366 123456787|XXXX 123456789|VISA XXXXXXXXXXXX0366 20241215 0005", Texts(2));
    EXPECT_EQ("1", Marks());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "Batch database: the free text of earlier rows was masked: 1 row(s) changed"));
}

// A file that the fifth rule passed (its mark "FREE_TEXT_MASKED_5") is passed once more: a card of a brand
// outside the card-brand table, or of the table with a digit left out, typed after a run of X, which it
// stored in clear (cut at the column's width or whole), keeps no digit of its head, and a swipe's data and
// the cardholder's name it stored go. A POS's mask followed by a number stays as it stored it.
TEST_F(FreeTextPassTest, AFileMarkedByTheFifthRuleIsPassedOnceMore) {
    std::vector<std::string> seed;
    for (const char* mark : {"FREE_TEXT_MASKED", "FREE_TEXT_MASKED_2", "FREE_TEXT_MASKED_3",
                             "FREE_TEXT_MASKED_4", "FREE_TEXT_MASKED_5"})
        seed.push_back(std::string("INSERT INTO VERSION (Name, Release) VALUES ('") + mark + "', '5.2')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES (1, 1, "
        "'261212001', '00001', 'XXXX 3056 9309 0259 ', 'XXXX 5555 5555 5555 ', 'XX 6759 1234 5678 9015 lane "
        "4')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES (2, 0, "
        "'261211001', '00001', 'Table 7', '%BXXXXXXXXXXXX4444^S', "
        "'%BXXXXXXXXXXXX1111^DOE/JOHN Q^XXXXXXXXXXXXXX?;XXXX')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES (3, 1, "
        "'261212001', '00002', 'XXXX0366 123456787', 'XXXX 123456789', 'VISA XXXXXXXXXXXX0366 20241215 "
        "0005')");
    StartAndStop(seed);
    EXPECT_EQ("XXXX XXXX XXXX XXXX |XXXX XXXX XXXX XXXX |XX XXXX XXXX XXXX 9015 lane 4", Texts(1));
    EXPECT_EQ("Table 7|%BXXXXXXXXXXXX4444^X|%BXXXXXXXXXXXX1111^XXXXXXXXXX^XXXXXXXXXXXXXX?;XXXX", Texts(2));
    EXPECT_EQ("XXXX0366 123456787|XXXX 123456789|VISA XXXXXXXXXXXX0366 20241215 0005", Texts(3));
    EXPECT_EQ("1", Marks());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "Batch database: the free text of earlier rows was masked: 2 row(s) changed"));
}

// A file that the earlier rules passed: the second left a card's head in clear beside the tail and expiry
// date it masked, and the third did not read those X as digits in a value shorter than its column. A file
// never passed holds a box and a fax number at its column's width: the X of BOX and FAX is a letter, so they
// stay, while a card cut behind its blank there is masked.
TEST_F(FreeTextPassTest, AnEarlierRulesXCountsAsDigitsWhereNoLetterIsBesideIt) {
    // clang-format off
    const std::string join = "\xc2\xa0\xe2\x80\x93\xc2\xa0";
    // clang-format on
    std::vector<std::string> seed;
    for (const char* mark : {"FREE_TEXT_MASKED", "FREE_TEXT_MASKED_2", "FREE_TEXT_MASKED_3"})
        seed.push_back(std::string("INSERT INTO VERSION (Name, Release) VALUES ('") + mark + "', '5.2')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Account, TraceData) VALUES (1, 0, '261211001', "
        "'00001', 'XXXXXXXXXXXX0366', 'POS 4532" +
        join + "0151" + join + "1283" + join + "XXXX XX/XX')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES (2, 1, "
        "'261212001', '00001', 'Order via FAX 123456', '1 MAIN ST BOX 123456', 'lane 2')");
    seed.push_back(
        "INSERT INTO BATCH (Id, IsOpen, BatchNo, Sequence, Memo, Address, TraceData) VALUES (3, 1, "
        "'261212001', '00002', 'Visa 4532 0173 9586 ', NULL, NULL)");
    StartAndStop(seed);
    EXPECT_EQ("NULL|NULL|POS XXXX" + join + "XXXX" + join + "XXXX" + join + "XXXX XX/XX", Texts(1));
    EXPECT_EQ("Order via FAX 123456|1 MAIN ST BOX 123456|lane 2", Texts(2));
    EXPECT_EQ("Visa XXXX XXXX XXXX |NULL|NULL", Texts(3));
    EXPECT_EQ("1", Marks());
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "Batch database: the free text of earlier rows was masked: 2 row(s) changed"));
}

// A pass that fails changes nothing, is logged, does not stop the start, and runs again at the next start.
TEST_F(FreeTextPassTest, AFailedPassIsLoggedAndTriedAgain) {
    std::vector<std::string> seed = earlierRows_;
    seed.push_back(
        "CREATE TRIGGER refuse_mark BEFORE INSERT ON VERSION WHEN NEW.Name = 'FREE_TEXT_MASKED_6' "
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
