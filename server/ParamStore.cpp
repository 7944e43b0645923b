#include "server/ParamStore.h"

#include <utility>

#include "server/LogWriter.h"

// Status and log texts of the store.
namespace {

constexpr char kTextOverflow[] = "Param Settings would overflow";
constexpr char kTextMissingParm[] = "Param Settings incomplete - Parm#: %d missing";
constexpr char kTextSemicolon[] = "Param Settings refused - Parm#: %d value holds ';'";
constexpr char kTextStoreUnreadable[] = "Configuration store unreadable: ";
constexpr char kTextStoreNotWritten[] = "Configuration store not written: ";
constexpr char kTextStoredUnreadable[] =
    "Stored Param Settings unreadable - defaults in use, stored text kept";

std::string PieceName(int index) { return CParamStore::kPieceNamePrefix + std::to_string(index + 1); }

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

CParamStore g_ParamStore;

CParamStore::CParamStore(std::string configPath) : config_(std::move(configPath)) {}

CParamSettings CParamStore::GetParamSettings() const {
    platform::ScopedLock hold(lock_);
    return live_;
}

bool CParamStore::SetParamSettings(const CParamSettings& settings) {
    platform::ScopedLock hold(lock_);
    if (!Store(settings)) return false;
    live_ = settings;
    return true;
}

bool CParamStore::ResetParamSettings() {
    platform::ScopedLock hold(lock_);
    CParamSettings defaults;
    defaults.SetDefaults();
    if (!Store(defaults)) return false;
    live_ = defaults;
    return true;
}

bool CParamStore::Load() {
    platform::ScopedLock hold(lock_);
    platform::ConfigTree tree;
    const platform::ConfigResult read = config_.ReadAll(tree);
    if (!read.ok()) {
        SetStatus(kParamStatusConfigStore, kTextStoreUnreadable + read.error);
        return false;
    }
    // Join the pieces in order; a missing piece adds nothing.
    std::string text;
    const platform::ConfigValues& values = tree[kConfigKey];
    for (int index = 0; index < kPieceCount; ++index) {
        const auto piece = values.find(PieceName(index));
        if (piece != values.end()) text += piece->second.data;
    }
    if (text.empty()) {
        // First start: nothing stored. The defaults are live even when they cannot be stored.
        if (SetDefaultRecord()) return true;
        live_.SetDefaults();
        return false;
    }
    CParamSettings stored;
    if (stored.Parse(text)) {
        live_ = stored;
        return true;
    }
    // Another version or a damaged text: keep it in the store for the administrator, run on the defaults marked
    // with the stored version so that the start-up check refuses to start the interfaces.
    const std::vector<std::string> tokens = SplitParmTokens(text, ';');
    stored.SetVersion(tokens.empty() ? std::string() : tokens[0]);
    live_ = stored;
    SetStatus(kParamStatusStoredUnreadable, kTextStoredUnreadable);
    return true;
}

bool CParamStore::Store(const CParamSettings& settings) {
    platform::ScopedLock hold(lock_);
    const auto [code, why] = CheckStorable(settings);
    if (code != 0) {
        SetStatus(code, why);
        return false;
    }
    // All ten pieces in one atomic write: the pieces after the text are emptied, so no stale tail stays behind.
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
    CParamSettings defaults;
    defaults.SetDefaults();
    if (!Store(defaults)) return false;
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
    WriteLogLine(GetLogWriter(), "%s", text.c_str());
}
