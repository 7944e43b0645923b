// ANSI X9.24-1 DUKPT key derivation on the host side: the initial key of a reader from the base derivation
// key and its key serial number (KSN), and the data-encryption key of one transaction. Thread safe: no shared
// state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/crypto/Layer.h"

// A KSN is 10 bytes: the initial KSN (59 bits) and a 21-bit encryption counter in the low 5 bits of byte 7
// and bytes 8 and 9.
inline constexpr size_t kKsnLength = 10;
inline constexpr uint32_t kKsnCounterMask = 0x1FFFFF;

uint32_t DukptKsnCounter(const uint8_t ksn[kKsnLength]);

// The initial key (IPEK): the KSN's first 8 bytes with the counter bits cleared, TDES-encrypted under the
// base key (left half) and under the base key XOR C0C0C0C000000000C0C0C0C000000000 (right half).
bool DukptDeriveInitialKey(const uint8_t ksn[kKsnLength], const uint8_t bdk[16], uint8_t ipek[16]);

// The transaction key for the KSN's counter (before any variant): one non-reversible key generation per one
// bit of the counter, from the most significant down. Every 21-bit counter has one.
bool DukptDeriveTransactionKey(const uint8_t ipek[16], const uint8_t ksn[kKsnLength], uint8_t key[16]);

// The data-encryption key: the transaction key XOR 0000000000FF0000 0000000000FF0000, each half then
// TDES-encrypted (ECB) under that variant key.
bool DukptDeriveDataKey(const uint8_t ipek[16], const uint8_t ksn[kKsnLength], uint8_t key[16]);

// Clears the 21 counter bits.
void DukptClearKsnCounter(uint8_t ksn[kKsnLength]);
// Advances the device identifier: the top 3 bits of byte 7 count up; on overflow they wrap to 0 and byte 6
// counts up, and when byte 6 wraps, byte 5. False, with the KSN unchanged, when byte 5 would have to wrap.
bool DukptSetKsnDeviceIdNext(uint8_t ksn[kKsnLength]);
