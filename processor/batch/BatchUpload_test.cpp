#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/DurableFile.h"
#include "processor/batch/BatchCloseNote.h"
#include "server/request/ReturnCodes.h"
#include "tests/support/AdvanceUntil.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/FakeDialLine.h"
#include "tests/support/FileAndPort.h"
#include "tests/support/ServerOutput.h"

namespace {

using namespace std::chrono_literals;
using batchtest::BatchFixture;
using batchtest::Row;
using tools::SimBatchFault;

constexpr char kAccount[] = "4111111111111111";

class BatchUploadTest : public BatchFixture {
protected:
    // A sale of 10.00 with 1.50 gratuity, a return of 5.00, a voided sale, a held pre-authorisation and a
    // debit sale of 20.00.
    void AddMixedBatch() {
        sale_ = AddRow(Row().With(&Row::gratuity, "1.50"));
        return_ = AddRow(
            Row().With(&Row::tranCode, "Return").With(&Row::purchase, "-5.00").With(&Row::auth, "-5.00"));
        void_ = AddRow(Row().With(&Row::status, "V"));
        held_ = AddRow(Row().With(&Row::isHeld, 1));
        debit_ = AddRow(Row().With(&Row::cardType, "Debit").With(&Row::purchase, "20.00"));
    }
    CTranRequest Close() { return RunCommand(QueueCommand(kKindBatchClose)); }
    // The close run on its own thread while the test moves the clock, once `before` holds: the peer has
    // answered everything the close must not time out on.
    CTranRequest CloseOnTheClock(std::chrono::milliseconds step, const std::function<bool()>& before) {
        const uint32_t number = QueueCommand(kKindBatchClose);
        auto result = std::async(std::launch::async, [&] { return RunCommand(number); });
        testsupport::AdvanceUntil(clock_, result, step, std::chrono::minutes(5), before);
        return result.get();
    }
    // The processor took the trailer (and, with a lost answer, all that came before it was answered).
    bool TrailerTaken() const {
        const std::vector<std::string> records = processor_.Records();
        return !records.empty() &&
               tools::SimBatchResponder::KindOf(records.back()) == tools::SimRecordKind::kTrailer;
    }
    void ExpectBatchStillOpen() {
        EXPECT_EQ(CountRows("IsOpen = 1"), 5);
        EXPECT_EQ(CountRows("Status = 'X'"), 0);
        EXPECT_EQ(batchNo_.Get(), "261207005");
        bool damaged = false;
        EXPECT_EQ(CBatchCloseNote(dir_.path().string()).Read(damaged), std::nullopt);
    }
    static std::string Trace(const std::string& record) { return record.substr(34, 4); }

    int sale_ = 0, return_ = 0, void_ = 0, held_ = 0, debit_ = 0;
};

TEST_F(BatchUploadTest, SuccessfulCloseOverTls) {
    AddMixedBatch();
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_State, kStateReplyReady);
    EXPECT_TRUE(r.m_HostResponse.m_AdminSuccess);
    EXPECT_EQ(r.m_HostResponse.m_AdminResponseText, "SUCCESS");
    EXPECT_EQ(r.m_HostResponse.m_BatchNo, "261207005");    // the batch just uploaded
    EXPECT_EQ(r.m_HostResponse.m_BatchItemCount, "3");     // sale, return and debit
    EXPECT_EQ(r.m_HostResponse.m_NetBatchTotal, "26.50");  // 11.50 - 5.00 + 20.00

    // Rows: closed, voids keep "V", the held row stays for the next batch.
    for (int id : {sale_, return_, debit_}) EXPECT_EQ(Column(id, "Status"), "X") << id;
    EXPECT_EQ(Column(void_, "Status"), "V");
    EXPECT_EQ(Column(void_, "IsOpen"), "0");
    EXPECT_EQ(Column(held_, "IsOpen"), "1");
    EXPECT_EQ(batchNo_.Get(), "261207006");
    EXPECT_EQ(SecondaryStan(), "0");
    bool damaged = false;
    EXPECT_EQ(CBatchCloseNote(dir_.path().string()).Read(damaged), std::nullopt);

