/*
 * Offers a CryptoAPI-style interface on top of OpenSSL: hashes, RC4 and triple DES session keys,
 * an RSA exchange pair kept in a container file, and single DES blocks. A provider is acquired
 * first; it creates hashes, from which session keys are derived, or unwraps a session key with its
 * RSA pair. Calls that fail return false or null and leave a code in a per-thread variable. Key
 * objects own their secret bytes or a counted reference to the pair, and can therefore outlive the
 * provider that made them.
 */
#include "platform/CryptoApi.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/DurableFile.h"

namespace platform {

namespace {

// Kept per thread, so a failure elsewhere cannot replace the code between a failed call and its
// query. Success does not reset it, so the value means something only right after a failure.
thread_local uint32_t t_lastError = 0;

// Returns false so that a caller can record the code and leave in one statement.
bool Fail(uint32_t code) {
    t_lastError = code;
    return false;
}

// The counterpart of Fail for functions that return an object.
template <class T>
std::unique_ptr<T> FailNull(uint32_t code) {
    t_lastError = code;
    return nullptr;
}

// RC4 and single DES live in OpenSSL's legacy provider. They are fetched from a library context of their own
// so that everything else (TLS included) keeps the default context untouched. Built once, kept for the
// process.
struct LegacyCiphers {
    OSSL_LIB_CTX* ctx = nullptr;
    // Both ciphers stay null if the context, a provider or the fetch is unavailable. Users test
    // for null and report kNteBadAlgId.
    EVP_CIPHER* rc4 = nullptr;
    EVP_CIPHER* desEcb = nullptr;

    LegacyCiphers() {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx) return;
        // Once a provider is loaded explicitly, OpenSSL no longer adds the default one to that
        // context by itself, so both are named.
        if (!OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default")) return;
        rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
        desEcb = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
    }
};

// The static is initialised once even when several threads arrive together. A failed setup is not
// tried again: the null ciphers then stay for the life of the process.
LegacyCiphers& Legacy() {
    // Never destroyed: keys may outlive static destructors, and the context must outlive every key.
    static LegacyCiphers* ciphers = new LegacyCiphers();
    return *ciphers;
}

// Frees the context on each return path of its user. The allocation can fail, so ctx has to be
// checked before use.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Appends the least significant byte first, whatever the byte order of the machine: 0x01020304
// becomes 04 03 02 01.
void WriteLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The caller guarantees four readable bytes. Each byte is widened to unsigned before the shift,
// because shifting a promoted int by 24 could reach its sign bit.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t ErrnoToError(int err) {
    return (err == EACCES || err == EPERM) ? kNtePerm : kNteFail;
}

// Empty until SetContainerFolder is called, which makes container paths relative to the working
// directory. Access takes no lock, so set the folder before other threads use containers.
std::filesystem::path& ContainerFolder() {
    static std::filesystem::path folder;
    return folder;
}

// Replaces the file with `data` durably (mode 0600).
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& data) {
    const DurableResult written = WriteFileDurably(path.string(), data, S_IRUSR | S_IWUSR);
    return written ? true : Fail(ErrnoToError(written.error));
}

// Overwrites the characters but keeps the length, so empty() still answers as before.
// OPENSSL_cleanse is used because a plain memset before destruction may be optimised away.
void Wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

// Reads a container file whole: 0, kNteBadKeyset when there is none, or the reason it cannot be read.
uint32_t ReadContainerFile(const std::filesystem::path& path, std::string& content) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kNteBadKeyset : ErrnoToError(errno);
    uint32_t error = 0;
    struct stat st {};
    // Opening a folder read-only succeeds, so the file type is checked here; the error set then
    // keeps the read loop from starting.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) error = kNteFail;
    char buffer[4096];
    while (error == 0) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = ErrnoToError(errno);
        // Leaves both at the end of the file, where error is still 0, and after a read error.
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    // The buffer has held private key text, so it is cleared before the stack space is reused.
    OPENSSL_cleanse(buffer, sizeof buffer);
    ::close(fd);
    return error;
}

// Reports an empty password, so an encrypted PEM file fails to load. Without a callback OpenSSL
// would ask for the password on the terminal and block the process.
int NoPassword(char*, int, int, void*) {
    return 0;
}

