#include "foundation/kxBlowfish.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/kxBlowfishTables.h"
#include "foundation/kxException.h"

namespace {

constexpr char kKeyLengthError[] =
    "Incorrect key length. Key length must be greater than zero and less than 57.";
constexpr char kBufferLengthError[] =
    "Incorrect buffer length. Buffer length must be greater than zero and a multiple of eight.";
constexpr char kEmptySourceError[] = "Encryption source cannot be empty.";
constexpr char kEmptyKeyError[] = "Encryption key cannot be empty.";
constexpr char kInvalidInputError[] = "Encrypted input invalid.";

constexpr unsigned kBlockSize = 8;
// The string mode works through the text in pieces of this size, with room for one block of padding.
constexpr unsigned kPieceSize = 64;
constexpr unsigned kWorkSize = kPieceSize + kBlockSize;

std::uint32_t LoadWord(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void StoreWord(std::uint32_t word, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(word >> 24);
    bytes[1] = static_cast<std::uint8_t>(word >> 16);
    bytes[2] = static_cast<std::uint8_t>(word >> 8);
    bytes[3] = static_cast<std::uint8_t>(word);
}

// Zeroes every byte a std::string's storage holds, then empties it.
void WipeStorage(std::string& text) {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// Fixed work buffers of the string mode, zeroed when the operation ends however it ends.
struct WorkBuffers {
    std::uint8_t in[kWorkSize] = {};
    std::uint8_t out[kWorkSize] = {};
    ~WorkBuffers() {
        explicit_bzero(in, sizeof in);
        explicit_bzero(out, sizeof out);
    }
};

// Both directions build the result in `out`, reserved once for the whole result so that no reallocation
// leaves a copy of plain text behind in freed memory.
void EncryptString(kxBlowfish& cipher, const kxString& source, std::string& out) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.Text());
    const size_t length = source.Length();
    const unsigned pad = kBlockSize - static_cast<unsigned>(length % kBlockSize);
    WorkBuffers work;
    for (size_t offset = 0; offset < length; offset += kPieceSize) {
        const size_t rest = length - offset;
        if (rest > kPieceSize) {
            cipher.Encrypt(bytes + offset, work.out, kPieceSize, kxBlowfish::kModeCBC);
            out.append(reinterpret_cast<const char*>(work.out), kPieceSize);
            continue;
        }
        // The last piece (1 to 64 bytes) takes the padding: pad bytes of value pad.
        const unsigned last = static_cast<unsigned>(rest);
        std::memcpy(work.in, bytes + offset, last);
        std::memset(work.in + last, static_cast<int>(pad), pad);
        cipher.Encrypt(work.in, work.out, last + pad, kxBlowfish::kModeCBC);
        out.append(reinterpret_cast<const char*>(work.out), last + pad);
    }
}

void DecryptString(kxBlowfish& cipher, const kxString& source, std::string& out) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.Text());
    const size_t length = source.Length();
    // Cipher text of this mode is always whole blocks; anything else was damaged or never came from it.
    if (length % kBlockSize != 0) throw kxException(kxString(kInvalidInputError));
    WorkBuffers work;
    for (size_t offset = 0; offset < length; offset += kPieceSize) {
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(length - offset, kPieceSize));
        cipher.Decrypt(bytes + offset, work.out, piece, kxBlowfish::kModeCBC);
        if (offset + piece < length) {
            out.append(reinterpret_cast<const char*>(work.out), piece);
            continue;
        }
        // Only the last padding byte is read; a value of 0 or above one block is not padding of this mode.
        const unsigned pad = work.out[piece - 1];
        if (pad == 0 || pad > kBlockSize) throw kxException(kxString(kInvalidInputError));
        out.append(reinterpret_cast<const char*>(work.out), piece - pad);
    }
}

}  // namespace

kxBlowfish::kxBlowfish() : initialChain_{}, chain_{}, p_{}, s_{} {}

kxBlowfish::~kxBlowfish() {
    explicit_bzero(initialChain_, sizeof initialChain_);
    explicit_bzero(chain_, sizeof chain_);
    explicit_bzero(p_, sizeof p_);
    explicit_bzero(s_, sizeof s_);
}