    // The processor: one connection, a header, two details (no debit), the trailer; n + 2 consecutive traces.
    EXPECT_EQ(sim_->AcceptedConnections(), 1);
    const std::vector<std::string> records = processor_.Records();
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(Trace(records[i]), "000" + std::to_string(i + 1));
    ASSERT_EQ(processor_.ClosedBatches().size(), 1u);
    const tools::SimClosedBatch closed = processor_.ClosedBatches()[0];
    EXPECT_EQ(closed.batchNo, "261207005");
    EXPECT_EQ(closed.trailerCount, "002");
    EXPECT_EQ(closed.salesTotal, "00001150");
    EXPECT_EQ(closed.returnsTotal, "00000500");
    EXPECT_NE(closed.details[0].find(std::string(kAccount) + "=2712"), std::string::npos);

    // The card number went only to the processor.
    for (const std::string& line : testsupport::LogLines(program_.log))
        EXPECT_EQ(line.find(kAccount), std::string::npos) << line;
    CTranRequest queued;
    ASSERT_TRUE(queue_.Find(static_cast<uint32_t>(r.m_RequestNumber), queued));
    EXPECT_EQ(queued.m_BatchMessage, "");
}

// A row an earlier version stored with control bytes in its operator, approval code and expiry: its detail
// carries them as blanks, so the processor reads every field where it belongs and the batch closes.
TEST_F(BatchUploadTest, StoredControlBytesGoOutAsBlanksAndTheBatchCloses) {
    AddRow(Row()
               .With(&Row::operatorId, std::string("OP\x03"
                                                   "X\x1e\x1f"))
               .With(&Row::authCode, std::string("AB\x03"
                                                 "12"))
               .With(&Row::expiry, std::string("12\x03"
                                               "7")));
    const CTranRequest r = Close();
    EXPECT_TRUE(r.m_HostResponse.m_AdminSuccess);
    const std::vector<std::string> records = processor_.Records();
    ASSERT_EQ(records.size(), 3u);
    const std::string& detail = records[1];
    EXPECT_NE(detail.find(std::string(kAccount) + "= 712\x1cPS2K\x1c" + "AB 12 \x1c\x1cOP X  \x1c"),
              std::string::npos)
        << detail;
    for (const std::string& record : records)
        for (char c : record) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte == 0x1c || (byte >= 0x20 && byte != 0x7f)) << static_cast<int>(byte);
        }
}

TEST_F(BatchUploadTest, RefusedRecordEndsTheUploadWithTheProcessorsText) {
    struct Case {
        const char* name;
        SimBatchFault fault;
        const char* text;
    };
    const Case cases[] = {
        {"header without READY", SimBatchFault::kRefuseHeader, "BATCH REFUSED   "},
        {"header reply of 60 characters", SimBatchFault::kShortHeaderReply, ""},
        {"detail refused", SimBatchFault::kRefuseDetail, "ITEM REJECTED   "},
        {"trailer without BATCH CLOSED", SimBatchFault::kRefuseTrailer, "OUT OF BALANCE  "},
    };
    AddMixedBatch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processor_.SetFault(c.fault);
        const uint32_t number = QueueCommand(kKindBatchClose);
        const CTranRequest r = RunCommand(number);
        EXPECT_EQ(r.m_State, kStateBatchFailed);
        EXPECT_EQ(r.m_ReturnCode, kRcHostError);
        EXPECT_EQ(r.m_HostResponse.m_ErrorText, c.text);
        EXPECT_TRUE(testsupport::AwaitLogged(
            program_.log, std::string("BatchClose of batch 261207005 failed (4003) [") + c.text +
                              "] for 127.0.0.1:0042; the batch stays open"));
        ExpectBatchStillOpen();
        queue_.RemoveExclusive(number);
    }
    // Uploaded again from the header, the batch closes.
    processor_.SetFault(SimBatchFault::kNone);
    EXPECT_EQ(Close().m_State, kStateReplyReady);
    EXPECT_EQ(processor_.ClosedBatches().size(), 1u);
}