// Writes the private key unencrypted, so the caller has to wipe the result. An empty string means
// failure.
std::string KeyToPem(EVP_PKEY* pair) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (bio && PEM_write_bio_PrivateKey(bio, pair, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        // The pointer refers to memory owned by the BIO, so the text is copied before the BIO is
        // freed.
        long len = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(len));
    }
    BIO_free(bio);
    return pem;
}

// Returns a key the caller must free, or null. A readable key of another type than RSA is also
// turned down, as the rest of the code takes the modulus and PKCS#1 padding for granted.
EVP_PKEY* PemToKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* pair = bio ? PEM_read_bio_PrivateKey(bio, nullptr, NoPassword, nullptr) : nullptr;
    BIO_free(bio);
    if (pair && !EVP_PKEY_is_a(pair, "RSA")) {
        EVP_PKEY_free(pair);
        pair = nullptr;
    }
    return pair;
}

// A wrapped session key whose PKCS#1 v1.5 padding is wrong must fail to import. From OpenSSL 3.2 on the
// decryption would instead hand back a made-up message ("implicit rejection") unless it is turned off; older
// libraries always fail and may not know the parameter.
bool RejectBadPaddingExplicitly(EVP_PKEY_CTX* ctx) {
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
    const char* const name = OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION;
#else
    const char* const name = "implicit-rejection";
#endif
    unsigned int implicit = 0;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(name, &implicit), OSSL_PARAM_construct_end()};
#if OPENSSL_VERSION_NUMBER >= 0x30200000L
    // With these versions the parameter is known, so failing to set it must stop the import. In
    // the branch for older ones the result is ignored.
    return EVP_PKEY_CTX_set_params(ctx, params) == 1;
#else
    EVP_PKEY_CTX_set_params(ctx, params);
    return true;
#endif
}

// Null marks an algorithm that is not a supported hash. The returned objects belong to OpenSSL and
// are not freed.
const EVP_MD* Digest(CryptAlg alg) {
    switch (alg) {
        case CryptAlg::Md5:
            return EVP_md5();
        case CryptAlg::Sha1:
            return EVP_sha1();
        default:
            return nullptr;
    }
}

}  // namespace

uint32_t CryptGetLastError() {
    return t_lastError;
}
void CryptSetLastError(uint32_t code) {
    t_lastError = code;
}

// ---- CryptKey ----

CryptKey::CryptKey(CryptAlg alg, std::vector<uint8_t> secret, EVP_PKEY* pair)
    : alg_(alg), secret_(std::move(secret)), pair_(pair) {}

// Drops one reference to the pair; the provider or other keys may still hold theirs. Session keys
// have a null pair, which the free function accepts.
CryptKey::~CryptKey() {
    if (!secret_.empty()) OPENSSL_cleanse(secret_.data(), secret_.size());
    EVP_PKEY_free(pair_);
}

