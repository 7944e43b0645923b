// Every kind of transaction through the real program: the POS request, what the processor receives, what the
// client hears and what the batch holds; then the batch's close, a second close with nothing left, and no
// card number in clear anywhere the server wrote or answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

struct Step {
    const char* name;
    std::string request;  // "$AUTH" stands for the approval code of step `authOf`
    int authOf;
    Lines processor;  // what the processor receives, in order
    const char* code;
    const char* status;
    const char* text;
    const char* authorize;  // the reply's Authorize amount
    std::string trace = "lane 1";
};

// A second card, typed by a clerk into the sale's free text in the forms a clerk types or a POS program sends
// (a Windows-1252 dash, a UTF-8 dash between blanks); its digits 7 to 12 ("738291") stand nowhere else, so
// finding them anywhere the server wrote, whatever joins them, means it leaked.
constexpr char kFreeTextCard[] = "4000007382910559";
constexpr char kFreeTextMiddle[] = "738291";
// clang-format off
const std::string kFreeText = "|Memo=Card no 4000\x96" "0073\x96" "8291\x96" "0559"
                              "|Address=4000 \xE2\x80\x93 0073 \xE2\x80\x93 8291 \xE2\x80\x93 0559";
// clang-format on
const std::string kFreeTextTrace = "lane 1 4000 - 0073 - 8291 - 0559";

// Every file under `folder` (the batch file, its write-ahead log, the server's log) is free of the middle
// digits of the free text's card; the log also with its joins left out.
void ExpectNoFreeTextCardIn(const std::string& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(std::string::npos, FileText(entry.path().string()).find(kFreeTextMiddle)) << entry.path();
    }
    EXPECT_EQ(std::string::npos, JoinsLeftOut(AllLogText(folder)).find(kFreeTextMiddle));
}

class TransactionRoadTest : public AcceptanceTest {};

