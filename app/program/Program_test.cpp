#include "app/program/Program.h"

#include <gtest/gtest.h>

#include "localbatch/store/kxLocalBatchInstance.h"
#include "tests/support/TempDir.h"

namespace {

// The one context points at the program's own objects, and they start in their initial states.
TEST(ProgramTest, ContextIsTheProgramsOwnObjectsInTheirInitialStates) {
    testsupport::TempDir dir(true);
    CProgram program(/*launchedByManager=*/true);
    const CProcessorContext& context = program.Context();
    EXPECT_EQ(&program.Server(), &context.server);

    const CServerContext& server = context.server;
    EXPECT_EQ(server.queue, &program.g_RequestQueue);
    EXPECT_EQ(server.reversalQueue, &program.g_ReversalQueue);
    EXPECT_NE(server.queue, server.reversalQueue);
    EXPECT_EQ(server.crypto, &program.g_CryptoService);
    EXPECT_EQ(server.params, &program.g_ParamStore);
    EXPECT_EQ(server.criticalStop, &program.g_CriticalStop);
    EXPECT_EQ(server.openItems, &program.g_OpenItemsCounter);
    EXPECT_EQ(server.currentBatchNo, &program.g_CurrentBatchNo);
    EXPECT_EQ(server.connectString, &program.g_ConnectString);
    EXPECT_EQ(server.shutdown, &program.g_ShutdownEvent);
    EXPECT_EQ(server.log, &program.log);
    EXPECT_TRUE(server.launchedByManager);
    EXPECT_EQ(context.hosts, &program.g_HostSelector);
    EXPECT_EQ(context.provider, &program.g_SspiProvider);
    EXPECT_EQ(context.stan, &program.g_SynchroStan);
    EXPECT_EQ(context.sequencer, &program.g_BatchSequencer);
    EXPECT_EQ(context.dialLineEvent, &program.g_DialLineEvent);
    EXPECT_EQ(context.dialBackupRunning, &program.g_DialBackupRunning);
    EXPECT_EQ(context.trafficView, &program.g_TrafficViewHwnd);

    EXPECT_EQ(program.g_RequestQueue.GetCount(), 0);
    EXPECT_EQ(program.g_ReversalQueue.GetCount(), 0);
    EXPECT_TRUE(program.g_ShutdownEvent.IsManualReset());
    EXPECT_FALSE(program.g_ShutdownEvent.IsSet());
    EXPECT_TRUE(program.g_DialLineEvent.IsManualReset());
    EXPECT_FALSE(program.g_DialLineEvent.IsSet());
    EXPECT_FALSE(program.g_DialBackupRunning.load());
    EXPECT_EQ(program.g_CurrentBatchNo.Get(), "");
    EXPECT_EQ(program.g_ConnectString.Get(), "");
    EXPECT_EQ(program.g_OpenItemsCounter.Get(), 0);
    EXPECT_FALSE(program.g_CriticalStop.IsSet());
    EXPECT_FALSE(program.g_SspiProvider.IsLoaded());
}

// The program object installs the local batch store behind its entry points for its own life.
TEST(ProgramTest, InstallsTheLocalBatchStoreForItsLife) {
    testsupport::TempDir dir(true);
    EXPECT_EQ(g_LocalBatch, nullptr);
    {
        CProgram program;
        EXPECT_NE(g_LocalBatch, nullptr);
    }
    EXPECT_EQ(g_LocalBatch, nullptr);
}

}  // namespace
