/*
 * Checks how a processor reply turns into an approved or declined record, using reply texts built
 * with known characters at fixed positions. Field1 and Reply assemble the text, Credit and Debit
 * supply a record asking 2500 cents, and Parsed runs ParseHostReply on a copy with the fixture's
 * sequencer and the test log. The cases then compare the record, its settlement data and the log
 * lines. IsApprovalUnreadable and ReadPartialNotAllowed are given such parsed records, because
 * they split the stored reply text again. Approvals within one test draw from one sequencer, so
 * case order decides the expected item numbers.
 */
#include "processor/tcmp/HostReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "processor/tcmp/BatchSequencer.h"
#include "server/log/LogWriter.h"
#include "server/request/TranRequest.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

// Lets a test write '|' where the wire has FS (0x1c), which keeps the field borders visible in the
// literals.
std::string Fs(std::string text) {
    std::replace(text.begin(), text.end(), '|', '\x1c');
    return text;
}

// Field 1 of a reply: the echoed message part (64 characters), the two approval fields, the approved amount,
// the response code and the 16-character status text.
std::string Field1(const std::string& code, const std::string& amount = "00001500",
                   const std::string& status = "APPROVED   12345") {
    // The widths add up to the parser's positions: 64 + 6 + 6 puts the amount at 76, its 8
    // characters put the code at 84, and 4 more put the status at 88. An amount of any other
    // length would shift the code, so bad amounts in the cases still have eight characters.
    return std::string(64, 'E') + "APPRV1" + "APPRV2" + amount + code + status;
}

// Field 5: AVS result at 1, CVV result at 2, settlement characters at 4, 5 and 6-9, balance at 13-20.
const std::string kField5 = "-YM-KLWXYZ---00012345";

// The two separators after AUTH42 make field 4 empty, so the last piece is field 5, where the
// parser looks for it. Only the middle part goes through Fs: a '|' inside either argument stays a
// plain character.
std::string Reply(const std::string& field1, const std::string& field5 = kField5) {
    return field1 + Fs("|REPLY2|AUTH42||") + field5;
}

// What a parsed record must show. For a decline, `authorize` stays at the amount asked and
// `sequence` is empty, because ParseHostReply draws a number only after an approval.
struct Outcome {
    bool approved;
    bool captured;
    bool partial;
    const char* authorize;
    const char* sequence;
};

// GoogleTest builds a new fixture object for each test, so item numbers do not carry over from one
// test to the next, while the cases inside a test share them.
class HostReplyTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so dir_ already exists when the folder is made. A
    // folder that is already there is not an error for create_directory.
    HostReplyTest() { std::filesystem::create_directory(kLogFolder); }

    static CTranRequest Credit(int32_t kind) {
        CTranRequest r;
        r.m_Kind = kind;
        r.m_CommandGroup = kGroupCredit;
        r.m_Authorize = "2500";
        r.m_ItemNumber = "0042";
        // 9 + 19 + 2 + 10 makes the 40 characters. Positions 9 to 27 are the gap the parser fills,
        // and the "07" at 28 would be overwritten or moved if a piece were written too wide.
        r.m_SettleData = "010100042" + std::string(19, ' ') + "07" + std::string(10, ' ');
        return r;
    }
    static CTranRequest Debit() {
        // Keeps the amount and item number of the credit record. The group set next is what sends
        // ParseHostReply to the debit parser, since it chooses by group and not by kind.
        CTranRequest r = Credit(kKindDebitSale);
        r.m_CommandGroup = kGroupDebit;
        // Blank up to position 27, so that whatever a debit reply writes there stands out; the
        // length is again 40.
        r.m_SettleData = std::string(28, ' ') + "07" + std::string(10, ' ');
        return r;
    }
    // Takes the record by value and returns the parsed copy, so a case's own request stays as it
    // was and can be compared with the result afterwards.
    CTranRequest Parsed(CTranRequest r, const std::string& reply) {
        r.m_HostResponse.m_HostReply = reply;
        CProcessorContext context{};
        // The context holds a pointer to the fixture's sequencer, so the numbering continues from
        // one call to the next although the context itself is built anew each time.
        context.sequencer = &sequencer_;
        context.server.log = &testsupport::TestLog();
        ParseHostReply(r, context);
        return r;
    }
    static void Check(const CTranRequest& r, const Outcome& expected, const std::string& name) {
        EXPECT_EQ(r.m_HostResponse.m_Approved, expected.approved) << name;
        EXPECT_EQ(r.m_HostResponse.m_Captured, expected.captured) << name;
        EXPECT_EQ(r.m_PartiallyApproved, expected.partial) << name;
        EXPECT_EQ(r.m_Authorize, expected.authorize) << name;
        EXPECT_EQ(r.m_HostResponse.m_BatchSequenceNo, expected.sequence) << name;
        // Holds for declines as well: pieces are padded or cut to their width before they replace
        // the characters in place, so no reply may change the length.
        EXPECT_EQ(r.m_SettleData.size(), 40u) << name;
    }

    // Declared before sequencer_, so it is built first and destroyed last; the directory outlives
    // the sequencer.
    testsupport::TempDir dir_{true};
    CBatchSequencer sequencer_;
};

