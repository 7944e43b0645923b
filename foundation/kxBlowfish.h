// The Blowfish block cipher with ECB, CBC and CFB buffer modes and the padded string mode of kxSecuredString.
// A plain object built on the stack for each use: one thread at a time; the initial tables are shared
// read-only.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxBlowfish {
public:
    // Buffer modes; any other value selects ECB.
    static constexpr int kModeCBC = 1;
    static constexpr int kModeCFB = 2;

    // Longest key the schedule accepts, in bytes.
    static constexpr unsigned kMaxKeyLength = 56;

    kxBlowfish();
    // Wipes the key schedule and the chaining values.
    ~kxBlowfish();
    kxBlowfish(const kxBlowfish&) = delete;
    kxBlowfish& operator=(const kxBlowfish&) = delete;

    // Runs the key schedule and sets both the initial and the current chaining value to chain.
    // Throws kxException for a key of 0 or more than 56 bytes.
    void SetKey(const char* key, unsigned length, const std::uint32_t chain[2]);

    // One 64-bit block as two big-endian words, in place.
    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

    // Buffer operations on a length that is a positive multiple of 8 (else kxException). CBC and CFB carry
    // the chain from call to call, so consecutive calls continue one stream. Source and target may be equal.
    void EncryptInPlace(std::uint8_t* buffer, unsigned length, int mode);
    void DecryptInPlace(std::uint8_t* buffer, unsigned length, int mode);
    void Encrypt(const std::uint8_t* source, std::uint8_t* target, unsigned length, int mode);
    void Decrypt(const std::uint8_t* source, std::uint8_t* target, unsigned length, int mode);

    // String mode: CBC with PKCS #5 padding, keyed by the whole key text, the chain taken from the key
    // (ChainFromKey). target (not source itself) is wiped and replaced by the result. Throws kxException on
    // an empty source or key, a key the schedule refuses, or a cipher text that does not decrypt to validly
    // padded text.
    static void CryptString(const kxString& source, kxString& target, const kxString& key, bool encrypt);

    // The chaining value of the string mode: the key's last 8 characters in reverse order as one block;
    // a key shorter than 8 characters fills the missing bytes with zero.
    static void ChainFromKey(const kxString& key, std::uint32_t& word0, std::uint32_t& word1);

    // A copy of text with its characters in reverse order.
    static kxString ReverseText(const kxString& text);

private:
    // Takes other's key schedule (no schedule run) and sets both chaining values to chain.
    void CopySchedule(const kxBlowfish& other, const std::uint32_t chain[2]);
    std::uint32_t F(std::uint32_t x) const;
    void Crypt(const std::uint8_t* source, std::uint8_t* target, unsigned length, int mode, bool encrypt);

    std::uint32_t initialChain_[2];
    std::uint32_t chain_[2];
    std::uint32_t p_[18];
    std::uint32_t s_[4][256];
};
