/*
 * Tests the request queue from numbering and the exclusive hold to snapshots, write-backs,
 * wake-ups and the count of rows in flight, and the numbering of host requests beside it. Most
 * tests drive one queue from a single thread and predict numbers by hand, relying on a new queue
 * starting at 1. One test runs producers and workers against each other to check that records are
 * neither lost nor answered twice. Writes outside the state table are caught through a hook that a
 * small guard object installs and puts back.
 */
#include "server/request/RequestQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/request/HostRequestIds.h"
#include "server/request/RequestState.h"

namespace {

// The tag goes into the invoice number so that a record can be recognised after copying. The kind
// keeps its default, so tests that depend on the kind set it themselves.
CTranRequest Record(const std::string& tag) {
    CTranRequest r;
    r.m_State = kStateQueued;
    r.m_InvoiceNo = tag;
    return r;
}

// Reduces a list to its numbers, so one comparison checks content, order and duplicates together.
std::vector<int32_t> Numbers(const CTranRequestList& list) {
    std::vector<int32_t> numbers;
    for (const CTranRequest& r : list) numbers.push_back(r.m_RequestNumber);
    return numbers;
}

TEST(RequestQueue, NumbersRecordsFromOneAndCounts) {
    CRequestQueue q;
    EXPECT_EQ(q.GetCount(), 0);
    for (int32_t expected = 1; expected <= 3; ++expected) {
        CTranRequest r = Record("x");
        EXPECT_EQ(q.Enqueue(r), 0);
        EXPECT_EQ(r.m_RequestNumber, expected);
    }
    EXPECT_EQ(q.GetCount(), 3);

    // The numbering goes on across RemoveAll.
    q.RemoveAll();
    EXPECT_EQ(q.GetCount(), 0);
    CTranRequest r = Record("y");
    q.Enqueue(r);
    // Three numbers were used before the queue was emptied, and emptying does not reset the
    // counter, so the next is 4.
    EXPECT_EQ(r.m_RequestNumber, 4);
}

TEST(RequestQueue, NumberAfter999999IsOneAndNumbersStillQueuedAreSkipped) {
    CRequestQueue q;
    CTranRequest r;
    // Numbering starts at 1, so i equals the number just handed out. Removing each record at once
    // keeps the list at two records or fewer, which keeps the search by number short over the long
    // run.
    for (int i = 1; i <= 999999; ++i) {
        ASSERT_EQ(q.Enqueue(r), 0);
        if (i == 5) continue;  // 5 stays queued
        ASSERT_TRUE(q.Remove(static_cast<uint32_t>(r.m_RequestNumber)));
    }
    EXPECT_EQ(r.m_RequestNumber, 999999);
    std::vector<int32_t> next;
    for (int i = 0; i < 5; ++i) {
        q.Enqueue(r);
        next.push_back(r.m_RequestNumber);
    }
    // The counter stands at 999999, so the next draw wraps to 1. Numbers 1 to 4 are free, 5 is
    // still queued and is passed over, and the fifth record gets 6.
    EXPECT_EQ(next, (std::vector<int32_t>{1, 2, 3, 4, 6}));
}

TEST(RequestQueue, ExclusiveHoldRefusesEveryEnqueue) {
    CRequestQueue q;
    CTranRequest batch = Record("batch");
    ASSERT_EQ(q.EnqueueExclusive(batch), 0);
    EXPECT_EQ(batch.m_RequestNumber, 1);
    EXPECT_TRUE(q.IsExclusive());

    CTranRequest refused = Record("sale");
    // A marker value: if a refusal wrote to the caller's record, 77 would be gone.
    refused.m_RequestNumber = 77;
    EXPECT_EQ(q.Enqueue(refused), 2);
    EXPECT_EQ(refused.m_RequestNumber, 77);  // no new number
    EXPECT_EQ(q.EnqueueExclusive(refused), 2);
    EXPECT_EQ(refused.m_RequestNumber, 77);
    EXPECT_EQ(q.GetCount(), 1);

    // A refusal uses no number.
    ASSERT_TRUE(q.RemoveExclusive(1));
    CTranRequest next = Record("next");
    EXPECT_EQ(q.Enqueue(next), 0);
    // The batch command used 1 and the two refusals used none, so the next number is 2.
    EXPECT_EQ(next.m_RequestNumber, 2);
}

TEST(RequestQueue, ExclusiveHoldEndsWhenTheHolderLeaves) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. They give the
        // three removals one signature, so the same checks run after each.
        bool (*remove)(CRequestQueue& q, uint32_t holder);
    } cases[] = {
        {"RemoveExclusive", [](CRequestQueue& q, uint32_t holder) { return q.RemoveExclusive(holder); }},
        {"Remove", [](CRequestQueue& q, uint32_t holder) { return q.Remove(holder); }},
        {"RemoveAll",
         [](CRequestQueue& q, uint32_t) {
             // RemoveAll returns nothing, so the wrapper reports success itself.
             q.RemoveAll();
             return true;
         }},
    };
    for (const Case& c : cases) {
        CRequestQueue q;
        CTranRequest before = Record("before"), batch = Record("batch");
        // With a record queued first, the holder is second in the list with number 2. The hold
        // must therefore follow the holder itself and not the front of the list.
        q.Enqueue(before);
        ASSERT_EQ(q.EnqueueExclusive(batch), 0) << c.name;
        EXPECT_TRUE(c.remove(q, static_cast<uint32_t>(batch.m_RequestNumber))) << c.name;
        EXPECT_FALSE(q.IsExclusive()) << c.name;
        CTranRequest after = Record("after");
        // Checks the effect as well as the flag: an ordinary record is accepted again.
        EXPECT_EQ(q.Enqueue(after), 0) << c.name;
    }
}

