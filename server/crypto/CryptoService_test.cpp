/*
 * Runs a real CCryptoService and CParamStore in temporary folders and checks them against ciphers
 * and key blobs built separately on OpenSSL, which play the client's part. The fixture owns one
 * parameter store and one service; a test calls Start, compares or discards the log lines with
 * TakeLog, then runs an operation and compares both its output and what it logged. Stored-data
 * tests also need InitCryptoSeed first, because the seed goes into the key. Restarts are played by
 * building a second store or service in the same folder. The last tests use the parameter store's
 * seed and the hex conversion without a service.
 */
#include "server/crypto/CryptoService.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/crypto/CryptoConstants.h"
#include "server/crypto/HexCodec.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "tests/support/ClientEnvelope.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- the client's side, on OpenSSL directly ----

Bytes ReferenceRc4(const Bytes& key, const Bytes& data) {
    return testsupport::Rc4(key, data);
}

// Accepts lower-case digits too, unlike the service's own conversion: "7f" gives 0x7F here but
// 0x70 from HexPairToByte. A trailing odd character is dropped.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Upper case, so the result can be compared directly with the service's hex text.
std::string ToHex(const Bytes& bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) s += {d[b >> 4], d[b & 15]};
    return s;
}

// A simple key blob wrapping `session` under the public key of the greeting's public-key text.
Bytes ClientKeyBlob(const std::string& publicKeyText, const Bytes& session, uint32_t keyAlg = 0x6801) {
    // Cuts off the DC1 and DC2 around the hex. The service must have been started: on an empty
    // text substr throws.
    return testsupport::SimpleKeyBlob(FromHex(publicKeyText.substr(1, publicKeyText.size() - 2)), session,
                                      keyAlg);
}

// ---- fixture: a working folder of its own with a log folder; the log read back as a list of texts ----

class CryptoServiceTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so dir_ is already in place when the relative log
    // folder is made.
    CryptoServiceTest() { std::filesystem::create_directory("KELTRIX_LOGS"); }
    ~CryptoServiceTest() override {
        // This body runs before the members are destroyed, so the keys are gone and the log is
        // flushed while dir_ still exists.
        service_.Stop();
        testsupport::TestLog().Flush();
    }

    // Log texts written since the last call, without their time stamps; CR dropped.
    std::vector<std::string> TakeLog() {
        // LogLines gives the whole log, and seen_ counts the lines already handed out. After a
        // first start with ten lines and a restart with four, the second call returns only the
        // last four. The log must not shrink in between.
        const std::vector<std::string> lines = testsupport::LogLines();
        std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
        seen_ = lines.size();
        return fresh;
    }

    // Declaration order matters: the service keeps references to params_ and the log, so it has to
    // be built after params_ and destroyed before it, with the folder going last.
    testsupport::TempDir dir_{true};
    CParamStore params_{testsupport::TestLog()};
    CCryptoService service_{params_, testsupport::TestLog()};
    size_t seen_ = 0;
};

// The log of a start in an empty folder: opening the container fails because it does not exist, so
// it is created; then the exchange key is not found, so it is generated.
const std::vector<std::string> kFirstStart = {
    "Trying ::CtAcCt('A')",
    "Failed ('A') with [0x80090016] Keyset does not exist\n",
    "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler",
    "Trying ::CryptAcquireContext('B')",
    "Success on Trying ::CryptAcquireContext('B')",
    "Trying ::CtGtUKy('GA')",
    "Failed ('GA') with [0x8009000d] Key does not exist.\n",
    "Failure is NTE_NO_KEY",
    "Trying ::CryptGenKey('GB')",
    "Success on Trying CryptGenKey('GB')",
};