TEST_F(HostReplyTest, ApprovedCreditSaleFillsTheRecord) {
    CTranRequest sale = Credit(kKindSale);
    // Both flags are needed for the results below: without them the parser leaves the AVS and CVV
    // characters of field 5 unread.
    sale.m_AddressGiven = true;
    sale.m_CVVGiven = true;
    const CTranRequest r = Parsed(sale, Reply(Field1("0000")));
    Check(r, {true, true, false, "2500", "00001"}, "sale");
    EXPECT_EQ(r.m_HostResponse.m_AuthCode, "AUTH42");
    EXPECT_EQ(r.m_HostResponse.m_ReplyField2, "REPLY2");
    EXPECT_EQ(r.m_HostResponse.m_RefNo, "0042");
    EXPECT_EQ(r.m_HostResponse.m_StatusText, "APPROVED   12345");
    EXPECT_EQ(r.m_HostResponse.m_AVSResult, "Y");
    EXPECT_EQ(r.m_HostResponse.m_CVVResult, "M");
    // Traced from field 5: K and L go to 21 and 22, the AVS result Y to 23 and WXYZ to 24-27. The
    // CVV result M has no place in the settlement data.
    EXPECT_EQ(r.m_SettleData, "010100042APPRV1APPRV2KLYWXYZ07          ");
    EXPECT_FALSE(r.GetResponse().empty());
}

