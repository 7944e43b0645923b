#include "server/params/ParamStore.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <utility>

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

}  // namespace

CParamStore::CParamStore(CLogWriter& log, std::string configPath)
    : log_(log), config_(std::move(configPath)) {}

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
    if (!ReadStoredText(text)) return false;
    if (text.empty()) {
        // First start: nothing stored. The defaults are live even when they cannot be stored.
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
    if (!ReadStoredText(text)) return false;
    if (text.empty()) {
        SetStatus(kParamStatusStoredUnreadable, kTextReloadNothingStored);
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

bool CParamStore::ReadStoredText(std::string& text) {
    platform::ConfigTree tree;
    const platform::ConfigResult read = config_.ReadAll(tree);
    if (!read.ok()) {
        SetStatus(kParamStatusConfigStore, kTextStoreUnreadable + read.error);
        return false;
    }
    // Join the pieces in order; a missing piece adds nothing.
    text.clear();
    const platform::ConfigValues& values = tree[kConfigKey];
    for (int index = 0; index < kPieceCount; ++index) {
        const auto piece = values.find(PieceName(index));
        if (piece != values.end()) text += piece->second.data;
    }
    return true;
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
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        why = kTextSeedDamaged;
        return false;
    }
    seed = static_cast<int32_t>(value);
    return true;
}

int32_t NewSeed() {
    std::random_device random;
    int32_t seed = 0;
    for (int tries = 0; seed == 0 && tries < 8; ++tries) seed = static_cast<int32_t>(random());
    return seed;
}

}  // namespace

bool CParamStore::InitCryptoSeed() {
    platform::ScopedLock hold(lock_);
    cryptoSeed_.clear();
    int32_t seed = 0;
    std::string why;
    if (!ReadSeed(config_, seed, why)) {
        // A damaged seed is never replaced: the stored account data depends on it.
        SetStatus(kParamStatusConfigStore, why);
        return false;
    }
    if (seed == 0) {
        const int32_t created = NewSeed();
        config_.SetText(kConfigKey, kSeedValueName, std::to_string(created));
        if (created == 0 || !ReadSeed(config_, seed, why) || seed != created) {
            config_.SetText(kConfigKey, kSeedValueName, "0");
            SetStatus(kParamStatusCryptoSeed, kTextCryptoNotSetUp);
            return false;
        }
    }
    cryptoSeed_ = std::to_string(seed);
    return true;
}

std::string CParamStore::GetCryptoSeed() const {
    platform::ScopedLock hold(lock_);
    return cryptoSeed_;
}
