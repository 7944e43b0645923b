// The CryptoAPI-style provider over OpenSSL: key container file, RSA exchange key pair, key blobs, MD5/SHA-1
// hashes, derived and imported keys, RC4 and 3DES messages, random bytes, with a per-thread last-error code.
// Thread rule: one provider, key or hash object is used by one thread at a time (callers hold their own
// lock); separate objects may be used on separate threads. The last-error code belongs to the calling thread.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/LastError.h"

namespace platform {

// Error codes as the system reports them; the failing call leaves one in the thread's last error.
constexpr uint32_t kNteBadHash = 0x80090002;
constexpr uint32_t kNteBadKey = 0x80090003;
constexpr uint32_t kNteBadLen = 0x80090004;
constexpr uint32_t kNteBadData = 0x80090005;
constexpr uint32_t kNteBadVer = 0x80090007;
constexpr uint32_t kNteBadAlgId = 0x80090008;
constexpr uint32_t kNteBadFlags = 0x80090009;
constexpr uint32_t kNteBadType = 0x8009000A;
constexpr uint32_t kNteBadKeyState = 0x8009000B;
constexpr uint32_t kNteBadHashState = 0x8009000C;
constexpr uint32_t kNteNoKey = 0x8009000D;
constexpr uint32_t kNteExists = 0x8009000F;
constexpr uint32_t kNtePerm = 0x80090010;
constexpr uint32_t kNteBadKeyset = 0x80090016;
constexpr uint32_t kNteFail = 0x80090020;

// The calling thread's last error, set by every failing operation of this layer.
uint32_t CryptGetLastError();
void CryptSetLastError(uint32_t code);

// Algorithm ids, with the values the key blobs carry.
enum class CryptAlg : uint32_t {
    Md5 = 0x8003,             // CALG_MD5
    Sha1 = 0x8004,            // CALG_SHA1
    Rc4 = 0x6801,             // CALG_RC4
    TripleDes = 0x6603,       // CALG_3DES
    RsaKeyExchange = 0xA400,  // CALG_RSA_KEYX
};

// Key-length flags of DeriveKey (bits in the upper half); 0 takes the algorithm's default (RC4 128, 3DES
// 192).
constexpr uint32_t kKeyLength128 = 0x00800000;
constexpr uint32_t kKeyLength192 = 0x00C00000;

// The exchange key pair's size and public exponent (the provider's defaults that clients' buffers rely on).
constexpr int kExchangeKeyBits = 1024;
constexpr uint32_t kExchangeKeyExponent = 65537;

// A key: the container's exchange key pair, or a symmetric RC4 or 3DES key made by derivation or import.
// Every Encrypt/Decrypt is one complete message: RC4 starts a fresh key stream, 3DES a fresh CBC chain
// (zero initial vector, PKCS#5 padding). Key bytes are wiped when the key is destroyed.
class CryptKey {
public:
    ~CryptKey();
    CryptKey(const CryptKey&) = delete;
    CryptKey& operator=(const CryptKey&) = delete;

    CryptAlg Algorithm() const { return alg_; }

    // The public-key blob of an exchange key: 06 02 00 00, the RSA key-exchange id, "RSA1", the bit length
    // and the exponent (32-bit little-endian), then the modulus least significant byte first. Fails
    // (kNteBadKey) for a symmetric key.
    bool ExportPublicKeyBlob(std::vector<uint8_t>& blob) const;

    // Encrypts data[0, *dataLength) in place; bufferLength is the room in data. On success *dataLength is the
    // cipher length (RC4: unchanged; 3DES: rounded up to the next multiple of 8, a full block when already a
    // multiple). Too little room: false, kErrorMoreData, *dataLength set to the room needed.
    bool Encrypt(uint8_t* data, uint32_t* dataLength, uint32_t bufferLength);
    // Decrypts data[0, *dataLength) in place; on success *dataLength is the clear length. A 3DES text that is
    // empty, not whole blocks or wrongly padded fails with kNteBadData.
    bool Decrypt(uint8_t* data, uint32_t* dataLength);

private:
    friend class CryptProvider;
    friend class CryptHash;
    CryptKey(CryptAlg alg, std::vector<uint8_t> secret, EVP_PKEY* pair);
    bool Run(bool encrypt, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength);