TEST_F(CryptoServiceTest, FirstStartMakesTheKeyAndRestartsKeepIt) {
    ASSERT_TRUE(service_.Start());
    EXPECT_EQ(kFirstStart, TakeLog());
    std::string key = service_.GetPublicKeyText();
    // DC1, DC2 and 148 blob bytes at two hex digits each: 298 characters.
    ASSERT_EQ(2u + 2u * 148u, key.size());
    EXPECT_EQ('\x11', key.front());
    EXPECT_EQ('\x12', key.back());
    // The first 20 blob bytes do not depend on the generated key, so they can be compared as fixed
    // text.
    EXPECT_EQ("0602000000A40000525341310004000001000100", key.substr(1, 40));
    // The search starts after DC1 and must stop only at the closing DC2, which proves that
    // everything between is upper-case hex.
    EXPECT_EQ(key.size() - 1, key.find_first_not_of("0123456789ABCDEF", 1));
    struct stat st {};
    ASSERT_EQ(0, stat((std::string(kCryptoContainerName) + ".key").c_str(), &st));
    // The container file may be read and written by its owner only; the mask removes the file type
    // bits from st_mode.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_TRUE(service_.Stop());

    // Stop destroyed the keys in memory but left the container file, so this start finds both
    // container and key, logs no creating step and exports the same text.
    CCryptoService restarted{params_, testsupport::TestLog()};
    ASSERT_TRUE(restarted.Start());
    EXPECT_EQ((std::vector<std::string>{"Trying ::CtAcCt('A')", "Success on Trying ::CtAcCt('A')",
                                        "Trying ::CtGtUKy('GA')", "Success on Trying CtGtUKy('GA')"}),
              TakeLog());
    EXPECT_EQ(key, restarted.GetPublicKeyText());
    restarted.Stop();
}

TEST_F(CryptoServiceTest, DamagedContainerIsDeletedAndMadeAnew) {
    // Unlike a missing file, a damaged one blocks plain creation: step B fails because the
    // container exists, so C deletes it and D creates it again. From there the key is generated as
    // on a first start.
    std::ofstream(std::string(kCryptoContainerName) + ".key") << "damaged";
    ASSERT_TRUE(service_.Start());
    EXPECT_EQ((std::vector<std::string>{
                  "Trying ::CtAcCt('A')",
                  "Failed ('A') with [0x8009000b] Key not valid for use in specified state.\n",
                  "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler",
                  "Trying ::CryptAcquireContext('B')",
                  "Failed ('B') with [0x8009000f] Object already exists.\n",
                  "Trying ::CryptAcquireContext('C')",
                  "Success on Trying ::CryptAcquireContext('C')",
                  "Deleted Keyset ...",
                  "Trying ::CryptAcquireContext('D')",
                  "Success on Trying ::CryptAcquireContext('D')",
                  "Trying ::CtGtUKy('GA')",
                  "Failed ('GA') with [0x8009000d] Key does not exist.\n",
                  "Failure is NTE_NO_KEY",
                  "Trying ::CryptGenKey('GB')",
                  "Success on Trying CryptGenKey('GB')",
              }),
              TakeLog());
    EXPECT_FALSE(service_.GetPublicKeyText().empty());
}

TEST_F(CryptoServiceTest, UnreadableContainerFailsTheStart) {
    // A folder where the container file should be: it can be neither read nor deleted.
    std::filesystem::create_directory(std::string(kCryptoContainerName) + ".key");
    // The error is neither of the two that lead to re-creation, so no provider is acquired. The
    // key step still runs, fails on the invalid handle, and the closing error line reports that
    // last code.
    EXPECT_FALSE(service_.Start());
    EXPECT_EQ((std::vector<std::string>{
                  "Trying ::CtAcCt('A')",
                  "Failed ('A') with [0x80090020] An internal error occurred.\n",
                  "Not Handled When Failure is not NTE_BAD_KEYSET and is not NTE_BAD_KEY_STATE",
                  "Trying ::CtGtUKy('GA')",
                  "Failed ('GA') with [0x6] The handle is invalid.\n",
                  "Not Handled When Failure is not NTE_NO_KEY",
                  "Error 6  The handle is invalid.\n Attempting to Start 128 bit Crypto",
              }),
              TakeLog());
    EXPECT_EQ("", service_.GetPublicKeyText());
    uint8_t buf[16];
    // Without a provider random bytes are refused, while Stop still succeeds after a failed start.
    EXPECT_FALSE(service_.GenRandom(16, buf));
    EXPECT_TRUE(service_.Stop());
}

