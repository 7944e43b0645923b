// Test helper: the POS client's side of an encrypted request, written on OpenSSL directly: an RC4 session key
// wrapped under the server's public key as a simple key blob, the RC4 cipher text, and the request envelope.
// Only for tests and fuzz targets; any thread.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline std::string ToHexText(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline Bytes FromHexText(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// RC4 over data under the key (a fresh key stream).
inline Bytes Rc4(const Bytes& key, const Bytes& data) {
    static OSSL_LIB_CTX* legacy = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(ctx, "legacy");
        OSSL_PROVIDER_load(ctx, "default");
        return ctx;
    }();
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(legacy, "RC4", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr);
    Bytes out(data.size());
    int length = 0;
    if (!data.empty())
        EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    return out;
}

// A simple key blob holding `session` wrapped (PKCS #1 v1.5) under the public-key blob `pub`, for the key
// algorithm `keyAlg` (RC4 unless told otherwise). Empty when `pub` is not such a blob.
inline Bytes SimpleKeyBlob(const Bytes& pub, const Bytes& session, uint32_t keyAlg = 0x6801) {
    if (pub.size() < 20) return {};
    const uint32_t bits = pub[12] | pub[13] << 8 | pub[14] << 16 | static_cast<uint32_t>(pub[15]) << 24;
    const uint32_t exponent = pub[16] | pub[17] << 8 | pub[18] << 16 | static_cast<uint32_t>(pub[19]) << 24;
    if (bits % 8 != 0 || pub.size() < 20 + bits / 8) return {};

    BIGNUM* n = BN_lebin2bn(pub.data() + 20, static_cast<int>(bits / 8), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, exponent);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params);
    Bytes wrapped(bits / 8);
    size_t length = wrapped.size();
    EVP_PKEY_CTX* encrypt = key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr;
    const bool ok = encrypt && EVP_PKEY_encrypt_init(encrypt) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(encrypt, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_encrypt(encrypt, wrapped.data(), &length, session.data(), session.size()) == 1;
    EVP_PKEY_CTX_free(encrypt);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    if (!ok) return {};
    wrapped.resize(length);

    // SIMPLEBLOB version 2, the key algorithm, wrapped by CALG_RSA_KEYX; the wrapped key least significant
    // byte first.
    Bytes blob = {
        0x01, 0x02, 0x00, 0x00, static_cast<uint8_t>(keyAlg), static_cast<uint8_t>(keyAlg >> 8), 0x00, 0x00,
        0x00, 0xA4, 0x00, 0x00};
    blob.insert(blob.end(), wrapped.rbegin(), wrapped.rend());
    return blob;
}

// The hex text of a simple key blob holding the RC4 session key wrapped under the public key of the server's
// public-key text (DC1, hex of the public-key blob, DC2). Empty when the text is not such a key.
inline std::string WrapSessionKey(const std::string& publicKeyText, const Bytes& session) {
    if (publicKeyText.size() < 2) return {};
    const Bytes blob = SimpleKeyBlob(FromHexText(publicKeyText.substr(1, publicKeyText.size() - 2)), session);
    return blob.empty() ? std::string() : ToHexText(blob);
}

// A request as a POS client sends it (without the ETX): trace, FS, form, "00", STX, DC1, key blob hex, DC2,
// the hex of the RC4 cipher text of the clear text.
inline std::string EncryptedRequest(const std::string& keyBlobHex, const Bytes& session,
                                    const std::string& clear, const std::string& trace = "",
                                    char form = '2') {
    std::string text = trace;
    text += '\x1c';
    text += form;
    text += "00";
    text += '\x02';
    text += '\x11';
    text += keyBlobHex;
    text += '\x12';
    text += ToHexText(Rc4(session, Bytes(clear.begin(), clear.end())));
    return text;
}

}  // namespace testsupport