TEST(RequestQueue, ExclusiveHoldStaysWhileTheHolderIsQueued) {
    CRequestQueue q;
    CTranRequest before = Record("before"), other = Record("other"), batch = Record("batch");
    q.Enqueue(before);
    q.Enqueue(other);
    q.EnqueueExclusive(batch);

    // An unknown number returns before Erase is reached, so the hold is not even looked at.
    EXPECT_FALSE(q.RemoveExclusive(999));  // not queued: nothing changes
    EXPECT_TRUE(q.IsExclusive());
    // Other records leave, by either removal; the hold stays with its holder.
    EXPECT_TRUE(q.Remove(static_cast<uint32_t>(before.m_RequestNumber)));
    EXPECT_TRUE(q.IsExclusive());
    EXPECT_TRUE(q.RemoveExclusive(static_cast<uint32_t>(other.m_RequestNumber)));
    EXPECT_TRUE(q.IsExclusive());
    // An update assigns into the existing list element, so the queue's iterator to the holder
    // still refers to the same record after the state changes.
    CTranRequest updated = batch;
    updated.m_State = kStateBatchTaken;
    EXPECT_TRUE(q.Update(static_cast<uint32_t>(batch.m_RequestNumber), updated));
    EXPECT_TRUE(q.IsExclusive());
    CTranRequest refused;
    EXPECT_EQ(q.Enqueue(refused), 2);
}

TEST(RequestQueue, FindAndUpdateByNumber) {
    CRequestQueue q;
    CTranRequest a = Record("a"), b = Record("b");
    q.Enqueue(a);
    q.Enqueue(b);

    CTranRequest found;
    ASSERT_TRUE(q.Find(2, found));
    // Enqueue wrote the number into b as well, so the whole records can be compared, number
    // included.
    EXPECT_EQ(found, b);

    CTranRequest untouched = Record("mine");
    // Kept to show that a failed Find leaves the caller's record exactly as it was.
    const CTranRequest original = untouched;
    EXPECT_FALSE(q.Find(3, untouched));
    EXPECT_EQ(untouched, original);

    // Write-back replaces the whole record, processor reply included.
    CTranRequest answered = b;
    answered.m_State = kStateDispatched;
    answered.m_ReturnCode = 1001;
    answered.m_Response = "reply";
    answered.m_HostResponse.m_StatusText = "DECLINED";
    answered.m_HostResponse.m_BatchNo = "261212001";
    EXPECT_TRUE(q.Update(2, answered));
    ASSERT_TRUE(q.Find(2, found));
    EXPECT_EQ(found, answered);
    ASSERT_TRUE(q.Find(1, found));
    EXPECT_EQ(found, a);

    EXPECT_FALSE(q.Update(3, answered));  // the record has already left: the write is lost
    EXPECT_EQ(q.GetCount(), 2);
    EXPECT_FALSE(q.Remove(3));
}

