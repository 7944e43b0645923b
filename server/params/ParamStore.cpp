#include "server/params/ParamStore.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "platform/DurableFile.h"
#include "platform/SmallFile.h"
#include "server/log/LogWriter.h"

// Status and log texts of the store.
namespace {

constexpr char kTextOverflow[] = "Param Settings would overflow";
constexpr char kTextMissingParm[] = "Param Settings incomplete - Parm#: %d missing";
constexpr char kTextSemicolon[] = "Param Settings refused - Parm#: %d value holds ';'";
constexpr char kTextStoreUnreadable[] = "Configuration store unreadable: ";
constexpr char kTextStoreNotWritten[] = "Configuration store not written: ";
constexpr char kTextStoredUnreadable[] =
    "Stored Param Settings unreadable - defaults in use, stored text kept";
constexpr char kTextReloadNothingStored[] = "No Param Settings stored - record in use kept";
constexpr char kTextReloadUnreadable[] = "Stored Param Settings unreadable - record in use kept";
// Why a present configuration store is refused (after the file's name).
constexpr char kDamageEmpty[] = "is empty";
constexpr char kDamageNoRecord[] = "holds no parameter record";
constexpr char kDamageCut[] = "holds a parameter record cut short (%d of %d fields)";
// The fields of a stored record, each closed by ';': the version and every parameter 0 to 17.
constexpr int kStoredFieldCount = kHighestParmNumber + 2;

std::string PieceName(int index) {
    return CParamStore::kPieceNamePrefix + std::to_string(index + 1);
}

std::string WithNumber(const char* format, int32_t number) {
    std::string text = format;
    text.replace(text.find("%d"), 2, std::to_string(number));
    return text;
}

// Why a record cannot be stored, or an empty text.
std::pair<int32_t, std::string> CheckStorable(const CParamSettings& settings) {
    CParmFieldMap map;
    settings.GetParmMap(map);
    for (int32_t number = 0; number <= kHighestParmNumber; ++number) {
        const CParmField* field = map.Lookup(number);
        if (field == nullptr) return {kParamStatusNotStorable, WithNumber(kTextMissingParm, number)};
        if (field->GetValue().find(';') != std::string::npos) {
            return {kParamStatusNotStorable, WithNumber(kTextSemicolon, number)};
        }
    }
    const std::string text = settings.Serialize();
    if (text.size() > CParamStore::kMaxStoredLength) return {kParamStatusOverflow, kTextOverflow};
    return {0, {}};
}

// Why the record text of a present store cannot be used: a record of the current version with fewer closed
// fields than every stored record has was cut short. A record of another version is not judged here.
std::string CutRecordReason(const std::string& text) {
    const std::vector<std::string> tokens = SplitParmTokens(text, ';');
    if (tokens.empty() || tokens[0] != CParamSettings::kVersion) return {};
    const int fields = static_cast<int>(std::count(text.begin(), text.end(), ';'));
    if (fields >= kStoredFieldCount) return {};
    std::string reason = WithNumber(kDamageCut, fields);
    return WithNumber(reason.c_str(), kStoredFieldCount);
}

}  // namespace

CParamStore::CParamStore(CLogWriter& log, std::string configPath)
    : log_(log),
      config_(configPath),
      seedCopyPath_((std::filesystem::path(configPath).parent_path() / kSeedCopyFileName).string()) {}

CParamSettings CParamStore::GetParamSettings() const {
    platform::ScopedLock hold(lock_);
    return live_;
}

bool CParamStore::SetParamSettings(const CParamSettings& settings) {
    platform::ScopedLock hold(lock_);
    if (!StoreHeld(settings)) return false;
    live_ = settings;
    return true;
}

bool CParamStore::ResetParamSettings() {
    platform::ScopedLock hold(lock_);
    return SetDefaultRecordHeld();
}

bool CParamStore::Load() {
    platform::ScopedLock hold(lock_);
    std::string text;
    std::string damage;
    if (!ReadStoredText(text, damage)) return false;
    if (!damage.empty()) {
        // Taking a damaged store for a first start would write defaults over it and lose its crypto seed.
        RefuseDamagedStore(damage);
        return false;
    }
    if (text.empty()) {
        // First start: no store at all. The defaults are live even when they cannot be stored.
        if (SetDefaultRecordHeld()) return true;
        live_.SetDefaults();
        return false;
    }
    CParamSettings stored;
    if (stored.Parse(text)) {
        live_ = stored;
        return true;
    }
    // Another version or a damaged text: keep it in the store for the administrator, run on the defaults
    // marked with the stored version so that the start-up check refuses to start the interfaces.
    const std::vector<std::string> tokens = SplitParmTokens(text, ';');
    stored.SetVersion(tokens.empty() ? std::string() : tokens[0]);
    live_ = stored;
    SetStatus(kParamStatusStoredUnreadable, kTextStoredUnreadable);
    return true;
}

