/*
 * Feeds hand-built header, detail and trailer records to SimBatchResponder and compares whole
 * replies, echo included. The tests cover telling batch records from other messages, a complete
 * upload, each fault in turn and a wrong trailer count. An upload lives under the number passed to
 * Answer, so the calls of one upload repeat that number and run header, details, trailer.
 */
#include "tools/SimBatchResponder.h"

#include <gtest/gtest.h>

namespace {

using tools::SimBatchFault;
using tools::SimBatchResponder;

// Records shaped as the upload sends them: the fixed part (type at 43, code at 38, batch number at 51), then
// the record's own fields.
std::string Fixed(const std::string& code, char type) {
    // Comes to exactly 60 characters with a two-character code, the least that IsBatchRecord
    // accepts, so the record's own fields start at offset 60.
    std::string text = "LG07A410123456789012345876543217010001" + code + "000" + type + "00N0000261207001";
    return text;
}
std::string Header() {
    return Fixed("62", '2') + "CORVTERM0001KELTRIX1";
}
std::string Detail() {
    return Fixed("01", '1') + "0001" + std::string(60, '0');
}
std::string Trailer(const std::string& count) {
    // Puts the count at 60, the sales total at 63 and the returns total at 71, where the responder
    // reads them.
    return Fixed("63", '2') + count + "00001000" + "00000000" + "00001000" + std::string(132, '0') +
           "CORVTERM0001KELTRIX1";
}

TEST(SimBatchResponderTest, TellsBatchRecordsFromTransactionMessages) {
    EXPECT_TRUE(SimBatchResponder::IsBatchRecord(Header()));
    EXPECT_TRUE(SimBatchResponder::IsBatchRecord(Detail()));
    // Long enough to be a batch record, so the type at offset 43 alone rules it out; "short" fails
    // on length.
    EXPECT_FALSE(SimBatchResponder::IsBatchRecord(Fixed("01", '0') + "0001"));  // an authorisation
    EXPECT_FALSE(SimBatchResponder::IsBatchRecord(Fixed("01", '6') + "0001"));  // a completion
    EXPECT_FALSE(SimBatchResponder::IsBatchRecord("short"));
}

TEST(SimBatchResponderTest, AcceptsAnUploadAndJournalsTheBatch) {
    SimBatchResponder sim;
    EXPECT_EQ(sim.Answer(Header(), 1), Header().substr(0, 60) + "READY FOR BATCH ");
    EXPECT_EQ(sim.Answer(Detail(), 1), Detail().substr(0, 60) + "ITEM UPLOADED   ");
    EXPECT_EQ(sim.Answer(Detail(), 1), Detail().substr(0, 60) + "ITEM UPLOADED   ");
    // Two details were accepted, so "002" balances. The echo is 64 characters here, against 60
    // above.
    EXPECT_EQ(sim.Answer(Trailer("002"), 1), Trailer("002").substr(0, 64) + "BATCH CLOSED    ");
    ASSERT_EQ(sim.ClosedBatches().size(), 1u);
    EXPECT_EQ(sim.ClosedBatches()[0].batchNo, "261207001");
    EXPECT_EQ(sim.ClosedBatches()[0].detailsReceived, 2);
    // Records are journalled one by one: a header, two details and a trailer.
    EXPECT_EQ(sim.Records().size(), 4u);
}

TEST(SimBatchResponderTest, Refusals) {
    struct Case {
        const char* name;
        SimBatchFault fault;
        std::optional<std::string> header, detail, trailer;
        size_t closed;
    };
    const std::string h = Header().substr(0, 60), d = Detail().substr(0, 60),
                      t = Trailer("001").substr(0, 64);
    // After a refused or cut header the detail is rejected and the trailer fails too. A refused
    // detail still counts, so trailer "001" closes the batch. The silent trailer gives no reply
    // yet one closed batch.
    const Case cases[] = {
        {"header refused", SimBatchFault::kRefuseHeader, h + "BATCH REFUSED   ", d + "ITEM REJECTED   ",
         t + "OUT OF BALANCE  ", 0},
        {"header answered by its echo alone", SimBatchFault::kShortHeaderReply, h, d + "ITEM REJECTED   ",
         t + "OUT OF BALANCE  ", 0},
        {"detail refused", SimBatchFault::kRefuseDetail, h + "READY FOR BATCH ", d + "ITEM REJECTED   ",
         t + "BATCH CLOSED    ", 1},
        {"trailer refused", SimBatchFault::kRefuseTrailer, h + "READY FOR BATCH ", d + "ITEM UPLOADED   ",
         t + "OUT OF BALANCE  ", 0},
        {"trailer taken without a reply", SimBatchFault::kNoTrailerReply, h + "READY FOR BATCH ",
         d + "ITEM UPLOADED   ", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new responder for each case, so no fault or closed batch carries over.
        SimBatchResponder sim;
        // Leaves the refused detail at its default of 1, the only detail sent below.
        sim.SetFault(c.fault);
        EXPECT_EQ(sim.Answer(Header(), 7), c.header);
        EXPECT_EQ(sim.Answer(Detail(), 7), c.detail);
        EXPECT_EQ(sim.Answer(Trailer("001"), 7), c.trailer);
        EXPECT_EQ(sim.ClosedBatches().size(), c.closed);
        if (c.fault != SimBatchFault::kRefuseHeader) continue;
        // Refused in words of the test's choosing, sent as given.
        sim.SetRefusalText("R\r\nFORGED1\x1eQZ\x1f\\");
        // The fault is still set and the header starts number 7 afresh, so only the wording
        // differs. The text is neither padded nor cut to 16 characters, and its control characters
        // pass unchanged.
        EXPECT_EQ(sim.Answer(Header(), 7), h + "R\r\nFORGED1\x1eQZ\x1f\\");
    }
}

TEST(SimBatchResponderTest, TrailerCountMustMatchTheDetails) {
    SimBatchResponder sim;
    sim.Answer(Header(), 1);
    sim.Answer(Detail(), 1);
    // One detail counts as "001", which differs from "002", so the batch is not closed although
    // its header and detail were accepted.
    EXPECT_EQ(sim.Answer(Trailer("002"), 1), Trailer("002").substr(0, 64) + "OUT OF BALANCE  ");
    EXPECT_TRUE(sim.ClosedBatches().empty());
}

}  // namespace
