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
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "processor/db/DBThreadTestSupport.h"

namespace {

constexpr char kCrashFolderVariable[] = "KTX_DB_CRASH_FOLDER";
constexpr char kStoredMarker[] = "stored.marker";

// The server side, run only as the child of the test below.
TEST(DBCrashChild, DISABLED_StoreOneSaleAndWaitToBeKilled) {
    const char* folder = std::getenv(kCrashFolderVariable);
    ASSERT_NE(nullptr, folder);
    std::filesystem::current_path(folder);
    CCryptoService crypto;
    ASSERT_TRUE(crypto.Start());
    CRequestQueue queue;
    COpenItemsCounter openItems;
    CBatchSequencer sequencer;
    CLockedText batchNo, connect;
    platform::QueuePump pump;
    CDBProcessingThread thread(
        CDBThreadServices{&queue, &crypto, &openItems, &sequencer, &batchNo, &connect, &pump, {}, {}});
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
    while (!queue.Find(static_cast<uint32_t>(sale.m_RequestNumber), seen) || seen.m_State != kStateReplyReady)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // What a POS connection would now send to its client.
    std::ofstream(kStoredMarker) << "stored";
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::_Exit(3);  // never reached when the parent does its part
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
    // Waits for the child's word (the limit only keeps a broken child from hanging the test).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int exitCode = 0;
    while (!std::filesystem::exists(kStoredMarker) && !server.Exited(exitCode) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
