/*
 * Builds two-key TDES from the platform's single-DES calls, and CBC and key check values on top of
 * it. A failed DES call ends the chain of steps and is passed up as false.
 */
#include "server/crypto/TdesCbc.h"

#include <cstring>

#include "platform/CryptoApi.h"

bool DesEncryptBlock8(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
    return platform::DesEncryptBlock(key, in, out);
}

bool TdesEncryptBlock(const uint8_t key[16], const uint8_t in[8], uint8_t out[8]) {
    // The middle step goes to a separate buffer, so `out` is written by the last step alone.
    uint8_t a[8], b[8];
    return platform::DesEncryptBlock(key, in, a) && platform::DesDecryptBlock(key + 8, a, b) &&
           platform::DesEncryptBlock(key, b, out);
}

bool TdesDecryptBlock(const uint8_t key[16], const uint8_t in[8], uint8_t out[8]) {
    uint8_t a[8], b[8];
    return platform::DesDecryptBlock(key, in, a) && platform::DesEncryptBlock(key + 8, a, b) &&
           platform::DesDecryptBlock(key, b, out);
}

bool TdesCbcEncrypt(uint8_t* buffer, const uint8_t key[16], const uint8_t iv[8], size_t length) {
    uint8_t chain[8];
    std::memcpy(chain, iv, 8);
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint8_t block[8];
        for (int i = 0; i < 8; ++i) block[i] = buffer[at + i] ^ chain[i];
        // On failure the blocks before this one are already encrypted, so the buffer is then a mix
        // and must be discarded.
        if (!TdesEncryptBlock(key, block, buffer + at)) return false;
        std::memcpy(chain, buffer + at, 8);
    }
    return true;
}

bool TdesCbcDecrypt(uint8_t* buffer, const uint8_t key[16], const uint8_t iv[8], size_t length) {
    uint8_t chain[8];
    std::memcpy(chain, iv, 8);
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint8_t cipher[8], clear[8];
        // The cipher block is saved first because decrypting in place overwrites it, and the next
        // block still needs it as its chain.
        std::memcpy(cipher, buffer + at, 8);
        if (!TdesDecryptBlock(key, cipher, clear)) return false;
        for (int i = 0; i < 8; ++i) buffer[at + i] = clear[i] ^ chain[i];
        std::memcpy(chain, cipher, 8);
    }
    return true;
}

bool KeyCheckValue(const uint8_t* key, uint8_t kcv[3], size_t keyLength, int type) {
    static const uint8_t kZero[8] = {};
    uint8_t out[8];
    bool ok = false;
    if (type == 0 && keyLength == 8) {
        ok = DesEncryptBlock8(key, kZero, out);
    } else if (keyLength >= 16) {
        ok = TdesEncryptBlock(key, kZero, out);
    }
    // `kcv` keeps its old content on failure.
    if (ok) std::memcpy(kcv, out, 3);
    return ok;
}
