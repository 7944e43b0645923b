/*
 * Checks the free functions of the POS client without a socket or a server. Cipher and parser
 * results are compared with fixed values, and the key blobs are checked against a freshly
 * generated RSA key whose private half undoes the wrapping.
 */
#include "tools/PosClient.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

namespace tools {
namespace {

Bytes Of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Well-known RC4 test vectors. The keys are 3 to 6 bytes long, so they also cover the repetition
// of a short key over the 256-entry table.
TEST(PosClientTest, Rc4KnownAnswers) {
    struct Case {
        const char *key, *plain, *cipherHex;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToHex(Rc4(Of(c.key), Of(c.plain))), c.cipherHex) << c.key;
}

// Both letter cases are accepted, even mixed in one byte, while an odd length and a non-hex letter
// are refused.
TEST(PosClientTest, HexIsStrict) {
    Bytes out;
    EXPECT_TRUE(FromHex("00FFa0", &out));
    EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xA0}));
    EXPECT_FALSE(FromHex("ABC", &out));
    EXPECT_FALSE(FromHex("G0", &out));
}

// The literals are split after each control character because a hex escape takes in every hex
// digit that follows it; unsplit, the digits of the header would become part of the escape.
TEST(PosClientTest, FrameParsing) {
    // clang-format off
    auto f = ParseFrame(std::string("\x1c" "200\x02" "ABCD\x03"));
    // clang-format on
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, '2');
    // The payload excludes the five leading bytes and the closing ETX.
    EXPECT_EQ(f->payload, "ABCD");
    // clang-format off
    EXPECT_FALSE(ParseFrame("\x1c" "2XX\x02" "A\x03"));
    // clang-format on
    EXPECT_FALSE(ParseFrame("junk"));
}

// The session key wrapped by the client comes back out with the matching private key, once the stored
// (little-endian) bytes are reversed: what the server's CryptoAPI layer does on import.
TEST(PosClientTest, SimpleBlobUnwrapsWithServerPrivateKey) {
    // A 1024-bit key gives a modulus of 128 bytes, the size the rest of this test relies on.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(1024), EVP_PKEY_free);
    ASSERT_TRUE(pkey);
    BIGNUM *n = nullptr, *e = nullptr;
    EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_E, &e);
    Bytes modulus(128);
    // The padded conversion always fills 128 bytes, most significant first, so the reversed copy
    // below has the length the bit count promises.
    BN_bn2binpad(n, modulus.data(), 128);
    // PUBLICKEYBLOB written out by hand: header, "RSA1", bit length, exponent, modulus little-endian.
    Bytes blob = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1', 0x00, 0x04, 0x00, 0x00};
    uint32_t exp = static_cast<uint32_t>(BN_get_word(e));
    // Lowest byte first: 65537 is stored as 01 00 01 00.
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(exp >> (8 * i)));
    blob.insert(blob.end(), modulus.rbegin(), modulus.rend());
    BN_free(n);
    BN_free(e);

    auto key = ParsePublicKeyBlob(blob);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bits, 1024u);
    // 65537 is OpenSSL's default public exponent for generated keys.
    EXPECT_EQ(key->exponent, 65537u);

    Bytes session = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes simple = BuildSimpleBlob(*key, session);
    ASSERT_EQ(simple.size(), 12u + 128u);
    // Four bytes of type, version and reserved, then the two algorithm identifiers with their
    // lowest byte first; the 128 wrapped bytes follow.
    EXPECT_EQ(Bytes(simple.begin(), simple.begin() + 12),
              (Bytes{0x01, 0x02, 0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00}));
    // Reading from the back restores the big-endian order OpenSSL decrypts and leaves out the 12
    // header bytes.
    Bytes wrapped(simple.rbegin(), simple.rbegin() + 128);

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    // The buffer has the full key size, as decryption may need it; outLen then shrinks to the 16
    // bytes of the session key.
    Bytes out(128);
    size_t outLen = out.size();
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, wrapped.data(), wrapped.size()), 1);
    out.resize(outLen);
    EXPECT_EQ(out, session);
}

// The key field holds just three bytes here, since ParseGreeting only decodes it and leaves its
// structure to ParsePublicKeyBlob. The challenge, by contrast, must be exactly 16 bytes.
TEST(PosClientTest, GreetingIsTakenApart) {
    std::string text = std::string("CONNECTED to KTX_IP! -- Password ?") + kDC1 + "0602AB" + kDC2 + kRS +
                       "00112233445566778899AABBCCDDEEFF" + kUS;
    Frame f;
    f.type = '0';
    f.payload = "<TextResponse>" + text + "</TextResponse>";
    auto g = ParseGreeting(f);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->publicKeyBlob, (Bytes{0x06, 0x02, 0xAB}));
    EXPECT_EQ(g->challenge.size(), 16u);
    EXPECT_EQ(g->challenge[15], 0xFF);
}

}  // namespace
}  // namespace tools
