/*
 * Derives DUKPT keys from a 10-byte KSN. A base key and the KSN without its counter give a
 * device's initial key; the counter's set bits then lead from that to the transaction key, whose
 * variant is encrypted under itself to give the data key. The last two functions change a KSN in
 * place, to clear its counter or move to the next device. Local key copies are wiped before
 * returning.
 */
#include "server/crypto/Dukpt.h"

#include <openssl/crypto.h>

#include <cstring>
#include <initializer_list>

#include "server/crypto/TdesCbc.h"

namespace {

// The standard's non-reversible key generation: a new 16-byte key from `key` and the 8-byte crypto register.
bool NonReversibleKeyGeneration(const uint8_t key[16], const uint8_t reg[8], uint8_t out[16]) {
    // The caller passes one array as both key and out, so the work is done on a copy and out is
    // written only on success.
    uint8_t k[16];
    std::memcpy(k, key, 16);
    uint8_t right[8];
    uint8_t left[8];
    bool ok = true;
    for (int half = 0; half < 2 && ok; ++half) {
        // The right half from the key as given; the left half from the key XOR
        // C0C0C0C000000000C0C0C0C000000000.
        if (half == 1) {
            for (int i : {0, 1, 2, 3, 8, 9, 10, 11}) k[i] ^= 0xC0;
        }
        uint8_t block[8];
        for (int i = 0; i < 8; ++i) block[i] = reg[i] ^ k[8 + i];
        uint8_t* dest = half == 0 ? right : left;
        ok = DesEncryptBlock8(k, block, dest);
        for (int i = 0; i < 8; ++i) dest[i] ^= k[8 + i];
    }
    if (ok) {
        std::memcpy(out, left, 8);
        std::memcpy(out + 8, right, 8);
    }
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(left, sizeof left);
    OPENSSL_cleanse(right, sizeof right);
    return ok;
}

void SetCounter(uint8_t ksn[kKsnLength], uint32_t counter) {
    // The 21-bit counter shares this byte with the device id, whose three top bits stay. Counter
    // 0x12345 is stored as 0x01, 0x23, 0x45.
    ksn[7] = static_cast<uint8_t>((ksn[7] & 0xE0) | ((counter >> 16) & 0x1F));
    ksn[8] = static_cast<uint8_t>(counter >> 8);
    ksn[9] = static_cast<uint8_t>(counter);
}

}  // namespace

uint32_t DukptKsnCounter(const uint8_t ksn[kKsnLength]) {
    return (uint32_t(ksn[7] & 0x1F) << 16) | (uint32_t(ksn[8]) << 8) | ksn[9];
}

bool DukptDeriveInitialKey(const uint8_t ksn[kKsnLength], const uint8_t bdk[16], uint8_t ipek[16]) {
    uint8_t base[8];
    std::memcpy(base, ksn, 8);
    // Removes the counter bits, so all KSNs of a device give the same initial key.
    base[7] &= 0xE0;
    uint8_t variant[16];
    std::memcpy(variant, bdk, 16);
    for (int i : {0, 1, 2, 3, 8, 9, 10, 11}) variant[i] ^= 0xC0;
    bool ok = TdesEncryptBlock(bdk, base, ipek) && TdesEncryptBlock(variant, base, ipek + 8);
    OPENSSL_cleanse(variant, sizeof variant);
    return ok;
}

bool DukptDeriveTransactionKey(const uint8_t ipek[16], const uint8_t ksn[kKsnLength], uint8_t key[16]) {
    const uint32_t target = DukptKsnCounter(ksn);
    uint8_t reg[kKsnLength];
    std::memcpy(reg, ksn, kKsnLength);
    uint8_t current[16];
    std::memcpy(current, ipek, 16);
    uint32_t counter = 0;
    bool ok = true;
    // Goes from the highest bit down, with one round per set bit: counter 5 runs with register
    // values 4 and 5. Counter 0 runs none and returns the initial key.
    for (uint32_t bit = 0x100000; bit != 0 && ok; bit >>= 1) {
        if ((target & bit) == 0) continue;
        counter |= bit;
        SetCounter(reg, counter);
        ok = NonReversibleKeyGeneration(current, reg + 2, current);
    }
    if (ok) std::memcpy(key, current, 16);
    OPENSSL_cleanse(current, sizeof current);
    return ok;
}

bool DukptDeriveDataKey(const uint8_t ipek[16], const uint8_t ksn[kKsnLength], uint8_t key[16]) {
    uint8_t variant[16];
    if (!DukptDeriveTransactionKey(ipek, ksn, variant)) return false;
    variant[5] ^= 0xFF;
    variant[13] ^= 0xFF;
    bool ok = TdesEncryptBlock(variant, variant, key) && TdesEncryptBlock(variant, variant + 8, key + 8);
    OPENSSL_cleanse(variant, sizeof variant);
    return ok;
}

void DukptClearKsnCounter(uint8_t ksn[kKsnLength]) {
    SetCounter(ksn, 0);
}

bool DukptSetKsnDeviceIdNext(uint8_t ksn[kKsnLength]) {
    uint8_t top = static_cast<uint8_t>(ksn[7] >> 5);
    if (top < 7) {
        ksn[7] = static_cast<uint8_t>(((top + 1) << 5) | (ksn[7] & 0x1F));
        return true;
    }
    // Carries into the next bytes, or refuses with the KSN unchanged when all 19 bits are set.
    if (ksn[6] == 0xFF && ksn[5] == 0xFF) return false;
    ksn[7] &= 0x1F;
    if (++ksn[6] == 0) ++ksn[5];
    return true;
}
