// Encrypts and decrypts a text with a key derived from a password and a caller's salt (MD5 or SHA-1 hash,
// 3DES-192 or RC4-128 key) on a CryptoAPI provider of its own in verify-context mode.
// Thread safe: Encrypt and Decrypt hold the object's own lock for their whole length.
#pragma once

#include <memory>

#include "foundation/Layer.h"
#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"
#include "platform/CriticalSection.h"
#include "platform/CryptoApi.h"

class kxCryptoApiCipher {
public:
    static constexpr int kHashMd5 = 2;
    static constexpr int kHashSha1 = 3;
    static constexpr int kCipherTripleDes = 0;  // 192-bit key, CBC, zero initial vector, PKCS #5 padding
    static constexpr int kCipherRc4 = 1;        // 128-bit key

    // Keeps the password as a secured string. A hash type other than 2 or 3, or a cipher type other than 0 or
    // 1, throws kxException at once.
    kxCryptoApiCipher(const kxString& password, int hashType, int cipherType);
    // Close, then the password is wiped.
    ~kxCryptoApiCipher();
    kxCryptoApiCipher(const kxCryptoApiCipher&) = delete;
    kxCryptoApiCipher& operator=(const kxCryptoApiCipher&) = delete;

    // target := the cipher or plain bytes of `source` (raw bytes, zero bytes included) under the key derived
    // from salt + password. Throw kxException on failure, leaving target unchanged.
    void Encrypt(const kxString& source, kxString& target, const kxString& salt);
    void Decrypt(const kxString& source, kxString& target, const kxString& salt);

    // Acquires the provider once (the operations call it themselves).
    void AcquireContext();
    // Releases the provider. Safe to call more than once; a later operation acquires a new one.
    void Close();

    // One operation with a temporary cipher that is closed and destroyed afterwards, also when it throws.
    static void CryptOnce(const kxString& source, kxString& target, const kxString& password, bool encrypt,
                          const kxString& salt, int hashType, int cipherType);

private:
    void Run(bool encrypt, const kxString& source, kxString& target, const kxString& salt);

    kxSecuredString m_password;
    std::unique_ptr<platform::CryptProvider> m_provider;
    platform::CriticalSection m_lock;
    platform::CryptAlg m_hashAlg;
    platform::CryptAlg m_cipherAlg;
    uint32_t m_keyFlags;
};