TEST(RequestQueue, UpdateIfStateWritesOnlyWhileTheRecordWaitsInThatState) {
    CRequestQueue q;
    CTranRequest handed = Record("handed");
    // Enqueue stores the state it is given without consulting the state table, so a test can start
    // a record in the middle of its life.
    handed.m_State = kStateToDial;
    q.Enqueue(handed);

    platform::Event changed(true);
    q.Watch(EStateOwner::kWorker, &changed);  // the owner of a failed dial exchange

    // Both copies are made after queuing, so both carry number 1. They stand for the two sides of
    // one hand-over: the thread that answers and the thread that stops waiting.
    CTranRequest answered = handed, gaveUp = handed;
    answered.m_State = kStateDialAnswered;
    gaveUp.m_State = kStateDialFailed;
    // The record is still in kStateToDial, so this write wins and moves it to kStateDialFailed,
    // whose owner is the worker.
    EXPECT_TRUE(q.UpdateIfState(1, gaveUp, kStateToDial));
    EXPECT_TRUE(changed.IsSet());  // the owner hears of the write
    changed.Reset();
    EXPECT_FALSE(q.UpdateIfState(1, answered, kStateToDial));  // the late answer is dropped
    // The refused write returns before any wake-up, so the event cleared above stays clear.
    EXPECT_FALSE(changed.IsSet());
    CTranRequest found;
    ASSERT_TRUE(q.Find(1, found));
    EXPECT_EQ(found.m_State, kStateDialFailed);
    EXPECT_FALSE(q.UpdateIfState(2, answered, kStateToDial));  // no such record
    // The event is destroyed before the queue, being declared later, so its registration is ended
    // first.
    q.Unwatch(EStateOwner::kWorker, &changed);
}

TEST(RequestQueue, Snapshots) {
    CRequestQueue q;
    for (const char* tag : {"a", "b", "c", "d"}) {
        CTranRequest r = Record(tag);
        q.Enqueue(r);
    }
    // The leftover record shows that the output list is emptied and not appended to.
    CTranRequestList out{Record("stale")};
    q.CopyAll(out);
    EXPECT_EQ(Numbers(out), (std::vector<int32_t>{1, 2, 3, 4}));

    struct Case {
        const char* name;
        CRequestNumberArray numbers;
        std::vector<int32_t> expected;
    } cases[] = {
        {"empty selection", {}, {}},
        {"queue order, not array order", {4, 2}, {2, 4}},
        {"a number twice gives two copies", {3, 3}, {3, 3}},
        {"unknown numbers are ignored", {9, 1, 8}, {1}},
        {"stops once it holds as many as asked", {2, 2, 2}, {2, 2, 2}},
        {"nothing queued matches", {5, 6}, {}},
    };
    for (const Case& c : cases) {
        // Each case starts with a leftover record. For the empty selection this proves that the
        // list is cleared even though the call returns early.
        CTranRequestList selected{Record("stale")};
        q.CopySelected(c.numbers, selected);
        EXPECT_EQ(Numbers(selected), c.expected) << c.name;
    }

    // A snapshot is a copy: changing it leaves the queue alone.
    q.CopyAll(out);
    out.front().m_State = kStateFinished;
    CTranRequest found;
    q.Find(1, found);
    // The copy was set to finished; the queued record still has its first state.
    EXPECT_EQ(found.m_State, kStateQueued);
}

TEST(RequestQueue, CopySelectedStopsMidRecord) {
    // Two records queued under the same number (numbers wrap): {n, n} takes both copies from the first.
    CRequestQueue q;
    CTranRequest first = Record("first");
    // Queuing numbers `first` as 1. The copy below gets 2 in its place, because Enqueue overwrites
    // whatever number it finds.
    q.Enqueue(first);
    CTranRequest second = first;
    second.m_InvoiceNo = "second";
    q.Enqueue(second);
    // Update searches by its argument but stores the number inside the record passed in, so
    // afterwards no record answers to 2.
    ASSERT_TRUE(q.Update(2, first));  // the second record now also carries number 1

    CTranRequestList out;
    q.CopySelected({1, 1}, out);
    // Two entries were asked for and the first record matches both, so the copy stops there.
    // Without the stop, two entries against two records would give four copies.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.front().m_InvoiceNo, "first");
    EXPECT_EQ(out.back().m_InvoiceNo, "first");
}

