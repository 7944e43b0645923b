/*
 * Pins down Base64Encode and Base64Decode by exact text, block contents and round trips. The table
 * cases go through Encode and Decode, which turn the returned blocks into std::string so that they
 * compare by value; a null block becomes "<null>", which no expected value equals. Tests that look
 * at the block itself, at negative or null input, or at the updated length call the two functions
 * directly. The last test feeds Encode's result to Decode, so it holds only while the decoder
 * skips the encoder's line breaks.
 */
#include "foundation/kxBase64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string Encode(const std::string& bytes, bool lineBreaks) {
    auto text = Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()), lineBreaks);
    // Reads up to the first zero byte, so the encoder must end its text with one.
    return text ? std::string(text.get()) : "<null>";
}

std::string Decode(const std::string& text) {
    // The length goes in as a count of characters and comes back as a count of bytes, so it is
    // read only after the call. Passing it to the string keeps zero bytes: "AEEA" gives 00 41 00.
    int length = static_cast<int>(text.size());
    auto bytes = Base64Decode(text.data(), &length);
    return bytes ? std::string(bytes.get(), length) : "<null>";
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

TEST(Base64Test, EncodesWithPaddingAndLineBreaks) {
    struct Case {
        const char* name;
        std::string bytes;
        bool lineBreaks;
        std::string text;
    };
    // 57 bytes fill one line of 76 characters exactly.
    const std::string bytes57 = Repeat("ABC", 19);
    // Three bytes become four characters, so 19 groups make 19 * 4 = 76.
    const std::string line76 = Repeat("QUJD", 19);
    const Case cases[] = {
        {"empty", "", true, ""},
        {"one byte", "A", false, "QQ=="},
        {"two bytes", "AB", false, "QUI="},
        {"three bytes", "ABC", false, "QUJD"},
        {"high and zero bytes", std::string("\xFF\xFE\x00", 3), false, "//4A"},
        {"57 bytes end with a break", bytes57, true, line76 + "\r\n"},
        {"58 bytes continue on a new line", bytes57 + "A", true, line76 + "\r\nQQ=="},
        {"57 bytes without line breaks", bytes57, false, line76},
        {"padded group that ends a line adds no break", Repeat("ABC", 18) + "A", true,
         Repeat("QUJD", 18) + "QQ=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.bytes, c.lineBreaks), c.text);
    }
}

TEST(Base64Test, EncodedBlockHasTheDocumentedSizeAndZeroFill) {
    // 114 bytes: two full lines; the block is floor(4*114/3) + 2*floor(152/76) + 10 = 166 bytes.
    const std::string bytes(114, 'x');
    auto text = Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), 114, true);
    ASSERT_TRUE(text);
    const std::string encoded(text.get());
    // 114 / 3 * 4 = 152 characters plus two breaks of 2. The first break is at 76, the second at
    // 78 + 76 = 154.
    EXPECT_EQ(encoded.size(), 156u);
    EXPECT_EQ(encoded.substr(76, 2), "\r\n");
    EXPECT_EQ(encoded.substr(154), "\r\n");
    // The last 10 bytes, 156 to 165, must be zero; the first of them ends the text read above.
    for (size_t i = encoded.size(); i < 166; ++i) EXPECT_EQ(text[i], 0) << i;
}

TEST(Base64Test, NegativeOrMissingInputEncodesToEmptyText) {
    const std::uint8_t bytes[3] = {1, 2, 3};
    auto negative = Base64Encode(bytes, -5, true);
    ASSERT_TRUE(negative);
    EXPECT_STREQ(negative.get(), "");
    auto none = Base64Encode(nullptr, 3, false);
    ASSERT_TRUE(none);
    EXPECT_STREQ(none.get(), "");
}

TEST(Base64Test, DecoderSkipsForeignCharactersAndStopsAtPadding) {
    struct Case {
        const char* name;
        std::string text;
        std::string bytes;
    };
    // Each character carries 6 bits and only whole bytes come out: "QUI" has 18 bits, so two bytes
    // and 2 bits dropped, while a lone fifth character has too few for a byte.
    const Case cases[] = {
        {"plain group", "QUJD", "ABC"},
        {"groups split by CR LF", "QUJD\r\nREVG", "ABCDEF"},
        {"blanks and foreign characters skipped", " Q U*J\tD-", "ABC"},
        {"stops at the first '='", "QQ==QUJD", "A"},
        {"two characters, '=', two more", "QQ=QU", "A"},
        {"three characters give two bytes", "QUI", "AB"},
        {"five characters: the fifth alone gives nothing", "QUJDR", "ABC"},
        {"only foreign characters", "!!\r\n", ""},
        {"empty", "", ""},
        {"zero byte in the decoded data", "AEEA", std::string("\0A\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(Base64Test, DecoderReadsOnlyTheGivenLength) {
    const char text[] = "QUJDREVG";
    int length = 4;
    auto bytes = Base64Decode(text, &length);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(length, 3);
    // Built without a length, so this also needs a zero byte after the three decoded ones.
    EXPECT_EQ(std::string(bytes.get()), "ABC");

    // A negative length still returns a block, and the length is set to 0.
    int negative = -1;
    auto none = Base64Decode(text, &negative);
    ASSERT_TRUE(none);
    EXPECT_EQ(negative, 0);
}

TEST(Base64Test, RoundTripsEveryByteValue) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // 0 to 3 cover the padding forms, 56 to 58 surround the 57-byte line, and 256 takes in all
    // byte values.
    for (size_t length : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 256u}) {
        SCOPED_TRACE(length);
        for (bool lineBreaks : {false, true}) {
            EXPECT_EQ(Decode(Encode(bytes.substr(0, length), lineBreaks)), bytes.substr(0, length));
        }
    }
}