// Builds a 20-byte head followed by the modulus, least significant byte first. The head holds type
// and version, algorithm, the RSA1 mark, the bit length and the exponent. A 2048-bit key gives 20
// + 256 = 276 bytes. The caller's blob is replaced only on success.
bool CryptKey::ExportPublicKeyBlob(std::vector<uint8_t>& blob) const {
    if (!pair_) return Fail(kNteBadKey);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    // The exponent has a four-byte field, so a longer one is refused rather than cut. If the first
    // call fails, e stays null, which the cleanup below accepts.
    bool ok = EVP_PKEY_get_bn_param(pair_, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
              EVP_PKEY_get_bn_param(pair_, OSSL_PKEY_PARAM_RSA_E, &e) == 1 && BN_num_bits(e) <= 32;
    std::vector<uint8_t> out;
    if (ok) {
        int bits = EVP_PKEY_get_bits(pair_);
        size_t modulusBytes = static_cast<size_t>(bits + 7) / 8;
        out = {0x06, 0x02, 0x00, 0x00};  // PUBLICKEYBLOB, version 2, reserved
        WriteLe32(out, static_cast<uint32_t>(CryptAlg::RsaKeyExchange));
        out.insert(out.end(), {'R', 'S', 'A', '1'});
        WriteLe32(out, static_cast<uint32_t>(bits));
        WriteLe32(out, static_cast<uint32_t>(BN_get_word(e)));
        size_t at = out.size();
        out.resize(at + modulusBytes);
        // Pads with zeros to the full modulus length, so the blob's size depends only on the key
        // size. Any other return value means the number did not fit.
        ok = BN_bn2lebinpad(n, out.data() + at, static_cast<int>(modulusBytes)) ==
             static_cast<int>(modulusBytes);
    }
    BN_free(n);
    BN_free(e);
    if (!ok) return Fail(kNteFail);
    blob = std::move(out);
    return true;
}

bool CryptKey::Encrypt(uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) {
    return Run(true, data, dataLength, bufferLength);
}

bool CryptKey::Decrypt(uint8_t* data, uint32_t* dataLength) {
    return Run(false, data, dataLength, *dataLength);
}

// Works in place on one whole message; a new cipher context per call means nothing carries over to
// the next. dataLength gives the input length and receives the output length, or the size needed
// when the buffer is too small.
bool CryptKey::Run(bool encrypt, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) {
    if (!dataLength || (!data && *dataLength != 0)) return Fail(kErrorInvalidParameter);
    uint32_t length = *dataLength;
    CipherCtx c;
    if (!c.ctx) return Fail(kNteFail);

    if (alg_ == CryptAlg::Rc4) {
        // A stream cipher: the text keeps its length, and every message starts the key stream afresh.
        if (bufferLength < length) {
            *dataLength = length;
            return Fail(kErrorMoreData);
        }
        const EVP_CIPHER* rc4 = Legacy().rc4;
        if (!rc4) return Fail(kNteBadAlgId);
        int outl = 0;
        // The order matters: choose the cipher, set the key length, then supply the key, since the
        // length decides how many secret bytes are read. The -1 keeps the direction chosen in the
        // first call. An empty message skips the update because data may be null.
        bool ok = EVP_CipherInit_ex2(c.ctx, rc4, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_key_length(c.ctx, static_cast<int>(secret_.size())) == 1 &&
                  EVP_CipherInit_ex2(c.ctx, nullptr, secret_.data(), nullptr, -1, nullptr) == 1 &&
                  (length == 0 || EVP_CipherUpdate(c.ctx, data, &outl, data, static_cast<int>(length)) == 1);
        return ok ? true : Fail(kNteFail);
    }

    if (alg_ != CryptAlg::TripleDes) return Fail(kNteBadKey);
    static const uint8_t kZeroIv[8] = {};
    // Padding adds between 1 and 8 bytes, so a full last block grows by another one: 5 bytes
    // become 8, 8 become 16, and an empty text becomes 8.
    uint32_t needed = encrypt ? (length / 8 + 1) * 8 : length;
    if (encrypt && bufferLength < needed) {
        *dataLength = needed;
        return Fail(kErrorMoreData);
    }
    // Padded ciphertext consists of at least one whole block, so any other length cannot be valid.
    if (!encrypt && (length == 0 || length % 8 != 0)) return Fail(kNteBadData);
    // OpenSSL may need room for one block beyond the input. The separate buffer also leaves the
    // caller's data unchanged when the final padding check fails.
    std::vector<uint8_t> out(needed + 8);
    int outl = 0;
    int finl = 0;
    bool ok = EVP_CipherInit_ex2(c.ctx, EVP_des_ede3_cbc(), secret_.data(), kZeroIv, encrypt ? 1 : 0,
                                 nullptr) == 1 &&
              EVP_CipherUpdate(c.ctx, out.data(), &outl, data, static_cast<int>(length)) == 1;
    // Emits the block held back by the update and, when decrypting, checks and removes the
    // padding. For a 5-byte text encryption gives outl 0 and finl 8, and decryption gives 0 and 5.
    if (ok) ok = EVP_CipherFinal_ex(c.ctx, out.data() + outl, &finl) == 1;
    if (ok) {
        std::memcpy(data, out.data(), static_cast<size_t>(outl + finl));
        *dataLength = static_cast<uint32_t>(outl + finl);
    }
    OPENSSL_cleanse(out.data(), out.size());
    // A failed decryption is blamed on the data, since wrong padding is what a wrong key or
    // altered text usually leads to.
    return ok ? true : Fail(encrypt ? kNteFail : kNteBadData);
}

// ---- CryptHash ----

CryptHash::CryptHash(CryptAlg alg, EVP_MD_CTX* ctx) : alg_(alg), ctx_(ctx) {}

CryptHash::~CryptHash() {
    EVP_MD_CTX_free(ctx_);
    if (!value_.empty()) OPENSSL_cleanse(value_.data(), value_.size());
}

// Can be called repeatedly to hash a message in pieces, until GetValue or DeriveKey closes the
// hash. A null pointer is accepted only with length 0.
bool CryptHash::HashData(const uint8_t* data, size_t length) {
    if (finished_) return Fail(kNteBadHashState);
    if (!data && length != 0) return Fail(kErrorInvalidParameter);
    if (length != 0 && EVP_DigestUpdate(ctx_, data, length) != 1) return Fail(kNteFail);
    return true;
}

// Closes the hash once and keeps the value, because OpenSSL cannot finalise the same context
// twice. Later calls return at once, so reading the value and deriving several keys can be mixed
// freely.
bool CryptHash::Finish() {
    if (finished_) return true;
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, md, &len) != 1) return Fail(kNteFail);
    value_.assign(md, md + len);
    OPENSSL_cleanse(md, sizeof md);
    finished_ = true;
    return true;
}

