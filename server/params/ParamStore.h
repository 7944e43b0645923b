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

    // No record loaded yet (an empty map); the configuration store is the file at `configPath`. Failures are
    // logged to `log`, which must outlive the store.
    explicit CParamStore(CLogWriter& log, std::string configPath = platform::ConfigStore::kFileName);
    CParamStore(const CParamStore&) = delete;
    CParamStore& operator=(const CParamStore&) = delete;

    // A copy of the live record. The only way any component reads parameters.
    CParamSettings GetParamSettings() const KX_EXCLUDES(lock_);
    // Stores the record, then makes a copy of it live; on failure the live record stays as it was.
    bool SetParamSettings(const CParamSettings& settings) KX_EXCLUDES(lock_);
    // Stores the default record, then makes it live.
    bool ResetParamSettings() KX_EXCLUDES(lock_);
    // Start-up: reads the stored record and makes it live. Nothing stored: the default record is stored and
    // made live. A stored text that does not parse is left in the store; the defaults become live under the
    // stored version text (so that the start-up check reports the problem) and the status says so; the result
    // is TRUE. FALSE when the configuration store cannot be read, or the defaults of a first start cannot be
    // stored.
    bool Load() KX_EXCLUDES(lock_);
    // While the program runs: makes the stored record live when it reads and parses. FALSE, with the status
    // code and text, when the configuration store cannot be read, holds no record, or holds a text that does
    // not parse; the live record then stays as it was and the store is not touched.
    bool Reload() KX_EXCLUDES(lock_);
    // Writes the record to the configuration store in one atomic step; the live record is not touched.
    // Refused (FALSE, with status code and text) when a number 0 to 17 is missing, a value holds ';', the
    // text is longer than 500 characters, or the configuration store fails.
    bool Store(const CParamSettings& settings) KX_EXCLUDES(lock_);
    // Stores the default record (replacing every piece) and makes it live.
    bool SetDefaultRecord() KX_EXCLUDES(lock_);

    // The code and text of the last failure (0 and empty while there was none).
    int32_t GetStatusCode() const KX_EXCLUDES(lock_);
    std::string GetStatusText() const KX_EXCLUDES(lock_);

    // The per-installation crypto seed, a non-zero 32-bit number made once and kept in the configuration
    // store. InitCryptoSeed reads it (creating it on first use) and keeps its decimal text; FALSE, with the
    // status code and text, when the store cannot be read or the seed cannot be made. GetCryptoSeed: that
    // text, empty before.
    bool InitCryptoSeed() KX_EXCLUDES(lock_);
    std::string GetCryptoSeed() const KX_EXCLUDES(lock_);

private:
    // The stored record text, pieces joined (empty when nothing is stored); FALSE, with the status, when the
    // configuration store cannot be read.
    bool ReadStoredText(std::string& text) KX_REQUIRES(lock_);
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
};