TEST_F(HostReplyTest, CreditOutcomes) {
    struct Case {
        const char* name;
        int32_t kind;
        bool partialAllowed;
        std::string reply;
        Outcome expected;
    };
    // The order matters, because approvals share one sequencer. Declines draw nothing, the
    // authorisation only gets "00000" and the pre-authorisation "10001", and neither moves the
    // sales count: the sale before them has "00005" and the one after "00006". An approving sale
    // or return inserted in the middle shifts the numbers after it. In "code cut short", 86
    // characters leave only two of the code's four, which does not equal "0000"; "no separators"
    // approves because everything needed for that lies in field 1.
    const Case cases[] = {
        {"0011 approves", kKindSale, false, Reply(Field1("0011")), {true, true, false, "2500", "00001"}},
        {"decline", kKindSale, false, Reply(Field1("0005")), {false, false, false, "2500", ""}},
        {"0010 without the allowance declines",
         kKindSale,
         false,
         Reply(Field1("0010")),
         {false, false, false, "2500", ""}},
        {"partial approval",
         kKindSale,
         true,
         Reply(Field1("0010", "00001500")),
         {true, true, true, "1500", "00002"}},
        {"partial approval of one cent",
         kKindReturn,
         true,
         Reply(Field1("0010", "00000001")),
         {true, true, true, "1", "00003"}},
        {"partial amount zero",
         kKindSale,
         true,
         Reply(Field1("0010", "00000000")),
         {false, false, false, "2500", ""}},
        {"partial approval of the amount asked",
         kKindSale,
         true,
         Reply(Field1("0010", "00002500")),
         {true, true, true, "2500", "00004"}},
        {"partial amount one cent above the amount asked",
         kKindSale,
         true,
         Reply(Field1("0010", "00002501")),
         {false, false, false, "2500", ""}},
        {"partial amount of 999999.99",
         kKindPreAuth,
         true,
         Reply(Field1("0010", "99999999")),
         {false, false, false, "2500", ""}},
        {"partial amount not digits",
         kKindSale,
         true,
         Reply(Field1("0010", "00015.00")),
         {false, false, false, "2500", ""}},
        {"partial amount blank",
         kKindSale,
         true,
         Reply(Field1("0010", "        ")),
         {false, false, false, "2500", ""}},
        {"0000 with the allowance is a full approval",
         kKindSale,
         true,
         Reply(Field1("0000", "00000000")),
         {true, true, false, "2500", "00005"}},
        {"AuthOnly approved, not captured",
         kKindAuthOnly,
         false,
         Reply(Field1("0000")),
         {true, false, false, "2500", "00000"}},
        {"PreAuth numbered above 10000",
         kKindPreAuth,
         false,
         Reply(Field1("0000")),
         {true, true, false, "2500", "10001"}},
        {"empty reply", kKindSale, false, "", {false, false, false, "2500", ""}},
        {"short reply", kKindSale, false, "0000", {false, false, false, "2500", ""}},
        {"code cut short", kKindSale, false, std::string(86, '0'), {false, false, false, "2500", ""}},
        {"no separators",
         kKindSale,
         false,
         Field1("0000") + "REPLY2AUTH42",
         {true, true, false, "2500", "00006"}},
    };
    for (const Case& c : cases) {
        // A new record for each case, so an amount replaced by one partial approval cannot reach
        // the next.
        CTranRequest request = Credit(c.kind);
        request.m_PartialAllowed = c.partialAllowed;
        Check(Parsed(request, c.reply), c.expected, c.name);
    }
}

// The status text and field 5 are taken outside the approved branch, so a decline still shows
// them, while the authorisation code, RefNo and approval fields are set only inside it.
TEST_F(HostReplyTest, DeclineKeepsStatusAndResultsButNoApprovalData) {
    CTranRequest sale = Credit(kKindSale);
    sale.m_AddressGiven = true;
    const CTranRequest r = Parsed(sale, Reply(Field1("0005", "00001500", "DECLINED        ")));
    EXPECT_EQ(r.m_HostResponse.m_StatusText, "DECLINED        ");
    EXPECT_EQ(r.m_HostResponse.m_AVSResult, "Y");
    // Field 5 does carry a CVV result, but the request did not give a CVV, so it is not taken.
    EXPECT_EQ(r.m_HostResponse.m_CVVResult, "");
    EXPECT_EQ(r.m_HostResponse.m_AuthCode, "");
    EXPECT_EQ(r.m_HostResponse.m_RefNo, "");
    // Positions 9 to 20 stay blank because the approval fields are not written; the characters
    // from field 5 still fill 21 to 27.
    EXPECT_EQ(r.m_SettleData, "010100042" + std::string(12, ' ') + "KLYWXYZ07" + std::string(10, ' '));
}