bool CryptHash::GetValue(std::vector<uint8_t>& value) {
    if (!Finish()) return false;
    value = value_;
    return true;
}

// The algorithm and flags are checked first, so a refused request leaves the hash open for more
// data. After that the hash is closed, and further HashData calls fail with kNteBadHashState.
std::unique_ptr<CryptKey> CryptHash::DeriveKey(CryptAlg alg, uint32_t flags) {
    size_t keyBytes = 0;
    if (alg == CryptAlg::Rc4) {
        if (flags != 0 && flags != kKeyLength128) return FailNull<CryptKey>(kNteBadFlags);
        keyBytes = 16;
    } else if (alg == CryptAlg::TripleDes) {
        if (flags != 0 && flags != kKeyLength192) return FailNull<CryptKey>(kNteBadFlags);
        keyBytes = 24;
    } else {
        return FailNull<CryptKey>(kNteBadAlgId);
    }
    if (!Finish()) return nullptr;

    std::vector<uint8_t> material;
    // RC4 needs 16 bytes, which MD5 (16) and SHA-1 (20) supply directly. Triple DES needs 24 and
    // takes the expansion, which yields 32 or 40 bytes.
    if (alg == CryptAlg::TripleDes || keyBytes > value_.size()) {
        // The documented expansion: hash 64 bytes of 0x36 and of 0x5C, each XORed with the hash value, and
        // take the key from the two results joined.
        const EVP_MD* md = Digest(alg_);
        for (uint8_t fill : {uint8_t(0x36), uint8_t(0x5C)}) {
            uint8_t block[64];
            std::memset(block, fill, sizeof block);
            // The hash value covers only the start of the block; the remaining bytes keep the fill
            // value.
            for (size_t i = 0; i < value_.size(); ++i) block[i] ^= value_[i];
            uint8_t out[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            bool ok = EVP_Digest(block, sizeof block, out, &len, md, nullptr) == 1;
            OPENSSL_cleanse(block, sizeof block);
            if (!ok) return FailNull<CryptKey>(kNteFail);
            material.insert(material.end(), out, out + len);
            OPENSSL_cleanse(out, sizeof out);
        }
    } else {
        material = value_;
    }
    // Only the leading bytes become the key: with SHA-1 and RC4, the first 16 of 20.
    std::vector<uint8_t> secret(material.begin(), material.begin() + static_cast<std::ptrdiff_t>(keyBytes));
    OPENSSL_cleanse(material.data(), material.size());
    return std::unique_ptr<CryptKey>(new CryptKey(alg, std::move(secret), nullptr));
}

// ---- CryptProvider ----

void CryptProvider::SetContainerFolder(const std::filesystem::path& folder) {
    ContainerFolder() = folder;
}

// Does not check the name itself. Acquire and DeleteKeySet first refuse empty names and names with
// a slash, which could point outside the folder.
std::filesystem::path CryptProvider::ContainerPath(const std::string& container) {
    return ContainerFolder() / (container + ".key");
}

CryptProvider::CryptProvider(std::string container, bool persistent, EVP_PKEY* pair)
    : container_(std::move(container)), persistent_(persistent), pair_(pair) {}

CryptProvider::~CryptProvider() {
    EVP_PKEY_free(pair_);
}

// VerifyContext ignores the name and touches no file. NewKeySet creates an empty file, which
// stands for a container without a key pair yet. The remaining path opens an existing container
// and loads its pair if there is one.
std::unique_ptr<CryptProvider> CryptProvider::Acquire(const std::string& container, Mode mode) {
    if (mode == Mode::VerifyContext)
        return std::unique_ptr<CryptProvider>(new CryptProvider(std::string(), false, nullptr));
    if (container.empty() || container.find('/') != std::string::npos)
        return FailNull<CryptProvider>(kNteBadKeyset);

    std::filesystem::path path = ContainerPath(container);
    std::string pem;
    uint32_t readError = ReadContainerFile(path, pem);
    if (mode == Mode::NewKeySet) {
        Wipe(pem);
        // Only a missing file allows creation. A file that exists but cannot be read also counts
        // as existing, so it is not replaced.
        if (readError != kNteBadKeyset) return FailNull<CryptProvider>(kNteExists);
        // The write has already recorded its error code, so a plain null is enough here.
        if (!WriteFileAtomically(path, std::string())) return nullptr;
        return std::unique_ptr<CryptProvider>(new CryptProvider(container, true, nullptr));
    }
    if (readError != 0) return FailNull<CryptProvider>(readError);
    EVP_PKEY* pair = nullptr;
    // An empty file is valid and leaves the pair null; key requests then report kNteNoKey until
    // GenExchangeKey has run. Content that does not parse as an RSA key is an error instead.
    if (!pem.empty()) {
        pair = PemToKey(pem);
        Wipe(pem);
        if (!pair) return FailNull<CryptProvider>(kNteBadKeyState);
    }
    return std::unique_ptr<CryptProvider>(new CryptProvider(container, true, pair));
}

// Removes only the file. A provider already open on this container keeps its pair in memory, and
// generating a key through it would write the file again.
bool CryptProvider::DeleteKeySet(const std::string& container) {
    if (container.empty() || container.find('/') != std::string::npos) return Fail(kNteBadKeyset);
    if (::unlink(ContainerPath(container).c_str()) != 0)
        return Fail(errno == ENOENT ? kNteBadKeyset : ErrnoToError(errno));
    return true;
}

std::unique_ptr<CryptKey> CryptProvider::GetExchangeKey() {
    if (!pair_) return FailNull<CryptKey>(kNteNoKey);
    // The new key gets its own reference, because its destructor and the provider's each release
    // one.
    EVP_PKEY_up_ref(pair_);
    return std::unique_ptr<CryptKey>(new CryptKey(CryptAlg::RsaKeyExchange, {}, pair_));
}

// The new pair is saved before it replaces the current one, so a failed write leaves both the
// provider and its stored key as they were. Keys handed out earlier keep the old pair through
// their own reference.
std::unique_ptr<CryptKey> CryptProvider::GenExchangeKey() {
    EVP_PKEY* pair = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kExchangeKeyBits));
    if (!pair) return FailNull<CryptKey>(kNteFail);
    if (persistent_) {
        std::string pem = KeyToPem(pair);
        bool ok = pem.empty() ? Fail(kNteFail) : WriteFileAtomically(ContainerPath(container_), pem);
        if (!pem.empty()) OPENSSL_cleanse(pem.data(), pem.size());
        if (!ok) {
            EVP_PKEY_free(pair);
            return nullptr;
        }
    }
    EVP_PKEY_free(pair_);
    pair_ = pair;
    return GetExchangeKey();
}