// The processor's words come from outside: the client hears them as sent, the close-failed line shows them
// escaped, so they start no line of the log and the writer erases none of them.
TEST_F(BatchUploadTest, RefusalTextReachesTheLogOnlyEscaped) {
    const std::string refusal = "R\r\nFORGED1\x1eQZ\x1f\\";
    AddMixedBatch();
    processor_.SetFault(SimBatchFault::kRefuseHeader);
    processor_.SetRefusalText(refusal);
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_ReturnCode, kRcHostError);
    EXPECT_EQ(r.m_HostResponse.m_ErrorText, refusal);
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log,
                                         "BatchClose of batch 261207005 failed (4003) "
                                         "[R\\x0D\\x0AFORGED1\\x1EQZ\\x1F\\x5C] for 127.0.0.1:0042; the "
                                         "batch stays open"));
    for (const std::string& line : testsupport::LogLines(program_.log)) {
        if (line.find("FORGED1") == std::string::npos) continue;
        EXPECT_EQ(line.find_first_of("\n\x1e\x1f"), std::string::npos) << line;
        for (size_t at = line.find('\\'); at != std::string::npos; at = line.find('\\', at + 1))
            EXPECT_EQ(line.compare(at, 2, "\\x"), 0) << "a backslash as sent: " << line;
    }
    ExpectBatchStillOpen();
}

TEST_F(BatchUploadTest, UnansweredTrailerLeavesTheBatchOpenAndSaysTheProcessorMayHaveIt) {
    AddMixedBatch();
    processor_.SetFault(SimBatchFault::kNoTrailerReply);
    const CTranRequest r = CloseOnTheClock(1s, [this] { return TrailerTaken(); });
    EXPECT_EQ(r.m_State, kStateBatchFailed);
    EXPECT_EQ(r.m_ReturnCode, kRcHostError);
    ExpectBatchStillOpen();
    bool logged = false;
    for (const std::string& line : testsupport::LogLines(program_.log))
        logged |=
            line.rfind("Batch 261207005: the trailer got no answer (", 0) == 0 &&
            line.find("The processor may have received the batch: check with it before closing again") !=
                std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(BatchUploadTest, LostTrailerAnswerWarnsOnceBeforeTheBatchIsUploadedAgain) {
    AddMixedBatch();
    CBatchTrailerMark mark(dir_.path().string());
    bool damaged = false;
    processor_.SetFault(SimBatchFault::kNoTrailerReply);
    const CTranRequest lost = CloseOnTheClock(1s, [this] { return TrailerTaken(); });
    EXPECT_EQ(lost.m_ReturnCode, kRcHostError);
    queue_.RemoveExclusive(static_cast<uint32_t>(lost.m_RequestNumber));
    EXPECT_EQ(mark.Read(damaged), "261207005");

    // The first BatchClose after it sends nothing and warns the client and the log.
    processor_.SetFault(SimBatchFault::kNone);
    const size_t sent = processor_.Records().size();
    const char* warning =
        "batch 261207005 may already be closed at the processor: ask it before closing again";
    const CTranRequest warned = Close();
    queue_.RemoveExclusive(static_cast<uint32_t>(warned.m_RequestNumber));
    EXPECT_EQ(warned.m_State, kStateBatchFailed);
    EXPECT_EQ(warned.m_ReturnCode, kRcHostError);
    EXPECT_EQ(warned.m_HostResponse.m_ErrorText, warning);
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log, warning));
    EXPECT_EQ(processor_.Records().size(), sent);
    ExpectBatchStillOpen();
    EXPECT_EQ(mark.Read(damaged), "261207005");

    // The next one uploads the batch once, closes it and takes the mark away.
    const CTranRequest closed = Close();
    EXPECT_EQ(closed.m_State, kStateReplyReady);
    EXPECT_EQ(closed.m_HostResponse.m_AdminResponseText, "SUCCESS");
    EXPECT_EQ(processor_.Records().size(), sent + 4);
    EXPECT_EQ(batchNo_.Get(), "261207006");
    EXPECT_EQ(mark.Read(damaged), std::nullopt);
}

