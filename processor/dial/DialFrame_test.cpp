/*
 * Checks the classifying of received units and the building of frames to send, then joins the two
 * by parsing a built frame. Kinds are written as plain numbers, which pins the values of the enum
 * as well as the logic.
 */
#include "processor/dial/DialFrame.h"

#include <gtest/gtest.h>

#include <string>

#include "processor/dial/DialLink.h"

namespace {

struct FrameCase {
    const char* name;
    std::string unit;
    int kind;
    std::string text;
};

// STX followed by `rest`.
std::string Stx(const std::string& rest) {
    // STX is joined at run time because a hex escape takes in every hex digit after it: written as
    // one literal, the A and B of "AB" would become part of the escape.
    return std::string(1, '\x02') + rest;
}

TEST(DialFrameTest, ClassifiesUnits) {
    const std::string ab = Stx("AB\x03");
    // 'A' ^ 'B' is 0x03 and ETX cancels it, so the right LRC of "AB" is 0x00. It is added as a
    // char, since a NUL inside a literal would end the string there.
    const FrameCase cases[] = {
        {"good frame", ab + '\x00', 8, "AB"},
        {"wrong LRC keeps the text", ab + 'x', 6, "AB"},
        {"STX ETX alone is no frame", Stx("\x03"), 7, ""},
        {"empty frame", Stx("\x03\x03"), 8, ""},
        {"no STX", std::string("ABC\x03") + 'D', 7, ""},
        {"no ETX before the LRC", Stx("ABC\x01"), 7, ""},
        {"ACK", "\x06", 1, "\x06"},
        {"NAK", "\x15", 2, "\x15"},
        {"ENQ", "\x05", 3, "\x05"},
        {"EOT", "\x04", 4, "\x04"},
        {"SYN", "\x16", 5, "\x16"},
        {"DC2", "\x12", 10, "\x12"},
        {"BEL", "\x07", 11, "\x07"},
        {"other character", "A", 7, "A"},
    };
    for (const auto& c : cases) {
        // The size is passed along because a unit may hold a NUL byte.
        CDialFrame frame(c.unit.data(), static_cast<int>(c.unit.size()));
        EXPECT_EQ(frame.GetKind(), c.kind) << c.name;
        EXPECT_EQ(frame.GetText(), c.text) << c.name;
    }
}

TEST(DialFrameTest, NothingToClassify) {
    CDialFrame empty(nullptr, 0);
    EXPECT_EQ(empty.GetKind(), 0);
    CDialFrame frame("A", 1);
    frame.Classify("B", 0);
    EXPECT_EQ(frame.GetKind(), 7) << "a length of 0 changes only the text";
    EXPECT_EQ(frame.GetText(), "");
    frame.Reset();
    EXPECT_EQ(frame.GetKind(), 0);
}

TEST(DialLinkTest, LrcAndFraming) {
    // 0x41 ^ 0x42 ^ 0x43 is 0x40, and ETX makes it 0x43.
    EXPECT_EQ(DialLrc("ABC\x03"), 0x43);
    EXPECT_EQ(BuildDialFrame("ABC"), Stx("ABC\x03\x43"));
    EXPECT_EQ(BuildDialFrame("12345"), Stx("12345\x03") + static_cast<char>(DialLrc("12345\x03")))
        << "five characters go out unchanged";
    const std::string frame = BuildDialFrame("ABCDE0GH");
    EXPECT_EQ(frame.substr(1, 8), "ABCDE1GH") << "the sixth character is always '1'";
    CDialFrame parsed(frame.data(), static_cast<int>(frame.size()));
    EXPECT_EQ(parsed.GetKind(), 8);
    // Four high bytes become four blanks, one for each byte and not for each character; the five
    // characters that result are too few for the forced '1'.
    EXPECT_EQ(BuildDialFrame("A\xC3\x9C\x80\xFF"), Stx("A    \x03") + static_cast<char>(DialLrc("A    \x03")))
        << "a byte from 0x80 up goes out as a blank, before the LRC";
}

}  // namespace
