#include "app/StartupChecks.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/kxString.h"
#include "server/log/ArchivedString.h"
#include "server/log/CriticalStop.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/params/ParmFieldMap.h"

bool CheckConfigurationSet(const CParamStore& store, std::string& message) {
    CParamSettings defaults;
    defaults.SetDefaults();
    const CParamSettings stored = store.GetParamSettings();
    CParmFieldMap defaultMap, storedMap;
    defaults.GetParmMap(defaultMap);
    stored.GetParmMap(storedMap);
    if (ParamMapsEqual(defaultMap, storedMap) && defaults.GetVersion() == stored.GetVersion()) {
        message = kConfigurationNotSetText;
        return false;
    }
    if (defaults.GetVersion() != stored.GetVersion()) {
        message = kConfigurationUnreadableText;
        return false;
    }
    message.clear();
    return true;
}

bool CheckCriticalStop(std::string& message) {
    message.clear();
    std::error_code error;
    if (!std::filesystem::exists(kCriticalInfoFile, error) && !error) return true;
    std::ifstream in(kCriticalInfoFile, std::ios::binary);
    if (!in || std::filesystem::is_directory(kCriticalInfoFile, error)) {
        message = kxString::Formatted(kCriticalInfoNotOpenedFormat, kCriticalInfoFile).Str();
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!ReadArchivedString(bytes, message)) message = kCriticalInfoUnreadableText;
    return false;
}