// A close note that cannot be read may be the only sign of a batch the processor already holds: the start
// leaves it, every BatchClose uploads nothing and names it, and it is never written over; once removed, the
// next BatchClose uploads. A note of a batch without open rows goes at start with a line.
TEST_F(BatchUploadTest, DamagedCloseNoteStopsEveryCloseUntilItIsRemoved) {
    const std::string path = dir_ / kBatchCloseNoteFile;
    auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
    const struct {
        const char* name;
        std::function<void()> make;
        bool refused;
    } cases[] = {
        {"garbage", [&] { write("\x01\xff trailer confirmed for batch 26120700"); }, true},
        {"oversized", [&] { write("trailer confirmed for batch 261207005\n" + std::string(10 << 20, 'x')); },
         true},
        {"FIFO", [&] { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); }, true},
        {"another batch's", [&] { write("trailer confirmed for batch 261207004\n"); }, false},
    };
    const char* refusal =
        "Batch close note BatchCloseNote.dat cannot be read: ask the processor whether it holds batch "
        "261207005 before removing the file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thread_->Db().ExecuteSQL("DELETE FROM BATCH", true);
        AddMixedBatch();
        batchNo_.Set("261207005");
        c.make();
        const std::string before = std::filesystem::is_regular_file(path) ? testsupport::FileText(path) : "";
        thread_->FinishConfirmedClose();  // the start
        const size_t sent = processor_.Records().size();
        if (c.refused) {
            EXPECT_TRUE(testsupport::AwaitLogged(
                program_.log,
                "Batch close note BatchCloseNote.dat cannot be read: left in place for the administrator"));
            for (int attempt = 0; attempt < 2; ++attempt) {
                const CTranRequest r = Close();
                queue_.RemoveExclusive(static_cast<uint32_t>(r.m_RequestNumber));
                EXPECT_EQ(r.m_State, kStateBatchFailed);
                EXPECT_EQ(r.m_ReturnCode, kRcHostError);
                EXPECT_EQ(r.m_HostResponse.m_ErrorText, refusal);
            }
            EXPECT_EQ(processor_.Records().size(), sent);
            ExpectBatchStillOpen();
            if (before.empty()) {
                EXPECT_TRUE(std::filesystem::is_fifo(path));
            } else {
                EXPECT_EQ(testsupport::FileText(path), before);  // byte for byte
            }
            std::filesystem::remove(path);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_TRUE(testsupport::AwaitLogged(program_.log,
                                                 "Batch close note BatchCloseNote.dat names batch 261207004, "
                                                 "which has no open rows: removed"));
        }
        // Nothing in the note's place: the batch is uploaded once and closed.
        const CTranRequest closed = Close();
        queue_.RemoveExclusive(static_cast<uint32_t>(closed.m_RequestNumber));
        EXPECT_EQ(closed.m_State, kStateReplyReady);
        EXPECT_EQ(processor_.Records().size(), sent + 4);
        EXPECT_EQ(batchNo_.Get(), "261207006");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(BatchUploadTest, TrailerMarkGoesOnceTheTrailerIsAnsweredAndStopsATrailerItCannotCover) {
    AddMixedBatch();
    CBatchTrailerMark mark(dir_.path().string());
    bool damaged = false;
    // An answer, even a refusal, tells where the batch stands: no mark is left.
    processor_.SetFault(SimBatchFault::kRefuseTrailer);
    const CTranRequest refused = Close();
    queue_.RemoveExclusive(static_cast<uint32_t>(refused.m_RequestNumber));
    EXPECT_EQ(refused.m_HostResponse.m_ErrorText, "OUT OF BALANCE  ");
    EXPECT_EQ(mark.Read(damaged), std::nullopt);

    // A mark that cannot be written keeps the trailer back: nothing the processor could close unasked.
    processor_.SetFault(SimBatchFault::kNone);
    const size_t sent = processor_.Records().size();
    {
        platform::ScopedDurableFault full([](const std::string& path) {
            return path.find("BatchTrailerMark") != std::string::npos ? platform::DurableStep::kWrite
                                                                      : platform::DurableStep::kNone;
        });
        const CTranRequest r = Close();
        queue_.RemoveExclusive(static_cast<uint32_t>(r.m_RequestNumber));
        EXPECT_EQ(r.m_ReturnCode, kRcHostError);
        EXPECT_EQ(r.m_HostResponse.m_ErrorText, "Batch trailer not sent: its mark could not be written.");
    }
    EXPECT_TRUE(
        testsupport::AwaitLogged(program_.log,
                                 "Batch 261207005: the trailer was not sent, since its mark could not be "
                                 "written (No space left on device); the batch stays open"));
    const std::vector<std::string> records = processor_.Records();
    ASSERT_EQ(records.size(), sent + 3);  // header and the two details
    EXPECT_EQ(tools::SimBatchResponder::KindOf(records.back()), tools::SimRecordKind::kDetail);
    ExpectBatchStillOpen();
    EXPECT_EQ(Close().m_State, kStateReplyReady);
}