bool CParamStore::Reload() {
    platform::ScopedLock hold(lock_);
    std::string text;
    std::string damage;
    if (!ReadStoredText(text, damage)) return false;
    if (text.empty()) {
        SetStatus(kParamStatusStoredUnreadable, kTextReloadNothingStored);
        return false;
    }
    if (!damage.empty()) {
        RefuseDamagedStore(damage);
        return false;
    }
    CParamSettings stored;
    if (!stored.Parse(text)) {
        SetStatus(kParamStatusStoredUnreadable, kTextReloadUnreadable);
        return false;
    }
    live_ = stored;
    return true;
}

bool CParamStore::ReadStoredText(std::string& text, std::string& damage) {
    damage.clear();
    const bool present = config_.Exists();
    platform::ConfigTree tree;
    const platform::ConfigResult read = config_.ReadAll(tree);
    if (!read.ok()) {
        SetStatus(kParamStatusConfigStore, kTextStoreUnreadable + read.error);
        return false;
    }
    const bool empty = tree.empty();
    // Join the pieces in order; a missing piece adds nothing.
    text.clear();
    const platform::ConfigValues& values = tree[kConfigKey];
    for (int index = 0; index < kPieceCount; ++index) {
        const auto piece = values.find(PieceName(index));
        if (piece != values.end()) text += piece->second.data;
    }
    // Only a store that does not exist at all is a first start.
    if (!present) return true;
    if (empty) {
        damage = kDamageEmpty;
    } else if (text.empty()) {
        damage = kDamageNoRecord;
    } else {
        damage = CutRecordReason(text);
    }
    return true;
}

void CParamStore::RefuseDamagedStore(const std::string& damage) {
    SetStatus(kParamStatusConfigStore, kTextStoreUnreadable + config_.Path() + " " + damage);
}

bool CParamStore::Store(const CParamSettings& settings) {
    platform::ScopedLock hold(lock_);
    return StoreHeld(settings);
}

bool CParamStore::StoreHeld(const CParamSettings& settings) {
    const auto [code, why] = CheckStorable(settings);
    if (code != 0) {
        SetStatus(code, why);
        return false;
    }
    // A damaged store is left as it is for the administrator: it may still hold the crypto seed.
    std::string present;
    std::string damage;
    if (!ReadStoredText(present, damage)) return false;
    if (!damage.empty()) {
        RefuseDamagedStore(damage);
        return false;
    }
    // All ten pieces in one atomic write: the pieces after the text are emptied, so no stale tail stays
    // behind.
    const std::string text = settings.Serialize();
    const platform::ConfigResult written = config_.Update([&](platform::ConfigTree& tree) {
        platform::ConfigValues& values = tree[kConfigKey];
        for (int index = 0; index < kPieceCount; ++index) {
            const size_t from = static_cast<size_t>(index) * kPieceLength;
            const std::string piece = from < text.size() ? text.substr(from, kPieceLength) : std::string();
            values[PieceName(index)] = platform::ConfigValue{platform::ConfigType::kText, piece};
        }
    });
    if (!written.ok()) {
        const char* prefix = written.status == platform::ConfigStatus::kUnreadable ? kTextStoreUnreadable
                                                                                   : kTextStoreNotWritten;
        SetStatus(kParamStatusConfigStore, prefix + written.error);
        return false;
    }
    return true;
}

bool CParamStore::SetDefaultRecord() {
    platform::ScopedLock hold(lock_);
    return SetDefaultRecordHeld();
}

bool CParamStore::SetDefaultRecordHeld() {
    CParamSettings defaults;
    defaults.SetDefaults();
    if (!StoreHeld(defaults)) return false;
    live_ = defaults;
    return true;
}

int32_t CParamStore::GetStatusCode() const {
    platform::ScopedLock hold(lock_);
    return statusCode_;
}

std::string CParamStore::GetStatusText() const {
    platform::ScopedLock hold(lock_);
    return statusText_;
}

// Every failure of the store is also logged (the record's values never are).
void CParamStore::SetStatus(int32_t code, const std::string& text) {
    statusCode_ = code;
    statusText_ = text;
    WriteLogLine(log_, "%s", text.c_str());
}

// ---- the per-installation crypto seed ----

namespace {

constexpr char kSeedValueName[] = "CryptoSeed";
constexpr int32_t kParamStatusCryptoSeed = 10001;
constexpr char kTextCryptoNotSetUp[] = "Crypto Not Setup Properly -  ! LF !";
constexpr char kTextSeedDamaged[] = "Stored crypto seed is not a number";
constexpr char kTextCopyUnreadable[] = "Crypto seed copy unreadable: ";
constexpr char kCopyNotASeed[] = "not a crypto seed";
constexpr char kTextCopyNotWritten[] = "Crypto seed copy not written: ";
constexpr char kDamageSeedDiffers[] = "holds a crypto seed that differs from its copy in ";
constexpr char kTextSeedNotRestored[] = "Crypto seed not restored from its copy: ";
constexpr char kTextNoSeedButRows[] =
    "No crypto seed in %s or %s, but the batch database holds stored card data that needs it: restore "
    "either file; no new seed is made";
constexpr char kLogSeedRestored[] = "Crypto seed missing from %s: taken from its copy %s";
constexpr char kLogCopyWritten[] = "Crypto seed copy written to %s";
// A seed's copy is one number and a line end.
constexpr size_t kSeedCopyCap = 64;

// A seed as it is stored: one 32-bit decimal number and nothing else. `seed` is set only on success.
bool ParseSeed(const std::string& text, int32_t& seed) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    seed = static_cast<int32_t>(value);
    return true;
}

