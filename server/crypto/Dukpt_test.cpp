/*
 * Checks the crypto functions against published vectors and then the card-reader decryption that
 * is built on them. The DUKPT tests follow one chain: base key and KSN give the initial key, that
 * key and the KSN's counter give the transaction or data key, and the data key opens a CBC block.
 * The TDES and AES tests pin down chaining, partial blocks and refused input. The reader tests run
 * the chain in reverse: ReaderBlock plays the reader and encrypts, then CCryptoService has to
 * recover the clear text. Helpers take hex so that rows can be compared with published tables.
 */
#include "server/crypto/Dukpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/crypto/AesCipher.h"
#include "server/crypto/CryptoService.h"
#include "server/crypto/TdesCbc.h"
#include "server/params/ParamStore.h"
#include "tests/support/TestLog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time, in either case; an odd last digit is dropped, and a pair that does
// not start with a hex digit makes std::stoi throw, which fails the test.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const Bytes kAnsiBdk = FromHex("0123456789ABCDEFFEDCBA9876543210");

// Runs both derivation steps in the order they depend on each other: the initial key has to be
// filled before the transaction key can be derived from it. EXPECT is used because ASSERT returns
// without a value, which a function returning Bytes cannot do.
Bytes TransactionKey(const std::string& ksnHex) {
    Bytes ksn = FromHex(ksnHex);
    Bytes ipek(16), key(16);
    EXPECT_TRUE(DukptDeriveInitialKey(ksn.data(), kAnsiBdk.data(), ipek.data()));
    EXPECT_TRUE(DukptDeriveTransactionKey(ipek.data(), ksn.data(), key.data()));
    return key;
}

TEST(Dukpt, InitialKeyOfTheAnsiTestSet) {
    Bytes ipek(16);
    // The counter bits do not enter the initial key.
    for (const char* ksn : {"FFFF9876543210E00000", "FFFF9876543210E00001", "FFFF9876543210FFFFFF"}) {
        // The vector made by FromHex is a temporary that lives until the call has returned, so its
        // pointer must not be kept beyond it.
        ASSERT_TRUE(DukptDeriveInitialKey(FromHex(ksn).data(), kAnsiBdk.data(), ipek.data()));
        EXPECT_EQ(FromHex("6AC292FAA1315B4D858AB3A3D7D5933A"), ipek) << ksn;
    }
}

// Small counters make the generations easy to follow: 4 is binary 100 and takes one, 3 is 011 and
// takes two (2, then 3), 7 is 111 and takes three (4, 6, then 7).
TEST(Dukpt, TransactionKeysOfTheAnsiTestSet) {
    // Published keys of the test set, as transaction keys or as PIN keys (bytes 7 and 15 inverted); the last
    // row is a counter with ten one bits, the most the key generation uses.
    struct Case {
        const char* ksn;
        const char* key;
        bool pinVariant;
    } cases[] = {
        {"FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9", false},
        {"FFFF9876543210E00001", "042666B49184CF5C68DE9628D0397B36", true},
        {"FFFF9876543210E00002", "C46551CEF9FD24B0AA9AD834130D3BC7", false},
        {"FFFF9876543210E00003", "0DF3D9422ACA561A47676D07AD6BAD05", true},
        {"FFFF9876543210E00004", "279C0F6AEED0BE652B2C733E1383AE91", false},
        {"FFFF9876543210E00005", "5F8DC6D2C845C125508DDC048093B83F", false},
        {"FFFF9876543210E00007", "0C8F780B7C8B492FAE84A9EB2A6CE69F", true},
        {"FFFF9876543210EFF800", "F9CDFEBF4F5B1D61B3EC12454527E189", true},
    };
    for (const Case& c : cases) {
        Bytes key = TransactionKey(c.ksn);
        // TransactionKey returns the key before any variant, so the PIN rows apply theirs here.
        // For counter 1, byte 7 goes from A3 to 5C and byte 15 from C9 to 36, which is the
        // difference between the first two rows.
        if (c.pinVariant) {
            key[7] ^= 0xFF;
            key[15] ^= 0xFF;
        }
        EXPECT_EQ(FromHex(c.key), key) << c.ksn;
    }
}