TEST_F(BatchUploadTest, UnreachableHostWithoutDialGives4003AndMovesToTheOtherHost) {
    AddMixedBatch();
    batchtest::RefusingPort refusing;
    hosts_.SetEndpoints({"localhost", refusing.Port()}, {"localhost", std::to_string(sim_->Port())});
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_ReturnCode, kRcHostError);
    EXPECT_FALSE(r.m_HostResponse.m_ErrorText.empty());
    EXPECT_TRUE(testsupport::AwaitLogged(program_.log, "RESPONSE from WORLDPAY INTERFACE ->[" +
                                                           r.m_HostResponse.m_ErrorText.Raw() +
                                                           "] for 127.0.0.1:0042"));
    EXPECT_EQ(hosts_.GetCurrent().GetPort(), std::to_string(sim_->Port()));
    ExpectBatchStillOpen();
}

TEST_F(BatchUploadTest, DialLine) {
    struct Case {
        const char* name;
        const char* transport;
        bool lineUp;
        bool hostReachable;
    };
    const Case cases[] = {
        {"IP with dial backup, host unreachable", "1", false, false},
        {"IP with dial backup, line already up: no TLS", "1", true, true},
        {"dial only", "2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thread_->Db().ExecuteSQL("DELETE FROM BATCH", true);
        batchNo_.Set("261207005");
        AddMixedBatch();
        SetTransport(c.transport);
        c.lineUp ? dialLine_.Set() : dialLine_.Reset();
        batchtest::RefusingPort refusing;
        const std::string port = c.hostReachable ? std::to_string(sim_->Port()) : refusing.Port();
        hosts_.SetEndpoints({"localhost", port}, {"localhost", port});
        const int connections = sim_->AcceptedConnections();
        testsupport::FakeDialLine dial(
            queue_, [this](const std::string& record) { return processor_.Answer(record, 1000); });

        // The hand-off looks at the queue every 250 ms of the clock.
        const CTranRequest r = CloseOnTheClock(250ms, [&dial] { return dial.ServedRecords().size() == 4; });
        EXPECT_EQ(r.m_State, kStateReplyReady);
        EXPECT_EQ(r.m_HostResponse.m_BatchNo, "261207005");
        EXPECT_EQ(sim_->AcceptedConnections(), connections);
        const auto served = dial.ServedRecords();
        ASSERT_EQ(served.size(), 4u);
        EXPECT_TRUE(served[0].opening);
        EXPECT_FALSE(served[1].opening);
        EXPECT_EQ(r.m_BatchMessage, "");
        EXPECT_EQ(CountRows("IsOpen = 1"), 1);  // the held row
        queue_.RemoveExclusive(static_cast<uint32_t>(r.m_RequestNumber));
    }
}

TEST_F(BatchUploadTest, DialFailureGives4003WithTheDialText) {
    AddMixedBatch();
    SetTransport("2");
    testsupport::FakeDialLine dial(queue_, [](const std::string&) { return std::nullopt; });
    const CTranRequest r = CloseOnTheClock(250ms, [&dial] { return !dial.ServedRecords().empty(); });
    EXPECT_EQ(r.m_ReturnCode, kRcHostError);
    EXPECT_EQ(r.m_HostResponse.m_ErrorText, "Lost Carrier During Batch Upload.");
    ExpectBatchStillOpen();
}

TEST_F(BatchUploadTest, NothingToUploadGives4016) {
    const struct {
        const char* name;
        std::vector<Row> rows;
    } cases[] = {
        {"empty batch", {}},
        {"only held and voided rows", {Row().With(&Row::isHeld, 1), Row().With(&Row::status, "V")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thread_->Db().ExecuteSQL("DELETE FROM BATCH", true);
        for (const Row& row : c.rows) AddRow(row);
        const uint32_t number = QueueCommand(kKindBatchClose);
        const CTranRequest r = RunCommand(number);
        EXPECT_EQ(r.m_State, kStateBatchFailed);
        EXPECT_EQ(r.m_ReturnCode, kRcNoRecords);
        EXPECT_EQ(batchNo_.Get(), "261207005");
        queue_.RemoveExclusive(number);
    }
    EXPECT_TRUE(processor_.Records().empty());
}

TEST_F(BatchUploadTest, OnlyDebitRowsSendAnEmptyTrailer) {
    AddRow(Row().With(&Row::cardType, "Debit").With(&Row::purchase, "20.00").With(&Row::cashBack, "5.00"));
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_State, kStateReplyReady);
    EXPECT_EQ(r.m_HostResponse.m_BatchItemCount, "1");
    EXPECT_EQ(r.m_HostResponse.m_NetBatchTotal, "25.00");
    ASSERT_EQ(processor_.ClosedBatches().size(), 1u);
    EXPECT_EQ(processor_.ClosedBatches()[0].trailerCount, "000");
    EXPECT_EQ(processor_.ClosedBatches()[0].salesTotal, "00000000");
    EXPECT_EQ(processor_.Records().size(), 2u);
}

TEST_F(BatchUploadTest, UnreadableCardDataStopsTheUploadNamingTheRow) {
    AddMixedBatch();
    const int unreadable = AddRow(Row().With(&Row::eAccount, "NOT HEX"));
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_ReturnCode, kRcHostError);
    EXPECT_EQ(r.m_HostResponse.m_ErrorText,
              "Batch Upload Stopped: stored card data of row " + std::to_string(unreadable) + " unreadable.");
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log, "Batch upload stopped: the card data of BATCH row Id " + std::to_string(unreadable) +
                          " cannot be decrypted; the batch stays open"));
    EXPECT_EQ(CountRows("IsOpen = 1"), 6);
    EXPECT_TRUE(processor_.ClosedBatches().empty());
}

