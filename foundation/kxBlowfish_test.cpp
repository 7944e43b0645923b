/*
 * Checks kxBlowfish against published vectors, against OpenSSL's Blowfish-CBC and against itself
 * when a stream is cut into several calls, then checks the padded string mode and its refusals.
 * Test data travels as hex text: FromHex builds the buffers, Key loads key and chain into a
 * cipher, and ToHex turns results back so that a failed comparison prints readable digits.
 * ThrownText turns a refusal into its message, which is then compared like any other value. Tests
 * build a new cipher where they need a fresh chain, because CBC and CFB calls move it on. The
 * tests that need OpenSslBlowfish skip themselves when it can't supply the cipher.
 */
#include "foundation/kxBlowfish.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kxException.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes two digits per byte, so "4EF9" gives 4E and F9. Writing the bound as i + 1 drops an odd
// last digit and keeps an empty text from wrapping around zero. A pair that doesn't start with a
// hex digit makes std::stoi throw.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes upper case, high half first, because the expected texts below are upper case and are
// compared as strings: byte 0x4E gives "4E".
std::string ToHex(const std::uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    return ToHex(bytes.data(), bytes.size());
}

// Cipher text can hold zero bytes, so the length comes from the string and not from a terminator.
// The cast to unsigned bytes matters too: a negative char would index before the digit table.
std::string ToHex(const kxString& text) {
    return ToHex(reinterpret_cast<const std::uint8_t*>(text.Text()), text.Length());
}

// Passes the size explicitly so that a zero byte within the data doesn't end the text early.
kxString FromBytes(const Bytes& bytes) {
    return kxString(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Keys the cipher with the bytes of keyHex and the chain given as 16 hex digits.
void Key(kxBlowfish& cipher, const std::string& keyHex, const std::string& ivHex = "0000000000000000") {
    const Bytes key = FromHex(keyHex);
    const Bytes iv = FromHex(ivHex);
    // Packs the chain big-endian, so "0102030405060708" becomes 0x01020304 and 0x05060708. Only
    // the top byte is widened first: shifted by 24 as an int, a value of 0x80 or more would reach
    // the sign bit, while the lower bytes stay positive. ivHex must give at least 8 bytes, as
    // iv[0] to iv[7] are read.
    const std::uint32_t chain[2] = {
        (std::uint32_t{iv[0]} << 24) | (iv[1] << 16) | (iv[2] << 8) | iv[3],
        (std::uint32_t{iv[4]} << 24) | (iv[5] << 16) | (iv[6] << 8) | iv[7],
    };
    cipher.SetKey(reinterpret_cast<const char*>(key.data()), static_cast<unsigned>(key.size()), chain);
}

// Returns a marker text when nothing is thrown, so that one comparison covers both accepted and
// refused input. An exception that isn't a kxException passes through and fails the test.
std::string ThrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const kxException& e) {
        return e.Message().Text();
    }
    return "<no exception>";
}

// Blowfish-CBC of OpenSSL's legacy provider, in a library context of its own.
class OpenSslBlowfish {
public:
    OpenSslBlowfish() {
        // The private context keeps the providers loaded here out of the process-wide default
        // context. Blowfish lives in the legacy provider; if that can't be loaded, the fetch gives
        // null and Available reports false.
        ctx_ = OSSL_LIB_CTX_new();
        legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
        default_ = OSSL_PROVIDER_load(ctx_, "default");
        cipher_ = EVP_CIPHER_fetch(ctx_, "BF-CBC", nullptr);
    }
    ~OpenSslBlowfish() {
        // Releases in reverse order of creation: the cipher comes from a provider, and the
        // providers belong to the context, which therefore goes last.
        EVP_CIPHER_free(cipher_);
        OSSL_PROVIDER_unload(default_);
        OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(ctx_);
    }
    bool Available() const { return cipher_ != nullptr; }