std::unique_ptr<CryptHash> CryptProvider::CreateHash(CryptAlg alg) {
    const EVP_MD* md = Digest(alg);
    if (!md) return FailNull<CryptHash>(kNteBadAlgId);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The context may be null at this point, which the free call accepts. On success the hash
    // object takes ownership of it.
    if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return FailNull<CryptHash>(kNteFail);
    }
    return std::unique_ptr<CryptHash>(new CryptHash(alg, ctx));
}

// Expects type and version, the session algorithm at offset 4, the wrapping algorithm at offset 8
// and the wrapped key from offset 12. These fields are checked before the pair, so a malformed
// blob is reported as such even when no key is loaded.
std::unique_ptr<CryptKey> CryptProvider::ImportKey(const uint8_t* blob, size_t length) {
    if (!blob || length < 12) return FailNull<CryptKey>(kNteBadData);
    if (blob[0] != 0x01) return FailNull<CryptKey>(kNteBadType);  // SIMPLEBLOB
    if (blob[1] != 0x02) return FailNull<CryptKey>(kNteBadVer);
    if (ReadLe32(blob + 4) != static_cast<uint32_t>(CryptAlg::Rc4)) return FailNull<CryptKey>(kNteBadAlgId);
    if (ReadLe32(blob + 8) != static_cast<uint32_t>(CryptAlg::RsaKeyExchange))
        return FailNull<CryptKey>(kNteBadAlgId);
    if (!pair_) return FailNull<CryptKey>(kNteNoKey);
    size_t modulusBytes = static_cast<size_t>(EVP_PKEY_get_size(pair_));
    // For a 2048-bit pair at least 12 + 256 = 268 bytes are needed; anything after that is
    // ignored.
    if (length < 12 + modulusBytes) return FailNull<CryptKey>(kNteBadData);

    // The wrapped key travels least significant byte first; RSA wants it the other way round.
    std::vector<uint8_t> wrapped(blob + 12, blob + 12 + modulusBytes);
    std::reverse(wrapped.begin(), wrapped.end());
    // Sized to the whole modulus, because OpenSSL refuses a smaller output buffer however short
    // the message is. outLen goes in as the capacity and comes back as the actual key length.
    std::vector<uint8_t> secret(modulusBytes);
    size_t outLen = secret.size();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pair_, nullptr);
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 && RejectBadPaddingExplicitly(ctx) &&
              EVP_PKEY_decrypt(ctx, secret.data(), &outLen, wrapped.data(), wrapped.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    // Accepts session keys from 40 bits (5 bytes) to 128 bits (16 bytes).
    if (!ok || outLen < 5 || outLen > 16) {
        OPENSSL_cleanse(secret.data(), secret.size());
        return FailNull<CryptKey>(kNteBadData);
    }
    // A 40-bit key carries 11 zero salt bytes, as the provider has always done for such keys.
    size_t keyBytes = outLen == 5 ? 16 : outLen;
    // Zeroing the tail clears leftovers and supplies the salt in one step: with outLen 5, bytes 5
    // to 15 are zero and the key is cut to 16 bytes. It has to come before the resize, which would
    // put the rest out of reach.
    std::fill(secret.begin() + static_cast<std::ptrdiff_t>(outLen), secret.end(), 0);
    secret.resize(keyBytes);
    return std::unique_ptr<CryptKey>(new CryptKey(CryptAlg::Rc4, std::move(secret), nullptr));
}

