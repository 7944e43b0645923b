#include "server/request/RequestQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/request/HostRequestIds.h"

namespace {

CTranRequest Record(const std::string& tag) {
    CTranRequest r;
    r.m_State = 1;
    r.m_InvoiceNo = tag;
    return r;
}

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
    EXPECT_EQ(r.m_RequestNumber, 4);
}

TEST(RequestQueue, NumberAfter999999IsOne) {
    CRequestQueue q;
    CTranRequest r;
    for (int i = 1; i <= 999999; ++i) {
        ASSERT_EQ(q.Enqueue(r), 0);
        ASSERT_TRUE(q.Remove(static_cast<uint32_t>(r.m_RequestNumber)));
    }
    EXPECT_EQ(r.m_RequestNumber, 999999);
    q.Enqueue(r);
    EXPECT_EQ(r.m_RequestNumber, 1);
    q.Enqueue(r);
    EXPECT_EQ(r.m_RequestNumber, 2);
}

TEST(RequestQueue, ExclusiveHoldRefusesEveryEnqueue) {
    CRequestQueue q;
    CTranRequest batch = Record("batch");
    ASSERT_EQ(q.EnqueueExclusive(batch), 0);
    EXPECT_EQ(batch.m_RequestNumber, 1);
    EXPECT_TRUE(q.IsExclusive());

    CTranRequest refused = Record("sale");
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
    EXPECT_EQ(next.m_RequestNumber, 2);
}

TEST(RequestQueue, ExclusiveHoldEndsWhenTheHolderLeaves) {
    struct Case {
        const char* name;
        bool (*remove)(CRequestQueue& q, uint32_t holder);
    } cases[] = {
        {"RemoveExclusive", [](CRequestQueue& q, uint32_t holder) { return q.RemoveExclusive(holder); }},
        {"Remove", [](CRequestQueue& q, uint32_t holder) { return q.Remove(holder); }},
        {"RemoveAll",
         [](CRequestQueue& q, uint32_t) {
             q.RemoveAll();
             return true;
         }},
    };
    for (const Case& c : cases) {
        CRequestQueue q;
        CTranRequest before = Record("before"), batch = Record("batch");
        q.Enqueue(before);
        ASSERT_EQ(q.EnqueueExclusive(batch), 0) << c.name;
        EXPECT_TRUE(c.remove(q, static_cast<uint32_t>(batch.m_RequestNumber))) << c.name;
        EXPECT_FALSE(q.IsExclusive()) << c.name;
        CTranRequest after = Record("after");
        EXPECT_EQ(q.Enqueue(after), 0) << c.name;
    }
}

TEST(RequestQueue, ExclusiveHoldStaysWhileTheHolderIsQueued) {
    CRequestQueue q;
    CTranRequest before = Record("before"), other = Record("other"), batch = Record("batch");
    q.Enqueue(before);
    q.Enqueue(other);
    q.EnqueueExclusive(batch);

    EXPECT_FALSE(q.RemoveExclusive(999));  // not queued: nothing changes
    EXPECT_TRUE(q.IsExclusive());
    // Other records leave, by either removal; the hold stays with its holder.
    EXPECT_TRUE(q.Remove(static_cast<uint32_t>(before.m_RequestNumber)));
    EXPECT_TRUE(q.IsExclusive());
    EXPECT_TRUE(q.RemoveExclusive(static_cast<uint32_t>(other.m_RequestNumber)));
    EXPECT_TRUE(q.IsExclusive());
    CTranRequest updated = batch;
    updated.m_State = 11;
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
    EXPECT_EQ(found, b);

    CTranRequest untouched = Record("mine");
    const CTranRequest original = untouched;
    EXPECT_FALSE(q.Find(3, untouched));
    EXPECT_EQ(untouched, original);

    // Write-back replaces the whole record, processor reply included.
    CTranRequest answered = b;
    answered.m_State = 4;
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
    handed.m_State = 13;
    q.Enqueue(handed);

    platform::Event changed(true);
    q.Watch(&changed);

    CTranRequest answered = handed, gaveUp = handed;
    answered.m_State = 14;
    gaveUp.m_State = 15;
    EXPECT_TRUE(q.UpdateIfState(1, gaveUp, 13));
    EXPECT_TRUE(changed.IsSet());  // watchers hear of the write
    changed.Reset();
    EXPECT_FALSE(q.UpdateIfState(1, answered, 13));  // the late answer is dropped
    EXPECT_FALSE(changed.IsSet());
    CTranRequest found;
    ASSERT_TRUE(q.Find(1, found));
    EXPECT_EQ(found.m_State, 15);
    EXPECT_FALSE(q.UpdateIfState(2, answered, 13));  // no such record
    q.Unwatch(&changed);
}

