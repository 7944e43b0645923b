/*
 * Checks the wiring of a freshly built program object: the context's pointers are compared by
 * address with the public members, then the starting values are read, and a second case follows
 * the global batch store pointer before, during and after a program's life. Nothing is loaded or
 * started, so the values seen are those the constructors leave.
 */
#include "app/program/Program.h"

#include <gtest/gtest.h>

#include "localbatch/store/kxLocalBatchInstance.h"
#include "tests/support/TempDir.h"

namespace {

// The one context points at the program's own objects, and they start in their initial states.
TEST(ProgramTest, ContextIsTheProgramsOwnObjectsInTheirInitialStates) {
    // Declared before the program, so it is destroyed after it; the program's objects keep their
    // files in the working folder.
    testsupport::TempDir dir(true);
    // True is not the default, so the launchedByManager check below proves that the argument
    // reaches the context.
    CProgram program(/*launchedByManager=*/true);
    const CProcessorContext& context = program.Context();
    // Equal addresses show that Server() gives the server part inside the one context, not a copy.
    EXPECT_EQ(&program.Server(), &context.server);

    const CServerContext& server = context.server;
    // Both queues have the same type, so swapping them in the constructor's positional list would
    // still compile; these address checks would catch it.
    EXPECT_EQ(server.queue, &program.requestQueue);
    EXPECT_EQ(server.reversalQueue, &program.reversalQueue);
    EXPECT_NE(server.queue, server.reversalQueue);
    EXPECT_EQ(server.crypto, &program.cryptoService);
    EXPECT_EQ(server.params, &program.paramStore);
    EXPECT_EQ(server.criticalStop, &program.criticalStop);
    EXPECT_EQ(server.openItems, &program.openItemsCounter);
    EXPECT_EQ(server.currentBatchNo, &program.currentBatchNo);
    EXPECT_EQ(server.connectString, &program.connectString);
    EXPECT_EQ(server.shutdown, &program.shutdownEvent);
    EXPECT_EQ(server.log, &program.log);
    EXPECT_TRUE(server.launchedByManager);
    EXPECT_EQ(context.hosts, &program.hostSelector);
    EXPECT_EQ(context.provider, &program.sspiProvider);
    EXPECT_EQ(context.stan, &program.synchroStan);
    EXPECT_EQ(context.sequencer, &program.batchSequencer);
    EXPECT_EQ(context.dialLineEvent, &program.dialLineEvent);
    EXPECT_EQ(context.dialBackupRunning, &program.dialBackupRunning);
    EXPECT_EQ(context.trafficView, &program.trafficViewHwnd);

    EXPECT_EQ(program.requestQueue.GetCount(), 0);
    EXPECT_EQ(program.reversalQueue.GetCount(), 0);
    EXPECT_TRUE(program.shutdownEvent.IsManualReset());
    EXPECT_FALSE(program.shutdownEvent.IsSet());
    EXPECT_TRUE(program.dialLineEvent.IsManualReset());
    EXPECT_FALSE(program.dialLineEvent.IsSet());
    EXPECT_FALSE(program.dialBackupRunning.load());
    EXPECT_EQ(program.currentBatchNo.Get(), "");
    EXPECT_EQ(program.connectString.Get(), "");
    EXPECT_EQ(program.openItemsCounter.Get(), 0);
    EXPECT_FALSE(program.criticalStop.IsSet());
    EXPECT_FALSE(program.sspiProvider.IsLoaded());
}

// The program object installs the local batch store behind its entry points for its own life.
TEST(ProgramTest, InstallsTheLocalBatchStoreForItsLife) {
    testsupport::TempDir dir(true);
    // Must be null at the start, or the check inside the block could pass on a store installed by
    // something else.
    EXPECT_EQ(g_LocalBatch, nullptr);
    {
        // The inner block ends the program's life before the last check, while the folder still
        // exists.
        CProgram program;
        EXPECT_NE(g_LocalBatch, nullptr);
    }
    EXPECT_EQ(g_LocalBatch, nullptr);
}

}  // namespace
