// Request queue throughput: 8 threads against a queue that holds 200 records, as POS connections, the
// processor thread and the database thread use it (single lookups, write-backs, snapshots, queue and remove).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/request/RequestQueue.h"

namespace {

// Runs eight threads against one shared queue, filled with 200 records by thread 0 before its
// timed loop and emptied by it afterwards. The benchmark library holds the threads together at the
// start and end of the loop, which keeps filling and emptying out of the measured time. The loops
// reach the filled records through the numbers noted while filling, and records added during a
// loop are removed in the same pass, so the load stays near 200.
constexpr int kQueuedRecords = 200;
constexpr int kThreads = 8;

// Global because each thread runs the benchmark function with locals of its own; the queue and the
// number list are what they have in common.
CRequestQueue g_Queue;
std::vector<uint32_t> g_Numbers;  // the numbers of the filled records

CTranRequest SampleRecord() {
    CTranRequest r;
    r.m_State = kStateQueued;
    r.m_Kind = 1;
    r.m_RequestClass = 0;
    r.m_ClientAddress = "192.168.10.20:0412";
    r.m_AcctNo = "4111111111111111";
    r.m_ExpDate = "1228";
    r.m_Purchase = "1250";
    r.m_Authorize = "1250";
    r.m_InvoiceNo = "0000012345";
    r.m_RefNo = "REF0000012345";
    // The two long texts give each record 450 characters besides its short fields, so that copying
    // a record has a realistic cost.
    r.m_RequestText = std::string(300, 'k');
    r.m_HostResponse.m_OutgoingMessage = std::string(150, 'm');
    return r;
}

// Thread 0 fills the queue before the threads start and empties it after they end.
void Fill(const benchmark::State& state) {
    if (state.thread_index() != 0) return;
    // The library may call a benchmark several times with growing iteration counts, so records and
    // numbers of an earlier call are cleared first.
    g_Queue.RemoveAll();
    g_Numbers.clear();
    CTranRequest r = SampleRecord();
    for (int i = 0; i < kQueuedRecords; ++i) {
        g_Queue.Enqueue(r);
        // Enqueue writes the new record's number into r, so it must be read after the call. The
        // same r can then be queued again.
        g_Numbers.push_back(static_cast<uint32_t>(r.m_RequestNumber));
    }
}

void Empty(const benchmark::State& state) {
    if (state.thread_index() == 0) g_Queue.RemoveAll();
}

uint32_t QueuedNumber(uint64_t i) {
    // Wraps around the filled records: with 200 of them, 259 gives position 59.
    return g_Numbers[i % kQueuedRecords];
}

void BM_FindAndUpdate(benchmark::State& state) {
    Fill(state);
    CTranRequest r;
    // Spreads the threads over the queue: they start at positions 0, 37, 74, 111, 148, 185, 22 and
    // 59, so they do not begin on the same record.
    uint64_t i = static_cast<uint64_t>(state.thread_index()) * 37;
    for (auto _ : state) {
        const uint32_t number = QueuedNumber(i++);
        g_Queue.Find(number, r);
        r.m_State = kStateApproved;
        g_Queue.Update(number, r);
    }
    // Two items per pass, since a pass makes two queue calls.
    state.SetItemsProcessed(state.iterations() * 2);
    Empty(state);
}

void BM_EnqueueAndRemove(benchmark::State& state) {
    Fill(state);
    CTranRequest r = SampleRecord();
    for (auto _ : state) {
        g_Queue.Enqueue(r);
        // Removes the record just added, by the number Enqueue left in r. With eight threads at
        // most eight extra records stand in the queue.
        g_Queue.Remove(static_cast<uint32_t>(r.m_RequestNumber));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    Empty(state);
}

void BM_CopySelected(benchmark::State& state) {
    Fill(state);
    CRequestNumberArray numbers{QueuedNumber(state.thread_index() * 7),
                                QueuedNumber(state.thread_index() * 7 + 100)};
    CTranRequestList out;
    for (auto _ : state) {
        g_Queue.CopySelected(numbers, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    Empty(state);
}

void BM_CopyAll(benchmark::State& state) {
    Fill(state);
    CTranRequestList out;
    for (auto _ : state) {
        g_Queue.CopyAll(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    Empty(state);
}

// The mix a busy server sees: mostly single lookups and write-backs, some queue/remove, a few snapshots.
void BM_Mixed(benchmark::State& state) {
    Fill(state);
    CTranRequest r = SampleRecord();
    CTranRequest found;
    CTranRequestList out;
    CRequestNumberArray numbers{QueuedNumber(state.thread_index())};
    uint64_t i = static_cast<uint64_t>(state.thread_index()) * 13;
    for (auto _ : state) {
        const uint32_t number = QueuedNumber(i);
        // Ten passes in a row make one CopyAll, two queue-and-remove pairs, two CopySelected, two
        // Find and three Update calls. As 200 is a multiple of 10, a position always meets the
        // same case: 25 is looked up, 27 is written back.
        switch (i++ % 10) {
            case 0:
                g_Queue.CopyAll(out);
                break;
            case 1:
            case 2:
                g_Queue.Enqueue(r);
                g_Queue.Remove(static_cast<uint32_t>(r.m_RequestNumber));
                break;
            case 3:
            case 4:
                g_Queue.CopySelected(numbers, out);
                break;
            case 5:
            case 6:
                g_Queue.Find(number, found);
                break;
            default:
                found.m_State = kStateReplyReady;
                g_Queue.Update(number, found);
                break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    Empty(state);
}

// Real time is used because a thread waiting for another one uses no CPU time, and that wait
// belongs in the throughput.
BENCHMARK(BM_FindAndUpdate)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_EnqueueAndRemove)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_CopySelected)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_CopyAll)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_Mixed)->Threads(kThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