// POS connections queue records and poll for their own replies; processor-like workers take snapshots and
// write answers back. Every record must come back answered exactly once and the queue must end empty.
TEST(RequestQueue, ConcurrentQueueSnapshotWriteBackAndRemove) {
    // Four producers with 300 records each make 1200, far below the wrap, so each record has a
    // number of its own for the whole test.
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 300;
    constexpr int kWorkers = 2;
    CRequestQueue q;
    std::atomic<bool> stop{false};
    // The threads only count failures; the main thread asserts once they have all been joined.
    std::atomic<int> failures{0};
    // One set per producer, created before the threads start. Each thread touches only its own
    // element, so the sets need no lock.
    std::vector<std::set<std::string>> removed(kProducers);

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            CTranRequestList snapshot;
            while (!stop.load()) {
                q.CopyAll(snapshot);
                for (CTranRequest& r : snapshot) {
                    // The snapshot may be out of date, so this test only saves work. The
                    // conditional write below decides who owns the record.
                    if (r.m_State != kStateQueued) continue;
                    // Claimed as a worker takes it: only one of the two may answer.
                    r.m_State = kStateDispatched;
                    if (!q.UpdateIfState(static_cast<uint32_t>(r.m_RequestNumber), r, kStateQueued)) continue;
                    r.m_State = kStateApproved;
                    // Echoes the invoice number, so the producer can tell that the answer belongs
                    // to its own record.
                    r.m_HostResponse.m_AuthCode = r.m_InvoiceNo;
                    // A plain update is enough here: only the worker that won the claim writes a
                    // dispatched record, and producers remove nothing before it is approved.
                    q.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
                }
                std::this_thread::yield();
            }
        });
    }

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            // Differs for each producer, so a record delivered to the wrong one is noticed.
            const std::string address = "10.0.0." + std::to_string(p) + ":0001";
            CRequestNumberArray pending;
            CTranRequestList mine;
            int sent = 0;
            long polls = 0;
            // Sends one record per pass and polls in between, so queuing and collecting overlap.
            // It ends when everything is sent and nothing is pending.
            while (sent < kPerProducer || !pending.empty()) {
                // A limit on polls turns a lost record into a counted failure instead of a test
                // that never ends.
                if (++polls > 50'000'000) {
                    failures++;
                    return;
                }
                if (sent < kPerProducer) {
                    CTranRequest r = Record(std::to_string(p) + "/" + std::to_string(sent++));
                    r.m_ClientAddress = address;
                    if (q.Enqueue(r) != 0) failures++;
                    pending.push_back(static_cast<uint32_t>(r.m_RequestNumber));
                }
                q.CopySelected(pending, mine);
                for (const CTranRequest& r : mine) {
                    if (r.m_ClientAddress != address) failures++;
                    // Records still queued or dispatched stay in pending and are asked for again
                    // on the next pass.
                    if (r.m_State != kStateApproved) continue;
                    if (r.m_HostResponse.m_AuthCode != r.m_InvoiceNo) failures++;
                    if (!q.Remove(static_cast<uint32_t>(r.m_RequestNumber))) failures++;
                    // Insert reports false for a tag already in the set, which would mean the same
                    // record was collected twice.
                    if (!removed[p].insert(r.m_InvoiceNo.Raw()).second) failures++;
                    // The loop runs over `mine`, a separate list of copies, so shrinking `pending`
                    // here does not disturb it.
                    std::erase(pending, static_cast<uint32_t>(r.m_RequestNumber));
                }
            }
        });
    }
    // Producers are joined before the workers are told to stop. The other way round, records still
    // waiting for an answer would never be approved.
    for (std::thread& t : producers) t.join();
    stop = true;
    for (std::thread& t : workers) t.join();

    EXPECT_EQ(failures.load(), 0);
    // The set holds distinct tags, so a size of 300 means that each record sent came back.
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(removed[p].size(), static_cast<size_t>(kPerProducer)) << p;
    EXPECT_EQ(q.GetCount(), 0);
    CTranRequestList rest;
    q.CopyAll(rest);
    EXPECT_TRUE(rest.empty());
}