    Bytes Crypt(const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt, bool padding) {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        // Padding adds up to one block of 8 bytes, so 16 spare bytes are enough: 8 bytes of data
        // give 16 bytes of padded cipher text.
        Bytes out(data.size() + 16);
        int n = 0;
        int total = 0;
        // Initialises twice because the key length has to be set between choosing the cipher and
        // handing over the key; otherwise OpenSSL would read a key of its default 16 bytes. The
        // second call passes a null cipher to keep the first choice. The chain of conditions stops
        // at the first step that fails.
        bool ok = EVP_CipherInit_ex2(c, cipher_, nullptr, nullptr, encrypt, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_key_length(c, static_cast<int>(key.size())) == 1 &&
                  EVP_CipherInit_ex2(c, nullptr, key.data(), iv.data(), encrypt, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(c, padding ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(c, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
        // The final call appends after what the update wrote, so both counts are added. For 130
        // bytes encrypted with padding, the update writes 128 and the final call 8, which gives
        // 136.
        total = n;
        ok = ok && EVP_CipherFinal_ex(c, out.data() + total, &n) == 1;
        total += n;
        EVP_CIPHER_CTX_free(c);
        EXPECT_TRUE(ok);
        // A failed run returns no bytes, so the caller's comparison fails as well, not just the
        // expectation above.
        out.resize(ok ? total : 0);
        return out;
    }

private:
    OSSL_LIB_CTX* ctx_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
};

// Deterministic filler bytes.
Bytes Pattern(size_t length, unsigned variant) {
    // The factor 131 is odd, so the bytes run through all 256 values before they repeat, and
    // variant only moves the start. Variant 1 begins 36, 167, 42, the last being 298 cut to 8
    // bits.
    Bytes out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131 + variant * 29 + 7) & 0xFF);
    return out;
}

}  // namespace

// Eric Young's published ECB vectors: key, plain text, cipher text.
TEST(kxBlowfishTest, EcbMatchesPublishedVectors) {
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        kxBlowfish cipher;
        Key(cipher, v.key);
        Bytes block = FromHex(v.plain);
        // Mode 0 is neither CBC nor CFB and so selects ECB; the zero chain set by Key plays no
        // part. Decrypting the same buffer next covers the reverse direction, and both calls run
        // with source and target equal.
        cipher.EncryptInPlace(block.data(), 8, 0);
        EXPECT_EQ(ToHex(block), v.cipher);
        cipher.DecryptInPlace(block.data(), 8, 0);
        EXPECT_EQ(ToHex(block), v.plain);
    }
}

// The published variable-key-length vectors: the key F0E1D2...77 cut to 1..24 bytes, plain FEDCBA9876543210.
TEST(kxBlowfishTest, EcbMatchesVariableKeyLengthVectors) {
    const std::string fullKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (size_t length = 1; length <= 24; ++length) {
        SCOPED_TRACE(length);
        kxBlowfish cipher;
        // Two hex digits make one byte, so length 3 cuts the key to F0E1D2. The expected texts are
        // in order of key length, hence the index length - 1 below.
        Key(cipher, fullKey.substr(0, 2 * length));
        // This test calls EncryptBlock directly, without the buffer code, so the plain block is
        // given as two words with its first byte, FE, at the top of left. Printing left before
        // right gives the published byte order.
        std::uint32_t left = 0xFEDCBA98;
        std::uint32_t right = 0x76543210;
        cipher.EncryptBlock(left, right);
        // Holds 16 digits and the terminating zero.
        char text[17];
        std::snprintf(text, sizeof text, "%08X%08X", left, right);
        EXPECT_EQ(std::string(text), expected[length - 1]);
    }
}

