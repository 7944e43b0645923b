// The parameter store: the one live merchant parameter record of the process and its stored copy in the
// configuration store (and, with the crypto service, the per-installation crypto seed).
// Thread safe: every operation takes the store's lock; lock order: this lock, then the log writer's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ConfigStore.h"
#include "platform/CriticalSection.h"
#include "server/params/Layer.h"
#include "server/params/ParamSettings.h"

class CLogWriter;

// Status codes of the store's last failure.
inline constexpr int32_t kParamStatusOverflow = 10002;  // serialised record longer than 500 characters
inline constexpr int32_t kParamStatusConfigStore =
    10003;  // the configuration store cannot be read or written
inline constexpr int32_t kParamStatusNotStorable = 10004;       // record lacks a number or a value holds ';'
inline constexpr int32_t kParamStatusStoredUnreadable = 10005;  // stored text of another version or damaged

class CParamStore {
public:
    // Where the record lives in the configuration store: ten pieces of at most 50 characters.
    static constexpr char kConfigKey[] = "Keltrix Applications\\KTXQuillon\\Settings";
    static constexpr char kPieceNamePrefix[] = "ParamSettings";  // "ParamSettings1" .. "ParamSettings10"
    static constexpr int kPieceCount = 10;
    static constexpr size_t kPieceLength = 50;
    static constexpr size_t kMaxStoredLength = kPieceCount * kPieceLength;

    // The durable copy of the crypto seed, beside the configuration store.
    static constexpr char kSeedCopyFileName[] = "CryptoSeed.dat";

    // No record loaded yet (an empty map); the configuration store is the file at `configPath`, the seed's
    // copy the file kSeedCopyFileName in the same folder. Failures are logged to `log`, which must outlive
    // the store.
    explicit CParamStore(CLogWriter& log, std::string configPath = platform::ConfigStore::kFileName);
    CParamStore(const CParamStore&) = delete;
    CParamStore& operator=(const CParamStore&) = delete;

    // A copy of the live record. The only way any component reads parameters.
    CParamSettings GetParamSettings() const KX_EXCLUDES(lock_);
    // Stores the record, then makes a copy of it live; on failure the live record stays as it was.
    bool SetParamSettings(const CParamSettings& settings) KX_EXCLUDES(lock_);
    // Stores the default record, then makes it live.
    bool ResetParamSettings() KX_EXCLUDES(lock_);
    // Start-up: reads the stored record and makes it live. No configuration store at all (a first start): the
    // default record is stored and made live. A stored text of another version is left in the store; the
    // defaults become live under the stored version text (so that the start-up check reports the problem)
    // and the status says so; the result is TRUE. FALSE, with "Configuration store unreadable: <file>
    // <reason>", when the configuration store cannot be read, or is present but empty, holds no record, or
    // holds a record with fewer fields than a stored one has (cut short); the live record then stays as it
    // was and nothing is written. FALSE also when the defaults of a first start cannot be stored.
    bool Load() KX_EXCLUDES(lock_);
    // While the program runs: makes the stored record live when it reads and parses. FALSE, with the status
    // code and text, when the configuration store cannot be read, holds no record, or holds a text that does
    // not parse; the live record then stays as it was and the store is not touched.
    bool Reload() KX_EXCLUDES(lock_);
    // Writes the record to the configuration store in one atomic step; the live record is not touched.
    // Refused (FALSE, with status code and text) when a number 0 to 17 is missing, a value holds ';', the
    // text is longer than 500 characters, the configuration store fails, or it is one that Load refuses
    // (present but empty, without a record, or with a record cut short): a damaged store is never written
    // over, since it may hold the crypto seed.
    bool Store(const CParamSettings& settings) KX_EXCLUDES(lock_);
    // Stores the default record (replacing every piece) and makes it live.
    bool SetDefaultRecord() KX_EXCLUDES(lock_);

    // The code and text of the last failure (0 and empty while there was none).
    int32_t GetStatusCode() const KX_EXCLUDES(lock_);
    std::string GetStatusText() const KX_EXCLUDES(lock_);

    // The per-installation crypto seed, a non-zero 32-bit number made once and kept in the configuration
    // store and, durably, in its own copy (kSeedCopyFileName). InitCryptoSeed reads it and keeps its decimal
    // text: a store without a seed takes it from the copy, a copy that is missing is written from the store,
    // and a new seed is made only when neither holds one and `storedCardData` is empty (the caller names
    // there what holds card data that depends on the seed, or may: a batch database with rows, open journal
    // rows, a batch file that cannot be read; the refusal says it). FALSE, with the status code and text,
    // when the store or the copy cannot be read, the two differ, the copy cannot be written, or no seed can
    // be had. GetCryptoSeed: that text, empty before.
    bool InitCryptoSeed(const std::string& storedCardData = "") KX_EXCLUDES(lock_);
    std::string GetCryptoSeed() const KX_EXCLUDES(lock_);

private:
    // The stored record text, pieces joined (empty when nothing is stored); FALSE, with the status, when the
    // configuration store cannot be read. `damage` receives why a present store is not one to use or write
    // over (empty when it is, or when there is no store at all).
    bool ReadStoredText(std::string& text, std::string& damage) KX_REQUIRES(lock_);
    // The store's refusal of a damaged store: status and log.
    void RefuseDamagedStore(const std::string& damage) KX_REQUIRES(lock_);
    bool StoreHeld(const CParamSettings& settings) KX_REQUIRES(lock_);
    bool SetDefaultRecordHeld() KX_REQUIRES(lock_);
    void SetStatus(int32_t code, const std::string& text) KX_REQUIRES(lock_);

    CLogWriter& log_;
    mutable platform::CriticalSection lock_;
    int32_t statusCode_ KX_GUARDED_BY(lock_) = 0;
    std::string statusText_ KX_GUARDED_BY(lock_);
    CParamSettings live_ KX_GUARDED_BY(lock_);
    std::string cryptoSeed_ KX_GUARDED_BY(lock_);
    platform::ConfigStore config_ KX_GUARDED_BY(lock_);
    std::string seedCopyPath_;
};
