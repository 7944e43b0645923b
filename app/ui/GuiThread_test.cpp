/*
 * Checks both outcomes: a return on the application's thread, an abort on another.
 */
#include "app/ui/GuiThread.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/QtApp.h"

namespace {

TEST(GuiThreadTest, PassesOnTheGuiThreadAndStopsADebugBuildElsewhere) {
    testsupport::QtApp();
    AssertInGuiThread("SetTitle");  // the test's main thread made the application
#ifndef NDEBUG
    // This style runs the test program afresh for the death statement, which therefore makes its
    // own application.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            testsupport::QtApp();
            std::thread([] { AssertInGuiThread("SetTitle"); }).join();
        },
        "SetTitle called off the GUI thread");
#endif
}

}  // namespace