TEST_F(CryptoServiceTest, LoginKeysAreThePublishedBytes) {
    ASSERT_TRUE(service_.Start());
    // The published bytes are the MD5 value of the adjusted pass phrase.
    struct Case {
        const char* text;
        const uint8_t* mask;
        const uint8_t* key;
        // A member pointer lets one loop run the same checks on both login keys.
        bool (CCryptoService::*encrypt)(uint8_t*, uint32_t*, uint32_t);
    } cases[] = {{kLoginKey1StoredText, kLoginKey1Mask, kLoginRc4Key1, &CCryptoService::EncryptRc4Key1},
                 {kLoginKey3StoredText, kLoginKey3Mask, kLoginRc4Key3, &CCryptoService::EncryptRc4Key3}};
    for (const Case& c : cases) {
        Bytes phrase;
        // The position given to AdjustPassPhraseChar counts kept characters only. With mask 0, 1,
        // 2, 1, 1, 0 the characters at 0, 2 and 5 are adjusted as positions 0, 1 and 2. The mask
        // must cover the whole text, up to its zero byte.
        for (size_t i = 0, at = 0; c.text[i]; ++i)
            if (c.mask[i] != 1) phrase.push_back(AdjustPassPhraseChar(c.text[i], at++));
        uint8_t md5[16];
        EVP_Digest(phrase.data(), phrase.size(), md5, nullptr, EVP_md5(), nullptr);
        EXPECT_EQ(Bytes(c.key, c.key + 16), Bytes(md5, md5 + 16));

        Bytes challenge = FromHex("00112233445566778899AABBCCDDEEFF");
        for (int round = 0; round < 2; ++round) {  // a fresh key stream on every call
            // Encryption works in place, so each round starts from a new copy. If the key kept its
            // RC4 state between calls, the second round would differ from the reference.
            Bytes data = challenge;
            uint32_t len = 16;
            ASSERT_TRUE((service_.*c.encrypt)(data.data(), &len, 16));
            EXPECT_EQ(16u, len);
            EXPECT_EQ(ReferenceRc4(Bytes(c.key, c.key + 16), challenge), data);
        }
    }
}