// A batch the processor confirmed whose rows could not be closed (the marking and the blanket close both
// failed), then a sale in the next batch and a BatchClose again: the confirmed batch's rows are closed
// without being sent again, and only the next batch's sale is uploaded, under its own header.
TEST_F(BatchUploadTest, ConfirmedBatchWhoseCloseFailedIsNeverUploadedAgain) {
    const int first = AddRow({});
    const int second = AddRow(Row().With(&Row::purchase, "20.00").With(&Row::auth, "20.00"));
    thread_->Db().ExecuteSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE OF Status ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); "
        "END",
        true);
    const CTranRequest confirmed = Close();
    queue_.RemoveExclusive(static_cast<uint32_t>(confirmed.m_RequestNumber));
    EXPECT_EQ(confirmed.m_State, kStateReplyReady);  // the processor has the batch
    EXPECT_TRUE(criticalStop_.IsSet());
    EXPECT_EQ(CountRows("IsOpen = 1"), 2);
    EXPECT_EQ(batchNo_.Get(), "261207006");
    thread_->Db().ExecuteSQL("DROP TRIGGER refuse", true);

    const int sale = AddRow(
        Row().With(&Row::purchase, "30.00").With(&Row::auth, "30.00").With(&Row::batchNo, "261207006"));
    const CTranRequest r = Close();
    EXPECT_EQ(r.m_State, kStateReplyReady);
    EXPECT_EQ(r.m_HostResponse.m_BatchNo, "261207006");
    EXPECT_EQ(r.m_HostResponse.m_BatchItemCount, "1");
    EXPECT_EQ(r.m_HostResponse.m_NetBatchTotal, "30.00");
    const std::vector<tools::SimClosedBatch> batches = processor_.ClosedBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].batchNo, "261207005");
    EXPECT_EQ(batches[0].details.size(), 2u);
    EXPECT_EQ(batches[1].batchNo, "261207006");
    EXPECT_EQ(batches[1].details.size(), 1u);
    EXPECT_EQ(batches[1].salesTotal, "00003000");
    for (int id : {first, second, sale}) EXPECT_EQ(Column(id, "Status"), "X") << id;
    EXPECT_EQ(CountRows("IsOpen = 1"), 0);
    EXPECT_EQ(batchNo_.Get(), "261207007");
    bool damaged = false;
    EXPECT_EQ(CBatchCloseNote(dir_.path().string()).Read(damaged), std::nullopt);
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log,
        "Batch 261207005: the processor confirmed its trailer, but its rows were not "
        "closed; closing its 2 open rows before this BatchClose"));
}