// Approval depends on field 1 alone, so a missing or short field 5 only leaves blanks. With seven
// characters, K, L and Y are placed but the lone W is dropped, since the group at 24 is written
// only when all four characters are there. A closing ETX ends field 5 and does not become part of
// it.
TEST_F(HostReplyTest, ShortRepliesKeepTheSettlementPositions) {
    struct Case {
        const char* name;
        std::string reply;
        const char* settle;
    };
    const Case cases[] = {
        {"nothing after field 1", Field1("0000"), "010100042APPRV1APPRV2       07          "},
        {"field 5 of two characters", Reply(Field1("0000"), "-Y"),
         "010100042APPRV1APPRV2  Y    07          "},
        {"field 5 of seven characters", Reply(Field1("0000"), "-YM-KLW"),
         "010100042APPRV1APPRV2KLY    07          "},
        {"reply over dial ending in ETX", Reply(Field1("0000"), "-YM-KLWXYZ\x03"),
         "010100042APPRV1APPRV2KLYWXYZ07          "},
    };
    for (const Case& c : cases) {
        CTranRequest sale = Credit(kKindSale);
        sale.m_AddressGiven = true;
        const CTranRequest r = Parsed(sale, c.reply);
        EXPECT_TRUE(r.m_HostResponse.m_Approved) << c.name;
        EXPECT_EQ(r.m_SettleData, c.settle) << c.name;
    }
    // A record whose settlement data was cut short still comes back with 40 characters.
    CTranRequest cut = Credit(kKindSale);
    // The parser first extends the data to 40 with blanks, so the approval fields still land at 9.
    // What was cut off, such as the "07" at 28, is not restored, and 23 is blank because no
    // address was given.
    cut.m_SettleData = "0101";
    EXPECT_EQ(Parsed(cut, Reply(Field1("0000"))).m_SettleData,
              "0101     APPRV1APPRV2KL WXYZ" + std::string(12, ' '));
}

TEST_F(HostReplyTest, BalanceInquiry) {
    struct Case {
        const char* name;
        std::string field5;
        bool approved;
        const char* balance;
    };
    // Leading zeros go before the conversion: "00012345" becomes "12345" and then 123.45, and
    // "00000000" becomes empty and then 0.00. An absent balance passes the digit check, so the
    // inquiry is approved with no balance set; one letter among the digits declines it.
    const Case cases[] = {
        {"balance in cents", kField5, true, "123.45"},
        {"zero balance", "-YM-KLWXYZ---00000000", true, "0.00"},
        {"no balance given", "-YM-KLWXYZ", true, ""},
        {"balance cut short", "-YM-KLWXYZ---0001", true, "0.01"},
        {"balance not digits", "-YM-KLWXYZ---0001A345", false, ""},
    };
    for (const Case& c : cases) {
        const CTranRequest r = Parsed(Credit(kKindBalance), Reply(Field1("0000"), c.field5));
        EXPECT_EQ(r.m_HostResponse.m_Approved, c.approved) << c.name;
        EXPECT_EQ(r.m_HostResponse.m_Balance, c.balance) << c.name;
        // An approved inquiry gets "00000"; a decline does not reach the sequencer.
        EXPECT_EQ(r.m_HostResponse.m_BatchSequenceNo, c.approved ? "00000" : "") << c.name;
    }
}

