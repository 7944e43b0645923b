// The built-in key material of the crypto service: the pass-phrase texts, masks and adjustment rule of the
// two RC4 login keys and of the stored-data key, the login keys they yield, and the card readers' base-key
// components. Read-only constants, any thread. POS clients must hold the same login keys, batch rows depend
// on the stored-data material, readers on their base keys: never change any of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/crypto/Layer.h"

// A stored text is reduced to its pass phrase by keeping every character whose mask byte is not 1
// (MaskKeyMaterial); masks are 60 bytes, at least as long as their text.
inline constexpr size_t kKeyMaterialMaskLength = 60;

// RC4 login key 1 (every login form but "M").
inline constexpr char kLoginKey1StoredText[] = "kpnNW*~BLSx$f+zoN=8*8ktqNMYJuzSUgAPBPjQW57j=?^EvTwhk";
inline constexpr uint8_t kLoginKey1Mask[kKeyMaterialMaskLength] = {
    0, 3, 3, 3, 0, 5, 1, 1, 2, 5, 5, 0, 0, 0, 2, 2, 2, 2, 3, 5, 2, 5, 3, 2, 1, 3, 0, 1, 5, 1,
    1, 2, 0, 1, 1, 1, 5, 0, 0, 2, 5, 1, 2, 3, 0, 2, 3, 3, 5, 1, 1, 0, 1, 2, 1, 0, 1, 0, 0, 0};

// RC4 login key 3 (the login form "M").
inline constexpr char kLoginKey3StoredText[] = "ge*khkprDn6why^+jAohhEeZDxq@dsf8M~j2xWdsid~oc&3-";
inline constexpr uint8_t kLoginKey3Mask[kKeyMaterialMaskLength] = {
    1, 3, 5, 5, 2, 3, 1, 2, 5, 3, 1, 5, 3, 5, 0, 3, 5, 0, 0, 3, 1, 5, 5, 1, 5, 5, 1, 0, 1, 5,
    3, 1, 5, 0, 5, 1, 0, 0, 5, 3, 2, 0, 2, 2, 5, 3, 1, 0, 0, 5, 5, 1, 3, 0, 5, 0, 0, 3, 5, 1};

// The stored-data key: pass phrase = salt + reduced stored text + fixed text + the installation's seed
// ("%d").
inline constexpr char kStoredDataStoredText[] = "qyHCpEvUCjmh?p*8eBiVhGDzxH^kXZ$m3@pgmbAT$RHUsaT4HsK4i@PC";
inline constexpr uint8_t kStoredDataMask[kKeyMaterialMaskLength] = {
    1, 3, 1, 2, 3, 3, 3, 2, 0, 3, 3, 2, 5, 5, 1, 5, 0, 3, 0, 5, 1, 5, 3, 0, 5, 0, 0, 3, 2, 5,
    2, 0, 1, 0, 2, 0, 5, 0, 5, 3, 1, 2, 3, 2, 3, 0, 0, 0, 2, 2, 2, 0, 1, 0, 5, 0, 3, 3, 0, 1};
inline constexpr char kStoredDataFixedText[] = "kQ7+Ldr5-Wm2=Xt9^Bn4";

// Work buffers the pass phrases are hashed from; a pass phrase must fit.
inline constexpr size_t kLoginPassPhraseBuffer = 100;
inline constexpr size_t kStoredDataPassPhraseBuffer = 128;

// Each pass-phrase byte is stored as its character plus 1 + (position mod 4), modulo 256; a byte that would
// become 0 is stored as 1.
constexpr uint8_t AdjustPassPhraseChar(char c, size_t position) {
    uint8_t adjusted = static_cast<uint8_t>(static_cast<uint8_t>(c) + 1 + position % 4);
    return adjusted == 0 ? 1 : adjusted;
}