// Goes one step further than the transaction key: the derived data key has to open a real
// three-block message, so a wrong variant or a wrong half of the key shows up as unreadable text.
TEST(Dukpt, DataKeyDecryptsTheAnsiRequestBlock) {
    Bytes ksn = FromHex("FFFF9876543210E00001");
    Bytes ipek(16), key(16);
    ASSERT_TRUE(DukptDeriveInitialKey(ksn.data(), kAnsiBdk.data(), ipek.data()));
    ASSERT_TRUE(DukptDeriveDataKey(ipek.data(), ksn.data(), key.data()));
    Bytes block = FromHex("FC0D53B7EA1FDA9EE68AAF2E70D9B9506229BE2AA993F04F");
    // The block was encrypted with a zero IV; another IV would spoil its first 8 bytes and leave
    // the rest readable.
    const uint8_t iv[8] = {};
    ASSERT_TRUE(TdesCbcDecrypt(block.data(), key.data(), iv, block.size()));
    Bytes expected = {'4', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '9', 'D', '9', '8', '7'};
    // The 17 characters are padded with zero bytes to 24, three whole blocks, because decryption
    // does not strip padding.
    expected.resize(24, 0);
    EXPECT_EQ(expected, block);
    EXPECT_EQ(FromHex("FFFF9876543210E00001"), ksn);  // the caller's KSN is left as it was
}

TEST(Dukpt, KsnCounterAndDeviceId) {
    Bytes ksn = FromHex("FFFF9876543210FFFFFF");
    // Byte 7 is FF and gives its low 5 bits, 1F; bytes 8 and 9 give FFFF. Clearing the counter
    // then leaves the top 3 bits of byte 7, so FF becomes E0.
    EXPECT_EQ(0x1FFFFFu, DukptKsnCounter(ksn.data()));
    DukptClearKsnCounter(ksn.data());
    EXPECT_EQ(FromHex("FFFF9876543210E00000"), ksn);

    struct Case {
        const char* before;
        const char* after;
        bool ok;
    } cases[] = {
        {"FFFF9876543210000005", "FFFF9876543210200005", true},   // the top 3 bits of byte 7 count up
        {"FFFF98765432100FFFFF", "FFFF98765432102FFFFF", true},   // counter bits stay
        {"FFFF9876543210E00001", "FFFF9876543211000001", true},   // wrap into byte 6
        {"FFFF98765431FFE00001", "FFFF9876543200000001", true},   // byte 6 wraps into byte 5
        {"FFFF987654FFFFE00001", "FFFF987654FFFFE00001", false},  // byte 5 cannot wrap
    };
    // The identifier sits directly above the counter, so one step adds 20 hex to byte 7: 0F
    // becomes 2F. From E0 it wraps to 00 and carries, as in 10 E0 to 11 00. The comparison after
    // the call also covers the refused row, where a partly applied carry would show.
    for (const Case& c : cases) {
        Bytes k = FromHex(c.before);
        EXPECT_EQ(c.ok, DukptSetKsnDeviceIdNext(k.data())) << c.before;
        EXPECT_EQ(FromHex(c.after), k) << c.before;
    }
}

// The 19 bytes make two whole blocks and 3 left over, so one buffer shows the chaining and the
// untouched tail together.
TEST(TdesCbc, WholeBlocksOnlyAndRoundTrip) {
    const Bytes key = FromHex("0123456789ABCDEFFEDCBA9876543210");
    const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                  'A', 'B', 'C', 'D', 'E', 'F', 'x', 'y', 'z'};
    // Encryption works in place, so the clear text is kept in `data` for the comparisons below.
    Bytes cipher = data;
    ASSERT_TRUE(TdesCbcEncrypt(cipher.data(), key.data(), iv, cipher.size()));
    EXPECT_EQ(Bytes(data.begin() + 16, data.end()),
              Bytes(cipher.begin() + 16, cipher.end()));  // partial block
    // The second block chains on the first cipher block.
    uint8_t expected[8], x[8];
    // Rebuilds the second block by hand: clear bytes 8 to 15 XOR the first cipher block, encrypted
    // as a single block. This catches code that reuses the IV for each block, which a round trip
    // alone would not.
    for (int i = 0; i < 8; ++i) x[i] = data[8 + i] ^ cipher[i];
    ASSERT_TRUE(TdesEncryptBlock(key.data(), x, expected));
    EXPECT_EQ(Bytes(expected, expected + 8), Bytes(cipher.begin() + 8, cipher.begin() + 16));
    ASSERT_TRUE(TdesCbcDecrypt(cipher.data(), key.data(), iv, cipher.size()));
    EXPECT_EQ(data, cipher);

    // Shorter than a block: nothing is read or written.
    Bytes tiny = {'a', 'b', 'c'};
    // The loop finds no whole block, and that counts as success, so callers cannot take a true
    // result as proof that something was decrypted.
    ASSERT_TRUE(TdesCbcDecrypt(tiny.data(), key.data(), iv, tiny.size()));
    EXPECT_EQ((Bytes{'a', 'b', 'c'}), tiny);
}

