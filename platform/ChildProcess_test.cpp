/*
 * Runs SplitCommandLine over a table of command lines and compares the whole argument list each
 * time, so a lost empty argument fails as surely as a wrong character.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(SplitCommandLineTest, FollowsTheWindowsRules) {
    // The strings are C++ literals, so backslashes and quotes are doubled up here: the escaped
    // quote case passes the four characters a\"b and expects a"b.
    const struct {
        const char* label;
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"empty", "", {}},
        {"blanks only", " \t ", {}},
        {"plain words", "a b", {"a", "b"}},
        {"runs of blanks and tabs", "  a \t b  ", {"a", "b"}},
        {"quoted blank", "\"a b\" c", {"a b", "c"}},
        {"quotes inside a word", "x\"y z\"w", {"xy zw"}},
        {"empty quotes", "\"\" a", {"", "a"}},
        {"backslashes without quote", "c:\\dir\\file", {"c:\\dir\\file"}},
        {"escaped quote", "a\\\"b", {"a\"b"}},
        {"even backslashes then quote", "\"a\\\\\" b", {"a\\", "b"}},
        {"odd backslashes then quote", "a\\\\\\\"b", {"a\\\"b"}},
        {"doubled quote inside a group", "\"a\"\"b\"", {"a\"b"}},
        {"unclosed quote runs to the end", "\"a b", {"a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(SplitCommandLine(c.line), c.args);
    }
}

}  // namespace
}  // namespace platform
