#include "processor/link/HostAddressCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "tests/support/PollUntil.h"

namespace {

using namespace std::chrono_literals;
using platform::LookUpResult;

// A resolver that knows "processor.test" (10.0.0.7) and counts the names it is asked for; while `hold` is set
// it hangs until released, as a resolver whose server does not answer.
struct FakeResolver {
    std::mutex lock;
    std::condition_variable released;
    bool hold = false;
    int calls = 0;

    bool Resolve(const std::string& name, uint32_t* address, int* error) {
        std::unique_lock guard(lock);
        ++calls;
        while (hold) released.wait(guard);
        if (name != "processor.test") {
            *error = -2;  // EAI_NONAME
            return false;
        }
        platform::AddressFromText("10.0.0.7", address);
        return true;
    }
    void Release() {
        {
            std::lock_guard guard(lock);
            hold = false;
        }
        released.notify_all();
    }
    int Calls() {
        std::lock_guard guard(lock);
        return calls;
    }
};

class HostAddressCacheTest : public ::testing::Test {
protected:
    LookUpResult LookUp(const std::string& name, uint32_t timeoutMs = 5000) {
        address_ = 0;
        error_ = 0;
        return cache_->LookUp(name, stop_, timeoutMs, &address_, &error_);
    }

    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    platform::Event stop_{true};
    // Shared with the cache's thread, which may outlive a cache left with a hanging look-up.
    std::shared_ptr<FakeResolver> resolver_ = std::make_shared<FakeResolver>();
    std::unique_ptr<CHostAddressCache> cache_ = std::make_unique<CHostAddressCache>(
        [r = resolver_](const std::string& name, uint32_t* address, int* error) {
            return r->Resolve(name, address, error);
        });
    uint32_t address_ = 0;
    int error_ = 0;
};

TEST_F(HostAddressCacheTest, AddressIsKeptAMinuteAndUntilForgotten) {
    uint32_t expected = 0;
    platform::AddressFromText("10.0.0.7", &expected);
    ASSERT_EQ(LookUpResult::kFound, LookUp("processor.test"));
    EXPECT_EQ(expected, address_);
    clock_.Advance(59999ms);
    ASSERT_EQ(LookUpResult::kFound, LookUp("processor.test"));
    EXPECT_EQ(expected, address_);
    EXPECT_EQ(1, resolver_->Calls()) << "kept for a minute";
    clock_.Advance(1ms);
    ASSERT_EQ(LookUpResult::kFound, LookUp("processor.test"));
    EXPECT_EQ(2, resolver_->Calls()) << "asked again once the minute is up";
    cache_->Forget("processor.test");
    ASSERT_EQ(LookUpResult::kFound, LookUp("processor.test"));
    EXPECT_EQ(3, resolver_->Calls()) << "asked again once forgotten";

    // A dotted address needs no look-up; a name the resolver does not know is not kept.
    ASSERT_EQ(LookUpResult::kFound, LookUp("127.0.0.1"));
    EXPECT_EQ(platform::LoopbackAddress(), address_);
    EXPECT_EQ(LookUpResult::kNotFound, LookUp("unknown.test"));
    EXPECT_EQ(-2, error_);
    EXPECT_EQ(LookUpResult::kNotFound, LookUp("unknown.test"));
    EXPECT_EQ(5, resolver_->Calls());
    EXPECT_EQ(5u, cache_->ResolverCalls());
}

TEST_F(HostAddressCacheTest, HangingLookUpIsSharedAndCutByTheStopOrTheTimeOut) {
    resolver_->hold = true;
    auto timed = std::async(std::launch::async, [&] {
        uint32_t address = 0;
        int error = 0;
        return cache_->LookUp("processor.test", stop_, 5000, &address, &error);
    });
    auto stopped = std::async(std::launch::async, [&] {
        uint32_t address = 0;
        int error = 0;
        return cache_->LookUp("processor.test", stop_, 60000, &address, &error);
    });
    ASSERT_TRUE(clock_.AwaitWaiters(2));
    // The look-up thread may start after both callers wait: the resolver hangs once it is asked.
    ASSERT_TRUE(testsupport::PollUntil([&] { return resolver_->Calls() == 1; }));
    clock_.Advance(5000ms);
    ASSERT_EQ(std::future_status::ready, timed.wait_for(20s));
    EXPECT_EQ(LookUpResult::kTimeout, timed.get());
    EXPECT_EQ(std::future_status::timeout, stopped.wait_for(0s));
    stop_.Set();
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(20s));
    EXPECT_EQ(LookUpResult::kEvent, stopped.get());
    EXPECT_EQ(1, resolver_->Calls()) << "both waited for one look-up";

    // The look-up still finishes and keeps its answer for the next caller.
    stop_.Reset();
    resolver_->Release();
    EXPECT_EQ(LookUpResult::kFound, LookUp("processor.test", platform::kInfinite));
    EXPECT_EQ(1, resolver_->Calls());
}

TEST_F(HostAddressCacheTest, CacheGoesWhileALookUpHangs) {
    resolver_->hold = true;
    auto hanging = std::async(std::launch::async, [&] { return LookUp("processor.test", 60000); });
    ASSERT_TRUE(testsupport::PollUntil([&] { return resolver_->Calls() == 1; }));
    stop_.Set();
    EXPECT_EQ(LookUpResult::kEvent, hanging.get());
    cache_.reset();  // returns although the resolver has not answered
    resolver_->Release();
}

}  // namespace
