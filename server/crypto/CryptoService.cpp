/*
 * Holds the server's key container, exchange key pair and RC4 login keys, and runs the encryption
 * work that depends on them. Start must succeed first: it acquires the provider, then the exchange
 * key, then builds the public key text and derives the login keys, logging each failure. After
 * that, callers encrypt with a login key, with a key imported for one call, or with a Triple DES
 * key derived anew for each stored value. Card-reader blocks take a separate path that needs no
 * provider. The working methods take m_Lock, so Stop cannot drop a key in the middle of an
 * operation.
 */
#include "server/crypto/CryptoService.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/crypto/CryptoConstants.h"
#include "server/crypto/Dukpt.h"
#include "server/crypto/HexCodec.h"
#include "server/crypto/SystemErrorText.h"
#include "server/crypto/TdesCbc.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "server/protocol/RequestVocabulary.h"

namespace {

using platform::CryptAlg;
using platform::CryptGetLastError;
using platform::CryptProvider;

// Log texts of the service.
constexpr char kTryA[] = "Trying ::CtAcCt('A')";
// The letters mark the steps of Start: A opens the container, B creates it, C deletes it and D
// creates it again; GA fetches the exchange key and GB generates one.
constexpr char kSuccessA[] = "Success on Trying ::CtAcCt('A')";
constexpr char kFailedA[] = "Failed ('A') with [0x%x] %s";
constexpr char kBadKeysetHandler[] = "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler";
constexpr char kAcquireNotHandled[] =
    "Not Handled When Failure is not NTE_BAD_KEYSET and is not NTE_BAD_KEY_STATE";
constexpr char kTryB[] = "Trying ::CryptAcquireContext('B')";
constexpr char kSuccessB[] = "Success on Trying ::CryptAcquireContext('B')";
constexpr char kFailedB[] = "Failed ('B') with [0x%x] %s";
constexpr char kTryC[] = "Trying ::CryptAcquireContext('C')";
constexpr char kSuccessC[] = "Success on Trying ::CryptAcquireContext('C')";
constexpr char kFailedC[] = "Failed ('C') with [0x%x] %s";
constexpr char kUnableToDelete[] = "Unable to Delete Keyset...";
constexpr char kDeletedKeyset[] = "Deleted Keyset ...";
constexpr char kTryD[] = "Trying ::CryptAcquireContext('D')";
constexpr char kSuccessD[] = "Success on Trying ::CryptAcquireContext('D')";
constexpr char kFailedD[] = "Failed ('D') with [0x%x] %s";
constexpr char kTryGA[] = "Trying ::CtGtUKy('GA')";
constexpr char kSuccessGA[] = "Success on Trying CtGtUKy('GA')";
constexpr char kFailedGA[] = "Failed ('GA') with [0x%x] %s";
constexpr char kNoKey[] = "Failure is NTE_NO_KEY";
constexpr char kUserKeyNotHandled[] = "Not Handled When Failure is not NTE_NO_KEY";
constexpr char kTryGB[] = "Trying ::CryptGenKey('GB')";
constexpr char kSuccessGB[] = "Success on Trying CryptGenKey('GB')";
constexpr char kFailedGB[] = "Failed ('GB') with [0x%x] %s";
constexpr char kStartError[] = "Error %x  %s Attempting to Start 128 bit Crypto";
constexpr char kStartError2[] = "Error %x  %s Attempting to Start 128 bit Crypto2";
// This format and the next take the error code alone and go through Format; those with a %s after
// the code need the system text too and go through LogError.
constexpr char kDecryptError[] = "Error %x during CryptDecrypt!";
constexpr char kEncryptError[] = "Error %x during CryptEncrypt!";
constexpr char kStrongEncryptError[] = "Error %x  %s during EncryptStrong_db3DES";
constexpr char kStrongDecryptError[] = "Error %x  %s during DecryptStrong_db3DES";
constexpr char kSuffixHashData[] = "-CryptHashData";
constexpr char kSuffixDeriveKey[] = "-CryptDeriveKey";
constexpr char kSuffixEncrypt[] = "-CryptEncrypt";
constexpr char kTranslateHexError[] = "Error during CRequest::TranslateHexStringToByteArray!";

// These two control characters frame the public key text built in Start, and cannot be mistaken
// for the hex digits between them.
constexpr char kDC1 = 0x11;
constexpr char kDC2 = 0x12;

// The error code of an operation on a handle that is not held.
constexpr uint32_t kErrorInvalidHandle = 6;

// The text is passed as an argument, not as the format, so a percent sign inside it is printed as
// it stands.
void Log(CLogWriter& log, const std::string& text) {
    WriteLogLine(log, "%s", text.c_str());
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tries a 512-byte stack buffer first and formats again on the heap only when the result is
// longer. vsnprintf returns the full length needed, without the terminator, so the second buffer
// gets one byte more, which the final resize drops. The argument list is started anew because the
// first pass has used it up. A formatting error gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// A line whose format takes the error code and its system text ("[0x%x] %s", "Error %x  %s ...").
void LogError(CLogWriter& log, const char* format, uint32_t code, const char* suffix = "") {
    Log(log, Format(format, code, GetSystemErrorText(code).c_str()) + suffix);
}

// The pass phrase in its work buffer: each character adjusted by its position. Empty when it would not fit.
std::vector<uint8_t> AdjustedPassPhrase(const std::string& phrase, size_t bufferSize) {
    if (phrase.size() > bufferSize) return {};
    std::vector<uint8_t> work(bufferSize, 0);
    // The added value runs 1, 2, 3, 4 and starts over, so 'a' (0x61) becomes 0x62 at position 0,
    // 0x63 at position 5 and 0x65 at position 3.
    for (size_t i = 0; i < phrase.size(); ++i) work[i] = AdjustPassPhraseChar(phrase[i], i);
    work.resize(phrase.size());
    return work;
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// freed. The bytes become zero but the length stays the same.
void Wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

void Wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

// An MD5-derived RC4-128 login key from its stored text and mask; the hash is destroyed after the derivation.
std::unique_ptr<platform::CryptKey> DeriveLoginKey(CryptProvider* provider, const char* stored,
                                                   const uint8_t* mask) {
    // The error code is set by hand so that Start, which reads CryptGetLastError after a failed
    // derivation, logs a fitting reason.
    if (!provider) {
        platform::CryptSetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    std::string phrase = MaskKeyMaterial(stored, mask);
    std::vector<uint8_t> work = AdjustedPassPhrase(phrase, kLoginPassPhraseBuffer);
    Wipe(phrase);
    auto hash = provider->CreateHash(CryptAlg::Md5);
    std::unique_ptr<platform::CryptKey> key;
    // A failure in any of the three steps leaves key null, and the wipe below still runs.
    if (hash && hash->HashData(work.data(), work.size()))
        key = hash->DeriveKey(CryptAlg::Rc4, platform::kKeyLength128);
    Wipe(work);
    return key;
}

// One base-key component: its masked text reduced to 32 hex digits, as 16 bytes.
bool ReaderKeyComponent(const char* stored, const uint8_t* mask, uint8_t out[16]) {
    std::string hex = MaskKeyMaterial(stored, mask);
    int count = 0;
    // The length is tested before the conversion because HexToBytes is not told how large out is;
    // 32 digits fill exactly its 16 bytes.
    bool ok = hex.size() == 32 && HexToBytes(&count, out, hex.c_str());
    Wipe(hex);
    return ok;
}

// A base derivation key: the XOR of its two components.
bool BuildReaderKey(const char* first, const uint8_t* firstMask, const char* second,
                    const uint8_t* secondMask, uint8_t key[16]) {
    uint8_t other[16];
    bool ok = ReaderKeyComponent(first, firstMask, key) && ReaderKeyComponent(second, secondMask, other);
    for (int i = 0; i < 16; ++i) key[i] ^= other[i];
    // Only the second component is wiped here. The finished key stays in the caller's buffer, and
    // the caller must wipe it, as DecryptReaderBlock does.
    OPENSSL_cleanse(other, sizeof other);
    return ok;
}

}  // namespace

// OpenSSL is set up here, before this program-wide object is complete, so that its clean-up at exit runs
// after this object's destructor.
CCryptoService::CCryptoService(CParamStore& params, CLogWriter& log) : m_Params(params), m_Log(log) {
    OPENSSL_init_crypto(0, nullptr);
}
CCryptoService::~CCryptoService() = default;

// Returns true only when the provider, the exchange key, the public key text and both login keys
// are all in place. The lock is held throughout, so the other locking methods wait until the
// outcome is settled. A failure returns at once and leaves in the members what had been acquired
// by then.
bool CCryptoService::Start() {
    platform::ScopedLock lock(m_Lock);

    // The provider and the key container; a damaged or missing container is made anew.
    Log(m_Log, kTryA);
    m_Provider = CryptProvider::Acquire(kCryptoContainerName, CryptProvider::Mode::OpenExisting);
    if (m_Provider) {
        Log(m_Log, kSuccessA);
    } else {
        // The code is read once and kept, because both the log line and the choice of recovery
        // below depend on it.
        uint32_t error = CryptGetLastError();
        LogError(m_Log, kFailedA, error);
        // Only these two codes lead to a new container. After another error the existing one is
        // left alone, since replacing it could cost the stored key pair; the code runs on without
        // a provider and the start fails at the public key export.
        if (error == platform::kNteBadKeyset || error == platform::kNteBadKeyState) {
            Log(m_Log, kBadKeysetHandler);
            Log(m_Log, kTryB);
            m_Provider = CryptProvider::Acquire(kCryptoContainerName, CryptProvider::Mode::NewKeySet);
            if (m_Provider) {
                Log(m_Log, kSuccessB);
            } else {
                LogError(m_Log, kFailedB, CryptGetLastError());
                Log(m_Log, kTryC);
                // Creating the container failed, so whatever remains under its name is removed
                // before the last attempt. If the removal fails too, there is nothing left to try.
                if (!CryptProvider::DeleteKeySet(kCryptoContainerName)) {
                    error = CryptGetLastError();
                    LogError(m_Log, kFailedC, error);
                    LogError(m_Log, kStartError, error);
                    Log(m_Log, kUnableToDelete);
                    return false;
                }
                Log(m_Log, kSuccessC);
                Log(m_Log, kDeletedKeyset);
                Log(m_Log, kTryD);
                m_Provider = CryptProvider::Acquire(kCryptoContainerName, CryptProvider::Mode::NewKeySet);
                if (!m_Provider) {
                    error = CryptGetLastError();
                    LogError(m_Log, kFailedD, error);
                    LogError(m_Log, kStartError2, error);
                    return false;
                }
                Log(m_Log, kSuccessD);
            }
        } else {
            Log(m_Log, kAcquireNotHandled);
        }
    }

    // The exchange key pair, generated when the container has none.
    Log(m_Log, kTryGA);
    if (m_Provider) {
        m_ExchangeKey = m_Provider->GetExchangeKey();
    } else {
        // Without a provider no key call is made, so the code is set here for the log lines that
        // follow.
        platform::CryptSetLastError(kErrorInvalidHandle);
    }
    if (m_ExchangeKey) {
        Log(m_Log, kSuccessGA);
    } else {
        uint32_t error = CryptGetLastError();
        LogError(m_Log, kFailedGA, error);
        if (error == platform::kNteNoKey) {
            Log(m_Log, kNoKey);
            Log(m_Log, kTryGB);
            // The provider needs no test here: without one the code would be kErrorInvalidHandle,
            // not kNteNoKey.
            m_ExchangeKey = m_Provider->GenExchangeKey();
            if (!m_ExchangeKey) {
                error = CryptGetLastError();
                LogError(m_Log, kFailedGB, error);
                LogError(m_Log, kStartError, error);
                return false;
            }
            Log(m_Log, kSuccessGB);
        } else {
            Log(m_Log, kUserKeyNotHandled);
        }
    }

    // The public key that every greeting carries.
    std::vector<uint8_t> blob;
    // The cases logged above as not handled end here, because they leave no exchange key to
    // export.
    if (!m_ExchangeKey || !m_ExchangeKey->ExportPublicKeyBlob(blob)) {
        LogError(m_Log, kStartError, CryptGetLastError());
        return false;
    }
    // Each byte becomes two hex digits, so a blob of 3 bytes gives 6 digits and a text of 8
    // characters with the two frame characters.
    m_PublicKeyText = kDC1 + BytesToHex(static_cast<uint32_t>(blob.size()), blob.data()) + kDC2;

    // The two login keys.
    if (!DeriveRc4Key1()) {
        LogError(m_Log, kStartError, CryptGetLastError());
        return false;
    }
    if (!DeriveRc4Key3()) {
        LogError(m_Log, kStartError, CryptGetLastError());
        return false;
    }
    return true;
}

// Takes no lock itself; Start calls it with m_Lock held. A failed derivation also drops the key
// held before, since the null result is assigned.
bool CCryptoService::DeriveRc4Key1() {
    m_Rc4Key1 = DeriveLoginKey(m_Provider.get(), kLoginKey1StoredText, kLoginKey1Mask);
    return m_Rc4Key1 != nullptr;
}

bool CCryptoService::DeriveRc4Key3() {
    m_Rc4Key3 = DeriveLoginKey(m_Provider.get(), kLoginKey3StoredText, kLoginKey3Mask);
    return m_Rc4Key3 != nullptr;
}

// Stop calls this with m_Lock held. Afterwards EncryptRc4Key3 fails with kErrorInvalidHandle until
// DeriveRc4Key3 has succeeded again.
void CCryptoService::ReleaseRc4Key3() {
    m_Rc4Key3.reset();
}

// After this, the calls that need the provider or a login key return false until Start succeeds
// again. The public key text and the reader keys are not touched, so DecryptReaderBlock goes on
// working.
bool CCryptoService::Stop() {
    platform::ScopedLock lock(m_Lock);
    // Every key goes before the provider that made it.
    m_Rc4Key1.reset();
    ReleaseRc4Key3();
    m_ExchangeKey.reset();
    m_Provider.reset();
    return true;
}

std::string CCryptoService::GetPublicKeyText() const {
    return m_PublicKeyText;
}

bool CCryptoService::GenRandom(uint32_t length, uint8_t* buffer) {
    platform::ScopedLock lock(m_Lock);
    if (!m_Provider) {
        platform::CryptSetLastError(kErrorInvalidHandle);
        return false;
    }
    return m_Provider->GenRandom(buffer, length);
}

// Shared by the two login-key methods, which hold m_Lock during the call so that the raw key
// pointer stays valid. The data is encrypted in place. A null key, as before Start or after Stop,
// is reported through the last error code.
bool CCryptoService::EncryptRc4(platform::CryptKey* key, uint8_t* data, uint32_t* dataLength,
                                uint32_t bufferLength) {
    if (!key) {
        platform::CryptSetLastError(kErrorInvalidHandle);
        return false;
    }
    return key->Encrypt(data, dataLength, bufferLength);
}

bool CCryptoService::EncryptRc4Key1(uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) {
    platform::ScopedLock lock(m_Lock);
    return EncryptRc4(m_Rc4Key1.get(), data, dataLength, bufferLength);
}

bool CCryptoService::EncryptRc4Key3(uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) {
    platform::ScopedLock lock(m_Lock);
    return EncryptRc4(m_Rc4Key3.get(), data, dataLength, bufferLength);
}

// Imports the key for this call only, turns the hex text into bytes and decrypts them in place. An
// unusable key and an empty or odd-length text return false without a log line; only a failed
// decryption is logged. clearText is changed on success alone.
bool CCryptoService::DecryptWithImportedKey(const uint8_t* keyBlob, uint32_t blobLength,
                                            const std::string& cipherHex, std::string& clearText) {
    platform::ScopedLock lock(m_Lock);
    if (!m_Provider) return false;
    auto key = m_Provider->ImportKey(keyBlob, blobLength);
    if (!key) return false;
    if (cipherHex.empty() || cipherHex.size() % 2 != 0) return false;

    uint32_t length = static_cast<uint32_t>(cipherHex.size() / 2);
    // The spare bytes leave room for the terminator written at work[length]: "4A6F" gives length 2
    // and a buffer of 7 bytes.
    std::vector<uint8_t> work(length + 5, 0);
    for (uint32_t i = 0; i < length; ++i) work[i] = HexPairToByte(cipherHex[2 * i], cipherHex[2 * i + 1]);
    // length goes in as the cipher text size and comes back as the clear text size, which the
    // terminator and the copy below use.
    if (!key->Decrypt(work.data(), &length)) {
        Log(m_Log, Format(kDecryptError, CryptGetLastError()));
        Wipe(work);
        return false;
    }
    work[length] = 0;
    // The text ends at the first zero byte, so clear data with a zero inside it comes back
    // shortened.
    clearText.assign(reinterpret_cast<const char*>(work.data()),
                     strnlen(reinterpret_cast<const char*>(work.data()), length));
    Wipe(work);
    return true;
}

// The counterpart of DecryptWithImportedKey: the key is again imported for this call only, and
// cipherHex is replaced only on success.
bool CCryptoService::EncryptWithImportedKey(const uint8_t* keyBlob, uint32_t blobLength,
                                            std::string& cipherHex, const std::string& clearText) {
    platform::ScopedLock lock(m_Lock);
    if (!m_Provider) return false;
    auto key = m_Provider->ImportKey(keyBlob, blobLength);
    if (!key) return false;

    // The buffer holds exactly the text: a stream cipher needs no more.
    std::vector<uint8_t> work(clearText.begin(), clearText.end());
    uint32_t length = static_cast<uint32_t>(work.size());
    if (!key->Encrypt(work.data(), &length, static_cast<uint32_t>(work.size()))) {
        Log(m_Log, Format(kEncryptError, CryptGetLastError()));
        Wipe(work);
        return false;
    }
    // Encryption worked in place, so the buffer now holds cipher text; that is why only the
    // failure path wipes it.
    cipherHex = BytesToHex(length, work.data());
    return true;
}

// Hashes the salted pass phrase with SHA-1 and derives a Triple DES key from it. The caller must
// hold m_Lock and have checked m_Provider, which is used here untested. errorLine is the caller's
// log format, and the suffix added to it names the step that failed. Returns null on failure.
std::unique_ptr<platform::CryptKey> CCryptoService::DeriveStoredDataKey(const std::string& salt,
                                                                        const char* errorLine) {
    auto hash = m_Provider->CreateHash(CryptAlg::Sha1);
    if (!hash) {
        LogError(m_Log, errorLine, CryptGetLastError());
        return nullptr;
    }
    // Both the salt and the installation's seed enter the key, so a value can be decrypted only
    // with the same salt and seed it was encrypted with. The order of the parts matters as well,
    // because the hash covers them as one text.
    std::string phrase = salt + MaskKeyMaterial(kStoredDataStoredText, kStoredDataMask) +
                         kStoredDataFixedText + m_Params.GetCryptoSeed();
    std::vector<uint8_t> work = AdjustedPassPhrase(phrase, kStoredDataPassPhraseBuffer);
    // An empty result can only mean that the phrase was too long, since the fixed text keeps the
    // phrase itself from being empty.
    bool fits = !work.empty();
    Wipe(phrase);
    if (!fits) {
        // A salt too long for the work buffer: refused rather than cut short.
        LogError(m_Log, errorLine, platform::kNteBadLen, kSuffixHashData);
        return nullptr;
    }
    bool hashed = hash->HashData(work.data(), work.size());
    Wipe(work);
    if (!hashed) {
        LogError(m_Log, errorLine, CryptGetLastError(), kSuffixHashData);
        return nullptr;
    }
    auto key = hash->DeriveKey(CryptAlg::TripleDes, platform::kKeyLength192);
    if (!key) LogError(m_Log, errorLine, CryptGetLastError(), kSuffixDeriveKey);
    return key;
}

// Encrypts one value for storage under a key derived from its salt, and returns the cipher text as
// hex. cipherHex keeps its old content on failure. The parameters are copies, so wiping clearText
// at the end clears this method's copy and not the caller's string.
bool CCryptoService::EncryptStrong_db3DES(std::string salt, std::string clearText, std::string& cipherHex) {
    platform::ScopedLock lock(m_Lock);
    if (!m_Provider) return false;
    auto key = DeriveStoredDataKey(salt, kStrongEncryptError);
    if (!key) return false;

    // The cipher text (the text plus 1 to 8 pad bytes) must fit the work buffer; checked before copying.
    if (clearText.size() > kStoredDataWorkBuffer - 9) {
        LogError(m_Log, kStrongEncryptError, platform::kErrorMoreData, kSuffixEncrypt);
        return false;
    }
    std::array<uint8_t, kStoredDataWorkBuffer> work;
    std::memcpy(work.data(), clearText.data(), clearText.size());
    uint32_t length = static_cast<uint32_t>(clearText.size());
    // length grows by the padding: a 13-byte text gets 3 pad bytes and comes back as 16, which
    // makes 32 hex digits. A text of 16 bytes gets a whole block of 8 more and comes back as 24.
    bool ok = key->Encrypt(work.data(), &length, kStoredDataWorkBuffer);
    if (ok) {
        cipherHex.clear();
        cipherHex = BytesToHex(length, work.data());
    } else {
        LogError(m_Log, kStrongEncryptError, CryptGetLastError(), kSuffixEncrypt);
    }
    OPENSSL_cleanse(work.data(), work.size());
    Wipe(clearText);
    return ok;
}

// Reverses EncryptStrong_db3DES and needs the same salt. Without a provider or key, clearText is
// left as it was; it is emptied once the key exists, so the later failures return an empty text.
bool CCryptoService::DecryptStrong_db3DES(std::string salt, std::string cipherHex, std::string& clearText) {
    platform::ScopedLock lock(m_Lock);
    if (!m_Provider) return false;
    auto key = DeriveStoredDataKey(salt, kStrongDecryptError);
    if (!key) return false;
    clearText = "";

    if (cipherHex.size() % 2 != 0) {
        Log(m_Log, kTranslateHexError);
        return false;
    }
    // Checked before converting: the bytes and the terminator written after them must fit the work buffer.
    if (cipherHex.size() / 2 > kStoredDataWorkBuffer - 1) {
        LogError(m_Log, kStrongDecryptError, platform::kNteBadLen);
        return false;
    }
    std::array<uint8_t, kStoredDataWorkBuffer> work;
    int count = 0;
    HexToBytes(&count, work.data(), cipherHex.c_str());
    uint32_t length = static_cast<uint32_t>(count);
    // Decryption removes the padding and sets length to the clear text size, so 16 cipher bytes
    // made from a 13-byte text give 13.
    bool ok = key->Decrypt(work.data(), &length);
    if (ok) {
        work[length] = 0;
        clearText.assign(reinterpret_cast<const char*>(work.data()),
                         strnlen(reinterpret_cast<const char*>(work.data()), length));
    } else {
        LogError(m_Log, kStrongDecryptError, CryptGetLastError());
    }
    OPENSSL_cleanse(work.data(), work.size());
    return ok;
}

// Decrypts one card-reader block with a DUKPT key worked out from the reader's KSN. returnCode may
// be null and is written only on failure, so a caller that tests it must set it beforehand. A bad
// KSN, a counter of 0 and a failed derivation or decryption give kReturnCodeBadEncryptedKey; a
// block of bad length gives kReturnCodeBadEncryptedBlock.
bool CCryptoService::DecryptReaderBlock(const std::string& format, const std::string& blockHex,
                                        const std::string& ksnHex, std::string& clearBlock, int* returnCode) {
    platform::ScopedLock lock(m_Lock);
    int ignored = 0;
    // Binding to a local when no pointer was given lets the code below set the code without
    // testing for null each time.
    int& code = returnCode ? *returnCode : ignored;

    // The KSN (20 hex characters) and the block (at most 100 bytes of hex text).
    if (ksnHex.size() != kKsnLength * 2) {
        code = kReturnCodeBadEncryptedKey;
        return false;
    }
    uint8_t ksn[kKsnLength];
    for (size_t i = 0; i < kKsnLength; ++i) ksn[i] = HexPairToByte(ksnHex[2 * i], ksnHex[2 * i + 1]);
    // 200 hex characters make 100 bytes, exactly the size of work, so this test must come before
    // the conversion loop.
    if (blockHex.size() > 200 || blockHex.size() % 2 != 0) {
        code = kReturnCodeBadEncryptedBlock;
        return false;
    }
    uint8_t work[100];
    const size_t length = blockHex.size() / 2;
    for (size_t i = 0; i < length; ++i) work[i] = HexPairToByte(blockHex[2 * i], blockHex[2 * i + 1]);

    // The base key of the format; a KSN whose counter is 0 names no transaction.
    if (DukptKsnCounter(ksn) == 0) {
        code = kReturnCodeBadEncryptedKey;
        return false;
    }
    // Only this one format selects the Infinite key; any other format string falls to the shared
    // key without an error.
    const bool infinite = format == kFormatInfiniteKtx;
    uint8_t bdk[16];
    bool ok;
    // Keys given to SetReaderBaseKeys take the place of the built-in ones for both kinds of
    // reader.
    if (m_ReaderKeysSet) {
        std::memcpy(bdk, infinite ? m_ReaderKeyInfinite : m_ReaderKeyShared, 16);
        ok = true;
    } else if (infinite) {
        ok = BuildReaderKey(kReaderKeyInfinite1, kReaderKeyInfinite1Mask, kReaderKeyInfinite2,
                            kReaderKeyInfinite2Mask, bdk);
    } else {
        ok = BuildReaderKey(kReaderKeyShared1, kReaderKeyShared1Mask, kReaderKeyShared2,
                            kReaderKeyShared2Mask, bdk);
    }

    // The reader's initial key, the transaction's data key, and the block decrypted (CBC, zero vector).
    static const uint8_t kZeroIv[8] = {};
    uint8_t ipek[16];
    uint8_t key[16];
    // Each step needs the result of the one before, and the && chain stops at the first failure,
    // so no key is derived from a buffer that was not filled.
    ok = ok && DukptDeriveInitialKey(ksn, bdk, ipek) && DukptDeriveDataKey(ipek, ksn, key) &&
         TdesCbcDecrypt(work, key, kZeroIv, length);
    if (ok) {
        // The whole block is copied with its length, zero bytes and fill included, unlike the text
        // methods above, which stop at the first zero.
        clearBlock.assign(reinterpret_cast<const char*>(work), length);
    } else {
        code = kReturnCodeBadEncryptedKey;
    }
    // The returns further up come before any key is built, so this single wipe on the common path
    // covers success and failure alike.
    OPENSSL_cleanse(bdk, sizeof bdk);
    OPENSSL_cleanse(ipek, sizeof ipek);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(work, sizeof work);
    return ok;
}

// Both keys, 16 bytes each, must be given together. If either pointer is null, the stored pair is
// wiped and DecryptReaderBlock goes back to the built-in keys.
void CCryptoService::SetReaderBaseKeys(const uint8_t* shared, const uint8_t* infinite) {
    platform::ScopedLock lock(m_Lock);
    m_ReaderKeysSet = shared != nullptr && infinite != nullptr;
    if (m_ReaderKeysSet) {
        std::memcpy(m_ReaderKeyShared, shared, 16);
        std::memcpy(m_ReaderKeyInfinite, infinite, 16);
    } else {
        OPENSSL_cleanse(m_ReaderKeyShared, sizeof m_ReaderKeyShared);
        OPENSSL_cleanse(m_ReaderKeyInfinite, sizeof m_ReaderKeyInfinite);
    }
}

// Drops the characters whose mask byte is 1 and keeps the rest in order: "ABCD" with the mask 0,
// 1, 5, 1 gives "AC". The mask needs at least as many entries as the text has characters, because
// its length is not checked. The result is key material, which the caller should wipe after use.
std::string MaskKeyMaterial(const std::string& stored, const uint8_t* mask) {
    std::string kept;
    for (size_t i = 0; i < stored.size(); ++i)
        if (mask[i] != 1) kept += stored[i];
    return kept;
}