// Only "0000" approves a debit, whatever the allowance, and the debit parser leaves the captured
// flag as ParseHostReply cleared it. With the allowance, a readable amount up to 2500 replaces the
// one asked; any other keeps the approval at 2500.
TEST_F(HostReplyTest, DebitOutcomes) {
    struct Case {
        const char* name;
        bool partialAllowed;
        std::string reply;
        Outcome expected;
    };
    const Case cases[] = {
        {"approved, not captured", false, Reply(Field1("0000")), {true, false, false, "2500", "00000"}},
        {"0011 declines", false, Reply(Field1("0011")), {false, false, false, "2500", ""}},
        {"0010 declines", true, Reply(Field1("0010")), {false, false, false, "2500", ""}},
        {"allowance takes the amount",
         true,
         Reply(Field1("0000", "00002000")),
         {true, false, false, "2000", "00000"}},
        {"allowance with an unreadable amount approves the amount asked",
         true,
         Reply(Field1("0000", "0000200X")),
         {true, false, false, "2500", "00000"}},
        {"allowance with a zero amount approves the amount asked",
         true,
         Reply(Field1("0000", "00000000")),
         {true, false, false, "2500", "00000"}},
        {"allowance with the amount asked",
         true,
         Reply(Field1("0000", "00002500")),
         {true, false, false, "2500", "00000"}},
        {"allowance with an amount above the one asked approves the amount asked",
         true,
         Reply(Field1("0000", "99999999")),
         {true, false, false, "2500", "00000"}},
    };
    for (const Case& c : cases) {
        CTranRequest debit = Debit();
        debit.m_PartialAllowed = c.partialAllowed;
        // Set on purpose: even with an address given, a debit reply's field 5 is not read, so the
        // AVS result and settlement positions 21 to 27 must stay blank.
        debit.m_AddressGiven = true;
        const CTranRequest r = Parsed(debit, c.reply);
        Check(r, c.expected, c.name);
        EXPECT_EQ(r.m_HostResponse.m_AVSResult, "") << c.name;
        EXPECT_EQ(r.m_HostResponse.m_RefNo, "") << c.name;
        EXPECT_EQ(r.m_SettleData.substr(21), std::string(7, ' ') + "07" + std::string(10, ' ')) << c.name;
    }
    const CTranRequest r = Parsed(Debit(), Reply(Field1("0000")));
    EXPECT_EQ(r.m_HostResponse.m_AuthCode, "AUTH42");
    EXPECT_EQ(r.m_HostResponse.m_ReplyField2, "REPLY2");
    // The approval fields are the one thing a debit reply adds to the settlement data.
    EXPECT_EQ(r.m_SettleData.substr(9, 12), "APPRV1APPRV2");
}

