// Known-answer tests: the expected bytes come from OpenSSL directly (or published vectors), never from the
// layer.
#include "platform/CryptoApi.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "tests/support/ClientEnvelope.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits at a time in either case, so "7340e6e274" gives five bytes. The bound i + 1 <
// size() drops an odd last digit, and a pair that does not start with a hex digit makes std::stoi
// throw.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One byte per character with no terminating zero, so "Secret" is a 6-byte key.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// RC4 straight from OpenSSL's legacy provider, in the test's own library context.
Bytes ReferenceRc4(const Bytes& key, const Bytes& data) {
    // The key must be the one RC4 really runs with: a 40-bit key has to arrive with its 11 zero
    // bytes already added.
    return testsupport::Rc4(key, data);
}

// The buffer starts at OpenSSL's largest digest size and is cut to the length reported: 16 bytes
// for MD5, 20 for SHA-1.
Bytes ReferenceDigest(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
    out.resize(len);
    return out;
}

// Takes the text by value because the key works in place and the caller compares against its own
// copy later. A failed call is recorded but does not stop the test.
Bytes Encrypt(CryptKey& key, Bytes data, uint32_t room) {
    uint32_t len = static_cast<uint32_t>(data.size());
    // The padding is written behind the text, so the vector must really have the room that is
    // promised. With 5 bytes and room 64 it grows to 64, and a 3DES call then cuts it to 8. The
    // max keeps a text longer than the room from being truncated.
    data.resize(std::max<size_t>(room, data.size()));
    EXPECT_TRUE(key.Encrypt(data.data(), &len, room)) << std::hex << CryptGetLastError();
    data.resize(len);
    return data;
}