// Reads the stored seed: 0 when none is stored yet. False (with the reason) when it cannot be read or is not
// a 32-bit decimal number.
bool ReadSeed(const platform::ConfigStore& config, int32_t& seed, std::string& why) {
    std::string text;
    const platform::ConfigResult read = config.GetText(CParamStore::kConfigKey, kSeedValueName, text);
    seed = 0;
    if (read.status == platform::ConfigStatus::kNotFound) return true;
    if (!read.ok()) {
        why = kTextStoreUnreadable + read.error;
        return false;
    }
    if (!ParseSeed(text, seed)) {
        why = kTextSeedDamaged;
        return false;
    }
    return true;
}

// Reads the seed's copy: 0 when there is none. False (with the reason) when something stands there that is
// not a readable file holding one non-zero 32-bit decimal number.
bool ReadSeedCopy(const std::string& path, int32_t& seed, std::string& why) {
    seed = 0;
    std::string text;
    const platform::SmallFileResult read = platform::ReadSmallFile(path, text, kSeedCopyCap);
    if (read.failed == platform::SmallFileError::kMissing) return true;
    if (!read) {
        why = kTextCopyUnreadable + path + " " + platform::SmallFileErrorText(read, kSeedCopyCap);
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    int32_t value = 0;
    if (!ParseSeed(text, value) || value == 0) {
        why = kTextCopyUnreadable + path + " " + kCopyNotASeed;
        return false;
    }
    seed = value;
    return true;
}

int32_t NewSeed() {
    std::random_device random;
    int32_t seed = 0;
    for (int tries = 0; seed == 0 && tries < 8; ++tries) seed = static_cast<int32_t>(random());
    return seed;
}

}  // namespace

bool CParamStore::InitCryptoSeed(const std::string& storedCardData) {
    platform::ScopedLock hold(lock_);
    cryptoSeed_.clear();
    int32_t seed = 0;
    int32_t copy = 0;
    std::string why;
    if (!ReadSeed(config_, seed, why) || !ReadSeedCopy(seedCopyPath_, copy, why)) {
        // A damaged seed or copy is never replaced: the stored account data depends on it.
        SetStatus(kParamStatusConfigStore, why);
        return false;
    }
    if (seed != 0 && copy != 0 && seed != copy) {
        RefuseDamagedStore(kDamageSeedDiffers + seedCopyPath_);
        return false;
    }
    if (seed == 0 && copy != 0) {
        // The store lost its seed (written anew or repaired by hand): the copy brings it back.
        const platform::ConfigResult written =
            config_.SetText(kConfigKey, kSeedValueName, std::to_string(copy));
        if (!written.ok() || !ReadSeed(config_, seed, why) || seed != copy) {
            SetStatus(kParamStatusConfigStore, kTextSeedNotRestored + (written.ok() ? why : written.error));
            return false;
        }
        WriteLogLine(log_, kLogSeedRestored, config_.Path().c_str(), seedCopyPath_.c_str());
    } else if (seed == 0) {
        if (!storedCardData.empty()) {
            std::string text = kTextNoSeedButRows;
            text.replace(text.find("%s"), 2, config_.Path());
            text.replace(text.find("%s"), 2, seedCopyPath_);
            SetStatus(kParamStatusCryptoSeed, text + " (" + storedCardData + ")");
            return false;
        }
        const int32_t created = NewSeed();
        config_.SetText(kConfigKey, kSeedValueName, std::to_string(created));
        if (created == 0 || !ReadSeed(config_, seed, why) || seed != created) {
            config_.SetText(kConfigKey, kSeedValueName, "0");
            SetStatus(kParamStatusCryptoSeed, kTextCryptoNotSetUp);
            return false;
        }
    }
    if (copy == 0) {
        // A new seed, or one kept only in the store so far: its copy goes to the disk before it is used.
        const platform::DurableResult written =
            platform::WriteFileDurably(seedCopyPath_, std::to_string(seed) + "\n");
        if (!written) {
            SetStatus(kParamStatusConfigStore,
                      kTextCopyNotWritten + seedCopyPath_ + ": " + std::strerror(written.error));
            return false;
        }
        WriteLogLine(log_, kLogCopyWritten, seedCopyPath_.c_str());
    }
    cryptoSeed_ = std::to_string(seed);
    return true;
}

std::string CParamStore::GetCryptoSeed() const {
    platform::ScopedLock hold(lock_);
    return cryptoSeed_;
}
