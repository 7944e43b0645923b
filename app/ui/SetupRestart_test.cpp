/*
 * Runs RestartWithStoredParameters against a real store file in a temporary directory. The
 * callbacks write what they see into one list, so the order of the calls and the record in use at
 * that moment can be compared as plain text. One test replaces the stored record behind the
 * running store, the other spoils the file.
 */
#include "app/ui/SetupRestart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "server/params/ParamStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

const std::string kInUse =
    "3;17;123456789012345;12345678;7;1;Y;N;Y;pw;N;Y;N;1;2;9;19995551234;30;Corner Shop;";
const std::string kImported = "3;17;999999999999999;87654321;7;0;N;N;N;;N;Y;N;0;1;;18005550100;3; ;";

CParamSettings Record(const std::string& text) {
    CParamSettings settings;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(settings.Parse(text));
    return settings;
}

TEST(SetupRestart, StopReloadStartInThatOrder) {
    testsupport::TempDir dir;
    CParamStore store(testsupport::TestLog(), dir / "params.cfg");
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(store.SetParamSettings(Record(kInUse)));
    // The import command stores a new record while the server runs.
    ASSERT_TRUE(CParamStore(testsupport::TestLog(), dir / "params.cfg").Store(Record(kImported)));

    std::vector<std::string> calls;
    RestartWithStoredParameters(
        store, [&] { calls.push_back("stop with " + store.GetParamSettings().Serialize()); },
        [&] { calls.push_back("start with " + store.GetParamSettings().Serialize()); },
        [&](const std::string& text) { calls.push_back("report " + text); });
    // The exact list also proves that report was not called.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop with " + kInUse, "start with " + kImported}));
}

TEST(SetupRestart, AStoredRecordThatCannotBeReadLeavesTheRecordInUseAndIsReported) {
    testsupport::TempDir dir;
    CParamStore store(testsupport::TestLog(), dir / "params.cfg");
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(store.SetParamSettings(Record(kInUse)));
    // The temporary stream closes at the end of the statement, so the bad line is in the file
    // before Reload reads it.
    std::ofstream(dir / "params.cfg", std::ios::app) << "garbage line\n";

    std::vector<std::string> calls;
    RestartWithStoredParameters(
        store, [&] { calls.push_back("stop"); },
        [&] { calls.push_back("start with " + store.GetParamSettings().Serialize()); },
        [&](const std::string& text) { calls.push_back("report " + text); });
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "stop");
    EXPECT_EQ(calls[1].rfind("report Failed ->Configuration store unreadable: ", 0), 0u) << calls[1];
    EXPECT_EQ(calls[2], "start with " + kInUse);
}

}  // namespace