TEST(HostRequestIds, NumbersPendingWorkers) {
    platform::Event stop(true);
    CHostRequestIds ids(stop);
    EXPECT_EQ(ids.Next(), 1u);
    EXPECT_EQ(ids.Next(), 2u);
    EXPECT_EQ(ids.Next(), 3u);
    EXPECT_EQ(ids.GetCount(), 3);
    EXPECT_TRUE(ids.Remove(2));
    // The number was given back just above, so a second removal finds nothing and the count drops
    // only once.
    EXPECT_FALSE(ids.Remove(2));
    EXPECT_EQ(ids.GetCount(), 2);

    // While the processor stops, no numbers are handed out and the counter stands still.
    stop.Set();
    // Numbers start at 1, which leaves 0 free to mean that none was handed out.
    EXPECT_EQ(ids.Next(), 0u);
    EXPECT_EQ(ids.GetCount(), 2);
    stop.Reset();
    // Three numbers had been drawn. Neither the removal of 2 nor the refused call moved the
    // counter, so 4 follows.
    EXPECT_EQ(ids.Next(), 4u);

    ids.RemoveAll();
    EXPECT_EQ(ids.GetCount(), 0);
}

TEST(HostRequestIds, WrapsAfter999999) {
    platform::Event stop(true);
    CHostRequestIds ids(stop);
    uint32_t last = 0;
    for (int i = 0; i < 999999; ++i) last = ids.Next();
    EXPECT_EQ(last, 999999u);
    // No number was removed during the run, yet 1 is expected again: unlike the request queue,
    // this numbering does not pass over numbers that were never given back.
    EXPECT_EQ(ids.Next(), 1u);
}

}  // namespace

namespace {

// Records the writes outside the state table for the life of the object, in place of failing the test.
class OffTableWrites {
public:
    OffTableWrites() : old_(SetOffTableHook([this](const std::string& text) { texts.push_back(text); })) {}
    ~OffTableWrites() { SetOffTableHook(std::move(old_)); }
    // Must stay declared before old_. Members are initialised in declaration order, and
    // initialising old_ installs a hook that appends to this vector.
    std::vector<std::string> texts;

private:
    // The hook that was in place before, put back by the destructor so that later tests are
    // reported as usual.
    OffTableHook old_;
};

}  // namespace

TEST(RequestQueue, WriteOutsideTheStateTableIsAppliedCountedAndReportedMasked) {
    CRequestQueue q;
    CTranRequest r = Record("r");
    r.m_Kind = 1;
    r.m_AcctNo = "4111111111111111";
    q.Enqueue(r);
    // The hook is replaced before the first write outside the table, so the report lands in this
    // object.
    OffTableWrites offTable;

    CTranRequest approved = r;
    approved.m_State = kStateApproved;  // a worker's answer, but the record was never dispatched
    EXPECT_TRUE(q.Update(1, approved));
    CTranRequest found;
    ASSERT_TRUE(q.Find(1, found));
    EXPECT_EQ(found.m_State, kStateApproved);  // never refused: that could lose an approval
    EXPECT_EQ(q.OffTableCount(), 1u);
    ASSERT_EQ(offTable.texts.size(), 1u);
    // The stored state is queued (1) and the written one approved (3); the text names both by
    // number.
    EXPECT_NE(offTable.texts[0].find("state 1 to 3"), std::string::npos) << offTable.texts[0];
    EXPECT_NE(offTable.texts[0].find("XXXXXXXXXXXX1111"), std::string::npos) << offTable.texts[0];
    // The masked form alone is not enough: the full account number must not appear anywhere in the
    // report.
    EXPECT_EQ(offTable.texts[0].find("4111111111111111"), std::string::npos);
    // Moves the table allows, and writes in the same state, are not reported.
    approved.m_State = kStateReplyReady;
    q.Update(1, approved);
    q.Update(1, approved);
    // The first write moves the record from approved to reply ready, which is allowed, and the
    // second repeats the state. The earlier report therefore remains the only one.
    EXPECT_EQ(offTable.texts.size(), 1u);
}

