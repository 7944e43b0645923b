/*
 * Builds the AES chaining modes by hand on top of OpenSSL's single-block ECB cipher. SetKey loads
 * one key into an encrypting and a decrypting context; Encrypt and Decrypt both go through Run,
 * which checks the state, walks the data block by block and calls Block for the cipher itself. The
 * initial vector and counter are stored apart from the key, so they may be set before or after it.
 * AesEncrypt and AesDecrypt wrap this in a temporary object with a 16-byte key and CBC.
 */
#include "server/crypto/AesCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

const EVP_CIPHER* EcbFor(size_t keyLength) {
    switch (keyLength) {
        case 16:
            return EVP_aes_128_ecb();
        case 24:
            return EVP_aes_192_ecb();
        case 32:
            return EVP_aes_256_ecb();
        default:
            return nullptr;
    }
}

void Xor(uint8_t* out, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 16; ++i) out[i] = a[i] ^ b[i];
}

// Carries into the next byte only when one wraps to 0: FF 00 00 ... becomes 00 01 00 ..., and
// sixteen FF bytes wrap to all zeros.
void CountUp(uint8_t counter[16]) {
    for (int i = 0; i < 16; ++i)
        if (++counter[i] != 0) break;
}

}  // namespace

AesCipher::AesCipher() : encrypt_(EVP_CIPHER_CTX_new()), decrypt_(EVP_CIPHER_CTX_new()) {}

AesCipher::~AesCipher() {
    EVP_CIPHER_CTX_free(encrypt_);
    EVP_CIPHER_CTX_free(decrypt_);
    OPENSSL_cleanse(iv_, sizeof iv_);
    OPENSSL_cleanse(counter_, sizeof counter_);
}

bool AesCipher::SetKey(const uint8_t* key, size_t keyLength) {
    const EVP_CIPHER* ecb = EcbFor(keyLength);
    // Padding must be off: with it on, OpenSSL holds back the last decrypted block, and Block
    // would get 0 bytes instead of 16. A failed step leaves hasKey_ false, so Run refuses to work
    // even if an earlier key had been set.
    hasKey_ = ecb && encrypt_ && decrypt_ && EVP_EncryptInit_ex2(encrypt_, ecb, key, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(encrypt_, 0) == 1 &&
              EVP_DecryptInit_ex2(decrypt_, ecb, key, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(decrypt_, 0) == 1;
    return hasKey_;
}

void AesCipher::SetIv(const uint8_t iv[16]) {
    std::memcpy(iv_, iv, 16);
    hasIv_ = true;
}

void AesCipher::SetCounter(const uint8_t counter[16]) {
    std::memcpy(counter_, counter, 16);
    hasCounter_ = true;
}

bool AesCipher::Encrypt(uint8_t* buffer, size_t length, int mode) {
    return Run(true, buffer, length, mode);
}
bool AesCipher::Decrypt(uint8_t* buffer, size_t length, int mode) {
    return Run(false, buffer, length, mode);
}

// The contexts run in ECB, so no state passes between blocks and one SetKey serves repeated calls.
// Run relies on in and out being allowed to be the same buffer.
bool AesCipher::Block(bool encrypt, const uint8_t in[16], uint8_t out[16]) {
    int outl = 0;
    return EVP_CipherUpdate(encrypt ? encrypt_ : decrypt_, out, &outl, in, 16) == 1 && outl == 16;
}

bool AesCipher::Run(bool encrypt, uint8_t* buffer, size_t length, int mode) {
    if (!hasKey_ || length == 0 || length % 16 != 0 || mode < kEcb || mode > kCtr) return false;
    if ((mode == kCbc || mode == kCfb || mode == kOfb) && !hasIv_) return false;
    if (mode == kCtr && !hasCounter_) return false;

    // Work on a copy so that a failing block leaves the caller's buffer as it was.
    std::vector<uint8_t> data(buffer, buffer + length);
    uint8_t chain[16];
    std::memcpy(chain, mode == kCtr ? counter_ : iv_, 16);
    uint8_t work[16];
    bool ok = true;
    for (size_t at = 0; at < length && ok; at += 16) {
        uint8_t* block = data.data() + at;
        switch (mode) {
            case kEcb:
                ok = Block(encrypt, block, block);
                break;
            case kCbc:
                if (encrypt) {
                    Xor(work, block, chain);
                    ok = Block(true, work, block);
                    std::memcpy(chain, block, 16);
                } else {
                    // The cipher text is saved before it is overwritten, because it is the chain
                    // value of the next block.
                    std::memcpy(work, block, 16);
                    ok = Block(false, work, block);
                    Xor(block, block, chain);
                    std::memcpy(chain, work, 16);
                }
                break;
            case kCfb:
                // CFB, OFB and CTR use the encrypting direction even to decrypt, since the cipher
                // only makes a key stream that is XORed with the data.
                ok = Block(true, chain, work);
                if (encrypt) {
                    Xor(block, block, work);
                    std::memcpy(chain, block, 16);
                } else {
                    std::memcpy(chain, block, 16);
                    Xor(block, block, work);
                }
                break;
            case kOfb:
                ok = Block(true, chain, chain);
                Xor(block, block, chain);
                break;
            case kCtr:
                ok = Block(true, chain, work);
                Xor(block, block, work);
                CountUp(chain);
                break;
        }
    }
    if (ok) std::memcpy(buffer, data.data(), length);
    OPENSSL_cleanse(data.data(), data.size());
    OPENSSL_cleanse(chain, sizeof chain);
    OPENSSL_cleanse(work, sizeof work);
    return ok;
}

size_t AesEncryptedSize(size_t length) {
    // Subtracting 1 first keeps a full block from rounding up: 16 bytes give 0 + 32 = 32, 17 give
    // 16 + 32 = 48.
    return length == 0 ? 0 : (length - 1) / 16 * 16 + 32;
}

bool AesEncrypt(uint8_t* buffer, size_t capacity, const uint8_t key[16], const uint8_t* iv, size_t length) {
    size_t size = AesEncryptedSize(length);
    if (length == 0 || !iv || capacity < size) return false;
    std::vector<uint8_t> work(size, 0);
    std::memcpy(work.data(), buffer, length);
    // For 20 bytes, size is 48 and work[32] becomes 4; for 32 bytes, size is also 48 and the mark
    // is 16, not 0.
    work[size - 16] = static_cast<uint8_t>(length % 16 == 0 ? 16 : length % 16);
    AesCipher aes;
    aes.SetIv(iv);
    bool ok = aes.SetKey(key, 16) && aes.Encrypt(work.data(), size, AesCipher::kCbc);
    if (ok) std::memcpy(buffer, work.data(), size);
    OPENSSL_cleanse(work.data(), work.size());
    return ok;
}

bool AesDecrypt(uint8_t* buffer, const uint8_t key[16], const uint8_t* iv, size_t length) {
    if (!iv) return false;
    AesCipher aes;
    aes.SetIv(iv);
    return aes.SetKey(key, 16) && aes.Decrypt(buffer, length, AesCipher::kCbc);
}
