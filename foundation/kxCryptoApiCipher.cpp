/*
 * Enciphers or deciphers a string under a key derived from a hash of salt and password. The
 * constructor turns the hash and cipher numbers into platform algorithms and keeps the password;
 * Encrypt and Decrypt both lead to Run, which does all the steps. Run obtains the provider on
 * first use and keeps it for later calls until Close drops it. m_lock guards the provider and is
 * held for the whole of a run, so runs on one object follow one another.
 */
#include "foundation/kxCryptoApiCipher.h"

#include <openssl/crypto.h>

#include <exception>
#include <vector>

#include "foundation/kxException.h"
#include "foundation/kxWipingString.h"

namespace {

// The formats with %s are filled in by StepFailure with the system's error text; those with %d
// receive the refused number directly.
constexpr char kAcquireFailed[] = "CryptAcquireContext - failed to verify contex: %s";
constexpr char kCreateHashFailed[] = "CryptCreateHash error: %s";
constexpr char kHashDataFailed[] = "CryptHashData error: %s";
constexpr char kDeriveKeyFailed[] = "CryptDeriveKey error: %s";
constexpr char kEncryptFailed[] = "CryptEncrypt error: %s";
constexpr char kDecryptFailed[] = "CryptDecrypt error: %s";
constexpr char kEncryptUnknown[] = "Failed to encrypt: Unknown Error.";
constexpr char kDecryptUnknown[] = "Failed to decrypt: Unknown Error.";
constexpr char kBadHashType[] = "Unsupported hash type: %d";
constexpr char kBadCipherType[] = "Unsupported cipher type: %d";

// Room the work buffer leaves beyond the source for the cipher's padding.
constexpr size_t kPaddingRoom = 100;

// The message of a failed step with the system's text for the thread's crypto error.
kxString StepFailure(const char* format) {
    // Reads the last error, so it has to be called right after the failed step, before another
    // crypto call can replace that error.
    return kxString::Formatted(format, kxString::SystemErrorText(platform::CryptGetLastError()).Text());
}

// Overwrites a work buffer before it is released.
struct WipedBuffer {
    explicit WipedBuffer(size_t size) : bytes(size) {}
    // OPENSSL_cleanse is used because a plain memset just before the release may be optimised
    // away. As a destructor this also runs when a step throws. The vector must keep its size:
    // growing it would release the old memory without wiping it.
    ~WipedBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::vector<uint8_t> bytes;
};

}  // namespace

kxCryptoApiCipher::kxCryptoApiCipher(const kxString& password, int hashType, int cipherType) {
    // Both numbers are checked before the password is stored, so an object refused for its type
    // never takes a copy of it. The key length flag is chosen together with the cipher and must
    // match it.
    switch (hashType) {
        case kHashMd5:
            m_hashAlg = platform::CryptAlg::Md5;
            break;
        case kHashSha1:
            m_hashAlg = platform::CryptAlg::Sha1;
            break;
        default:
            throw kxException(kBadHashType, hashType);
    }
    switch (cipherType) {
        case kCipherTripleDes:
            m_cipherAlg = platform::CryptAlg::TripleDes;
            m_keyFlags = platform::kKeyLength192;
            break;
        case kCipherRc4:
            m_cipherAlg = platform::CryptAlg::Rc4;
            m_keyFlags = platform::kKeyLength128;
            break;
        default:
            throw kxException(kBadCipherType, cipherType);
    }
    kxSecuredString::SetText(m_password, password.Text(), password.Length());
}

kxCryptoApiCipher::~kxCryptoApiCipher() {
    Close();
}

void kxCryptoApiCipher::Encrypt(const kxString& source, kxString& target, const kxString& salt) {
    Run(true, source, target, salt);
}

void kxCryptoApiCipher::Decrypt(const kxString& source, kxString& target, const kxString& salt) {
    Run(false, source, target, salt);
}

void kxCryptoApiCipher::AcquireContext() {
    // Run already holds m_lock when it calls this, so the lock has to admit the same thread a
    // second time.
    platform::ScopedLock hold(m_lock);
    if (m_provider) return;
    m_provider = platform::CryptProvider::Acquire("", platform::CryptProvider::Mode::VerifyContext);
    if (!m_provider) throw kxException(StepFailure(kAcquireFailed));
}

void kxCryptoApiCipher::Close() {
    // Waits for a run on another thread to finish, so the provider isn't dropped while in use. A
    // later run finds it null and acquires a new one.
    platform::ScopedLock hold(m_lock);
    m_provider.reset();
}

void kxCryptoApiCipher::CryptOnce(const kxString& source, kxString& target, const kxString& password,
                                  bool encrypt, const kxString& salt, int hashType, int cipherType) {
    kxCryptoApiCipher cipher(password, hashType, cipherType);
    if (encrypt) {
        cipher.Encrypt(source, target, salt);
    } else {
        cipher.Decrypt(source, target, salt);
    }
}

// Hash and key live only inside this call; the lock is left (by the scoped holder) before anything is thrown
// to the caller, and the hash and key are destroyed before that.
void kxCryptoApiCipher::Run(bool encrypt, const kxString& source, kxString& target, const kxString& salt) {
    bool failed = false;
    kxString failure;
    {
        platform::ScopedLock hold(m_lock);
        try {
            AcquireContext();
            std::unique_ptr<platform::CryptHash> hash = m_provider->CreateHash(m_hashAlg);
            if (!hash) throw kxException(StepFailure(kCreateHashFailed));
            {
                // Key material: the salt followed directly by the password, wiped after hashing.
                kxWipingString material(salt);
                // Decryption must be given the same salt as encryption, since both directions hash
                // this same sequence to get the key.
                material += m_password.GetText();
                if (!hash->HashData(reinterpret_cast<const uint8_t*>(material.Text()), material.Length())) {
                    throw kxException(StepFailure(kHashDataFailed));
                }
            }
            std::unique_ptr<platform::CryptKey> key = hash->DeriveKey(m_cipherAlg, m_keyFlags);
            if (!key) throw kxException(StepFailure(kDeriveKeyFailed));

            WipedBuffer work(source.Length() + kPaddingRoom);
            std::copy(source.Str().begin(), source.Str().end(), work.bytes.begin());
            // Goes in as the source length and comes back as the length of the result. Encrypt
            // also gets the buffer's full size, as its output may be longer than the source: 3
            // characters have 103 bytes to grow into.
            uint32_t length = source.Length();
            const bool done = encrypt ? key->Encrypt(work.bytes.data(), &length, work.bytes.size())
                                      : key->Decrypt(work.bytes.data(), &length);
            if (!done) throw kxException(StepFailure(encrypt ? kEncryptFailed : kDecryptFailed));
            // Assigned only after success, so a failed call leaves target as it was. The source
            // was copied into the work buffer before this, so source and target may be the same
            // string.
            target = kxString(reinterpret_cast<const char*>(work.bytes.data()), length);
        } catch (const kxException& e) {
            failed = true;
            failure = e.Message();
        } catch (const std::exception&) {
            // Catches failures outside the crypto steps, such as no memory for the work buffer,
            // and gives them a fixed text, so that the caller sees a kxException here too.
            failed = true;
            failure = kxString(encrypt ? kEncryptUnknown : kDecryptUnknown);
        }
    }
    if (failed) throw kxException(failure);
}
