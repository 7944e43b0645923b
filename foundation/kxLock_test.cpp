/*
 * Exercises the critical section, semaphore, mutex and scoped guard, using a second thread
 * wherever ownership matters, since a try by the holder of a re-entrant lock succeeds and says
 * nothing about exclusion. OnOtherThread joins its thread before it returns, so every probe is
 * finished when its answer is checked. A probe expected to succeed also unlocks inside the same
 * lambda, because only the thread that took the lock can give it back. Abandonment is produced for
 * real, by a thread or a forked child that ends while holding.
 */
#include "foundation/kxLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Semaphore.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Runs `body` on another thread and waits for it (the answer of a try from a thread that is not the holder).
template <typename Body>
bool OnOtherThread(Body body) {
    // Capturing locals by reference works because join() ends the thread before `result` is read
    // or goes out of scope.
    bool result = false;
    std::thread([&] { result = body(); }).join();
    return result;
}

TEST(kxCriticalSectionLockTest, IsReentrantAndOnlyItsHolderUnlocks) {
    kxCriticalSectionLock lock;
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.TryLock());
    ASSERT_TRUE(lock.TryLock(10));
    EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
    EXPECT_FALSE(OnOtherThread([&] { return lock.Unlock(); }));
    // Three takes by one thread need three unlocks: these two bring the depth from 3 to 1, so the
    // next probe still fails. Had the other thread's refused Unlock counted, the section would
    // already be free at that point.
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));  // still held once
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.Unlock());  // not held any more
    EXPECT_TRUE(OnOtherThread([&] { return lock.TryLock() && lock.Unlock(); }));
}

TEST(kxCriticalSectionLockTest, TimedTryGivesUpAtItsDeadlineOrTakesTheReleasedSection) {
    kxCriticalSectionLock lock;
    platform::Event held(true);
    platform::Event release(true);
    std::thread holder([&] {
        lock.Lock();
        held.Set();
        release.Wait();
        lock.Unlock();
    });
    // The holder must own the section before the clock starts; without this handshake the 50 ms
    // try could win the race and succeed.
    ASSERT_TRUE(held.Wait(5000));
    const auto start = steady_clock::now();
    EXPECT_FALSE(lock.TryLock(50));
    const auto spent = steady_clock::now() - start;
    // The lower bound sits 5 ms under the requested 50, which tolerates small timing differences
    // but still catches a try that returns at once without waiting.
    EXPECT_GE(spent, milliseconds(45));
    EXPECT_LT(spent, milliseconds(2000));  // the deadline, not a wrapped near-infinite wait

    // The holder leaves while the try waits: the try takes the section.
    std::thread releaser([&] {
        // The pause gives the main thread time to be waiting inside TryLock(60000) when the holder
        // leaves. If it is late, the try still succeeds, only without having waited.
        std::this_thread::sleep_for(milliseconds(20));
        release.Set();
    });
    EXPECT_TRUE(lock.TryLock(60000));
    EXPECT_TRUE(lock.Unlock());
    releaser.join();
    holder.join();
}

TEST(kxSemaphoreLockTest, CountsUpToItsMaximumAndReportsThePreviousCount) {
    kxSemaphoreLock semaphore(2);
    // The free counts go 2, 1, 0 over these two tries, so the next two fail, the second after its
    // 20 ms. Unlock then brings the count back to 1 and the following TryLock takes it to 0 again.
    EXPECT_TRUE(semaphore.TryLock());
    EXPECT_TRUE(semaphore.TryLock(0));
    EXPECT_FALSE(semaphore.TryLock());
    EXPECT_FALSE(semaphore.TryLock(20));
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_TRUE(semaphore.TryLock());
    // Not re-entrant: the holder of every count cannot take another.
    EXPECT_FALSE(semaphore.TryLock());

    // -1 is no possible count, so finding it unchanged after the refused release shows that
    // `previous` is written only on success.
    int32_t previous = -1;
    EXPECT_FALSE(semaphore.Release(3, &previous));  // past the maximum: nothing released
    EXPECT_EQ(previous, -1);
    // Both counts come back in one call: 0 were free before it, 2 are free after it.
    EXPECT_TRUE(semaphore.Release(2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(semaphore.Unlock());  // already at the maximum
    // Releasing zero counts is refused too, although it would not pass the maximum.
    EXPECT_FALSE(semaphore.Release(0, &previous));
    // Lock takes the free counts from 2 to 1, which is the previous count the next release
    // reports.
    EXPECT_TRUE(semaphore.Lock());
    EXPECT_TRUE(semaphore.Release(1, &previous));
    EXPECT_EQ(previous, 1);
}

TEST(kxSemaphoreLockTest, UnusableSemaphoreNeverReportsACountTaken) {
    kxSemaphoreLock semaphore(0);  // a maximum of 0 cannot be made
    // Even the untimed Lock answers false here instead of blocking, so a caller has to check its
    // result before using what the lock guards.
    EXPECT_FALSE(semaphore.Lock());
    EXPECT_FALSE(semaphore.TryLock());
    EXPECT_FALSE(semaphore.TryLock(10));
    EXPECT_FALSE(semaphore.Unlock());
}

TEST(kxSemaphoreLockTest, NamedSemaphoreIsSharedByName) {
    // The process id keeps test runs going on at the same time from sharing one semaphore.
    const std::string name = "kxLockTest sem " + std::to_string(::getpid());
    {
        kxSemaphoreLock first(1, name);
        // The second object opens the semaphore that already exists, so its count of 1 adds
        // nothing: one count serves both objects, and either can release what the other took.
        kxSemaphoreLock second(1, name);
        EXPECT_TRUE(first.TryLock());
        EXPECT_FALSE(second.TryLock());
        EXPECT_TRUE(first.Unlock());
        EXPECT_TRUE(second.TryLock());
        EXPECT_TRUE(second.Unlock());
    }
    // A POSIX semaphore name lasts until it is unlinked, so it is removed once both objects are
    // gone; otherwise each run would leave one behind.
    EXPECT_TRUE(platform::Semaphore::RemoveName(name));
}

TEST(kxMutexLockTest, IsReentrantForItsHolder) {
    kxMutexLock mutex;
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.TryLock());
    EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(10); }));
    EXPECT_FALSE(OnOtherThread([&] { return mutex.Unlock(); }));
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
    // The last wait that was made is the other thread's TryLock(10), which timed out. A timeout
    // and an abandoned mutex both return false, and this flag is what tells them apart.
    EXPECT_FALSE(mutex.WasAbandoned());
    EXPECT_TRUE(OnOtherThread([&] { return mutex.TryLock() && mutex.Unlock(); }));
}

