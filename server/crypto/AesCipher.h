// AES (FIPS 197) with 16-, 24- or 32-byte keys over whole 16-byte blocks, in ECB, CBC, CFB-128, OFB and CTR
// modes, and the length-marked CBC buffer helpers AesEncrypt/AesDecrypt. One object per thread at a time.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

#include "server/crypto/Layer.h"

class AesCipher {
public:
    enum Mode { kEcb = 0, kCbc = 1, kCfb = 2, kOfb = 3, kCtr = 4 };

    AesCipher();
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // False for a key length other than 16, 24 or 32.
    bool SetKey(const uint8_t* key, size_t keyLength);
    void SetIv(const uint8_t iv[16]);
    void ClearIv() { hasIv_ = false; }
    // CTR: the counter block, counted up by one per block starting at its first byte (little-endian).
    void SetCounter(const uint8_t counter[16]);
    void ClearCounter() { hasCounter_ = false; }

    // In place over `length` bytes, which must be a non-zero multiple of 16. Each call starts from the set
    // initial vector or counter block. False, with the buffer untouched, for a bad length or mode, no key, or
    // a mode whose initial vector or counter block is not set.
    bool Encrypt(uint8_t* buffer, size_t length, int mode);
    bool Decrypt(uint8_t* buffer, size_t length, int mode);

private:
    bool Run(bool encrypt, uint8_t* buffer, size_t length, int mode);
    bool Block(bool encrypt, const uint8_t in[16], uint8_t out[16]);

    EVP_CIPHER_CTX* encrypt_;
    EVP_CIPHER_CTX* decrypt_;
    bool hasKey_ = false;
    uint8_t iv_[16] = {};
    bool hasIv_ = false;
    uint8_t counter_[16] = {};
    bool hasCounter_ = false;
};

// The size AesEncrypt writes for `length` data bytes: the data rounded up to whole blocks plus one length
// block.
size_t AesEncryptedSize(size_t length);
// CBC-encrypts the first `length` bytes of `buffer` (length >= 1), zero-filled to whole blocks, followed by a
// block whose first byte is the number of data bytes in the final data block (1 to 16), into `buffer` itself.
// False when `capacity` is below AesEncryptedSize(length), or without an initial vector.
bool AesEncrypt(uint8_t* buffer, size_t capacity, const uint8_t key[16], const uint8_t* iv, size_t length);
// CBC-decrypts `length` bytes (a non-zero multiple of 16) in place; the length block and fill stay in the
// output.
bool AesDecrypt(uint8_t* buffer, const uint8_t key[16], const uint8_t* iv, size_t length);