// An approval whose amount cannot be read: the processor holds it, so it is logged (masked) and a declined
// credit partial approval is marked for its completion.
TEST_F(HostReplyTest, UnreadableApprovedAmount) {
    // `unreadable` is the answer expected from IsApprovalUnreadable on the parsed record, and
    // `logged` is text that one of the new log lines must contain.
    struct Case {
        const char* name;
        CTranRequest request;
        std::string reply;
        bool unreadable;
        const char* logged;
    };
    CTranRequest partial = Credit(kKindSale);
    partial.m_PartialAllowed = true;
    partial.m_AcctNo = "4111111111119876";
    partial.m_ClientAddress = "10.0.0.5:0042";
    CTranRequest notAllowed = partial;
    // Still a sale, so its "0010" counts as money held by the processor and is logged although the
    // request did not allow a part.
    notAllowed.m_PartialAllowed = false;
    CTranRequest debit = Debit();
    debit.m_PartialAllowed = true;
    debit.m_AcctNo = "5500000000005432";
    // A reversal's item number is the stored row's RefNo, a client's text: shown escaped, none of it erased.
    CTranRequest storedItem = partial;
    // The literal is split because a hex escape takes in every hex digit that follows: "\x117"
    // would be read as one escape, not as the byte 0x11 and then '7'. In the log the item reads
    // R\x117\x129.
    storedItem.m_ItemNumber =
        "R\x11"
        "7\x12"
        "9";
    CTranRequest debitStoredItem = debit;
    debitStoredItem.m_ItemNumber = storedItem.m_ItemNumber;
    const Case cases[] = {
        {"credit partial, amount not digits", partial, Reply(Field1("0010", "0000150X")), true,
         "Partial approval with an unreadable amount declined: reconcile with the processor -- "
         "Acct:XXX...9876 Amt:25.00 Item:0042 From:10.0.0.5:0042"},
        {"credit partial, amount zero", partial, Reply(Field1("0010", "00000000")), true,
         "Partial approval with an unreadable amount declined"},
        {"credit partial, amount read", partial, Reply(Field1("0010", "00001500")), false, nullptr},
        {"credit partial, the amount asked", partial, Reply(Field1("0010", "00002500")), false, nullptr},
        {"credit partial, one cent above the amount asked", partial, Reply(Field1("0010", "00002501")), true,
         "Partial approval above the amount asked declined: reconcile with the processor -- "
         "Acct:XXX...9876 Amt:25.00 Item:0042 From:10.0.0.5:0042"},
        {"0010 without the allowance, above the amount asked", notAllowed, Reply(Field1("0010", "99999999")),
         true, "Partial approval above the amount asked declined"},
        {"0010 without the allowance, amount not digits", notAllowed, Reply(Field1("0010", "0000150X")), true,
         "Partial approval with an unreadable amount declined: reconcile with the processor -- "
         "Acct:XXX...9876 Amt:25.00 Item:0042 From:10.0.0.5:0042"},
        {"0010 without the allowance, amount read", notAllowed, Reply(Field1("0010", "00001500")), false,
         nullptr},
        {"credit full approval", partial, Reply(Field1("0000", "0000150X")), false, nullptr},
        {"debit", debit, Reply(Field1("0000", "        ")), false,
         "Debit approval with an unreadable amount taken for the amount asked -- Acct:XXX...5432 Amt:25.00 "
         "Item:0042 From:"},
        {"debit above the amount asked", debit, Reply(Field1("0000", "00002501")), false,
         "Debit approval above the amount asked taken for the amount asked -- Acct:XXX...5432 Amt:25.00 "
         "Item:0042 From:"},
        {"credit partial, item number with control bytes", storedItem, Reply(Field1("0010", "0000150X")),
         true,
         "Partial approval with an unreadable amount declined: reconcile with the processor -- "
         "Acct:XXX...9876 Amt:25.00 Item:R\\x117\\x129 From:10.0.0.5:0042"},
        {"debit, item number with control bytes", debitStoredItem, Reply(Field1("0000", "        ")), false,
         "Debit approval with an unreadable amount taken for the amount asked -- Acct:XXX...5432 Amt:25.00 "
         "Item:R\\x117\\x129 From:"},
    };
    for (const Case& c : cases) {
        // The log keeps the lines of earlier cases, so only those added after this count belong to
        // the case.
        const size_t before = testsupport::LogLines().size();
        const CTranRequest r = Parsed(c.request, c.reply);
        // Works because parsing leaves the reply text in the record. A debit answers false even
        // with a bad amount, since it stays approved for the amount asked.
        EXPECT_EQ(c.unreadable, IsApprovalUnreadable(r)) << c.name;
        const std::vector<std::string> lines = testsupport::LogLines();
        const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                             lines.end());
        bool found = false;
        for (const std::string& line : added) {
            if (c.logged && line.find(c.logged) != std::string::npos) found = true;
            // Checked on every new line, whichever case wrote it: the account number may appear
            // only as its last four digits.
            EXPECT_EQ(std::string::npos, line.find(c.request.m_AcctNo.Raw())) << line;
        }
        EXPECT_EQ(c.logged != nullptr, found) << c.name;
    }
}