void kxBlowfish::SetKey(const char* key, unsigned length, const std::uint32_t chain[2]) {
    initialChain_[0] = chain_[0] = chain[0];
    initialChain_[1] = chain_[1] = chain[1];
    if (length == 0 || length > kMaxKeyLength || key == nullptr) throw kxException(kxString(kKeyLengthError));

    std::memcpy(p_, kxblowfish_tables::kInitialP, sizeof p_);
    std::memcpy(s_, kxblowfish_tables::kInitialS, sizeof s_);

    // XOR the P-array with the key as big-endian words, cycling through the key bytes.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(key);
    unsigned next = 0;
    for (std::uint32_t& entry : p_) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | bytes[next];
            next = (next + 1) % length;
        }
        entry ^= word;
    }

    // Replace the P-array and then the S-boxes, two entries at a time, by the encryption chain of a zero
    // block.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (unsigned i = 0; i < 18; i += 2) {
        EncryptBlock(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (auto& box : s_) {
        for (unsigned i = 0; i < 256; i += 2) {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

std::uint32_t kxBlowfish::F(std::uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void kxBlowfish::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (unsigned i = 0; i < 16; i += 2) {
        l ^= p_[i];
        r ^= F(l);
        r ^= p_[i + 1];
        l ^= F(r);
    }
    left = r ^ p_[17];
    right = l ^ p_[16];
}

void kxBlowfish::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (unsigned i = 17; i > 1; i -= 2) {
        l ^= p_[i];
        r ^= F(l);
        r ^= p_[i - 1];
        l ^= F(r);
    }
    left = r ^ p_[0];
    right = l ^ p_[1];
}

void kxBlowfish::EncryptInPlace(std::uint8_t* buffer, unsigned length, int mode) {
    Crypt(buffer, buffer, length, mode, true);
}

void kxBlowfish::DecryptInPlace(std::uint8_t* buffer, unsigned length, int mode) {
    Crypt(buffer, buffer, length, mode, false);
}

void kxBlowfish::Encrypt(const std::uint8_t* source, std::uint8_t* target, unsigned length, int mode) {
    Crypt(source, target, length, mode, true);
}

void kxBlowfish::Decrypt(const std::uint8_t* source, std::uint8_t* target, unsigned length, int mode) {
    Crypt(source, target, length, mode, false);
}

void kxBlowfish::Crypt(const std::uint8_t* source, std::uint8_t* target, unsigned length, int mode,
                       bool encrypt) {
    if (length == 0 || length % kBlockSize != 0) throw kxException(kxString(kBufferLengthError));
    std::uint32_t c0 = chain_[0];
    std::uint32_t c1 = chain_[1];
    for (unsigned offset = 0; offset < length; offset += kBlockSize) {
        // Read the whole block first: source and target may be the same buffer.
        const std::uint32_t in0 = LoadWord(source + offset);
        const std::uint32_t in1 = LoadWord(source + offset + 4);
        std::uint32_t out0 = in0;
        std::uint32_t out1 = in1;
        if (mode == kModeCBC && encrypt) {
            out0 ^= c0;
            out1 ^= c1;
            EncryptBlock(out0, out1);
            c0 = out0;
            c1 = out1;
        } else if (mode == kModeCBC) {
            DecryptBlock(out0, out1);
            out0 ^= c0;
            out1 ^= c1;
            c0 = in0;
            c1 = in1;
        } else if (mode == kModeCFB) {
            // 64-bit feedback: the key stream is E(chain), and the chain becomes the cipher block.
            EncryptBlock(c0, c1);
            out0 ^= c0;
            out1 ^= c1;
            c0 = encrypt ? out0 : in0;
            c1 = encrypt ? out1 : in1;
        } else if (encrypt) {
            EncryptBlock(out0, out1);
        } else {
            DecryptBlock(out0, out1);
        }
        StoreWord(out0, target + offset);
        StoreWord(out1, target + offset + 4);
    }
    if (mode == kModeCBC || mode == kModeCFB) {
        chain_[0] = c0;
        chain_[1] = c1;
    }
}

void kxBlowfish::CopySchedule(const kxBlowfish& other, const std::uint32_t chain[2]) {
    std::memcpy(p_, other.p_, sizeof p_);
    std::memcpy(s_, other.s_, sizeof s_);
    initialChain_[0] = chain_[0] = chain[0];
    initialChain_[1] = chain_[1] = chain[1];
}

namespace {

// The key schedule of the last key the string mode ran on this thread. The schedule is 521 block encryptions,
// far more than a short string's own work, and nearly every call (the secured strings) uses one fixed key.
// The key text is kept beside it to tell a different key, and both are wiped when the thread ends.
struct kxScheduleCache {
    kxBlowfish cipher;
    std::string key;
    bool valid = false;
    ~kxScheduleCache() { WipeStorage(key); }
};

}  // namespace

void kxBlowfish::CryptString(const kxString& source, kxString& target, const kxString& key, bool encrypt) {
    target.Empty(true);
    if (source.Length() == 0) throw kxException(kxString(kEmptySourceError));
    if (key.Length() == 0) throw kxException(kxString(kEmptyKeyError));

    std::uint32_t chain[2];
    ChainFromKey(key, chain[0], chain[1]);
    thread_local kxScheduleCache cache;
    const std::string_view keyText(key.Text(), key.Length());
    if (!cache.valid || cache.key != keyText) {
        cache.valid = false;
        cache.cipher.SetKey(key.Text(),
                            static_cast<unsigned>(std::min<size_t>(key.Length(), kMaxKeyLength + 1)), chain);
        WipeStorage(cache.key);
        cache.key.assign(keyText);
        cache.valid = true;
    }
    kxBlowfish cipher;
    cipher.CopySchedule(cache.cipher, chain);
    explicit_bzero(chain, sizeof chain);

    std::string out;
    out.reserve(source.Length() + 10);
    try {
        if (encrypt) {
            EncryptString(cipher, source, out);
        } else {
            DecryptString(cipher, source, out);
        }
    } catch (...) {
        // The target keeps what was produced before the failure.
        target = out;
        WipeStorage(out);
        throw;
    }
    target = out;
    WipeStorage(out);
}

void kxBlowfish::ChainFromKey(const kxString& key, std::uint32_t& word0, std::uint32_t& word1) {
    // Byte i of the block is the key's i-th character counted from its end.
    std::uint8_t block[kBlockSize] = {};
    const size_t length = key.Length();
    const char* text = key.Text();
    for (size_t i = 0; i < kBlockSize && i < length; ++i)
        block[i] = static_cast<std::uint8_t>(text[length - 1 - i]);
    word0 = LoadWord(block);
    word1 = LoadWord(block + 4);
    explicit_bzero(block, sizeof block);
}

kxString kxBlowfish::ReverseText(const kxString& text) {
    kxString reversed(text);
    reversed.Reverse();
    return reversed;
}
