// A server killed right after a client could see its sale stored keeps that row, exactly once, after a
// restart. The test runs this same test program a second time as the server: it stores one approved sale
// through the running database thread, says so once the record is in its client-visible state, and is killed
// with SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "server/log/LogWriter.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/PollUntil.h"

namespace {

constexpr char kCrashFolderVariable[] = "KTX_DB_CRASH_FOLDER";
constexpr char kStoredMarker[] = "stored.marker";

// The server side, run only as the child of the test below.
TEST(DBCrashChild, DISABLED_StoreOneSaleAndWaitToBeKilled) {
    const char* folder = std::getenv(kCrashFolderVariable);
    ASSERT_NE(nullptr, folder);
    std::filesystem::current_path(folder);
    testsupport::UseBatchSchema();
    CCryptoService crypto;
    ASSERT_TRUE(crypto.Start());
    CRequestQueue queue;
    COpenItemsCounter openItems;
    CBatchSequencer sequencer;
    CLockedText batchNo, connect;
    platform::QueuePump pump;
    CDBProcessingThread thread(
        CDBThreadServices{CServerContext{&queue, nullptr, &crypto, nullptr, nullptr, &openItems, &batchNo,
                                         &connect, nullptr, &GetLogWriter()},
                          &sequencer,
                          &pump,
                          {},
                          {}});
    ASSERT_TRUE(thread.Start()) << thread.GetErrorText();

    CTranRequest sale;
    sale.m_Kind = kKindSale;
    sale.m_State = kStateApproved;
    sale.m_AcctNo = "4111111111111111";
    sale.m_Purchase = "1250";
    sale.m_InvoiceNo = "CRASH1";
    sale.m_HostResponse.m_BatchSequenceNo = "00001";
    queue.Enqueue(sale);
    CTranRequest seen;
    ASSERT_TRUE(testsupport::PollUntil([&] {
        return queue.Find(static_cast<uint32_t>(sale.m_RequestNumber), seen) &&
               seen.m_State == kStateReplyReady;
    }));
    // What a POS connection would now send to its client.
    std::ofstream(kStoredMarker) << "stored";
    testsupport::PollUntil([] { return false; }, std::chrono::seconds(60));  // the parent kills it meanwhile
    std::_Exit(3);
}

class DBCrashTest : public dbtest::DBThreadFixture {};

TEST_F(DBCrashTest, SaleStoredBeforeAKillIsThereOnceAfterTheRestart) {
    const std::string folder = dir_.path().string();
    ::setenv(kCrashFolderVariable, folder.c_str(), 1);
    platform::ChildProcess server;
    const int started = server.Start(
        platform::ModulePath(),
        {platform::ModulePath(), "--gtest_filter=DBCrashChild.*", "--gtest_also_run_disabled_tests"});
    ::unsetenv(kCrashFolderVariable);
    ASSERT_EQ(0, started);
    int exitCode = 0;
    testsupport::PollUntil([&] { return std::filesystem::exists(kStoredMarker) || server.Exited(exitCode); },
                           std::chrono::seconds(60));
    ASSERT_TRUE(std::filesystem::exists(kStoredMarker)) << "the server side ended with " << exitCode;
    ASSERT_EQ(0, ::kill(server.Pid(), SIGKILL));
    ASSERT_TRUE(server.WaitForExit());
    ASSERT_TRUE(server.Exited(exitCode));
    EXPECT_EQ(128 + SIGKILL, exitCode);

    // The restarted thread finds the row, once, and counts it.
    dbtest::TestDBThread thread(Services());
    ASSERT_TRUE(thread.Start()) << thread.GetErrorText();
    EXPECT_EQ(1, openItems_.Get());
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ("1", Query("SELECT Count(*) AS v FROM BATCH WHERE InvoiceNo = 'CRASH1'"));
    EXPECT_EQ("1", Query("SELECT Count(*) AS v FROM BATCH"));
}

}  // namespace