// The processor confirms the batch, but the close note cannot be written. With the rows closed the trailer's
// mark goes; when they cannot be closed either (nor the critical-stop file written: the same full disk), the
// mark is all that keeps the confirmation, so it stays: the next start reports it and the next BatchClose
// warns instead of uploading the confirmed batch again.
TEST_F(BatchUploadTest, ConfirmationThatNoNoteKeepsLeavesTheMarkUntilTheRowsAreClosed) {
    const std::string noteFile = kBatchCloseNoteFile, stopFile = kCriticalInfoFile;
    platform::ScopedDurableFault full([&](const std::string& path) {
        return path == noteFile || path == stopFile ? platform::DurableStep::kWrite
                                                    : platform::DurableStep::kNone;
    });
    CBatchTrailerMark mark(dir_.path().string());
    bool damaged = false;

    AddRow({});
    const CTranRequest closed = Close();
    queue_.RemoveExclusive(static_cast<uint32_t>(closed.m_RequestNumber));
    EXPECT_EQ(closed.m_State, kStateReplyReady);
    EXPECT_TRUE(testsupport::Logged(program_.log,
                                    "Batch 261207005: the close note could not be written (No space left on "
                                    "device); closing the batch without it"));
    EXPECT_EQ(CountRows("IsOpen = 1"), 0);
    EXPECT_EQ(mark.Read(damaged), std::nullopt);

    AddMixedBatch();
    const std::string batchNo = batchNo_.Get();
    thread_->Db().ExecuteSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE OF Status ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); "
        "END",
        true);
    const CTranRequest confirmed = Close();
    queue_.RemoveExclusive(static_cast<uint32_t>(confirmed.m_RequestNumber));
    EXPECT_EQ(confirmed.m_State, kStateReplyReady);  // the processor has the batch
    ASSERT_EQ(processor_.ClosedBatches().size(), 2u);
    EXPECT_EQ(processor_.ClosedBatches()[1].batchNo, batchNo);
    EXPECT_EQ(CountRows("IsOpen = 1"), 5);
    EXPECT_EQ(CBatchCloseNote(dir_.path().string()).Read(damaged), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir_ / kCriticalInfoFile));
    EXPECT_EQ(mark.Read(damaged), batchNo);
    EXPECT_TRUE(testsupport::Logged(
        program_.log,
        "Batch " + batchNo +
            ": the processor confirmed it, but neither its close note nor its closed rows are on "
            "the disk; the trailer mark BatchTrailerMark.dat stays, so the next BatchClose warns "
            "instead of uploading it again"));
    thread_->Db().ExecuteSQL("DROP TRIGGER refuse", true);

    // The next start finds no note and no critical stop, but the mark; the next BatchClose sends nothing.
    const std::string warning =
        "batch " + batchNo + " may already be closed at the processor: ask it before closing again";
    thread_->FinishConfirmedClose();
    EXPECT_TRUE(testsupport::Logged(program_.log, warning));
    const size_t sent = processor_.Records().size();
    const CTranRequest warned = Close();
    EXPECT_EQ(warned.m_ReturnCode, kRcHostError);
    EXPECT_EQ(warned.m_HostResponse.m_ErrorText, warning);
    EXPECT_EQ(processor_.Records().size(), sent);
    EXPECT_EQ(processor_.ClosedBatches().size(), 2u);
    EXPECT_EQ(mark.Read(damaged), batchNo);
}