// In encrypt-decrypt-encrypt with equal halves the middle step undoes the first, leaving one DES
// encryption. The 8-byte key with type 0 and the doubled key with type 1 must therefore agree.
TEST(TdesCbc, KeyCheckValues) {
    uint8_t kcv[3];
    // TDES with K1 = K2 is single DES: the classic check value of 0123456789ABCDEF.
    ASSERT_TRUE(KeyCheckValue(FromHex("0123456789ABCDEF").data(), kcv, 8, 0));
    Bytes single(kcv, kcv + 3);
    ASSERT_TRUE(KeyCheckValue(FromHex("0123456789ABCDEF0123456789ABCDEF").data(), kcv, 16, 1));
    EXPECT_EQ(single, Bytes(kcv, kcv + 3));
    EXPECT_EQ(FromHex("D5D44F"), single);
    EXPECT_FALSE(KeyCheckValue(FromHex("0123456789ABCDEF").data(), kcv, 8, 1));  // too short for TDES
}

TEST(AesCipher, PublishedVectorsPerMode) {
    // FIPS 197 / SP 800-38A, AES-128, first block of each mode.
    const Bytes key = FromHex("2B7E151628AED2A6ABF7158809CF4F3C");
    const Bytes clear = FromHex("6BC1BEE22E409F96E93D7E117393172A");
    const Bytes iv = FromHex("000102030405060708090A0B0C0D0E0F");
    const Bytes counter = FromHex("F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    // CFB and OFB share their first block because both XOR the clear text with the encrypted IV;
    // they differ from the second block on.
    struct Case {
        int mode;
        const char* cipher;
    } cases[] = {{AesCipher::kEcb, "3AD77BB40D7A3660A89ECAF32466EF97"},
                 {AesCipher::kCbc, "7649ABAC8119B246CEE98E9B12E9197D"},
                 {AesCipher::kCfb, "3B3FD92EB72DAD20333449F8E83CFB4A"},
                 {AesCipher::kOfb, "3B3FD92EB72DAD20333449F8E83CFB4A"},
                 {AesCipher::kCtr, "874D6191B620E3261BEF6864990DB6CE"}};
    AesCipher aes;
    ASSERT_TRUE(aes.SetKey(key.data(), key.size()));
    // The IV and the counter are set once for the whole loop, so the rows pass only if each call
    // starts again from these values instead of carrying on where the last one stopped.
    aes.SetIv(iv.data());
    aes.SetCounter(counter.data());
    for (const Case& c : cases) {
        Bytes data = clear;
        data.insert(data.end(), clear.begin(), clear.end());  // two blocks: the chaining must undo too
        ASSERT_TRUE(aes.Encrypt(data.data(), data.size(), c.mode));
        EXPECT_EQ(FromHex(c.cipher), Bytes(data.begin(), data.begin() + 16)) << c.mode;
        ASSERT_TRUE(aes.Decrypt(data.data(), data.size(), c.mode));
        // The second block is compared because in the chained modes it depends on the first cipher
        // block or on the running key stream, which a wrong decryption order would spoil.
        EXPECT_EQ(clear, Bytes(data.begin() + 16, data.end())) << c.mode;
    }
    // The refusals: a length that is not a multiple of 16, CBC without an IV (the buffer must stay
    // as it was), and a key of 20 bytes, which is no AES key length. The vector holds just 16 key
    // bytes, so the last call relies on the length being checked before the key is read.
    Bytes data(15, 0);
    EXPECT_FALSE(aes.Encrypt(data.data(), data.size(), AesCipher::kEcb));
    aes.ClearIv();
    Bytes block(16, 0);
    EXPECT_FALSE(aes.Encrypt(block.data(), 16, AesCipher::kCbc));
    EXPECT_EQ(Bytes(16, 0), block);
    EXPECT_FALSE(aes.SetKey(key.data(), 20));
}

// Encrypting zeros yields the bare key stream, so the second output block can be compared with an
// ECB encryption of the expected counter. FF 00 ... becomes 00 01 ..., a carry towards higher
// indexes; counting from the last byte would give FF 00 ... 01 and fail.
TEST(AesCipher, CounterCountsUpFromItsFirstByte) {
    const Bytes key(16, 7);
    Bytes counter(16, 0);
    counter[0] = 0xFF;
    AesCipher aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 16));
    aes.SetCounter(counter.data());
    Bytes two(32, 0);
    ASSERT_TRUE(aes.Encrypt(two.data(), 32, AesCipher::kCtr));
    // The second block's key stream is the encryption of the counter plus one: 00 01 00 ... (the carry).
    Bytes next(16, 0);
    next[1] = 0x01;
    ASSERT_TRUE(aes.Encrypt(next.data(), 16, AesCipher::kEcb));
    EXPECT_EQ(next, Bytes(two.begin() + 16, two.end()));
}