// A request for zero bytes succeeds without calling OpenSSL, even with a null buffer.
bool CryptProvider::GenRandom(uint8_t* buffer, size_t length) {
    if (!buffer && length != 0) return Fail(kErrorInvalidParameter);
    if (length != 0 && RAND_bytes(buffer, static_cast<int>(length)) != 1) return Fail(kNteFail);
    return true;
}

// ---- single DES ----

namespace {

// Processes exactly one block without chaining. Padding is switched off because a decrypting
// update would otherwise hold the block back and report outl 0. With whole blocks and no padding
// nothing is left over, so no final call is needed.
bool DesBlock(bool encrypt, const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
    const EVP_CIPHER* des = Legacy().desEcb;
    if (!des) return Fail(kNteBadAlgId);
    CipherCtx c;
    int outl = 0;
    bool ok = c.ctx && EVP_CipherInit_ex2(c.ctx, des, key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(c.ctx, 0) == 1 && EVP_CipherUpdate(c.ctx, out, &outl, in, 8) == 1 &&
              outl == 8;
    return ok ? true : Fail(kNteFail);
}

}  // namespace

bool DesEncryptBlock(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
    return DesBlock(true, key, in, out);
}
bool DesDecryptBlock(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
    return DesBlock(false, key, in, out);
}

}  // namespace platform
