/*
 * Decides whether the server may start: each function returns true to go on and false to refuse.
 * Those that take a `message` leave it empty on success and fill it on refusal, so a caller can
 * report it as it stands. They share no state and do not call one another; what they look at is
 * the parameter store, the environment and files under the working folder.
 */
#include "app/StartupChecks.h"

#include <cstdlib>

#include "foundation/kxString.h"
#include "platform/FileSystem.h"
#include "platform/SmallFile.h"
#include "platform/Socket.h"
#include "server/log/ArchivedString.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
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
    // Equal maps alone are not enough: a record with default fields under another version falls
    // through to the next test and is reported as unreadable, not as never set.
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
    std::string bytes;
    // A regular file only, read without blocking: a FIFO or folder in its place refuses the start at once.
    const platform::SmallFileResult read = platform::ReadSmallFile(kCriticalInfoFile, bytes);
    // A missing file is the only result that lets the start go on.
    if (read.failed == platform::SmallFileError::kMissing) return true;
    if (read.failed == platform::SmallFileError::kTooLarge) {
        message = kCriticalInfoUnreadableText;
        return false;
    }
    if (!read) {
        message = kxString::Formatted(kCriticalInfoNotOpenedFormat, kCriticalInfoFile).Str();
        return false;
    }
    // A reason that reads well refuses the start just as an unreadable one does; only the text
    // differs.
    if (!ReadArchivedString(bytes, message)) message = kCriticalInfoUnreadableText;
    return false;
}

bool CheckPortSettings(std::initializer_list<const char*> variables, std::string& message) {
    message.clear();
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        // ParsePortNumber gives 0 for a text that is no port, so "0" is refused too, while an
        // unset or empty variable passes.
        if (value == nullptr || *value == '\0' || platform::ParsePortNumber(value) != 0) continue;
        message = std::string("The setting ") + variable + "='" + value +
                  "' is not a port number 1 to 65535: the server does not start.";
        return false;
    }
    return true;
}

bool CreateLogFolder() {
    // A file where the folder belongs is no log folder.
    if (!platform::CreateFolder(kLogFolder) && !platform::GetFileStatus(kLogFolder).isFolder) return false;
    // Nor is a folder the program cannot write in: a probe file is made there and removed again.
    const std::string probe = platform::CreateTempFile(".write-probe-", kLogFolder);
    // An empty name means that no probe file was made, so there is nothing to remove.
    if (probe.empty()) return false;
    platform::RemoveFile(probe);
    return true;
}
