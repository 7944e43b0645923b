// DES and two-key triple DES (EDE, K3 = K1) on 8-byte big-endian blocks, with CBC chaining, and key check
// values. Thread safe: no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/crypto/Layer.h"

// One block, ECB: DES with an 8-byte key; TDES with a 16-byte key (K1 = bytes 0-7, K2 = bytes 8-15).
bool DesEncryptBlock8(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]);
bool TdesEncryptBlock(const uint8_t key[16], const uint8_t in[8], uint8_t out[8]);
bool TdesDecryptBlock(const uint8_t key[16], const uint8_t in[8], uint8_t out[8]);

// CBC over the whole 8-byte blocks of buffer[0, length), in place; a trailing partial block (or a buffer
// shorter than one block) is left untouched.
bool TdesCbcEncrypt(uint8_t* buffer, const uint8_t key[16], const uint8_t iv[8], size_t length);
bool TdesCbcDecrypt(uint8_t* buffer, const uint8_t key[16], const uint8_t iv[8], size_t length);

// The first 3 bytes of the encryption of a zero block: type 0 with an 8-byte key by DES, otherwise by TDES
// with the first 16 key bytes. False when the key is too short for the cipher.
bool KeyCheckValue(const uint8_t* key, uint8_t kcv[3], size_t keyLength, int type);