TEST(AesCipher, LengthMarkedBuffers) {
    const Bytes key(16, 3);
    const Bytes iv(16, 9);
    // The lengths sit around the block boundary: 1, 15 and 16 need 32 bytes, 17 needs 48. That is
    // the data rounded up to whole blocks plus one more block for the length mark.
    for (size_t length : {1u, 15u, 16u, 17u}) {
        SCOPED_TRACE(length);
        size_t size = AesEncryptedSize(length);
        EXPECT_EQ((length + 15) / 16 * 16 + 16, size);
        Bytes buffer(size, 0);
        for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>('a' + i);
        // One byte too few is refused. The same buffer is encrypted next without being refilled,
        // so the refusal must not have altered it.
        EXPECT_FALSE(AesEncrypt(buffer.data(), size - 1, key.data(), iv.data(), length));
        ASSERT_TRUE(AesEncrypt(buffer.data(), size, key.data(), iv.data(), length));
        ASSERT_TRUE(AesDecrypt(buffer.data(), key.data(), iv.data(), size));
        for (size_t i = 0; i < length; ++i) EXPECT_EQ('a' + i, buffer[i]);
        // The first byte of the last block tells how many bytes of the final data block are used:
        // 1 for length 17, but 16, not 0, for length 16.
        EXPECT_EQ(length % 16 == 0 ? 16 : length % 16, buffer[size - 16]);
    }
}

// ---- the service's card-reader decryption ----

std::string Hex(const Bytes& bytes) {
    // Upper case matters here, because HexPairToByte counts a lower-case letter as 0.
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) s += {d[b >> 4], d[b & 15]};
    return s;
}

// A block as a reader of base key `bdk` sends it for the KSN.
std::string ReaderBlock(const Bytes& bdk, const std::string& ksnHex, Bytes clear) {
    // `clear` is a copy, since it is encrypted in place. Callers pass multiples of 8 bytes; a
    // shorter tail would leave here unencrypted.
    Bytes ksn = FromHex(ksnHex), ipek(16), key(16);
    const uint8_t iv[8] = {};
    // && runs the steps from left to right and stops at the first failure, so each step finds the
    // key that the one before it produced.
    EXPECT_TRUE(DukptDeriveInitialKey(ksn.data(), bdk.data(), ipek.data()) &&
                DukptDeriveDataKey(ipek.data(), ksn.data(), key.data()) &&
                TdesCbcEncrypt(clear.data(), key.data(), iv, clear.size()));
    return Hex(clear);
}

// Gives the service two known base keys, so the tests can tell which one a format selects. Members
// are built in declaration order before the constructor body runs: kOther and params_ have to stay
// above service_, which is constructed with params_.
class ReaderBlockTest : public ::testing::Test {
protected:
    ReaderBlockTest() { service_.SetReaderBaseKeys(kAnsiBdk.data(), kOther.data()); }

    // Resets both outputs before each call, so that a value left by an earlier row cannot pass for
    // a result, and "untouched" proves that a refusal wrote nothing.
    bool Decrypt(const std::string& format, const std::string& block, const std::string& ksn) {
        code_ = 0;
        clear_ = "untouched";
        return service_.DecryptReaderBlock(format, block, ksn, clear_, &code_);
    }

    const Bytes kOther = FromHex("00112233445566778899AABBCCDDEEFF");
    CParamStore params_{testsupport::TestLog()};
    CCryptoService service_{params_, testsupport::TestLog()};
    std::string clear_;
    int code_ = 0;
};