// Eric Young's chaining vectors: key 0123456789ABCDEFF0E1D2C3B4A59687, IV FEDCBA9876543210,
// plain "7654321 Now is the time for " with its terminating zero, zero-filled to 32 bytes.
TEST(kxBlowfishTest, CbcAndCfbMatchPublishedVectors) {
    const std::string key = "0123456789ABCDEFF0E1D2C3B4A59687";
    // The text has 28 characters; the zero fill supplies its terminator and 3 more bytes, which
    // makes 32, or four whole blocks. Whole blocks are needed because the buffer calls refuse
    // other lengths, in CFB too.
    Bytes plain(32, 0);
    const std::string text = "7654321 Now is the time for ";
    std::copy(text.begin(), text.end(), plain.begin());

    kxBlowfish cbc;
    Key(cbc, key, "FEDCBA9876543210");
    Bytes out(32);
    cbc.Encrypt(plain.data(), out.data(), 32, kxBlowfish::kModeCBC);
    EXPECT_EQ(ToHex(out), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

    // Needs its own object: the chain of cbc has moved on with its four blocks and no longer holds
    // the initial value.
    kxBlowfish cfb;
    Key(cfb, key, "FEDCBA9876543210");
    cfb.Encrypt(plain.data(), out.data(), 32, kxBlowfish::kModeCFB);
    // The published CFB-64 text covers the 29 bytes of the string.
    EXPECT_EQ(ToHex(out).substr(0, 58), "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
}

TEST(kxBlowfishTest, ChainingContinuesAcrossCallsAndDecryptsBack) {
    const Bytes plain = Pattern(48, 1);
    for (int mode : {kxBlowfish::kModeCBC, kxBlowfish::kModeCFB}) {
        SCOPED_TRACE(mode);
        kxBlowfish whole;
        Key(whole, "00112233445566778899AABBCCDDEEFF", "0102030405060708");
        Bytes once(48);
        whole.Encrypt(plain.data(), once.data(), 48, mode);

        // 8 + 16 + 24 bytes on one object give the same stream as one call of 48 bytes.
        kxBlowfish pieces;
        Key(pieces, "00112233445566778899AABBCCDDEEFF", "0102030405060708");
        // Enciphers a copy in place, while the single call above used separate buffers, so the
        // comparison also shows that both ways give the same bytes.
        Bytes stepwise = plain;
        pieces.EncryptInPlace(stepwise.data(), 8, mode);
        pieces.EncryptInPlace(stepwise.data() + 8, 16, mode);
        pieces.EncryptInPlace(stepwise.data() + 24, 24, mode);
        EXPECT_EQ(ToHex(stepwise), ToHex(once));

        // Decryption starts from the initial chain again, which pieces no longer holds. Its cuts,
        // 16 and 32 bytes, differ from the 8, 16 and 24 used to encipher, so the result can't
        // depend on where the calls were split.
        kxBlowfish back;
        Key(back, "00112233445566778899AABBCCDDEEFF", "0102030405060708");
        back.DecryptInPlace(stepwise.data(), 16, mode);
        back.DecryptInPlace(stepwise.data() + 16, 32, mode);
        EXPECT_EQ(ToHex(stepwise), ToHex(plain));
    }

    // ECB leaves the chain alone: a CBC call after an ECB call starts from the initial chain.
    kxBlowfish fresh;
    Key(fresh, "0011223344556677", "0102030405060708");
    Bytes a(8, 0x41);
    fresh.Encrypt(a.data(), a.data(), 8, kxBlowfish::kModeCBC);
    kxBlowfish afterEcb;
    Key(afterEcb, "0011223344556677", "0102030405060708");
    Bytes b(8, 0x41);
    Bytes scratch(8, 0);
    // If this ECB call wrote to the chain, the CBC call after it would mix another value into its
    // first block, and b would differ from a.
    afterEcb.EncryptInPlace(scratch.data(), 8, 0);
    afterEcb.EncryptInPlace(b.data(), 8, kxBlowfish::kModeCBC);
    EXPECT_EQ(ToHex(b), ToHex(a));
}

TEST(kxBlowfishTest, CbcMatchesOpenSsl) {
    OpenSslBlowfish reference;
    if (!reference.Available()) GTEST_SKIP() << "OpenSSL legacy provider not available";
    // Key lengths 1 and 56 are the two ends of the accepted range. The data lengths are multiples
    // of 8, from 1 block to 25, since neither side pads here.
    for (unsigned keyLength : {1u, 7u, 16u, 56u}) {
        for (size_t length : {8u, 64u, 72u, 200u}) {
            SCOPED_TRACE(std::to_string(keyLength) + " byte key, " + std::to_string(length) + " bytes");
            const Bytes key = Pattern(keyLength, keyLength);
            const Bytes iv = Pattern(8, 99);
            const Bytes plain = Pattern(length, static_cast<unsigned>(length));
            kxBlowfish cipher;
            Key(cipher, ToHex(key), ToHex(iv));
            Bytes mine(length);
            cipher.Encrypt(plain.data(), mine.data(), static_cast<unsigned>(length), kxBlowfish::kModeCBC);
            // Padding is switched off, because OpenSSL would otherwise add a block of 8 bytes that
            // the buffer call doesn't write.
            EXPECT_EQ(ToHex(mine), ToHex(reference.Crypt(key, iv, plain, true, false)));
        }
    }
}

TEST(kxBlowfishTest, RefusesBadKeyAndBufferLengths) {
    const std::uint32_t chain[2] = {0, 0};
    // The buffer really holds 57 bytes, and the length argument alone picks the case: 0 and 57 lie
    // just outside the accepted range, 56 is its upper end.
    const std::string key57(57, 'k');
    const std::string keyError =
        "Incorrect key length. Key length must be greater than zero and less than 57.";
    EXPECT_EQ(ThrownText([&] { kxBlowfish().SetKey(key57.data(), 0, chain); }), keyError);
    EXPECT_EQ(ThrownText([&] { kxBlowfish().SetKey(key57.data(), 57, chain); }), keyError);
    EXPECT_EQ(ThrownText([&] { kxBlowfish().SetKey(key57.data(), 56, chain); }), "<no exception>");

    const std::string bufferError =
        "Incorrect buffer length. Buffer length must be greater than zero and a multiple of eight.";
    kxBlowfish cipher;
    // A valid key comes first, so that the buffer length is the one thing left to refuse.
    cipher.SetKey("key", 3, chain);
    std::uint8_t buffer[16] = {};
    // Length 0 breaks the rule that the length is positive, and 12 the rule that it is a multiple
    // of eight. Each is tried in both directions and under two modes, as the check must not depend
    // on either.
    for (unsigned length : {0u, 12u}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(ThrownText([&] { cipher.EncryptInPlace(buffer, length, kxBlowfish::kModeCBC); }),
                  bufferError);
        EXPECT_EQ(ThrownText([&] { cipher.Decrypt(buffer, buffer, length, 0); }), bufferError);
    }
}

TEST(kxBlowfishTest, StringModeLengthsAndRoundTrip) {
    struct Case {
        size_t source;
        size_t cipher;
    };
    // Padding adds 1 to 8 bytes, so the cipher length is (source / 8 + 1) * 8 with whole-number
    // division: 7 gives 8, but 8 gives 16. A source of whole blocks gains a full block, so that
    // decryption finds padding to remove in every case.
    const Case cases[] = {{1, 8}, {7, 8}, {8, 16}, {63, 64}, {64, 72}, {65, 72}, {128, 136}, {200, 208}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const kxString plain = FromBytes(Pattern(c.source, 3));
        kxString cipher;
        kxBlowfish::CryptString(plain, cipher, kxString("1234567"), true);
        EXPECT_EQ(cipher.Length(), c.cipher);
        // Starts with other text to show that the result replaces it and isn't appended.
        kxString back("stale text");
        kxBlowfish::CryptString(cipher, back, kxString("1234567"), false);
        EXPECT_EQ(ToHex(back), ToHex(plain));
    }
}

// The string mode is Blowfish-CBC with PKCS #5 padding over the whole text, keyed by the key text, with the
// key's last 8 characters reversed as the initial vector (a zero byte filling a 7-character key).
TEST(kxBlowfishTest, StringModeMatchesOpenSslCbcWithPadding) {
    OpenSslBlowfish reference;
    if (!reference.Available()) GTEST_SKIP() << "OpenSSL legacy provider not available";
    struct Case {
        std::string key;
        std::string iv;
    };
    // The explicit length 8 keeps the zero byte in the initial vector; without it the text would
    // end after 7 characters. For "0123456789abcdeX" the last eight characters are "89abcdeX",
    // which reversed are "Xedcba98".
    const Case cases[] = {
        {"1234567", std::string("7654321\0", 8)},
        {"0123456789abcdef", "fedcba98"},
        {std::string(56, 'K'), std::string(8, 'K')},
        // A key met before, and one that differs from an earlier key only in its last character: each call
        // must run under its own key whatever the thread used before.
        {"1234567", std::string("7654321\0", 8)},
        {"0123456789abcdeX", "Xedcba98"},
    };
    for (const Case& c : cases) {
        // Lengths 1 and 130 end in a part block, and 8 and 64 in a full one, so both short padding
        // and a whole block of it are compared.
        for (size_t length : {1u, 8u, 64u, 130u}) {
            SCOPED_TRACE(c.key + " / " + std::to_string(length));
            const Bytes plain = Pattern(length, 11);
            kxString cipher;
            kxBlowfish::CryptString(FromBytes(plain), cipher, kxString(c.key.data(), c.key.size()), true);
            const Bytes key(c.key.begin(), c.key.end());
            const Bytes iv(c.iv.begin(), c.iv.end());
            EXPECT_EQ(ToHex(cipher), ToHex(reference.Crypt(key, iv, plain, true, true)));
        }
    }
}

TEST(kxBlowfishTest, StringModeRefusesEmptyInputsAndLongKeys) {
    const std::string keyError =
        "Incorrect key length. Key length must be greater than zero and less than 57.";
    struct Case {
        const char* name;
        kxString source;
        kxString key;
        std::string error;
    };
    const Case cases[] = {
        {"empty source", kxString(), kxString("key"), "Encryption source cannot be empty."},
        {"empty key", kxString("text"), kxString(), "Encryption key cannot be empty."},
        {"57-character key", kxString("text"), kxString(57, 'k'), keyError},
        {"56-character key", kxString("text"), kxString(56, 'k'), "<no exception>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxString target("previous");
        EXPECT_EQ(ThrownText([&] { kxBlowfish::CryptString(c.source, target, c.key, true); }), c.error);
        // A refused call must leave target empty, not holding "previous", so a caller that ignores
        // the exception can't take old text for a result.
        if (c.error != "<no exception>") {
            EXPECT_EQ(target.Length(), 0u);
        }
    }
}

// Cipher text whose last block deciphers to a byte that is not padding of 1 to 8, or that is not whole
// blocks, is refused rather than cut to a wrong plain text.
TEST(kxBlowfishTest, StringModeRefusesInvalidPadding) {
    const kxString key("1234567");
    // Takes the chain from the key just as the string mode does, so that CryptString later
    // deciphers exactly the bytes given to encipherRaw.
    std::uint32_t chain[2];
    kxBlowfish::ChainFromKey(key, chain[0], chain[1]);
    // Enciphers through the buffer call, which adds no padding. The last plain byte, which
    // decryption reads as the padding length, can therefore be set to values that CryptString
    // would not write itself.
    auto encipherRaw = [&](const Bytes& plain) {
        kxBlowfish cipher;
        cipher.SetKey(key.Text(), key.Length(), chain);
        Bytes out(plain.size());
        cipher.Encrypt(plain.data(), out.data(), static_cast<unsigned>(plain.size()), kxBlowfish::kModeCBC);
        return FromBytes(out);
    };
    struct Case {
        const char* name;
        kxString cipher;
        std::string result;
    };
    // The values 0 and 9 lie just outside the range 1 to 8. In the 72-byte case the bad byte ends
    // the ninth block, so a check of the first blocks alone would miss it. Eight bytes of value 8
    // are valid padding with no text before it, and must be accepted.
    const Case cases[] = {
        {"last byte 0", encipherRaw(Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}), "Encrypted input invalid."},
        {"last byte 9", encipherRaw(Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 9}), "Encrypted input invalid."},
        {"last byte 200 after a full piece", encipherRaw([] {
             Bytes b(72, 'x');
             b.back() = 200;
             return b;
         }()),
         "Encrypted input invalid."},
        {"not whole blocks", kxString("twelve bytes"), "Encrypted input invalid."},
        {"whole block of padding", encipherRaw(Bytes(8, 8)), "<no exception>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxString plain;
        EXPECT_EQ(ThrownText([&] { kxBlowfish::CryptString(c.cipher, plain, key, false); }), c.result);
    }
}

TEST(kxBlowfishTest, ChainComesFromTheReversedKey) {
    struct Case {
        const char* key;
        std::uint32_t word0;
        std::uint32_t word1;
    };
    // The last character goes to the top byte of word0: 'J' is 0x4A. With ten characters, only
    // "CDEFGHIJ" counts, and 'A' and 'B' don't reach the chain.
    const Case cases[] = {
        {"ABCDEFGHIJ", 0x4A494847, 0x46454443},  // "JIHG" "FEDC"
        {"1234567", 0x37363534, 0x33323100},     // "7654" "321" and a zero byte
        {"ab", 0x62610000, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Both words start at 1 so that a word left unwritten shows up, above all for "ab", where
        // word1 must become 0.
        std::uint32_t word0 = 1;
        std::uint32_t word1 = 1;
        kxBlowfish::ChainFromKey(kxString(c.key), word0, word1);
        EXPECT_EQ(word0, c.word0);
        EXPECT_EQ(word1, c.word1);
    }
    EXPECT_EQ(kxBlowfish::ReverseText(kxString("abc")), kxString("cba"));
}
