/*
 * Runs a table of byte strings through ShowOutsideText and compares each result with the exact
 * text expected, covering both edges of the printable range and a CR with and without an LF behind
 * it.
 */
#include "platform/OutsideText.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(OutsideText, ShowsOnlyBytesThatCannotActOnATerminal) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        // A std::string, so that the "a\0b"s row keeps its NUL and the byte after it; a plain
        // literal would end at the NUL.
        std::string text;
        std::string shown;
    };
    // The UTF-8 row splits its literals because a hex escape takes every hex digit that follows:
    // "\x9B31m" would be read as one oversized escape.
    const Case cases[] = {
        {"plain ASCII stays", "Memo=Hello, world! ~{}[]\\", "Memo=Hello, world! ~{}[]\\"},
        {"TAB and LF stay", "a\tb\nc", "a\tb\nc"},
        {"a CR before an LF stays", "line\r\nnext", "line\r\nnext"},
        {"a lone CR is escaped", "paid\rrefund", "paid\\x0Drefund"},
        {"a CR at the end is escaped", "end\r", "end\\x0D"},
        {"of two CRs only the one before LF stays", "a\r\r\n", "a\\x0D\r\n"},
        {"ESC and BEL are escaped", "\x1B[2J\x07", "\\x1B[2J\\x07"},
        {"NUL is escaped", "a\0b"s, "a\\x00b"},
        {"DEL is escaped", "a\x7F", "a\\x7F"},
        {"the protocol's separators stay", "\x02\x03\x11\x1C\x1D\x1E\x1F", "\x02\x03\x11\x1C\x1D\x1E\x1F"},
        {"other controls below 0x20 are escaped", "\x01\x04\x0B\x0C\x12\x1A",
         "\\x01\\x04\\x0B\\x0C\\x12\\x1A"},
        {"C1 bytes are escaped", "\x80\x9B\x9F", "\\x80\\x9B\\x9F"},
        {"UTF-8 C1 controls are escaped",
         "\xC2\x9B"
         "31m",
         "\\xC2\\x9B"
         "31m"},
        {"every byte from 0x80 up is escaped", "caf\xC3\xA9\xFF", "caf\\xC3\\xA9\\xFF"},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, ShowOutsideText(c.text)) << c.name;
}

}  // namespace
}  // namespace platform