TEST_F(ReaderBlockTest, DecryptsUnderTheBaseKeyOfTheFormat) {
    const std::string ansiBlock = "FC0D53B7EA1FDA9EE68AAF2E70D9B9506229BE2AA993F04F";
    const std::string track = std::string("4012345678909D987") + std::string(7, '\0');
    // A format name the service does not know uses the first base key, like the two UniMag
    // formats; InfiniteKtx uses the second.
    for (const char* format : {"UniMagIIKtx", "UniMagSecureMagKtx", "AnyOther"}) {
        ASSERT_TRUE(Decrypt(format, ansiBlock, "FFFF9876543210E00001")) << format;
        EXPECT_EQ(track, clear_) << format;
    }
    // Decrypting under the wrong base key still returns true, as CBC carries no check of its own;
    // the difference shows in the text alone.
    ASSERT_TRUE(Decrypt("InfiniteKtx", ansiBlock, "FFFF9876543210E00001"));
    EXPECT_NE(track, clear_);
    ASSERT_TRUE(Decrypt("InfiniteKtx",
                        ReaderBlock(kOther, "FFFF9876543210E00001", Bytes(track.begin(), track.end())),
                        "FFFF9876543210E00001"));
    EXPECT_EQ(track, clear_);

    // A counter with ten one bits, and a lower-case KSN digit (read as 0: wrong data, no error).
    const Bytes clear = {';', '4', '1', '1', '1', '=', '2', '5', '1', '2', '?', 0, 0, 0, 0, 0};
    ASSERT_TRUE(
        Decrypt("UniMagIIKtx", ReaderBlock(kAnsiBdk, "FFFF9876543210EFF800", clear), "FFFF9876543210EFF800"));
    EXPECT_EQ(std::string(clear.begin(), clear.end()), clear_);
    ASSERT_TRUE(Decrypt("UniMagIIKtx", ansiBlock, "ffff9876543210E00001"));
    EXPECT_NE(track, clear_);
}

TEST_F(ReaderBlockTest, BlockLengths) {
    struct Case {
        const char* name;
        std::string block;
        size_t clearBytes;
    } cases[] = {
        {"empty", "", 0},
        {"exactly 200 characters", std::string(200, 'A'), 100},
        {"not whole blocks", std::string(24, 'B'), 12},
    };
    // 200 characters are 100 bytes, twelve blocks and 4 bytes over. The check after the loop reads
    // what the last row left in clear_, so the "not whole blocks" row has to stay last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Decrypt("UniMagIIKtx", c.block, "FFFF9876543210E00001"));
        EXPECT_EQ(c.clearBytes, clear_.size());
    }
    // The trailing partial block comes back as it was sent.
    EXPECT_EQ(std::string(4, '\xBB'), clear_.substr(8));
}

TEST_F(ReaderBlockTest, RefusedWithTheFieldsReturnCode) {
    // Each KSN row carries a valid block and each block row a valid KSN, so the code can come from
    // one field only: 100255 for the KSN, 100254 for the block. The lengths lie one character
    // beyond what is accepted.
    struct Case {
        const char* name;
        std::string block;
        std::string ksn;
        int code;
    } cases[] = {
        {"KSN of 19 characters", "00", "FFFF9876543210E0000", 100255},
        {"KSN of 21 characters", "00", "FFFF9876543210E000011", 100255},
        {"counter 0", "00", "FFFF9876543210E00000", 100255},
        {"block of 201 characters", std::string(201, 'A'), "FFFF9876543210E00001", 100254},
        {"block of odd length", "ABC", "FFFF9876543210E00001", 100254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Decrypt("UniMagIIKtx", c.block, c.ksn));
        EXPECT_EQ(c.code, code_);
        EXPECT_EQ("untouched", clear_);
    }
}

// SetReaderBaseKeys is not called here, so the service works with the keys it starts with.
// Changing those keys breaks this test and, with it, readers already injected with them.
TEST(ReaderBlock, BuiltInBaseKeys) {
    // The keys the readers must be injected with (documented for reader set-up).
    struct Case {
        const char* format;
        const char* bdk;
    } cases[] = {{"UniMagIIKtx", "E0F4266E162FEF949283CFDFD0DB451A"},
                 {"UniMagSecureMagKtx", "E0F4266E162FEF949283CFDFD0DB451A"},
                 {"InfiniteKtx", "10CCD13D9D1D0C95BD1BCE3F84EC10E8"}};
    CParamStore params{testsupport::TestLog()};
    CCryptoService service{params, testsupport::TestLog()};
    const Bytes clear = {';', '4', '1', '1', '1', '?', 0, 0};
    for (const Case& c : cases) {
        std::string out;
        int code = 0;
        ASSERT_TRUE(service.DecryptReaderBlock(c.format,
                                               ReaderBlock(FromHex(c.bdk), "FFFF9876543210E00003", clear),
                                               "FFFF9876543210E00003", out, &code));
        EXPECT_EQ(std::string(clear.begin(), clear.end()), out) << c.format;
    }
}

}  // namespace