TEST(kxMutexLockTest, HolderThreadThatEndedLeavesItAbandonedToTheNextWaiter) {
    const struct {
        const char* label;
        bool (*take)(kxMutexLock&);
    } waits[] = {
        {"Lock", [](kxMutexLock& m) { return m.Lock(); }},
        {"TryLock", [](kxMutexLock& m) { return m.TryLock(); }},
        {"TryLock(ms)", [](kxMutexLock& m) { return m.TryLock(100); }},
    };
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.label);
        // Each way of waiting needs a newly abandoned mutex, because the first wait that finds the
        // abandonment also uses it up.
        kxMutexLock mutex;
        std::thread([&] {
            mutex.Lock();
            mutex.Lock();  // ends holding it twice
        }).join();
        // False does not mean "not acquired" here: the caller owns the mutex and must unlock it,
        // as the steps below show.
        EXPECT_FALSE(wait.take(mutex));
        EXPECT_TRUE(mutex.WasAbandoned());
        // The caller holds it now, once.
        EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));
        EXPECT_TRUE(mutex.Unlock());
        // An ordinary take after a proper unlock returns true and clears the flag left by the
        // earlier wait.
        EXPECT_TRUE(mutex.Lock());
        EXPECT_FALSE(mutex.WasAbandoned());
        EXPECT_TRUE(mutex.Unlock());
    }
}

// Gives each test its own folder for the lock files behind named mutexes. SetUp runs before the
// test body makes any mutex, and TearDown changes the setting while `dir_` still exists, since
// members are destroyed after it.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetNamedMutexFolder(dir_ / "locks"); }
    void TearDown() override { platform::SetNamedMutexFolder(""); }
    testsupport::TempDir dir_;
};

TEST_F(NamedMutexTest, SameNameIsOneMutexAcrossObjects) {
    kxMutexLock first("Global\\KTXQuillon");
    kxMutexLock second("Global\\KTXQuillon");
    kxMutexLock other("Other");
    ASSERT_TRUE(first.Lock());
    // The try comes from another thread because the mutex is re-entrant for its holder. The probe
    // of "Other" then shows that exclusion follows the name, not the shared folder.
    EXPECT_FALSE(OnOtherThread([&] { return second.TryLock(20); }));
    EXPECT_TRUE(OnOtherThread([&] { return other.TryLock() && other.Unlock(); }));
    EXPECT_TRUE(first.Unlock());
    EXPECT_TRUE(OnOtherThread([&] { return second.TryLock() && second.Unlock(); }));
}

TEST_F(NamedMutexTest, ProcessThatEndedHoldingItLeavesItAbandoned) {
    const std::string name = "abandoned";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes its own object and reports through its exit code whether it got the
        // mutex. _exit runs no destructors or exit handlers, so neither this mutex nor the fixture
        // copied by fork is cleaned up in the child.
        kxMutexLock mutex(name);
        ::_exit(mutex.Lock() ? 0 : 1);  // ends without unlocking
    }
    int status = 0;
    // Once waitpid returns, the child is gone and the system has dropped its flock; exit code 0
    // confirms that it really held the mutex.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    kxMutexLock mutex(name);
    EXPECT_FALSE(mutex.Lock());
    EXPECT_TRUE(mutex.WasAbandoned());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Lock());  // released properly this time
    EXPECT_FALSE(mutex.WasAbandoned());
    EXPECT_TRUE(mutex.Unlock());
}

TEST(kxScopedLockTest, HoldsForTheBlockAndReleasesOnException) {
    kxScopedLock nothing(nullptr);  // a null lock: nothing happens

    kxCriticalSectionLock lock;
    try {
        // Unwinding destroys `hold` before the handler is entered, so the section is free again by
        // the probe after the catch.
        kxScopedLock hold(&lock);
        EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
        throw std::runtime_error("leave the block");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(OnOtherThread([&] { return lock.TryLock() && lock.Unlock(); }));

    // An abandoned mutex is held by the guard although Lock said false, and released at the end.
    kxMutexLock abandoned;
    std::thread([&] { abandoned.Lock(); }).join();
    {
        kxScopedLock hold(&abandoned);
        // The guard has no return value to pass on Lock's false, so the code inside the block asks
        // the mutex itself whether the data may have been left half changed.
        EXPECT_TRUE(abandoned.WasAbandoned());
        EXPECT_FALSE(OnOtherThread([&] { return abandoned.TryLock(); }));
    }
    // A guard that took false to mean "not held" would skip the unlock, and this probe would fail.
    EXPECT_TRUE(OnOtherThread([&] { return abandoned.TryLock() && abandoned.Unlock(); }));
}

}  // namespace
