// Approved transactions stored durably through the database thread's poll loop, next to the raw commit rate
// SQLite reaches on the same disk with the same settings (WAL, synchronous=FULL). A simulated client queues
// the write test, waits for its answer, queues the approved sale and waits until it is stored, as a POS
// connection does; the latency is the wait from approval to "stored". Wall-clock time: the disk is the cost
// measured.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessagePump.h"
#include "processor/batch/BatchSettlement.h"
#include "processor/db/DBProcessingThread.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

using Clock = std::chrono::steady_clock;

// One INSERT of a BATCH-sized row per committed transaction.
void BM_RawDurableCommit(benchmark::State& state) {
    testsupport::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir / "raw.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE BATCH (Id INTEGER PRIMARY KEY, BatchNo TEXT, Account TEXT, eAccount TEXT, "
                 "TranAmount money, Response TEXT, SettleData TEXT, TraceData TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO BATCH (BatchNo, Account, eAccount, TranAmount, Response, SettleData, TraceData) "
        "VALUES ('261212001', 'XXXXXXXXXXXX1111', '0123456789ABCDEF0123456789ABCDEF', '12.50', "
        "'raw processor reply of about this length', '0301200010261212101500E      01          ', "
        "'TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT')",
        -1, &insert, nullptr);
    for (auto _ : state) {
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

CTranRequest ApprovedSale() {
    CTranRequest r;
    r.m_Kind = kKindSale;
    r.m_State = kStateApproved;
    r.m_AcctNo = "4111111111111111";
    r.m_ExpDate = "1229";
    r.m_CardType = "VISA";
    r.m_Purchase = "1250";
    r.m_Authorize = "1250";
    r.m_ClientAddress = "127.0.0.1:0042";
    r.m_TraceText = std::string(50, 'T');
    r.m_HostResponse.m_AuthCode = "AUTH01";
    r.m_HostResponse.m_RefNo = "REF 1";
    r.m_HostResponse.m_HostReply = "raw processor reply of about this length";
    r.m_HostResponse.m_BatchSequenceNo = "00001";
    return r;
}

// Waits until the queued record `number` reaches `state`, looking every 5 ms (a POS connection looks every
// 50 ms; the shorter step keeps the client's own wait out of the figures without flooding the queue's lock).
void WaitForState(CRequestQueue& queue, uint32_t number, ERequestState state) {
    CTranRequest record;
    while (!queue.Find(number, record) || record.m_State != state)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// state.range(0) clients, each storing sales one after the other through the running thread.
void BM_StoredThroughPollLoop(benchmark::State& state) {
    testsupport::TempDir dir(true);
    testsupport::UseBatchSchema();
    std::filesystem::create_directory("KELTRIX_LOGS");
    CParamStore params{testsupport::TestLog()};
    CCryptoService crypto{params, testsupport::TestLog()};
    CSynchroStan stan{testsupport::TestLog()};
    crypto.Start();
    CRequestQueue queue;
    COpenItemsCounter openItems{testsupport::TestLog()};
    CBatchSequencer sequencer;
    CLockedText batchNo, connect;
    platform::QueuePump pump;
    const CProcessorContext context{CServerContext{&queue, nullptr, &crypto, &params, nullptr, &openItems,
                                                   &batchNo, &connect, nullptr, &testsupport::TestLog()},
                                    nullptr,
                                    nullptr,
                                    &stan,
                                    &sequencer,
                                    nullptr,
                                    nullptr,
                                    nullptr};
    CDBProcessingThread thread(context, pump);
    thread.SetBatchSettlement(std::make_unique<CBatchSettlement>(thread));
    if (!thread.Start()) {
        state.SkipWithError(thread.GetErrorText().c_str());
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int salesPerClient = 40;
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        std::vector<std::vector<double>> perClient(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                for (int i = 0; i < salesPerClient; ++i) {
                    CTranRequest test;
                    test.m_State = kStateWriteTest;
                    queue.Enqueue(test);
                    WaitForState(queue, static_cast<uint32_t>(test.m_RequestNumber), kStateWriteTestDone);
                    queue.Remove(static_cast<uint32_t>(test.m_RequestNumber));
                    CTranRequest sale = ApprovedSale();
                    const auto approved = Clock::now();
                    queue.Enqueue(sale);
                    WaitForState(queue, static_cast<uint32_t>(sale.m_RequestNumber), kStateReplyReady);
                    perClient[static_cast<size_t>(c)].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - approved).count());
                    queue.Remove(static_cast<uint32_t>(sale.m_RequestNumber));
                }
            });
        }
        for (std::thread& t : threads) t.join();
        for (const auto& list : perClient) latenciesMs.insert(latenciesMs.end(), list.begin(), list.end());
    }
    thread.Stop();
    crypto.Stop();
    std::sort(latenciesMs.begin(), latenciesMs.end());
    state.SetItemsProcessed(static_cast<int64_t>(latenciesMs.size()));
    if (!latenciesMs.empty()) {
        state.counters["p50_ms"] = latenciesMs[latenciesMs.size() / 2];
        state.counters["p99_ms"] = latenciesMs[latenciesMs.size() * 99 / 100];
    }
}

}  // namespace

BENCHMARK(BM_RawDurableCommit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StoredThroughPollLoop)
    ->Arg(1)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