// The resulting RC4-128 login keys (the MD5 value of the adjusted pass phrase), for clients that embed the
// bytes.
inline constexpr uint8_t kLoginRc4Key1[16] = {0x6B, 0xEF, 0x11, 0x85, 0x70, 0x23, 0x37, 0x16,
                                              0x3C, 0x16, 0x7C, 0x71, 0x9A, 0x6F, 0x5A, 0xFF};
inline constexpr uint8_t kLoginRc4Key3[16] = {0xD5, 0x10, 0x0B, 0xD8, 0xF3, 0xD8, 0x40, 0xD4,
                                              0xCA, 0xDD, 0x0F, 0x70, 0x7A, 0x10, 0x2F, 0x13};

// Card-reader base derivation keys (DUKPT): each 16-byte key is the XOR of two components; each component is
// a masked text that MaskKeyMaterial reduces to 32 hex digits. "Shared" serves UniMagIIKtx and
// UniMagSecureMagKtx, "Infinite" serves InfiniteKtx. The readers of each format must be injected with the
// resulting key.
inline constexpr char kReaderKeyShared1[] = "C2DV8PF#2LghQU5DpmA395r54zB9Z2R5Bw0X78Uj8S33XsVCv127CkHn2W0t";
inline constexpr uint8_t kReaderKeyShared1Mask[kKeyMaterialMaskLength] = {
    2, 5, 0, 1, 2, 1, 5, 1, 3, 1, 1, 1, 1, 1, 3, 2, 1, 1, 5, 5, 0, 0, 1, 5, 0, 1, 3, 5, 1, 2,
    1, 0, 5, 1, 0, 1, 0, 2, 1, 1, 2, 1, 0, 3, 1, 1, 1, 3, 1, 0, 3, 3, 0, 1, 1, 1, 0, 1, 0, 1};
inline constexpr char kReaderKeyShared2[] = "N2rp22VCD4K*3Q$3B5BABBL&x2YPu-DWB7L33LB7q5TCGE?myCP@C9LY393A";
inline constexpr uint8_t kReaderKeyShared2Mask[kKeyMaterialMaskLength] = {
    1, 5, 1, 1, 0, 5, 1, 2, 2, 3, 1, 1, 0, 1, 1, 5, 5, 3, 5, 3, 3, 5, 1, 1, 1, 2, 1, 1, 1, 1,
    0, 1, 0, 2, 1, 2, 2, 1, 0, 0, 1, 3, 1, 0, 1, 2, 1, 1, 1, 3, 1, 1, 5, 0, 1, 1, 2, 3, 2, 2};
inline constexpr char kReaderKeyInfinite1[] = "=B3EFDH16w7@t%9320zp7N#74jEFB=T4M4sKUxUFxDFE0mw5BtFD8g$=1HX7";
inline constexpr uint8_t kReaderKeyInfinite1Mask[kKeyMaterialMaskLength] = {
    1, 5, 0, 2, 5, 0, 1, 2, 5, 1, 5, 1, 1, 1, 3, 0, 3, 2, 1, 1, 3, 1, 1, 2, 2, 1, 0, 5, 3, 1,
    1, 2, 1, 5, 1, 1, 1, 1, 1, 3, 1, 0, 2, 0, 5, 1, 1, 3, 5, 1, 5, 3, 5, 1, 1, 1, 0, 1, 1, 5};
inline constexpr char kReaderKeyInfinite2[] = "?Ku==&A323K00p5A0RE$3=jrgZHD7BDBwH4L65r?FsUZ3#3C1@815=3C8FvF";
inline constexpr uint8_t kReaderKeyInfinite2Mask[kKeyMaterialMaskLength] = {
    1, 1, 1, 1, 1, 1, 2, 3, 3, 3, 1, 5, 2, 1, 0, 3, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, 5, 2, 5,
    3, 2, 1, 1, 0, 1, 0, 3, 1, 1, 2, 1, 1, 1, 3, 1, 3, 5, 3, 1, 3, 2, 3, 1, 5, 5, 5, 5, 1, 0};