// Only a credit transaction that holds money, declined because its partial approval was not allowed, has an
// approved part to take back; it is read from the reply the decline left untouched.
TEST_F(HostReplyTest, PartialApprovalNotAllowed) {
    // `held` is the expected answer of ReadPartialNotAllowed, and `amount` the approved part
    // without leading zeros, so "00000501" gives "501". A part equal to the amount asked still
    // counts; one cent more does not.
    struct Case {
        const char* name;
        CTranRequest request;
        std::string reply;
        bool held;
        const char* amount;
    };
    CTranRequest allowed = Credit(kKindSale);
    allowed.m_PartialAllowed = true;
    const Case cases[] = {
        {"sale", Credit(kKindSale), Reply(Field1("0010", "00000501")), true, "501"},
        {"return", Credit(kKindReturn), Reply(Field1("0010", "00000501")), true, "501"},
        {"authorisation only", Credit(kKindAuthOnly), Reply(Field1("0010", "00000501")), true, "501"},
        {"pre-authorisation", Credit(kKindPreAuth), Reply(Field1("0010", "00000501")), true, "501"},
        {"amount that cannot be read (an unreadable approval)", Credit(kKindSale),
         Reply(Field1("0010", "0000050X")), false, ""},
        {"the amount asked", Credit(kKindSale), Reply(Field1("0010", "00002500")), true, "2500"},
        {"above the amount asked (an unreadable approval)", Credit(kKindSale),
         Reply(Field1("0010", "00002501")), false, ""},
        {"allowed, so approved", allowed, Reply(Field1("0010", "00000501")), false, ""},
        {"zero-amount authorisation", Credit(kKindZeroAuth), Reply(Field1("0010", "00000501")), false, ""},
        {"balance inquiry", Credit(kKindBalance), Reply(Field1("0010", "00000501")), false, ""},
        {"plain decline", Credit(kKindSale), Reply(Field1("0005")), false, ""},
        {"debit", Debit(), Reply(Field1("0010", "00000501")), false, ""},
        {"no reply", Credit(kKindSale), "", false, ""},
    };
    for (const Case& c : cases) {
        const CTranRequest declined = Parsed(c.request, c.reply);
        CTranRequest approved;
        // An assertion that ends the test, because the checks below would otherwise read a record
        // that was not filled.
        ASSERT_EQ(c.held, ReadPartialNotAllowed(declined, approved)) << c.name;
        if (!c.held) continue;
        // The decline itself carries nothing of the approval.
        EXPECT_FALSE(declined.m_HostResponse.m_Approved) << c.name;
        EXPECT_EQ("", declined.m_HostResponse.m_AuthCode) << c.name;
        // The decline keeps the amount asked, while the copy made from it carries the approved
        // part.
        EXPECT_EQ("2500", declined.m_Authorize) << c.name;
        EXPECT_EQ(c.request.m_Kind, approved.m_TargetKind) << c.name;
        EXPECT_EQ(c.amount, approved.m_Authorize) << c.name;
        EXPECT_EQ(c.amount, approved.m_Purchase) << c.name;
        EXPECT_EQ("AUTH42", approved.m_ApprovalCode) << c.name;
        EXPECT_EQ("REPLY2", approved.m_AcqRefData) << c.name;
        EXPECT_EQ("0042", approved.m_RefNo) << c.name;
        // Two steps build this: the declined parse already placed KL and WXYZ from field 5, and
        // ReadPartialNotAllowed adds the approval fields at 9 to 20. Position 23 is blank because
        // no address was given.
        EXPECT_EQ("010100042APPRV1APPRV2KL WXYZ", approved.m_OriginalSettleData.substr(0, 28)) << c.name;
        EXPECT_EQ(40u, approved.m_OriginalSettleData.size()) << c.name;
    }
}

TEST(ReplyFields, SplitFindAndKeyed) {
    CReplyFields fields;
    EXPECT_FALSE(SplitReplyFields("|", "", fields));
    // Each character of the delimiter string separates on its own. The double '|' gives the empty
    // field 2, while the closing '|' ends "c" and opens no field 5.
    ASSERT_TRUE(SplitReplyFields("|;", "a||b;c|", fields));
    EXPECT_EQ(fields, (CReplyFields{{1, "a"}, {2, ""}, {3, "b"}, {4, "c"}}));
    EXPECT_EQ(GetReplyField(fields, 5), "");
    std::string found;
    // The search has to step over the empty field 2 to reach "b"; an empty field does not end it,
    // only a missing one.
    EXPECT_TRUE(FindFieldByPrefix(fields, "b", found));
    EXPECT_EQ(found, "b");
    EXPECT_FALSE(FindFieldByPrefix(fields, "x", found));

    std::map<std::string, std::string> keyed;
    // Twelve fields make two whole groups of five. The third group would need field 15, so K3 is
    // left out and not stored with an empty value.
    SplitKeyedFields(Fs("K1|a|b|c|V1|K2|a|b|c|V2|K3|a"), keyed);
    EXPECT_EQ(keyed, (std::map<std::string, std::string>{{"K1", "V1"}, {"K2", "V2"}}));
}

}  // namespace
