// A batch close of 975 open rows (the most a batch takes) through the running database thread against the
// simulated processor on loop-back over TLS: from the BatchClose command taken by the batch guard to its
// reply. The rows are seeded (card data encrypted) outside the timing. Wall-clock time; the goal is under 2
// s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "processor/batch/BatchSettlement.h"
#include "processor/db/DBProcessingThread.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/SimBatchResponder.h"
#include "tools/SimProcessor.h"

namespace {

// Used for the seeding, for the record count that marks the trailer and for the reported counter,
// so the three stay in step.
constexpr int kRows = 975;

// The open batch: 975 credit sales, seeded in one transaction.
void SeedBatch(CCryptoService& crypto, const std::string& path) {
    kxCDatabase db;
    db.Open(path.c_str());
    // One transaction spares a separate commit for each of the 975 inserts, and other connections
    // see the rows only once the commit below has run.
    db.ExecuteSQL("BEGIN TRANSACTION", true);
    for (int i = 1; i <= kRows; ++i) {
        // Each row has its own salt, 1765000001 for the first, used for both encrypted fields and
        // also stored in FreeText, so the row carries what its two ciphertexts were made with.
        const std::string salt = std::to_string(1765000000 + i);
        std::string eAccount, eExpiry;
        crypto.EncryptStrong_db3DES(salt, "4111111111111111", eAccount);
        crypto.EncryptStrong_db3DES(salt, "1227", eExpiry);
        std::ostringstream sql;
        // The amounts agree within the row: 12.50 purchase plus 1.00 gratuity and 0.00 cash back
        // make the 13.50 authorized. Sequence runs from 1 to 975 in one batch number.
        sql << "INSERT INTO BATCH (IsOpen, IsHeld, BatchNo, Sequence, Status, TranCode, CardType, Account, "
               "PurchaseAmount, GratuityAmount, CashBackAmount, AuthAmount, AuthCode, OperatorId, "
               "SettleData, "
               "PS2000Data, FreeText, eAccount, eExpiration) VALUES (1, 0, '261207001', '"
            << i
            << "', 'A', 'Sale', 'VISA', 'XXXXXXXXXXXX1111', 12.50, 1.00, 0.00, 13.50, 'AB1234', 'OP1', "
               "'010120001123456A1B2C3AYMPQRS01          ', 'PS2K', '"
            << salt << "', '" << eAccount << "', '" << eExpiry << "')";
        db.ExecuteSQL(sql.str().c_str(), true);
    }
    db.ExecuteSQL("COMMIT TRANSACTION", true);
    db.Close();
}

// Builds the whole chain once, then closes a newly seeded batch in each iteration. Locals are
// destroyed in reverse order, so what the thread reaches through its context must be declared
// before it.
void BM_BatchClose975Rows(benchmark::State& state) {
    testsupport::UseBatchSchema();
    testsupport::TempDir dir(true);
    std::filesystem::create_directory("KELTRIX_LOGS");
    tools::SimBatchResponder batch;
    tools::SimProcessorOptions options;
    options.folder = dir.path().string();
    options.responder = batch.Responder();
    // The simulator must exist before the next statement, which takes the certificate file from
    // it, and before the host list, which needs its port.
    tools::SimProcessor sim(options);
    ::setenv("SSL_CERT_FILE", sim.CaFile().c_str(), 1);

    CParamStore params(testsupport::TestLog(), dir / "KTXQuillon.cfg");
    CParamSettings settings;
    settings.Parse("3;17;123456789012345;87654321;7;0;N;N;N;;N;Y;N;0;1;;18005550100;3; ;");
    params.SetParamSettings(settings);
    CCryptoService crypto{params, testsupport::TestLog()};
    crypto.Start();
    CSspiProvider provider;
    provider.Load();
    CSynchroStan stan(testsupport::TestLog(), dir.path().string());
    // Both host entries name the simulator's port, so either choice of the selector reaches it.
    CHostSelector hosts({"localhost", std::to_string(sim.Port())}, {"localhost", std::to_string(sim.Port())});
    platform::Event stop(true);
    CCriticalStop criticalStop{testsupport::TestLog()};
    CRequestQueue queue;
    COpenItemsCounter openItems{testsupport::TestLog()};
    CBatchSequencer sequencer;
    CLockedText batchNo, connect;
    platform::QueuePump pump;
    CServerContext context{&queue,     nullptr,  &crypto,  &params, &criticalStop,
                           &openItems, &batchNo, &connect, &stop,   &testsupport::TestLog()};
    const CProcessorContext processor{context,    &hosts,  &provider, &stan,
                                      &sequencer, nullptr, nullptr,   nullptr};
    CDBProcessingThread thread(processor, pump);
    // The settlement is built on the thread object and handed over before Start, so it is in place
    // when the thread begins to run.
    thread.SetBatchSettlement(std::make_unique<CBatchSettlement>(thread));
    if (!thread.Start()) {
        state.SkipWithError(thread.GetErrorText().c_str());
        return;
    }
    double toTrailerMs = 0;  // from the command to the trailer's arrival at the processor
    for (auto _ : state) {
        state.PauseTiming();
        // The database path is read from connect only after the thread has started, as nothing in
        // this function fills it in.
        SeedBatch(crypto, connect.Get());
        CTranRequest close;
        close.m_Kind = kKindBatchClose;
        close.m_RequestClass = kClassExclusive;
        // The request enters the queue already marked as taken, the state that the wait below
        // treats as unfinished.
        close.m_State = kStateBatchTaken;
        state.ResumeTiming();
        queue.EnqueueExclusive(close);
        // Read after the enqueue; this number is what Find and RemoveExclusive use to pick out the
        // request.
        const uint32_t number = static_cast<uint32_t>(close.m_RequestNumber);
        CTranRequest answered;
        const auto start = std::chrono::steady_clock::now();
        const size_t before = batch.Records().size();
        bool trailerSeen = false;
        // A request not found counts as still waiting, just like one still marked taken. The sleep
        // makes the end of the close visible only in steps of about a millisecond.
        while (!queue.Find(number, answered) || answered.m_State == kStateBatchTaken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Counts only records added since this close began: 975 rows plus two more make 977,
            // taken as the trailer's arrival. The flag lets each close add its time once.
            if (!trailerSeen && batch.Records().size() - before >= kRows + 2) {
                trailerSeen = true;
                toTrailerMs +=
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
            }
        }
        if (answered.m_State != kStateReplyReady) state.SkipWithError("the batch close failed");
        // Takes the answered request out of the queue before the next iteration puts in its own.
        queue.RemoveExclusive(number);
    }
    // The thread holds a pointer to the crypto service through its context, so it is stopped
    // first.
    thread.Stop();
    crypto.Stop();
    ::unsetenv("SSL_CERT_FILE");
    state.counters["rows"] = kRows;
    // The sum over all closes is divided by their number: 2400 ms over three iterations would show
    // as 800.
    state.counters["to_trailer_ms"] = toTrailerMs / static_cast<double>(state.iterations());
}

}  // namespace

// Wall-clock time is needed because the work runs on other threads, whose processor time the
// benchmark thread's own figure would leave out. The count is fixed at three, so the library does
// not search for one.
BENCHMARK(BM_BatchClose975Rows)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
