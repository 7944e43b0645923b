// The server's one cryptographic service: the key container and exchange key pair, the RC4
// login keys, client-key request/reply ciphers, the stored-data 3DES cipher, random bytes and the card
// readers' DUKPT block decryption. Thread safe: every operation holds the service lock (recursive) for its
// whole length; Start and Stop are for the GUI thread. Lock order: the service lock, then the log writer's;
// the service lock, then the parameter store's. GetPublicKeyText takes no lock (the text is written only by
// Start, before any connection exists).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/CriticalSection.h"
#include "platform/CryptoApi.h"
#include "server/crypto/Layer.h"

class CLogWriter;
class CParamStore;

// The server's key container.
inline constexpr char kCryptoContainerName[] = "CorvaneQuillon{C3A8D2C0-AD5F-4b39-B0F6-0B0A31768D03}";
// Return codes of a refused card-reader block: the KSN ("Encrypted Key") or the block ("Encrypted Block").
inline constexpr int kReturnCodeBadEncryptedKey = 100255;
inline constexpr int kReturnCodeBadEncryptedBlock = 100254;
// Size of the stored-data cipher's work buffer: the longest cipher text, in bytes.
inline constexpr uint32_t kStoredDataWorkBuffer = 32768;

class CCryptoService {
public:
    // `params` gives the installation's crypto seed; every step and failure is logged to `log`. Both must
    // outlive the service.
    CCryptoService(CParamStore& params, CLogWriter& log);
    virtual ~CCryptoService();
    CCryptoService(const CCryptoService&) = delete;
    CCryptoService& operator=(const CCryptoService&) = delete;

    // Acquires the provider and the key container (creating or re-creating it as needed), gets or makes the
    // exchange key pair, exports the public key and derives RC4 keys 1 and 3; every step is logged.
    bool Start() KX_EXCLUDES(m_Lock);
    // Destroys every key, then releases the provider. Always true.
    bool Stop() KX_EXCLUDES(m_Lock);

    // DC1, the upper-case hex of the public-key blob, DC2; empty until Start exported it.
    std::string GetPublicKeyText() const;
    bool GenRandom(uint32_t length, uint8_t* buffer) KX_EXCLUDES(m_Lock);

    // Encrypt data in place under login key 1 or 3 (a fresh key stream each call); the length stays the same.
    bool EncryptRc4Key1(uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) KX_EXCLUDES(m_Lock);
    bool EncryptRc4Key3(uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) KX_EXCLUDES(m_Lock);

    // Import the client's key blob (an RC4 session key wrapped under the public key) and decrypt a request's
    // hex cipher text (the clear text ends at the first zero byte) or encrypt a reply into hex text. On
    // failure the out text is unchanged.
    bool DecryptWithImportedKey(const uint8_t* keyBlob, uint32_t blobLength, const std::string& cipherHex,
                                std::string& clearText) KX_EXCLUDES(m_Lock);
    bool EncryptWithImportedKey(const uint8_t* keyBlob, uint32_t blobLength, std::string& cipherHex,
                                const std::string& clearText) KX_EXCLUDES(m_Lock);

    // The stored-data cipher: 3DES under a key derived per call from the salt, the built-in material and the
    // installation's seed. Clear texts up to kStoredDataWorkBuffer - 9 bytes (the longest whose cipher text
    // decrypts again), cipher texts up to kStoredDataWorkBuffer - 1 bytes; longer input is logged and
    // refused.
    bool EncryptStrong_db3DES(std::string salt, std::string clearText, std::string& cipherHex)
        KX_EXCLUDES(m_Lock);
    bool DecryptStrong_db3DES(std::string salt, std::string cipherHex, std::string& clearText)
        KX_EXCLUDES(m_Lock);

    // A card reader's encrypted block (hex, at most 100 bytes) decrypted with the DUKPT data key of its KSN
    // (20 hex characters, counter not 0) under the base key of its format ("InfiniteKtx" or the shared one).
    // All bytes come back, zero bytes included; a trailing partial block stays as it was. FALSE with
    // *returnCode set to kReturnCodeBadEncryptedKey or kReturnCodeBadEncryptedBlock. Needs no provider.
    bool DecryptReaderBlock(const std::string& format, const std::string& blockHex, const std::string& ksnHex,
                            std::string& clearBlock, int* returnCode) KX_EXCLUDES(m_Lock);
    // Tests: replaces the built-in base keys (16 bytes each); nullptr for both restores them.
    void SetReaderBaseKeys(const uint8_t* shared, const uint8_t* infinite) KX_EXCLUDES(m_Lock);

private:
    bool DeriveRc4Key1() KX_REQUIRES(m_Lock);
    bool DeriveRc4Key3() KX_REQUIRES(m_Lock);
    void ReleaseRc4Key3() KX_REQUIRES(m_Lock);
    bool EncryptRc4(platform::CryptKey* key, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength)
        KX_REQUIRES(m_Lock);
    // The SHA-1 hash of the stored-data pass phrase and the 3DES key derived from it; logs with `errorLine`.
    std::unique_ptr<platform::CryptKey> DeriveStoredDataKey(const std::string& salt, const char* errorLine)
        KX_REQUIRES(m_Lock);

    platform::CriticalSection m_Lock;
    std::unique_ptr<platform::CryptProvider> m_Provider KX_GUARDED_BY(m_Lock);
    CParamStore& m_Params;
    CLogWriter& m_Log;
    std::unique_ptr<platform::CryptKey> m_ExchangeKey KX_GUARDED_BY(m_Lock);
    std::unique_ptr<platform::CryptKey> m_Rc4Key1 KX_GUARDED_BY(m_Lock);
    std::unique_ptr<platform::CryptKey> m_Rc4Key3 KX_GUARDED_BY(m_Lock);
    std::string
        m_PublicKeyText;  // written by Start (under the lock) before any connection reads it, unlocked
    bool m_ReaderKeysSet KX_GUARDED_BY(m_Lock) = false;
    uint8_t m_ReaderKeyShared[16] KX_GUARDED_BY(m_Lock) = {};
    uint8_t m_ReaderKeyInfinite[16] KX_GUARDED_BY(m_Lock) = {};
};

// Keeps, in order, every character of `stored` whose mask byte at the same position is not 1.
std::string MaskKeyMaterial(const std::string& stored, const uint8_t* mask);