// A standing note whose batch still cannot be closed: the BatchClose sends nothing and names the note, which
// stays; once the database can write again, the next BatchClose finishes it and uploads the current batch.
TEST_F(BatchUploadTest, StandingNoteThatCannotBeFinishedStopsTheCloseNamingIt) {
    AddRow({});
    AddRow(Row().With(&Row::batchNo, "261207006"));
    batchNo_.Set("261207006");
    CBatchCloseNote note(dir_.path().string());
    std::string error;
    ASSERT_TRUE(note.Write("261207005", error));
    thread_->Db().ExecuteSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE OF Status ON BATCH BEGIN SELECT RAISE(ABORT, 'disk I/O error'); "
        "END",
        true);
    const CTranRequest refused = Close();
    queue_.RemoveExclusive(static_cast<uint32_t>(refused.m_RequestNumber));
    EXPECT_EQ(refused.m_State, kStateBatchFailed);
    EXPECT_EQ(refused.m_ReturnCode, kRcHostError);
    EXPECT_EQ(
        refused.m_HostResponse.m_ErrorText,
        "Batch close note BatchCloseNote.dat: batch 261207005, which the processor confirmed, could not "
        "be closed; nothing was uploaded");
    EXPECT_TRUE(processor_.Records().empty());
    EXPECT_EQ(CountRows("IsOpen = 1"), 2);
    bool damaged = false;
    EXPECT_EQ(note.Read(damaged), "261207005");
    EXPECT_FALSE(criticalStop_.IsSet());

    thread_->Db().ExecuteSQL("DROP TRIGGER refuse", true);
    EXPECT_EQ(Close().m_State, kStateReplyReady);
    ASSERT_EQ(processor_.ClosedBatches().size(), 1u);
    EXPECT_EQ(processor_.ClosedBatches()[0].batchNo, "261207006");
    EXPECT_EQ(processor_.ClosedBatches()[0].details.size(), 1u);
    EXPECT_EQ(CountRows("IsOpen = 1"), 0);
    EXPECT_EQ(note.Read(damaged), std::nullopt);
}

// The server killed between the processor's confirmation of the trailer and the marking of the rows: at the
// next start the close is finished, and the batch is never uploaded again.
TEST_F(BatchUploadTest, KilledBetweenConfirmedTrailerAndMarking) {
    AddMixedBatch();
    EXPECT_EXIT(
        {
            // The child works on a connection of its own.
            thread_->Db().Close();
            thread_->Db().Open(connect_.Get().c_str());
            dbtest::TestDBThread child(Context(), pump_);
            child.afterTrailerConfirmed = [] { std::raise(SIGKILL); };
            child.OpenHere();
            CTranRequest close;
            close.m_Kind = kKindBatchClose;
            close.m_RequestClass = kClassExclusive;
            child.Batch().SendBatch(close);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_EQ(processor_.ClosedBatches().size(), 1u);
    EXPECT_EQ(CountRows("IsOpen = 1"), 5);  // the processor has the batch, the rows are still open
    bool damaged = false;
    EXPECT_EQ(CBatchCloseNote(dir_.path().string()).Read(damaged), "261207005");

    // The next start.
    thread_->FinishConfirmedClose();
    EXPECT_EQ(CountRows("IsOpen = 1"), 1);  // the held row
    EXPECT_EQ(Column(sale_, "Status"), "X");
    EXPECT_EQ(Column(void_, "Status"), "V");
    EXPECT_EQ(batchNo_.Get(), "261207006");
    EXPECT_EQ(CBatchCloseNote(dir_.path().string()).Read(damaged), std::nullopt);
    EXPECT_TRUE(testsupport::AwaitLogged(
        program_.log,
        "Batch 261207005: the processor confirmed its trailer before the server stopped; "
        "closing its 4 open rows now"));
    // A BatchClose now finds nothing to upload.
    EXPECT_EQ(Close().m_ReturnCode, kRcNoRecords);
    EXPECT_EQ(processor_.ClosedBatches().size(), 1u);
}

}  // namespace