TEST_F(CryptoServiceTest, RequestsAndRepliesUnderTheClientsKey) {
    ASSERT_TRUE(service_.Start());
    TakeLog();
    for (Bytes session : {FromHex("0F1E2D3C4B5A69788796A5B4C3D2E1F0"), FromHex("7340E6E274")}) {
        Bytes rc4Key = session;
        // Only the reference key is extended; the blob still wraps 5 bytes. RC4 repeats a short
        // key while setting up, so 5 bytes alone would give another key stream than the same 5
        // followed by zeros.
        if (rc4Key.size() == 5) rc4Key.resize(16, 0);  // 40-bit keys run with 11 zero salt bytes
        Bytes blob = ClientKeyBlob(service_.GetPublicKeyText(), session);
        std::string request = "TStream=Transaction\x1cTranType=Credit\x1cPurchase=10.00";
        std::string cipherHex = ToHex(ReferenceRc4(rc4Key, Bytes(request.begin(), request.end())));
        std::string clear;
        ASSERT_TRUE(service_.DecryptWithImportedKey(blob.data(), blob.size(), cipherHex, clear));
        EXPECT_EQ(request, clear);

        std::string reply = "<RStream>\r\n\t<CmdResponse>\r\n</RStream>";
        std::string replyHex;
        // The same blob serves both directions. The call imports it anew, so the reply is
        // encrypted from the start of the key stream and not from where the request ended.
        ASSERT_TRUE(service_.EncryptWithImportedKey(blob.data(), blob.size(), replyHex, reply));
        EXPECT_EQ(ToHex(ReferenceRc4(rc4Key, Bytes(reply.begin(), reply.end()))), replyHex);
    }

    Bytes blob = ClientKeyBlob(service_.GetPublicKeyText(), Bytes(16, 0x42));
    // A zero byte ends the clear text.
    std::string clear;
    ASSERT_TRUE(service_.DecryptWithImportedKey(
        blob.data(), blob.size(), ToHex(ReferenceRc4(Bytes(16, 0x42), {'a', 'b', 0, 'c'})), clear));
    EXPECT_EQ("ab", clear);

    // Silent refusals: the out texts keep what they held.
    struct Case {
        const char* name;
        Bytes blob;
        std::string hex;
    } cases[] = {
        {"empty cipher text", blob, ""},
        {"odd cipher text", blob, "ABC"},
        {"damaged blob", Bytes(blob.begin(), blob.end() - 1), "ABCD"},
        {"3DES session key", ClientKeyBlob(service_.GetPublicKeyText(), Bytes(24, 1), 0x6603), "ABCD"},
    };
    // The first two cases fail on the hex text with a good blob, the last two on the blob with
    // good hex, so each refusal has a single cause.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "unchanged";
        EXPECT_FALSE(service_.DecryptWithImportedKey(c.blob.data(), c.blob.size(), c.hex, out));
        EXPECT_EQ("unchanged", out);
    }
    std::string out = "unchanged";
    // Index 3 is the 3DES blob, so the order of the table matters. The reply direction must refuse
    // that key type as well.
    EXPECT_FALSE(service_.EncryptWithImportedKey(cases[3].blob.data(), cases[3].blob.size(), out, "reply"));
    EXPECT_EQ("unchanged", out);
    // Covers the whole test since the TakeLog after Start: neither the successes nor the refusals
    // write a line.
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(CryptoServiceTest, StoredDataRoundTripAcrossRestarts) {
    // Makes the seed and stores it in the working folder, where the second parameter store below
    // finds it again.
    ASSERT_TRUE(params_.InitCryptoSeed());
    ASSERT_TRUE(service_.Start());
    TakeLog();
    struct Case {
        const char* name;
        std::string clear;
        // Padding adds 1 to 8 bytes to reach whole 8-byte blocks, and each byte takes two digits:
        // 5 characters become 8 bytes or 16 digits, 8 become 16 bytes or 32 digits, 16 become 24
        // bytes or 48 digits.
        size_t hexLength;
    } cases[] = {
        {"5 characters: one block", "12345", 16},
        {"8 characters: a full pad block", "41111111", 32},
        {"account number", "4111111111111111", 48},
        {"empty", "", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hex;
        ASSERT_TRUE(service_.EncryptStrong_db3DES("1700000000", c.clear, hex));
        EXPECT_EQ(c.hexLength, hex.size());
        EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF"));
        // Starts non-empty so that the empty case proves the result was really written.
        std::string back = "x";
        ASSERT_TRUE(service_.DecryptStrong_db3DES("1700000000", hex, back));
        EXPECT_EQ(c.clear, back);
    }
    // A zero byte ends the clear text.
    std::string hex;
    // The explicit length keeps the characters after the zero byte, which a plain literal would
    // lose.
    ASSERT_TRUE(service_.EncryptStrong_db3DES("1", std::string("ab\0cd", 5), hex));
    std::string back;
    ASSERT_TRUE(service_.DecryptStrong_db3DES("1", hex, back));
    EXPECT_EQ("ab", back);

    // Another salt does not give the text back.
    ASSERT_TRUE(service_.EncryptStrong_db3DES("1700000000", "4111111111111111", hex));
    back.clear();
    // The result is ignored on purpose: the wrong key nearly always breaks the padding, but by
    // chance it can look valid and the call then succeeds with garbage. Only the text is certain
    // to differ, and TakeLog drops the line a failure may have written.
    service_.DecryptStrong_db3DES("1700000001", hex, back);
    EXPECT_NE("4111111111111111", back);
    TakeLog();

    // A restart with the same seed reads what was stored.
    service_.Stop();
    CParamStore reloaded{testsupport::TestLog()};
    ASSERT_TRUE(reloaded.InitCryptoSeed());
    EXPECT_EQ(params_.GetCryptoSeed(), reloaded.GetCryptoSeed());
    CCryptoService restarted{reloaded, testsupport::TestLog()};
    ASSERT_TRUE(restarted.Start());
    back.clear();
    // hex still holds the account number encrypted by the first service under this salt; equal
    // seeds make the restarted service derive the same key.
    ASSERT_TRUE(restarted.DecryptStrong_db3DES("1700000000", hex, back));
    EXPECT_EQ("4111111111111111", back);
    restarted.Stop();

    // Stopped: FALSE, the out text unchanged, nothing logged.
    TakeLog();
    std::string out = "unchanged";
    EXPECT_FALSE(restarted.EncryptStrong_db3DES("1", "4111", out));
    EXPECT_FALSE(restarted.DecryptStrong_db3DES("1", hex, out));
    EXPECT_EQ("unchanged", out);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(CryptoServiceTest, StoredDataFailures) {
    ASSERT_TRUE(params_.InitCryptoSeed());
    ASSERT_TRUE(service_.Start());
    TakeLog();

    // The longest text whose cipher text still decrypts in the 32768-byte work buffer, and one byte more.
    std::string hex = "unchanged";
    // 32759 characters and 1 pad byte make 32760 bytes, or 65520 digits. One character more needs
    // a full pad block and makes 32768 bytes, over the 32767 that can be decrypted again.
    ASSERT_TRUE(service_.EncryptStrong_db3DES("1", std::string(32759, '4'), hex));
    EXPECT_EQ(65520u, hex.size());
    // Kept for the end of the test, because hex is reused by the refusals that follow.
    std::string longHex = hex;
    hex = "unchanged";
    EXPECT_FALSE(service_.EncryptStrong_db3DES("1", std::string(32760, '4'), hex));
    EXPECT_EQ("unchanged", hex);
    EXPECT_EQ((std::vector<std::string>{
                  "Error ea  More data is available.\n during EncryptStrong_db3DES-CryptEncrypt"}),
              TakeLog());

    // A salt that would overflow the pass phrase's buffer is refused, not cut short.
    EXPECT_FALSE(service_.EncryptStrong_db3DES(std::string(200, '9'), "4111", hex));
    EXPECT_EQ("unchanged", hex);
    EXPECT_EQ(
        (std::vector<std::string>{"Error 80090004  Bad Length.\n during EncryptStrong_db3DES-CryptHashData"}),
        TakeLog());

    struct Case {
        const char* name;
        std::string hex;
        std::string line;
    } cases[] = {
        {"odd length", "ABC", "Error during CRequest::TranslateHexStringToByteArray!"},
        {"filling the work buffer", std::string(65536, '0'),
         "Error 80090004  Bad Length.\n during DecryptStrong_db3DES"},
        {"not whole blocks", "00112233", "Error 80090005  Bad Data.\n during DecryptStrong_db3DES"},
        {"empty", "", "Error 80090005  Bad Data.\n during DecryptStrong_db3DES"},
    };
    // 65536 digits are 32768 bytes, one more than the limit; 8 digits are 4 bytes, half a block;
    // an empty text has no last block to take the padding from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "old";
        EXPECT_FALSE(service_.DecryptStrong_db3DES("1", c.hex, out));
        // Bad input empties the out text, whereas a stopped service leaves it unchanged.
        EXPECT_EQ("", out);
        EXPECT_EQ(std::vector<std::string>{c.line}, TakeLog());
    }
    std::string out;
    // The longest permitted cipher text decrypts in full, also after the failed calls before it.
    ASSERT_TRUE(service_.DecryptStrong_db3DES("1", longHex, out));
    EXPECT_EQ(std::string(32759, '4'), out);
}

TEST(CryptoSeed, MadeOnceThenReadBack) {
    testsupport::TempDir dir(true);
    CParamStore store{testsupport::TestLog()};
    EXPECT_EQ("", store.GetCryptoSeed());
    ASSERT_TRUE(store.InitCryptoSeed());
    std::string seed = store.GetCryptoSeed();
    ASSERT_FALSE(seed.empty());
    EXPECT_NE("0", seed);
    // Converting to a number and back must give the same text, so the seed is plain decimal
    // without leading zeros, plus sign or spaces.
    EXPECT_EQ(seed, std::to_string(std::stol(seed)));

    CParamStore next{testsupport::TestLog()};
    ASSERT_TRUE(next.InitCryptoSeed());
    EXPECT_EQ(seed, next.GetCryptoSeed());
}

TEST(CryptoSeed, UnreadableOrDamagedStoreFails) {
    testsupport::TempDir dir(true);
    {
        platform::ConfigStore config;
        ASSERT_TRUE(config.SetText(CParamStore::kConfigKey, "CryptoSeed", "12x").ok());
        CParamStore store{testsupport::TestLog()};
        EXPECT_FALSE(store.InitCryptoSeed());
        EXPECT_EQ("", store.GetCryptoSeed());
        EXPECT_EQ(10003, store.GetStatusCode());
        EXPECT_EQ("Stored crypto seed is not a number", store.GetStatusText());
        std::string kept;
        // The damaged value must stay in the store. Overwriting it with a new seed would change
        // the stored-data key and make everything encrypted under the old one unreadable.
        ASSERT_TRUE(config.GetText(CParamStore::kConfigKey, "CryptoSeed", kept).ok());
        EXPECT_EQ("12x", kept);
    }
    // Replaces the whole configuration file, so here reading the store fails and not just the
    // number in it.
    std::ofstream(platform::ConfigStore::kFileName, std::ios::trunc) << "\x01 not a configuration file";
    CParamStore store{testsupport::TestLog()};
    EXPECT_FALSE(store.InitCryptoSeed());
    EXPECT_EQ(10003, store.GetStatusCode());
    // Position 0 makes this a prefix check; the detail after the colon is left open.
    EXPECT_EQ(0u, store.GetStatusText().find("Configuration store unreadable: "));
}

TEST(CryptoSeed, SeedThatCannotBeStoredFails) {
    testsupport::TempDir dir(true);
    // A folder where the store's lock file belongs: the store reads, but no write gets through.
    std::filesystem::create_directory(std::string(platform::ConfigStore::kFileName) + ".lock");
    CParamStore store{testsupport::TestLog()};
    // A seed that was not saved must not be used, since data encrypted under it would be lost at
    // the next start. The getter therefore stays empty, and the status differs from that of an
    // unreadable store.
    EXPECT_FALSE(store.InitCryptoSeed());
    EXPECT_EQ("", store.GetCryptoSeed());
    EXPECT_EQ(10001, store.GetStatusCode());
    EXPECT_EQ("Crypto Not Setup Properly -  ! LF !", store.GetStatusText());
}

TEST(CryptoHex, ConversionRules) {
    struct Case {
        const char* pair;
        uint8_t value;
    } cases[] = {{"7F", 0x7F}, {"7f", 0x70}, {"a0", 0x00}, {"G1", 0x01}, {"FF", 0xFF}, {"09", 0x09}};
    // Only 0-9 and A-F count; any other character in these cases acts as the digit 0. So "7f" is 7
    // * 16 + 0 = 0x70 and "G1" is 0x01.
    for (const Case& c : cases) EXPECT_EQ(c.value, HexPairToByte(c.pair[0], c.pair[1])) << c.pair;

    uint8_t bytes[4] = {};
    int count = -1;
    EXPECT_FALSE(HexToBytes(&count, bytes, "ABC"));
    // An odd length is refused before the count is written.
    EXPECT_EQ(-1, count);
    ASSERT_TRUE(HexToBytes(&count, bytes, "00A1fF"));
    EXPECT_EQ(3, count);
    EXPECT_EQ((Bytes{0x00, 0xA1, 0x0F}), Bytes(bytes, bytes + 3));
    EXPECT_EQ("00A10F", BytesToHex(3, bytes));
    EXPECT_EQ("", BytesToHex(0, bytes));

    const uint8_t mask[6] = {0, 1, 2, 1, 1, 0};
    // Only mask value 1 drops a character: the 2 at the third position keeps the "c".
    EXPECT_EQ("acf", MaskKeyMaterial("abcdef", mask));
}

}  // namespace