    CryptAlg alg_;
    std::vector<uint8_t> secret_;  // the symmetric key bytes (RC4: 5 to 16 bytes, 40-bit keys salted to 16)
    EVP_PKEY* pair_ = nullptr;     // the exchange key pair, with its private half
};

// An MD5 or SHA-1 hash. Once its value was taken (GetValue or DeriveKey) no more data may be added.
class CryptHash {
public:
    ~CryptHash();
    CryptHash(const CryptHash&) = delete;
    CryptHash& operator=(const CryptHash&) = delete;

    bool HashData(const uint8_t* data, size_t length);
    bool GetValue(std::vector<uint8_t>& value);
    // Derives a key from the hash value by CryptoAPI's documented method: the first bytes of the value when
    // it is long enough (RC4-128 from MD5 or SHA-1), else the 0x36/0x5C expansion (3DES-192). Accepted: RC4
    // with 0 or kKeyLength128, 3DES with 0 or kKeyLength192; anything else fails (kNteBadAlgId or
    // kNteBadFlags).
    std::unique_ptr<CryptKey> DeriveKey(CryptAlg alg, uint32_t flags);

private:
    friend class CryptProvider;
    CryptHash(CryptAlg alg, EVP_MD_CTX* ctx);
    bool Finish();

    CryptAlg alg_;
    EVP_MD_CTX* ctx_;
    std::vector<uint8_t> value_;  // set once the hash is finished
    bool finished_ = false;
};

// A provider: a key container (a file named after the container, mode 0600, replaced atomically) holding at
// most one exchange key pair, or a verify context without any container (hashes, derived keys, random bytes).
class CryptProvider {
public:
    enum class Mode {
        OpenExisting,   // flags 0: the container must exist (else kNteBadKeyset; unreadable key:
                        // kNteBadKeyState)
        NewKeySet,      // CRYPT_NEWKEYSET: creates an empty container (kNteExists when there is one)
        VerifyContext,  // CRYPT_VERIFYCONTEXT: no container, no exchange key
    };

    // Opens or creates a container; nullptr on failure, with the thread's last error set.
    static std::unique_ptr<CryptProvider> Acquire(const std::string& container, Mode mode);
    // CRYPT_DELETEKEYSET: removes the container and its key pair (kNteBadKeyset when there is none).
    static bool DeleteKeySet(const std::string& container);
    // The folder that holds the container files (default: the working folder). Set before any provider
    // exists.
    static void SetContainerFolder(const std::filesystem::path& folder);
    static std::filesystem::path ContainerPath(const std::string& container);

    ~CryptProvider();
    CryptProvider(const CryptProvider&) = delete;
    CryptProvider& operator=(const CryptProvider&) = delete;

    // The container's exchange key pair (AT_KEYEXCHANGE); kNteNoKey when it has none.
    std::unique_ptr<CryptKey> GetExchangeKey();
    // Makes a new exchange key pair (RSA 1024 bits, e = 65537) and stores it in the container.
    std::unique_ptr<CryptKey> GenExchangeKey();
    std::unique_ptr<CryptHash> CreateHash(CryptAlg alg);
    // Imports a simple key blob: 01 02 00 00, the RC4 id, the RSA key-exchange id, then the session key
    // wrapped under the exchange public key (PKCS#1 v1.5), least significant byte first. Only RC4 keys of 5
    // to 16 bytes are accepted; a 40-bit key gets 11 zero salt bytes. Errors: kNteBadType, kNteBadVer,
    // kNteBadAlgId, kNteBadData (short blob, bad wrapping, bad key length), kNteNoKey (no exchange key).
    std::unique_ptr<CryptKey> ImportKey(const uint8_t* blob, size_t length);
    bool GenRandom(uint8_t* buffer, size_t length);

private:
    CryptProvider(std::string container, bool persistent, EVP_PKEY* pair);

    std::string container_;
    bool persistent_;
    EVP_PKEY* pair_;  // nullptr while the container holds no key
};

// Single DES, one 8-byte block in ECB mode (for key-derivation schemes that are built on the bare cipher).
bool DesEncryptBlock(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]);
bool DesDecryptBlock(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]);

}  // namespace platform
