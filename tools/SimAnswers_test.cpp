/*
 * Builds wire messages by hand, passes them to Recognise and Answer, and compares the results with
 * literal text. The first test checks how a message is sorted by kind and where its trace and
 * amount are found. The second checks that the last two digits of the amount choose the outcome,
 * silence included, and the third checks the reply's later fields. The builders share one fixed
 * layout of 64 characters, so a change to its widths shifts what the tests expect.
 */
#include "tools/SimAnswers.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

const std::string kFs = "\x1c";

// A message laid out as the server writes it: prefix and header, merchant ids, lane, trace "0042", the code,
// card type, entry mode, the flag, the two merchant codes, "N0000", batch and item numbers, then `rest`.
std::string Message(const std::string& code, const std::string& flag, const std::string& rest) {
    // The widths put the trace at offset 34, the code at 38, the flag at 43, the batch number at
    // 51, the item number at 60 and `rest` at 64.
    return "LG07A410" + std::string("123456789012345") + "12345678" + "7" + "01" + "0042" + code + "01" +
           "0" + flag + "01" + "N0000" + "121226001" + "0007" + rest;
}
std::string Authorisation(const std::string& code, const std::string& amount) {
    // The twelve digits before the amount fill offsets 64 to 75, so the amount starts at 76.
    return Message(code, "0",
                   "261212101500" + amount + "4111111111111111=2512" + kFs + kFs + kFs + kFs + "0" + kFs +
                       "INV" + kFs + kFs + "7");
}
std::string Reversal(const std::string& acqRefData, const std::string& amount) {
    // The piece has no fixed width, so the amount after it moves: 30 characters give a full piece
    // and an amount at 76, "ABCDEFGHIJKLMNO" gives "MNO" and 67, and "SHORT" gives nothing and 64.
    // The size test also keeps substr from throwing on a start beyond the end.
    const std::string piece = acqRefData.size() > 12 ? acqRefData.substr(12, 12) : "";
    return Message("05", "0",
                   piece + amount + "4111111111111111=2512" + kFs + acqRefData + kFs + "AP0001" + kFs + kFs +
                       kFs + kFs + kFs + "0" + kFs + "INV" + kFs + kFs + "7");
}

std::string Field1Tail(const std::string& reply) {
    // Needs a reply with a separator after offset 64, since the length is reckoned from the first
    // one found.
    return reply.substr(64, reply.find('\x1c') - 64);
}

TEST(SimAnswersTest, RecognisesMessagesByPosition) {
    struct Case {
        const char* name;
        std::string message;
        SimKind kind;
        std::string amount;
    };
    // The completion carries code "01" just as the sale does, so the flag "6" alone has to tell
    // them apart. In "0000 250" the width is right but the space makes the message unknown.
    const Case cases[] = {
        {"sale", Authorisation("01", "00001250"), SimKind::kAuthorisation, "00001250"},
        {"return", Authorisation("04", "00000100"), SimKind::kAuthorisation, "00000100"},
        {"balance", Authorisation("09", "00000000"), SimKind::kBalance, "00000000"},
        {"debit sale with cash back", Authorisation("12", "00002000"), SimKind::kDebit, "00002000"},
        {"reversal with a long AcqRefData", Reversal(std::string(30, 'Q'), "00000901"), SimKind::kReversal,
         "00000901"},
        {"reversal with a short AcqRefData", Reversal("SHORT", "00000901"), SimKind::kReversal, "00000901"},
        {"reversal with 15 characters of AcqRefData", Reversal("ABCDEFGHIJKLMNO", "00000500"),
         SimKind::kReversal, "00000500"},
        {"completion", Message("01", "6", "COMPLETED       " + kFs + "4111=2512"), SimKind::kCompletion, ""},
        {"unknown code", Authorisation("77", "00001250"), SimKind::kUnknown, ""},
        {"too short", "LG07A410", SimKind::kUnknown, ""},
        {"amount not digits", Authorisation("01", "0000 250"), SimKind::kUnknown, ""},
    };
    for (const Case& c : cases) {
        SimRecognised what = Recognise(c.message);
        EXPECT_EQ(c.kind, what.kind) << c.name;
        if (c.kind != SimKind::kUnknown) {
            EXPECT_EQ("0042", what.trace) << c.name;
        }
        // A completion has its outcome text at offset 64 and no amount to compare.
        if (c.kind != SimKind::kUnknown && c.kind != SimKind::kCompletion) {
            EXPECT_EQ(c.amount, what.amount) << c.name;
        }
    }
}

TEST(SimAnswersTest, OutcomeByTheCents) {
    struct Case {
        const char* name;
        std::string message;
        std::optional<std::string> field1Tail;  // from the approval code to the status text
    };
    // Cents 00 approve, 01 decline, 02 stay silent and 03 approve half, rounded down: 00001203
    // gives 00000601 with code 0010. A decline still repeats the amount asked, and a completion
    // reports zero.
    const Case cases[] = {
        {"approved", Authorisation("01", "00001250"), "AP0042SIMREF000012500000APPROVED        "},
        {"declined", Authorisation("01", "00001201"), "AP0042SIMREF000012010005DECLINED        "},
        {"never answered", Authorisation("01", "00001202"), std::nullopt},
        {"partial approval of half", Authorisation("01", "00001203"),
         "AP0042SIMREF000006010010PARTIAL APPROVAL"},
        {"debit approved", Authorisation("11", "00002000"), "AP0042SIMREF000020000000APPROVED        "},
        {"reversal declined", Reversal(std::string(30, 'Q'), "00000901"),
         "AP0042SIMREF000009010005DECLINED        "},
        {"completion acknowledged", Message("01", "6", "REPLY NOT RECVD "),
         "AP0042SIMREF000000000000COMPLETION OK   "},
        {"unknown unanswered", Authorisation("77", "00001250"), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> reply = Answer(c.message);
        // Stops the test on a mismatch, because the lines below dereference both optionals once a
        // reply exists.
        ASSERT_EQ(c.field1Tail.has_value(), reply.has_value()) << c.name;
        if (!reply) continue;
        EXPECT_EQ(c.message.substr(0, 64), reply->substr(0, 64)) << c.name;
        EXPECT_EQ(*c.field1Tail, Field1Tail(*reply)) << c.name;
    }
}

TEST(SimAnswersTest, ReplyFieldsAfterTheFirst) {
    const std::string reply = *Answer(Authorisation("09", "00000000"));
    // A balance reply carries 00012345 in its last eight digits, where the sale below has zeros.
    EXPECT_EQ(kFs + "SIM0042" + kFs + "AP0042" + kFs + kFs + "-YM-KLWXYZ---00012345",
              reply.substr(reply.find('\x1c')));
    const std::string sale = *Answer(Authorisation("01", "00000500"));
    EXPECT_EQ(kFs + "SIM0042" + kFs + "AP0042" + kFs + kFs + "-YM-KLWXYZ---00000000",
              sale.substr(sale.find('\x1c')));
}

}  // namespace
}  // namespace tools