TEST(RequestQueue, Snapshots) {
    CRequestQueue q;
    for (const char* tag : {"a", "b", "c", "d"}) {
        CTranRequest r = Record(tag);
        q.Enqueue(r);
    }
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
        CTranRequestList selected{Record("stale")};
        q.CopySelected(c.numbers, selected);
        EXPECT_EQ(Numbers(selected), c.expected) << c.name;
    }

    // A snapshot is a copy: changing it leaves the queue alone.
    q.CopyAll(out);
    out.front().m_State = 10;
    CTranRequest found;
    q.Find(1, found);
    EXPECT_EQ(found.m_State, 1);
}

TEST(RequestQueue, CopySelectedStopsMidRecord) {
    // Two records queued under the same number (numbers wrap): {n, n} takes both copies from the first.
    CRequestQueue q;
    CTranRequest first = Record("first");
    q.Enqueue(first);
    CTranRequest second = first;
    second.m_InvoiceNo = "second";
    q.Enqueue(second);
    ASSERT_TRUE(q.Update(2, first));  // the second record now also carries number 1

    CTranRequestList out;
    q.CopySelected({1, 1}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.front().m_InvoiceNo, "first");
    EXPECT_EQ(out.back().m_InvoiceNo, "first");
}

// POS connections queue records and poll for their own replies; processor-like workers take snapshots and
// write answers back. Every record must come back answered exactly once and the queue must end empty.
TEST(RequestQueue, ConcurrentQueueSnapshotWriteBackAndRemove) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 300;
    constexpr int kWorkers = 2;
    CRequestQueue q;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::set<std::string>> removed(kProducers);

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            CTranRequestList snapshot;
            while (!stop.load()) {
                q.CopyAll(snapshot);
                for (CTranRequest& r : snapshot) {
                    if (r.m_State != 1) continue;
                    r.m_State = 3;
                    r.m_HostResponse.m_AuthCode = r.m_InvoiceNo;
                    q.Update(static_cast<uint32_t>(r.m_RequestNumber), r);
                }
                std::this_thread::yield();
            }
        });
    }

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            const std::string address = "10.0.0." + std::to_string(p) + ":0001";
            CRequestNumberArray pending;
            CTranRequestList mine;
            int sent = 0;
            long polls = 0;
            while (sent < kPerProducer || !pending.empty()) {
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
                    if (r.m_State != 3) continue;
                    if (r.m_HostResponse.m_AuthCode != r.m_InvoiceNo) failures++;
                    if (!q.Remove(static_cast<uint32_t>(r.m_RequestNumber))) failures++;
                    if (!removed[p].insert(r.m_InvoiceNo).second) failures++;
                    std::erase(pending, static_cast<uint32_t>(r.m_RequestNumber));
                }
            }
        });
    }
    for (std::thread& t : producers) t.join();
    stop = true;
    for (std::thread& t : workers) t.join();

    EXPECT_EQ(failures.load(), 0);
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
    EXPECT_FALSE(ids.Remove(2));
    EXPECT_EQ(ids.GetCount(), 2);

    // While the processor stops, no numbers are handed out and the counter stands still.
    stop.Set();
    EXPECT_EQ(ids.Next(), 0u);
    EXPECT_EQ(ids.GetCount(), 2);
    stop.Reset();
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
    EXPECT_EQ(ids.Next(), 1u);
}

}  // namespace