TEST(RequestQueue, TableNamesTheOwnerOfEachState) {
    struct Case {
        ERequestState state;
        int32_t kind;
        int32_t requestClass;
        EStateOwner owner;
    };
    // The same state can belong to different owners. A queued record goes to the processor
    // interface for a sale but to the database for a void, and request class 1 sends that void
    // back to the processor interface.
    const Case cases[] = {
        {kStateQueued, 1, 0, EStateOwner::kProcessorInterface},
        {kStateQueued, 3, 0, EStateOwner::kDatabase},             // a void is settled locally
        {kStateQueued, 3, 1, EStateOwner::kProcessorInterface},   // an abort request
        {kStateQueued, 18, 3, EStateOwner::kProcessorInterface},  // the batch guard
        {kStateDispatched, 1, 0, EStateOwner::kWorker},
        {kStateDispatched, 12, 0, EStateOwner::kDatabase},  // claimed by the database thread
        {kStateApproved, 1, 0, EStateOwner::kDatabase},
        {kStateApproved, 16, 0, EStateOwner::kReversal},
        {kStateDeclined, 16, 0, EStateOwner::kReversal},
        {kStateDeclined, 1, 0, EStateOwner::kConnection},
        {kStateBatchTaken, 18, 3, EStateOwner::kDatabase},
        {kStateToDial, 1, 0, EStateOwner::kDial},
        {kStateDialAnswered, 1, 0, EStateOwner::kWorker},
        {kStateDialFailed, 18, 3, EStateOwner::kDatabase},
        {kStateWriteTest, 0, 2, EStateOwner::kDatabase},
        {kStateWriteTestDone, 0, 2, EStateOwner::kConnection},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OwnerOf(c.state, c.kind, c.requestClass), c.owner) << DescribeState(c.state);
    EXPECT_TRUE(IsTransitionAllowed(kStateApproved, kStateApproved));  // stays approved across passes
    EXPECT_FALSE(IsTransitionAllowed(kStateFinished, kStateQueued));
    // The way from dispatched to approved is one-way; the table does not list the step back.
    EXPECT_FALSE(IsTransitionAllowed(kStateApproved, kStateDispatched));
}

TEST(RequestQueue, ChangeWakesOnlyTheOwnerOfTheNextStep) {
    CRequestQueue q;
    platform::Event processor(true), database(true), reversal(true), mine(true), other(true);
    q.Watch(EStateOwner::kProcessorInterface, &processor);
    q.Watch(EStateOwner::kDatabase, &database);
    q.Watch(EStateOwner::kReversal, &reversal);
    // The events keep their state between steps, so they are cleared before a check that something
    // was not woken.
    auto clear = [&] {
        for (platform::Event* e : {&processor, &database, &reversal, &mine, &other}) e->Reset();
    };
    CTranRequest sale = Record("sale"), test;
    sale.m_Kind = 1;
    test.m_State = kStateWriteTest;
    // This record belongs to the connection behind `other`. It stays queued while the sale moves,
    // so that event would show a wake-up sent to the wrong connection.
    ASSERT_EQ(q.Enqueue(test, &other), CRequestQueue::kEnqueued);
    EXPECT_TRUE(database.IsSet());
    EXPECT_FALSE(processor.IsSet() || other.IsSet());
    clear();
    ASSERT_EQ(q.Enqueue(sale, &mine), CRequestQueue::kEnqueued);
    EXPECT_TRUE(processor.IsSet());
    EXPECT_FALSE(database.IsSet() || mine.IsSet() || other.IsSet());

    const uint32_t number = static_cast<uint32_t>(sale.m_RequestNumber);
    clear();
    sale.m_State = kStateDispatched;  // a worker's: nobody waits on a wake-up for it
    // No event watches the worker's states here, so the write goes through without setting
    // anything.
    q.Update(number, sale);
    sale.m_HostResponse.m_AuthCode = "A1";
    q.Update(number, sale);  // no move, no wake-up
    EXPECT_FALSE(processor.IsSet() || database.IsSet() || mine.IsSet());
    sale.m_State = kStateApproved;
    q.Update(number, sale);
    EXPECT_TRUE(database.IsSet());
    EXPECT_FALSE(mine.IsSet());
    sale.m_State = kStateReplyReady;
    q.Update(number, sale);
    // Reply ready belongs to the connection, so the queue looks up the event given with this
    // record's number.
    EXPECT_TRUE(mine.IsSet());  // its own connection, and only that one
    EXPECT_FALSE(other.IsSet() || reversal.IsSet());

    // A removal while a batch command holds the queue wakes the batch guard.
    q.RemoveAll();
    CTranRequest batch = Record("batch"), left = Record("left");
    batch.m_Kind = 18;
    batch.m_RequestClass = kClassExclusive;
    // Queued before the batch command, since the hold would refuse it afterwards.
    q.Enqueue(left);
    q.EnqueueExclusive(batch);
    // Queuing both records already set the processor's event. Without this, the check after the
    // removal would pass for the wrong reason.
    clear();
    q.Remove(static_cast<uint32_t>(left.m_RequestNumber));
    EXPECT_TRUE(processor.IsSet());
    EXPECT_FALSE(database.IsSet());
    // A connection's wake-up is forgotten with its records, or when the connection lets it go.
    clear();
    q.ReleaseWakes({static_cast<uint32_t>(batch.m_RequestNumber)});
    // These events are destroyed before the queue, so their registrations must not outlive them.
    q.Unwatch(EStateOwner::kProcessorInterface, &processor);
    q.Unwatch(EStateOwner::kDatabase, &database);
    q.Unwatch(EStateOwner::kReversal, &reversal);
}

