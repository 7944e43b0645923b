// The real program started on files damaged while it was stopped: counter files missing, signed or above 9999
// beside an open batch go on after the numbers in use, so that no item or trace number is issued twice and
// the close uploads each item once; a crypto seed lost beside open journal rows is never replaced, and the
// approvals those rows hold are reversed once the seed is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tests/support/LogWait.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

// Where an authorisation and a batch detail carry the item number.
constexpr size_t kItemAt = 60;
constexpr int kSalesBefore = 3;
constexpr int kSalesAfter = 2;

// A damage done to the working folder of a stopped server whose open batch holds kSalesBefore sales, and
// the lines its next start logs for it.
struct Damage {
    const char* label;
    std::function<void(const std::string& folder)> apply;
    Lines logged;
};

// Writes `text` over the file `name` in `folder`, or removes it when `text` is "-".
void Put(const std::string& folder, const char* name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::filesystem::remove(path);
    if (text != "-") std::ofstream(path, std::ios::binary) << text;
}

class DamagedFilesTest : public AcceptanceTest {
protected:
    // The item and trace numbers of the authorisations the processor received from message `from` on.
    void Numbers(size_t from, Lines& items, Lines& traces) const {
        const auto messages = sim_->Messages();
        for (size_t i = from; i < messages.size(); ++i) {
            const tools::SimRecognised what = tools::Recognise(messages[i].text);
            if (what.kind != tools::SimKind::kAuthorisation ||
                tools::SimBatchResponder::IsBatchRecord(messages[i].text))
                continue;
            items.push_back(messages[i].text.substr(kItemAt, 4));
            traces.push_back(what.trace);
        }
    }
    void Sell(uint16_t port, int count, int firstInvoice) {
        PosSession pos(port);
        ASSERT_TRUE(pos.Ready());
        for (int i = 0; i < count; ++i) {
            const std::string invoice = std::to_string(firstInvoice + i);
            ASSERT_EQ("Approved", pos.Send(Credit("Sale", invoice, "10.00")).status) << invoice;
        }
    }
};

TEST_F(DamagedFilesTest, CounterFilesBesideAnOpenBatchNeverRepeatANumber) {
    const std::string traceAfter = ": trace numbers go on after 0003, the last in the authorisation journal";
    const std::string itemAfter =
        ": item numbers go on after 0003, the highest held by the open batch and journal rows";
    const Damage cases[] = {
        {"both counter files missing",
         [](const std::string& folder) {
             Put(folder, "SynchroStan.dat", "-");
             Put(folder, "SynchroStan2.dat", "-");
         },
         {"Counter file SynchroStan.dat was missing" + traceAfter,
          "Counter file SynchroStan2.dat was missing" + itemAfter}},
        {"a signed trace file, an item file of 23 nines",
         [](const std::string& folder) {
             Put(folder, "SynchroStan.dat", "-7\r\r\n");
             Put(folder, "SynchroStan2.dat", std::string(23, '9') + "\r\r\n");
         },
         {"Counter file SynchroStan.dat held a number with a sign or above 9999" + traceAfter,
          "Counter file SynchroStan2.dat held a number with a sign or above 9999" + itemAfter}},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t from = sim_->Messages().size();
        const size_t closes = batch_.ClosedBatches().size();
        ProgramProcess server;
        ASSERT_TRUE(server.Start(setup_)) << server.Output();
        ASSERT_NO_FATAL_FAILURE(Sell(server.PosPort(), kSalesBefore, 100));
        ASSERT_EQ(0, server.Stop()) << server.Output();

        c.apply(server.Folder());
        ASSERT_TRUE(server.Start(setup_)) << server.Output();
        for (const std::string& line : c.logged)
            EXPECT_TRUE(testsupport::AwaitLogText(server.Folder(), line)) << line;
        ASSERT_NO_FATAL_FAILURE(Sell(server.PosPort(), kSalesAfter, 200));
        {
            PosSession pos(server.PosPort());
            const Answer closed = pos.Send(Admin("BatchClose"));
            EXPECT_EQ("Success", closed.status) << closed.document;
        }
        ASSERT_EQ(0, server.Stop()) << server.Output();

        // Every authorisation and every uploaded detail has an item of its own; no trace is issued twice.
        Lines items, traces;
        Numbers(from, items, traces);
        EXPECT_EQ(Lines({"0001", "0002", "0003", "0004", "0005"}), items);
        EXPECT_EQ(traces.size(), std::set<std::string>(traces.begin(), traces.end()).size())
            << testing::PrintToString(traces);
        ASSERT_EQ(closes + 1, batch_.ClosedBatches().size());
        Lines uploaded;
        const tools::SimClosedBatch upload = batch_.ClosedBatches()[closes];
        for (const std::string& detail : upload.details) uploaded.push_back(detail.substr(kItemAt, 4));
        std::sort(uploaded.begin(), uploaded.end());
        EXPECT_EQ(items, uploaded);
    }
}

// A kill while a sale waited leaves its approval in an open journal row and none in BATCH. With the
// configuration store and the seed's copy gone, the start refuses to make a new seed, which would leave that
// row unreadable for good; once both are restored, the approval is reversed.
TEST_F(DamagedFilesTest, NoNewCryptoSeedBesideOpenJournalRows) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Sell(server_.PosPort(), 1, 300));
    ASSERT_EQ(0, server_.Stop()) << server_.Output();
    ASSERT_TRUE(BatchExecute(Folder(), "UPDATE STORE_AND_FORWARD SET Status = 1"));
    ASSERT_TRUE(BatchExecute(Folder(), "DELETE FROM BATCH"));
    const std::string store = Folder() + "/KTXQuillon.cfg", copy = Folder() + "/CryptoSeed.dat";
    std::filesystem::rename(store, store + ".saved");
    std::filesystem::rename(copy, copy + ".saved");

    EXPECT_FALSE(server_.Start(setup_));
    EXPECT_EQ(78, server_.StartExitStatus()) << server_.Output();
    const std::string log = AllLogText(Folder());
    EXPECT_NE(std::string::npos,
              log.find("but the batch database holds stored card data that needs it: restore "
                       "either file; no new seed is made (KELTRIX_DB/"))
        << log;
    EXPECT_NE(std::string::npos, log.find(".db holds open journal rows)")) << log;
    EXPECT_FALSE(std::filesystem::exists(copy)) << "a new seed was made";

    std::filesystem::rename(store + ".saved", store);
    std::filesystem::rename(copy + ".saved", copy);
    const size_t from = sim_->Messages().size();
    ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    const auto reversals = [&] {
        const Lines journal = Journal(*sim_, from);
        return std::count_if(journal.begin(), journal.end(),
                             [](const std::string& line) { return line.starts_with("reversal"); });
    };
    EXPECT_TRUE(Eventually([&] { return reversals() == 1; }, 60))
        << testing::PrintToString(Journal(*sim_, from));
    EXPECT_EQ(std::string::npos, AllLogText(Folder()).find("could not be read back"));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

}  // namespace
}  // namespace acceptance