// Leaves the hash open, so the caller can still take its value or derive a key from it.
std::unique_ptr<CryptHash> HashOf(CryptProvider& prov, CryptAlg alg, const std::string& text) {
    auto hash = prov.CreateHash(alg);
    EXPECT_TRUE(hash && hash->HashData(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return hash;
}

// A container folder of its own per test.
class CryptoApiTest : public ::testing::Test {
protected:
    // The folder is a static setting, so it has to be in place before a test acquires its first
    // provider.
    void SetUp() override { CryptProvider::SetContainerFolder(dir_.path()); }
    // The setting outlives the fixture object; clearing it keeps later tests from being pointed at
    // this test's folder.
    void TearDown() override { CryptProvider::SetContainerFolder({}); }

    // Works once per container name, because NewKeySet refuses an existing container. The key
    // object from GenExchangeKey is dropped here; tests fetch the pair again through
    // GetExchangeKey.
    std::unique_ptr<CryptProvider> NewContainerWithKey() {
        auto prov = CryptProvider::Acquire("Test{1}", CryptProvider::Mode::NewKeySet);
        EXPECT_TRUE(prov);
        EXPECT_TRUE(prov && prov->GenExchangeKey());
        return prov;
    }

    // As a member it exists before SetUp runs and is destroyed after TearDown.
    testsupport::TempDir dir_;
};

// The client's side of the key exchange (tests/support/ClientEnvelope.h): a simple key blob as a client
// builds it, header, key id, key-exchange id, PKCS#1 v1.5 wrap reversed.
Bytes SimpleBlob(const Bytes& publicBlob, const Bytes& sessionKey, uint32_t keyAlg = 0x6801) {
    // The key id is a parameter so that a test can announce another algorithm, as the refused 3DES
    // blob does with 0x6603.
    return testsupport::SimpleKeyBlob(publicBlob, sessionKey, keyAlg);
}

// The blob is 20 header bytes plus 1024 / 8 = 128 modulus bytes. In the header, 00040000 is 1024
// and 01000100 is 65537, both least significant byte first.
TEST_F(CryptoApiTest, PublicKeyBlobHasTheDocumentedLayout) {
    auto prov = NewContainerWithKey();
    auto key = prov->GetExchangeKey();
    ASSERT_TRUE(key);
    Bytes blob;
    ASSERT_TRUE(key->ExportPublicKeyBlob(blob));
    ASSERT_EQ(20u + 128u, blob.size());
    EXPECT_EQ(FromHex("0602000000A40000525341310004000001000100"), Bytes(blob.begin(), blob.begin() + 20));

    // The modulus, least significant byte first, equals the one in the container file read by OpenSSL.
    FILE* f = fopen(CryptProvider::ContainerPath("Test{1}").c_str(), "r");
    ASSERT_TRUE(f);
    EVP_PKEY* stored = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    ASSERT_TRUE(stored);
    // Starting from null makes OpenSSL allocate the number, which the test then has to free.
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(stored, OSSL_PKEY_PARAM_RSA_N, &n);
    Bytes modulus(128);
    // Writes the bytes in the blob's order, so no reversal is needed, and pads to exactly 128
    // bytes.
    BN_bn2lebinpad(n, modulus.data(), 128);
    EXPECT_EQ(modulus, Bytes(blob.begin() + 20, blob.end()));
    BN_free(n);
    EVP_PKEY_free(stored);
}

// The steps build on each other: missing container, empty container, stored pair, reopened pair,
// deleted container.
TEST_F(CryptoApiTest, ContainerLifecycleAndErrorCodes) {
    EXPECT_FALSE(CryptProvider::Acquire("Test{1}", CryptProvider::Mode::OpenExisting));
    EXPECT_EQ(kNteBadKeyset, CryptGetLastError());

    auto prov = CryptProvider::Acquire("Test{1}", CryptProvider::Mode::NewKeySet);
    ASSERT_TRUE(prov);
    // A new container is empty until GenExchangeKey runs, which is a different error from having
    // no container.
    EXPECT_FALSE(prov->GetExchangeKey());
    EXPECT_EQ(kNteNoKey, CryptGetLastError());
    // An existing container is refused even while it holds no key.
    EXPECT_FALSE(CryptProvider::Acquire("Test{1}", CryptProvider::Mode::NewKeySet));
    EXPECT_EQ(kNteExists, CryptGetLastError());

    ASSERT_TRUE(prov->GenExchangeKey());
    Bytes first;
    ASSERT_TRUE(prov->GetExchangeKey()->ExportPublicKeyBlob(first));
    struct stat st {};
    ASSERT_EQ(0, stat(CryptProvider::ContainerPath("Test{1}").c_str(), &st));
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    // With the first provider gone, the pair read below can only come from the container file.
    prov.reset();

    // The pair persists: a new provider on the container exports the same public key.
    auto again = CryptProvider::Acquire("Test{1}", CryptProvider::Mode::OpenExisting);
    ASSERT_TRUE(again);
    Bytes second;
    ASSERT_TRUE(again->GetExchangeKey()->ExportPublicKeyBlob(second));
    EXPECT_EQ(first, second);

    ASSERT_TRUE(CryptProvider::DeleteKeySet("Test{1}"));
    // The second delete finds nothing and must say so, not succeed quietly.
    EXPECT_FALSE(CryptProvider::DeleteKeySet("Test{1}"));
    EXPECT_EQ(kNteBadKeyset, CryptGetLastError());
    EXPECT_FALSE(CryptProvider::Acquire("Test{1}", CryptProvider::Mode::OpenExisting));
    EXPECT_EQ(kNteBadKeyset, CryptGetLastError());
}

TEST_F(CryptoApiTest, DamagedContainerReportsBadKeyState) {
    // The stream is a temporary, so the file is closed before Acquire reads it. Because the file
    // exists, the error concerns the key and not a missing keyset.
    std::ofstream(CryptProvider::ContainerPath("Test{1}")) << "not a key";
    EXPECT_FALSE(CryptProvider::Acquire("Test{1}", CryptProvider::Mode::OpenExisting));
    EXPECT_EQ(kNteBadKeyState, CryptGetLastError());
}

TEST_F(CryptoApiTest, ImportedKeysDecryptWhatTheClientEncrypted) {
    auto prov = NewContainerWithKey();
    Bytes pub;
    ASSERT_TRUE(prov->GetExchangeKey()->ExportPublicKeyBlob(pub));
    // RC4's key schedule depends on the key length as well as its bytes, so a 5-byte key and the
    // same key with 11 zeros give different streams. Only the 40-bit key is extended; the 48-bit
    // one must be used as it is.
    struct Case {
        const char* name;
        Bytes session;
        Bytes rc4Key;  // the key RC4 really runs with
    } cases[] = {
        {"128-bit", FromHex("000102030405060708090A0B0C0D0E0F"), FromHex("000102030405060708090A0B0C0D0E0F")},
        {"40-bit gets 11 zero salt bytes", FromHex("7340e6e274"),
         FromHex("7340e6e2740000000000000000000000")},
        {"48-bit unsalted", Text("Secret"), Text("Secret")},
    };
    // The escape ends before the T, which is not a hex digit, so it is the single byte 0x1C.
    Bytes clear = Text("TStream=Transaction\x1cTranType=Credit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob = SimpleBlob(pub, c.session);
        auto key = prov->ImportKey(blob.data(), blob.size());
        ASSERT_TRUE(key) << std::hex << CryptGetLastError();
        EXPECT_EQ(CryptAlg::Rc4, key->Algorithm());
        // RC4 keeps the length, so room for the clear text alone is enough.
        Bytes cipher = Encrypt(*key, clear, static_cast<uint32_t>(clear.size()));
        EXPECT_EQ(ReferenceRc4(c.rc4Key, clear), cipher);
        // Every call starts a fresh key stream, so the same text encrypts the same way and decrypts back.
        EXPECT_EQ(cipher, Encrypt(*key, clear, static_cast<uint32_t>(clear.size())));
        uint32_t len = static_cast<uint32_t>(cipher.size());
        ASSERT_TRUE(key->Decrypt(cipher.data(), &len));
        EXPECT_EQ(clear, cipher);
    }
    // The published vector for a 6-byte key: "Secret" / "Attack at dawn".
    Bytes blob = SimpleBlob(pub, Text("Secret"));
    // Fails if the 6-byte key is salted like a 40-bit one.
    EXPECT_EQ(FromHex("45A01F645FC35B383552544B9BF5"),
              Encrypt(*prov->ImportKey(blob.data(), blob.size()), Text("Attack at dawn"), 14));
}

// Each case breaks one thing in an otherwise well-formed blob, so the error code shows which check
// refused it. The 4-byte and 17-byte keys lie just outside the accepted 5 to 16 bytes.
TEST_F(CryptoApiTest, ImportRefusesBadBlobs) {
    auto prov = NewContainerWithKey();
    Bytes pub;
    ASSERT_TRUE(prov->GetExchangeKey()->ExportPublicKeyBlob(pub));
    Bytes good = SimpleBlob(pub, FromHex("00112233445566778899AABBCCDDEEFF"));
    struct Case {
        const char* name;
        Bytes blob;
        uint32_t error;
    } cases[] = {
        {"not a simple blob",
         [&] {
             Bytes b = good;
             // Byte 0 is the blob type; 0x06 marks a public-key blob.
             b[0] = 0x06;
             return b;
         }(),
         kNteBadType},
        {"version",
         [&] {
             Bytes b = good;
             b[1] = 0x03;
             return b;
         }(),
         kNteBadVer},
        {"3DES session key", SimpleBlob(pub, Bytes(24, 0x11), 0x6603), kNteBadAlgId},
        {"not wrapped by key exchange",
         [&] {
             Bytes b = good;
             // Bytes 8 to 11 hold the id of the wrapping key, stored as 00 A4 00 00. Changing byte
             // 9 turns 0xA400 into 0x2400.
             b[9] = 0x24;
             return b;
         }(),
         kNteBadAlgId},
        {"short", Bytes(good.begin(), good.end() - 1), kNteBadData},
        {"header only", Bytes(good.begin(), good.begin() + 12), kNteBadData},
        {"wrapping damaged",
         [&] {
             Bytes b = good;
             // The wrapped block is stored reversed, so the last byte is its most significant one.
             b.back() ^= 0xFF;
             return b;
         }(),
         kNteBadData},
        {"4-byte key", SimpleBlob(pub, Bytes(4, 1)), kNteBadData},
        {"17-byte key", SimpleBlob(pub, Bytes(17, 1)), kNteBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(prov->ImportKey(c.blob.data(), c.blob.size()));
        EXPECT_EQ(c.error, CryptGetLastError());
    }
    auto verify = CryptProvider::Acquire("", CryptProvider::Mode::VerifyContext);
    ASSERT_TRUE(verify);
    // The blob itself is well formed, so what is missing is the exchange key to unwrap it.
    EXPECT_FALSE(verify->ImportKey(good.data(), good.size()));
    EXPECT_EQ(kNteNoKey, CryptGetLastError());
}

TEST_F(CryptoApiTest, HashesAndDerivedKeys) {
    auto prov = CryptProvider::Acquire("", CryptProvider::Mode::VerifyContext);
    ASSERT_TRUE(prov);
    Bytes value;
    ASSERT_TRUE(HashOf(*prov, CryptAlg::Md5, "abc")->GetValue(value));
    EXPECT_EQ(FromHex("900150983CD24FB0D6963F7D28E17F72"), value);
    auto sha = HashOf(*prov, CryptAlg::Sha1, "abc");
    ASSERT_TRUE(sha->GetValue(value));
    EXPECT_EQ(FromHex("A9993E364706816ABA3E25717850C26C9CD0D89D"), value);
    // GetValue has finished this hash, so even one more byte must be refused.
    EXPECT_FALSE(sha->HashData(value.data(), 1));
    EXPECT_EQ(kNteBadHashState, CryptGetLastError());

    // RC4-128 runs with the first 16 bytes of the hash value.
    Bytes zeros(32, 0);
    // MD5 gives exactly the 16 bytes needed; SHA-1 gives 20, of which the last 4 are unused.
    for (auto [alg, md] : {std::pair{CryptAlg::Md5, EVP_md5()}, std::pair{CryptAlg::Sha1, EVP_sha1()}}) {
        auto key = HashOf(*prov, alg, "pass phrase")->DeriveKey(CryptAlg::Rc4, kKeyLength128);
        ASSERT_TRUE(key);
        Bytes h = ReferenceDigest(md, Text("pass phrase"));
        // Encrypting zeros yields the bare key stream, so 32 bytes of it are compared.
        EXPECT_EQ(ReferenceRc4(Bytes(h.begin(), h.begin() + 16), zeros), Encrypt(*key, zeros, 32));
    }

    // 3DES-192 from SHA-1: SHA-1 of 64 bytes 0x36 and of 64 bytes 0x5C, each XORed with the value; 24 bytes.
    Bytes h = ReferenceDigest(EVP_sha1(), Text("pass phrase"));
    Bytes material;
    for (uint8_t fill : {0x36, 0x5C}) {
        Bytes block(64, fill);
        // Only the first 20 bytes are XORed; bytes 20 to 63 keep the fill value.
        for (size_t i = 0; i < h.size(); ++i) block[i] ^= h[i];
        Bytes d = ReferenceDigest(EVP_sha1(), block);
        // Two digests of 20 bytes make 40; the 3DES cipher below reads the first 24 as its key.
        material.insert(material.end(), d.begin(), d.end());
    }
    auto des3 = HashOf(*prov, CryptAlg::Sha1, "pass phrase")->DeriveKey(CryptAlg::TripleDes, kKeyLength192);
    ASSERT_TRUE(des3);
    Bytes clear = Text("4111111111111111");
    // Sixteen bytes are already whole blocks, so the padding adds a full block and the result is
    // 24 bytes.
    Bytes expected(clear.size() + 8);
    int l1 = 0, l2 = 0;
    uint8_t iv[8] = {};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(c, EVP_des_ede3_cbc(), material.data(), iv, nullptr);
    EVP_EncryptUpdate(c, expected.data(), &l1, clear.data(), static_cast<int>(clear.size()));
    EVP_EncryptFinal_ex(c, expected.data() + l1, &l2);
    EVP_CIPHER_CTX_free(c);
    expected.resize(l1 + l2);
    EXPECT_EQ(expected, Encrypt(*des3, clear, 64));

    // Refused derivations.
    EXPECT_FALSE(HashOf(*prov, CryptAlg::Md5, "x")->DeriveKey(CryptAlg::Rc4, 0x00280000));
    EXPECT_EQ(kNteBadFlags, CryptGetLastError());
    EXPECT_FALSE(HashOf(*prov, CryptAlg::Md5, "x")->DeriveKey(CryptAlg::Md5, 0));
    EXPECT_EQ(kNteBadAlgId, CryptGetLastError());
    EXPECT_FALSE(prov->CreateHash(CryptAlg::Rc4));
    EXPECT_EQ(kNteBadAlgId, CryptGetLastError());
}

TEST_F(CryptoApiTest, TripleDesPaddingAndFailures) {
    auto prov = CryptProvider::Acquire("", CryptProvider::Mode::VerifyContext);
    auto key = HashOf(*prov, CryptAlg::Sha1, "k")->DeriveKey(CryptAlg::TripleDes, 0);
    ASSERT_TRUE(key);
    // Padding is always added: 5 bytes get 3 more, while 8 bytes get a whole extra block, and an
    // empty text becomes one block of padding.
    for (auto [in, out] : {std::pair{0u, 8u}, {5u, 8u}, {7u, 8u}, {8u, 16u}, {9u, 16u}, {16u, 24u}}) {
        SCOPED_TRACE(in);
        Bytes clear(in, 'a');
        Bytes cipher = Encrypt(*key, clear, 64);
        EXPECT_EQ(out, cipher.size());
        uint32_t len = out;
        ASSERT_TRUE(key->Decrypt(cipher.data(), &len));
        // Decrypt works in place and leaves the vector's size alone, so only the first len bytes
        // are the clear text.
        EXPECT_EQ(clear, Bytes(cipher.begin(), cipher.begin() + len));
    }
    // Too little room: "more data", with the room needed.
    Bytes buf(16, 'a');
    uint32_t len = 8;
    // Eight bytes need 16 once padded, so 15 is the largest room that still fails.
    EXPECT_FALSE(key->Encrypt(buf.data(), &len, 15));
    EXPECT_EQ(kErrorMoreData, CryptGetLastError());
    EXPECT_EQ(16u, len);
    // Not whole blocks, or a wrong pad: "bad data".
    len = 7;
    EXPECT_FALSE(key->Decrypt(buf.data(), &len));
    EXPECT_EQ(kNteBadData, CryptGetLastError());
    len = 0;
    // Even an empty text encrypts to one block, so a cipher text of no bytes cannot be valid.
    EXPECT_FALSE(key->Decrypt(buf.data(), &len));
    EXPECT_EQ(kNteBadData, CryptGetLastError());
    auto other = HashOf(*prov, CryptAlg::Sha1, "other")->DeriveKey(CryptAlg::TripleDes, 0);
    Bytes cipher = Encrypt(*key, Bytes(8, 'z'), 64);
    len = static_cast<uint32_t>(cipher.size());
    // A wrong key can produce a valid pad by chance, about once in 256 keys. Both keys and the
    // text are fixed here, so the outcome is the same in every run; changing any of them could
    // upset it.
    EXPECT_FALSE(other->Decrypt(cipher.data(), &len));
    EXPECT_EQ(kNteBadData, CryptGetLastError());
}

// The text is exactly one 8-byte block, since the bare cipher neither pads nor chains.
TEST(CryptoApi, SingleDesKnownAnswer) {
    const Bytes key = FromHex("0123456789ABCDEF");
    const Bytes clear = Text("Now is t");
    uint8_t out[8];
    ASSERT_TRUE(DesEncryptBlock(key.data(), clear.data(), out));
    EXPECT_EQ(FromHex("3FA40E8A984D4815"), Bytes(out, out + 8));
    uint8_t back[8];
    ASSERT_TRUE(DesDecryptBlock(key.data(), out, back));
    EXPECT_EQ(clear, Bytes(back, back + 8));
}

TEST(CryptoApi, LastErrorBelongsToTheThread) {
    // Earlier tests on this thread may have left a code behind, so the test starts from a known
    // one.
    CryptSetLastError(0);
    std::thread([] {
        auto prov = CryptProvider::Acquire("", CryptProvider::Mode::VerifyContext);
        EXPECT_FALSE(prov->GetExchangeKey());
        EXPECT_EQ(kNteNoKey, CryptGetLastError());
    }).join();
    // The other thread has been joined, so its failure has certainly happened and still must not
    // show here.
    EXPECT_EQ(0u, CryptGetLastError());
}

TEST(CryptoApi, RandomBytes) {
    auto prov = CryptProvider::Acquire("", CryptProvider::Mode::VerifyContext);
    Bytes a(16), b(16);
    ASSERT_TRUE(prov->GenRandom(a.data(), a.size()));
    ASSERT_TRUE(prov->GenRandom(b.data(), b.size()));
    // Two equal 16-byte draws would have a chance of about 1 in 2^128.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace platform