TEST_F(TransactionRoadTest, EachKindReachesTheProcessorAndTheBatch) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const std::string debit =
        "TStream=Transaction|MerchantID=M1|TranType=Debit|TranCode=Sale|InvoiceNo=8|RefNo=8|"
        "Track2=4111111111111111=2512|Purchase=40.00|PINBlock=0123456789ABCDEF|DervdKey=FFFF9876543210E00001";
    const Step steps[] = {
        {"sale, a card number in its free text",
         Credit("Sale", "1", "12.50", kFreeText),
         -1,
         {"authorisation 01 00001250", "completion 01 COMPLETED"},
         "000000",
         "Approved",
         "APPROVED        ",
         "12.50",
         kFreeTextTrace},
        {"decline",
         Credit("Sale", "2", "12.01"),
         -1,
         {"authorisation 01 00001201", "completion 01 COMPLETED"},
         "000000",
         "Declined",
         "DECLINED        ",
         "12.01"},
        {"return",
         Credit("Return", "3", "5.00"),
         -1,
         {"authorisation 04 00000500", "completion 04 COMPLETED"},
         "000000",
         "Approved",
         "APPROVED        ",
         "5.00"},
        {"pre-authorisation",
         Credit("PreAuth", "4", "30.00", "|Authorize=30.00"),
         -1,
         {"authorisation 02 00003000", "completion 02 COMPLETED"},
         "000000",
         "Approved",
         "APPROVED        ",
         "30.00"},
        {"its capture, settled here",
         Credit("PreAuthCapture", "4", "30.00", "|Gratuity=5.00|AuthCode=$AUTH"),
         3,
         {},
         "000000",
         "Approved",
         "",
         "35.00"},
        {"void of the sale, reversed with the processor",
         Credit("VoidSale", "1", "12.50", "|AuthCode=$AUTH"),
         0,
         {"reversal 05"},
         "000000",
         "Approved",
         "",
         "12.50"},
        {"voice authorisation, settled here",
         Credit("VoiceAuth", "9", "7.00", "|AuthCode=VA1234"),
         -1,
         {},
         "000000",
         "Approved",
         "",
         "7.00"},
        {"debit sale",
         debit,
         -1,
         {"debit 11 00004000", "completion 11 COMPLETED"},
         "000000",
         "Approved",
         "APPROVED        ",
         "40.00"},
        {"balance",
         Credit("Balance", "7", "0.00"),
         -1,
         {"balance 09 00000000"},
         "000000",
         "Approved",
         "APPROVED        ",
         "0.00"},
        {"partial approval not allowed, its approved part reversed after the completion",
         Credit("Sale", "5", "20.03"),
         -1,
         {"authorisation 01 00002003", "completion 01 COMPLETED", "reversal 05"},
         "000000",
         "Declined",
         "PARTIAL APPROVAL",
         "20.03"},
        {"partial approval allowed",
         Credit("Sale", "6", "20.03", "|PartialAuth=Allow"),
         -1,
         {"authorisation 01 00002003", "completion 01 COMPLETED"},
         "000000",
         "Approved",
         "PARTIAL APPROVAL",
         "10.01"},
    };
    std::vector<Answer> answers;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::string request = step.request;
        if (step.authOf >= 0) request.replace(request.find("$AUTH"), 5, answers[step.authOf].Get("AuthCode"));
        const size_t before = sim_->Messages().size();
        answers.push_back(pos->Send(request, true, false, step.trace));
        const Answer& answer = answers.back();
        EXPECT_TRUE(answer.queued.starts_with("Queued:")) << answer.queued;
        EXPECT_EQ(step.code, answer.code) << answer.document;
        EXPECT_EQ(step.status, answer.status) << answer.document;
        EXPECT_EQ(step.text, answer.text) << answer.document;
        EXPECT_EQ(step.authorize, answer.Get("Authorize")) << answer.document;
        EXPECT_EQ("XXXXXXXXXXXX1111", answer.Get("AcctNo")) << answer.document;
        if (step.trace != "lane 1") {
            // The echo is Memo's first 20 characters after the mask; the trace comes back as sent.
            EXPECT_EQ("Card no XXXX\x96XXXX\x96XX", answer.Get("Memo")) << answer.document;
            EXPECT_EQ(step.trace, answer.Get("UserTraceData")) << answer.document;
        }
        Eventually([&] { return sim_->Messages().size() >= before + step.processor.size(); });
        EXPECT_EQ(step.processor, Journal(*sim_, before));
    }

    // The batch: the voided sale kept as a void, the captured pre-authorisation as its capture, a partial
    // approval for the amount approved; declines and balance inquiries are not stored.
    const Lines open = {
        "VoidSale V 12.5 12.5 open 00001", "Return A -5 -5 open 00002", "PreAuthCapture A 30 30 open 00003",
        "VoiceAuth A 7 7 open 00004",      "Sale A 40 40 open 00000",   "Sale A 10.01 10.01 open 00005",
    };
    EXPECT_EQ(open, BatchRows(Folder()));

    const Answer summary = pos->Send(Admin("BatchSummary"), false);
    EXPECT_EQ("000000", summary.code) << summary.document;
    const std::string batchNo = summary.Get("BatchNo");

    // The close uploads every row still standing once, and the next close finds nothing to send.
    const size_t before = sim_->Messages().size();
    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("Success", closed.status) << closed.document;
    EXPECT_EQ(batchNo, closed.Get("BatchNo"));
    ASSERT_EQ(1u, batch_.ClosedBatches().size());
    const tools::SimClosedBatch upload = batch_.ClosedBatches()[0];
    EXPECT_EQ(batchNo, upload.batchNo);
    // Every row but the void counts for the client; the credit rows are uploaded (the debit sale was
    // settled when it was approved).
    EXPECT_EQ("5", closed.Get("BatchItemCount"));
    EXPECT_EQ("87.01", closed.Get("NetBatchTotal"));
    EXPECT_EQ(4, upload.detailsReceived);
    EXPECT_EQ("004", upload.trailerCount);
    Lines expected = {"batch header"};
    expected.insert(expected.end(), upload.detailsReceived, "batch detail");
    expected.push_back("batch trailer");
    EXPECT_EQ(expected, Journal(*sim_, before));
    EXPECT_EQ("0", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));

    // The free text is stored masked before its cut to the column: no seven digits of the card in a row.
    const std::string freeText = BatchValue(
        Folder(), "SELECT group_concat(TraceData || ' ' || Memo || ' ' || Address, ' ') FROM BATCH");
    EXPECT_NE(std::string::npos, freeText.find("Card no XXXX\x96XXXX\x96XX")) << freeText;
    EXPECT_FALSE(HoldsSevenDigitsOf(freeText, kFreeTextCard)) << freeText;

    const size_t afterClose = sim_->Messages().size();
    const Answer again = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("004016", again.code) << again.document;
    EXPECT_EQ("NO records found!", again.text);
    EXPECT_EQ(afterClose, sim_->Messages().size());
    EXPECT_EQ(1u, batch_.ClosedBatches().size());

    // No card number in clear: not in a reply, a log, the batch database or any other file of the server;
    // the free text's card in no form, while the write-ahead log stands and after the stop.
    ExpectNoFreeTextCardIn(Folder());
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    for (const std::string& document : pos->Documents()) {
        EXPECT_EQ(Lines{}, CardNumbersIn(document)) << document;
        if (document.find(kFreeTextTrace) == std::string::npos) {  // the trace comes back as sent
            EXPECT_FALSE(HoldsSevenDigitsOf(document, kFreeTextCard)) << document;
        }
    }
    EXPECT_EQ(Lines{}, CardNumbersInFolder(Folder()));
    ExpectNoFreeTextCardIn(Folder());
}

}  // namespace
}  // namespace acceptance
