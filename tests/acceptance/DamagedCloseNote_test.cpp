// The real program started beside a close note that cannot be read: the processor may already hold the open
// batch, so no BatchClose uploads anything or touches the note until the administrator has removed it; the
// first BatchClose after that uploads the batch once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tests/support/LogWait.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

class DamagedCloseNoteTest : public AcceptanceTest {};

TEST_F(DamagedCloseNoteTest, BatchCloseUploadsNothingUntilTheNoteIsRemoved) {
    const std::string note = Folder() + "/BatchCloseNote.dat";
    const std::string damaged = std::string("trailer confirmed for batch 2612\x01\xfe", 34) + "\n";
    std::ofstream(note, std::ios::binary) << damaged;
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(testsupport::AwaitLogText(
        Folder(), "Batch close note BatchCloseNote.dat cannot be read: left in place for the administrator"));

    auto pos = Session();
    for (const char* invoice : {"71", "72"})
        ASSERT_EQ("Approved", pos->Send(Credit("Sale", invoice, "10.00")).status) << invoice;
    const std::string batchNo = BatchValue(Folder(), "SELECT BatchNo FROM BATCH WHERE IsOpen = 1");
    ASSERT_EQ(9u, batchNo.size());

    // Every BatchClose is refused while the note stands: nothing reaches the processor, the note stays as it
    // was and the batch stays open.
    const size_t before = sim_->Messages().size();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Answer refused = pos->Send(Admin("BatchClose"));
        EXPECT_EQ("004003", refused.code) << refused.document;
        EXPECT_EQ(
            "Batch close note BatchCloseNote.dat cannot be read: ask the processor whether it holds batch " +
                batchNo + " before removing the file",
            refused.text);
    }
    EXPECT_EQ(Lines{}, Journal(*sim_, before));
    EXPECT_TRUE(batch_.ClosedBatches().empty());
    EXPECT_EQ(damaged, FileText(note));  // byte for byte
    EXPECT_EQ("2", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));

    // The administrator has asked the processor and removed the note: the next BatchClose uploads.
    std::filesystem::remove(note);
    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("Success", closed.status) << closed.document;
    EXPECT_EQ(batchNo, closed.Get("BatchNo"));
    EXPECT_EQ((Lines{"batch header", "batch detail", "batch detail", "batch trailer"}),
              Journal(*sim_, before));
    ASSERT_EQ(1u, batch_.ClosedBatches().size());
    EXPECT_EQ(batchNo, batch_.ClosedBatches()[0].batchNo);
    EXPECT_EQ("0", BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE IsOpen = 1"));
    EXPECT_FALSE(std::filesystem::exists(note));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
}

}  // namespace
}  // namespace acceptance
