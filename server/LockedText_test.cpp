/*
 * Runs three readers against one writer on a single CLockedText.
 */
#include "server/LockedText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Readers never see a torn text while another thread keeps replacing it.
TEST(LockedText, ConcurrentReadsSeeWholeValues) {
    CLockedText text;
    // The lengths differ too, so a text caught half replaced would match neither value.
    const std::string a(200, 'a'), b(3, 'b');
    text.Set(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::string seen = text.Get();
                if (seen != a && seen != b) torn++;
            }
        });
    for (int i = 0; i < 20000; ++i) text.Set(i % 2 ? a : b);
    // The readers loop until this is set, so it has to come before the joins.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
