/*
 * Checks the password-based cipher against known ciphertexts, then its output lengths, key inputs,
 * error texts, reuse after Close and use from several threads. A hash type and a cipher type are
 * fixed when a cipher is built, so a test that compares them builds one object per combination.
 * The salt is passed with each operation, and a round trip works only when Decrypt gets the salt
 * that Encrypt had. Zero initial vectors and the lack of any random input make equal inputs give
 * equal bytes, which the fixed answers and the equality checks rely on.
 */
#include "foundation/kxCryptoApiCipher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/kxException.h"

namespace {

// The same numbers as the header's constants, written out here, so the known answers also pin the
// values that callers pass.
constexpr int kMd5 = 2;
constexpr int kSha1 = 3;
constexpr int kTripleDes = 0;
constexpr int kRc4 = 1;

// Passes the length along with the pointer, because cipher bytes may contain zeros that would end
// a C string early.
std::string Hex(const kxString& bytes) {
    kxString hex;
    kxString::BytesToHex(bytes.Text(), bytes.Length(), hex);
    return hex.Str();
}

// Known answers worked out apart from this code: key = the hash of "KTX" + "secret password" (RC4: its first
// 16 bytes; 3DES: the 0x36/0x5C expansion), then RC4 or 3DES-CBC (zero IV, PKCS #5) of a 16-digit account
// number.
TEST(kxCryptoApiCipherTest, KeysAreDerivedFromSaltAndPasswordAsCryptoApiDoes) {
    // The 16-byte text gives 32 hex digits under RC4, which keeps the length, and 48 under 3DES,
    // where a full padding block makes 24 bytes.
    const struct {
        const char* label;
        int hashType;
        int cipherType;
        const char* cipherHex;
    } cases[] = {
        {"MD5, RC4", kMd5, kRc4, "A1496D7FA118FAEA4954E8924916B62A"},
        {"MD5, 3DES", kMd5, kTripleDes, "B5036A3EA32CB99A8627441CCBF39B4DBC277EF7327D9894"},
        {"SHA-1, RC4", kSha1, kRc4, "845B1A2D9F62A2BA5D2FC3A1F1F9CA88"},
        {"SHA-1, 3DES", kSha1, kTripleDes, "C9DBF8D06C26A3E8C6D603FC5EF76F6C1A4C272CED2BC2E6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        kxCryptoApiCipher cipher("secret password", c.hashType, c.cipherType);
        kxString encrypted;
        cipher.Encrypt("4111111111111111", encrypted, "KTX");
        EXPECT_EQ(Hex(encrypted), c.cipherHex);
        kxString decrypted;
        // RC4 decrypts by repeating the same key stream, so this works only if the stream starts
        // afresh for each operation and does not continue from Encrypt.
        cipher.Decrypt(encrypted, decrypted, "KTX");
        EXPECT_EQ(decrypted.Str(), "4111111111111111");
        // The same through the one-shot form.
        kxString once;
        kxCryptoApiCipher::CryptOnce("4111111111111111", once, "secret password", true, "KTX", c.hashType,
                                     c.cipherType);
        EXPECT_EQ(Hex(once), c.cipherHex);
    }
}

TEST(kxCryptoApiCipherTest, CipherLengthsAndRoundTripsOfAnyBytes) {
    // PKCS #5 adds 1 to 8 bytes, up to the next multiple of 8: 0 becomes 8, 7 becomes 8, 8 becomes
    // 16 and 9 becomes 16. The last source is given its length of 9, since a plain literal would
    // stop at the first zero byte.
    const struct {
        const char* label;
        std::string source;
        size_t rc4Length;
        size_t tripleDesLength;
    } cases[] = {
        {"empty", "", 0, 8},
        {"seven bytes", "1234567", 7, 8},
        {"a whole block gets a full extra block", "12345678", 8, 16},
        {"zero bytes inside", std::string("a\0b\0\0c\0\0\0", 9), 9, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (int cipherType : {kRc4, kTripleDes}) {
            kxCryptoApiCipher cipher("pw", kSha1, cipherType);
            kxString encrypted;
            cipher.Encrypt(c.source, encrypted, "salt");
            EXPECT_EQ(encrypted.Length(), cipherType == kRc4 ? c.rc4Length : c.tripleDesLength);
            kxString decrypted;
            cipher.Decrypt(encrypted, decrypted, "salt");
            // The last source ends in three zero bytes, so this also shows that only real padding
            // is removed.
            EXPECT_EQ(decrypted.Str(), c.source);
        }
    }
}

TEST(kxCryptoApiCipherTest, SaltHashAndPasswordEachChangeTheKey) {
    // Each of the other three results differs from base in one input alone. With the same plain
    // text under RC4, different cipher bytes mean a different key stream.
    kxString base;
    kxString otherSalt;
    kxString otherHash;
    kxString otherPassword;
    kxCryptoApiCipher::CryptOnce("text", base, "pw", true, "salt", kMd5, kRc4);
    kxCryptoApiCipher::CryptOnce("text", otherSalt, "pw", true, "salt2", kMd5, kRc4);
    kxCryptoApiCipher::CryptOnce("text", otherHash, "pw", true, "salt", kSha1, kRc4);
    kxCryptoApiCipher::CryptOnce("text", otherPassword, "pw2", true, "salt", kMd5, kRc4);
    EXPECT_NE(base.Str(), otherSalt.Str());
    EXPECT_NE(base.Str(), otherHash.Str());
    EXPECT_NE(base.Str(), otherPassword.Str());
}

TEST(kxCryptoApiCipherTest, FailuresThrowTheirTextAndLeaveTheTargetAlone) {
    kxCryptoApiCipher cipher("pw", kSha1, kTripleDes);
    // Filled beforehand so that a failed call that cleared or partly wrote the target would show.
    kxString target("untouched");
    try {
        cipher.Decrypt("short", target, "salt");  // not whole 3DES blocks
        // Reached only when nothing was thrown; FAIL also leaves the test function.
        FAIL() << "no exception";
    } catch (const kxException& e) {
        EXPECT_EQ(e.Message().Str(), "CryptDecrypt error: Bad Data.");
    }
    EXPECT_EQ(target.Str(), "untouched");

    // Values just outside the ranges 2-3 and 0-1. The other argument is valid in each case, so the
    // message can come only from the one under test.
    const struct {
        const char* label;
        int hashType;
        int cipherType;
        const char* message;
    } unsupported[] = {
        {"hash type 1", 1, kRc4, "Unsupported hash type: 1"},
        {"hash type 4", 4, kRc4, "Unsupported hash type: 4"},
        {"cipher type 2", kMd5, 2, "Unsupported cipher type: 2"},
        {"cipher type -1", kMd5, -1, "Unsupported cipher type: -1"},
    };
    for (const auto& u : unsupported) {
        SCOPED_TRACE(u.label);
        try {
            // The constructor itself has to throw; no operation is needed to bring the error out.
            kxCryptoApiCipher bad("pw", u.hashType, u.cipherType);
            FAIL() << "no exception";
        } catch (const kxException& e) {
            EXPECT_EQ(e.Message().Str(), u.message);
        }
    }
}

TEST(kxCryptoApiCipherTest, CloseIsIdempotentAndTheObjectStaysUsable) {
    kxCryptoApiCipher cipher("pw", kMd5, kTripleDes);
    kxString first;
    cipher.Encrypt("data", first, "s");
    cipher.Close();
    // The second call finds no provider to release and must do nothing.
    cipher.Close();
    kxString second;
    cipher.Encrypt("data", second, "s");  // acquires a new provider
    // Equal bytes show that Close gives up the provider but keeps the password, from which the
    // same key is derived again.
    EXPECT_EQ(first.Str(), second.Str());
}

TEST(kxCryptoApiCipherTest, OneObjectServesSeveralThreads) {
    kxCryptoApiCipher cipher("pw", kSha1, kTripleDes);
    std::vector<std::thread> threads;
    std::vector<bool> ok(4, false);
    for (size_t t = 0; t < ok.size(); ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and must outlive the threads.
        threads.emplace_back([&, t] {
            bool all = true;
            for (int i = 0; i < 20; ++i) {
                // Each text is unique to its thread and round, so a result mixed up between
                // threads cannot pass as correct.
                const std::string text = "thread " + std::to_string(t) + " round " + std::to_string(i);
                kxString encrypted;
                kxString decrypted;
                cipher.Encrypt(text, encrypted, "salt");
                cipher.Decrypt(encrypted, decrypted, "salt");
                all = all && decrypted.Str() == text;
            }
            ok[t] = all;
        });
    }
    // Every thread must end before the results are read and before the locals it refers to are
    // destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok, std::vector<bool>(4, true));
}

}  // namespace