TEST(RequestQueue, CopyInStatesTakesOnlyThoseStatesInQueueOrder) {
    CRequestQueue q;
    // The records get numbers 1 to 4 in this order; only number 2, the approved one, is outside
    // the states asked for.
    const ERequestState states[] = {kStateQueued, kStateApproved, kStateWriteTest, kStateQueued};
    for (ERequestState state : states) {
        CTranRequest r = Record("r");
        r.m_State = state;
        q.Enqueue(r);
    }
    CTranRequestList out{Record("stale")};
    q.CopyInStates({kStateQueued, kStateWriteTest}, out);
    EXPECT_EQ(Numbers(out), (std::vector<int32_t>{1, 3, 4}));
    q.CopyInStates({kStateToDial}, out);
    // The list still held three records from the call before, so an empty result also shows that
    // it was cleared.
    EXPECT_TRUE(out.empty());
}

TEST(RequestQueue, RowsInFlightAreUnansweredRecordsOfKindsThatAddARow) {
    // Every state a sale passes through: those before its answer may still add a row (an approved record is
    // stored, and counted, before it moves on to its reply).
    CRequestQueue q;
    const std::set<ERequestState> inFlight = {kStateQueued,    kStateDispatched,  kStateApproved,
                                              kStateToDial,    kStateDialClaimed, kStateDialAnswered,
                                              kStateDialFailed};
    // Queues one sale in each state number from 0 to 18, which makes 19 records, 7 of them in the
    // states listed above.
    for (int state = 0; state <= static_cast<int>(kStateDialClaimed); ++state) {
        CTranRequest r = Record("sale");
        r.m_Kind = kKindSale;
        r.m_State = static_cast<ERequestState>(state);
        q.Enqueue(r);
    }
    EXPECT_EQ(q.CountRowsInFlight(), static_cast<int32_t>(inFlight.size()));

    // Only the kinds that add a row count; a refused admission stores nothing.
    q.RemoveAll();
    // Record leaves these in the queued state, so here the kind alone decides whether a record
    // counts. Kind 18 is queued without the hold, so the admission check below is still reached.
    for (int32_t kind = 0; kind <= kKindServerVersion; ++kind) {
        CTranRequest r = Record("any");
        r.m_Kind = kind;
        q.Enqueue(r);
    }
    EXPECT_EQ(q.CountRowsInFlight(), 6);  // sale, return, voice auth, pre-auth, debit sale and return
    int32_t seen = -1;
    CTranRequest refused = Record("refused");
    EXPECT_EQ(q.EnqueueIfAdmitted(refused, nullptr,
                                  [&](int32_t rowsInFlight) {
                                      seen = rowsInFlight;
                                      return false;
                                  }),
              CRequestQueue::kNotAdmitted);
    EXPECT_EQ(seen, 6);
    // The refusal comes before numbering, so the record keeps its initial 0.
    EXPECT_EQ(refused.m_RequestNumber, 0);
    EXPECT_EQ(q.GetCount(), kKindServerVersion + 1);
}
