/*
 * Keeps a count under one lock and mirrors it into the configuration store. Set, Increment and
 * Publish take the lock and then call PublishHeld, which derives the server's name from a
 * program's version strings and writes the count, that name and the time. The count changes before
 * publishing starts, so a failed write leaves the new count in force.
 */
#include "server/OpenItemsCounter.h"

#include <map>

#include "foundation/kxDate.h"
#include "foundation/kxFileSystem.h"
#include "foundation/kxFileVersion.h"
#include "foundation/kxRegistry.h"
#include "platform/LastError.h"
#include "server/log/LogWriter.h"

namespace {

constexpr char kManagerKey[] = "SOFTWARE\\Keltrix Applications\\Overseer";
constexpr char kOpenItemsValue[] = "OpenItemsInBatch";
constexpr char kCurrentServerValue[] = "CurrentCorvane";
constexpr char kDateUpdatedValue[] = "DateUpdated";
constexpr char kOriginalFilename[] = "OriginalFilename";
constexpr char kFileVersion[] = "FileVersion";

constexpr char kVersionInfoFailed[] =
    "VERSION INFO: Failed to get file version information: filename: '%s', version: '%s'";
constexpr char kManagerKeyMissing[] =
    "REGISTRY: Overseer registry key is missing or no access: HKEY_LOCAL_MACHINE\\%s";
constexpr char kCreateKeyFailed[] = "REGISTRY: Failed to create registry key: HKEY_LOCAL_MACHINE\\%s";
constexpr char kGrantAccessFailed[] =
    "Failed to set access rights for registry key: HKEY_LOCAL_MACHINE\\%s, WinError: %d";
constexpr char kSetNumberFailed[] =
    "REGISTRY: Failed to set value: %d, for name: %s, for registry key: HKEY_LOCAL_MACHINE\\%s";
constexpr char kSetTextFailed[] =
    "REGISTRY: Failed to set value: %s, for name: %s, for registry key: HKEY_LOCAL_MACHINE\\%s";

// The last part of a path ('\' or '/' separated).
std::string FileNamePart(const std::string& path) {
    // A path that ends in a separator gives an empty name, which PublishHeld logs as a failure.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A missing entry reads as empty, so absent and blank strings are handled alike.
std::string Entry(const std::map<kxString, kxString>& strings, const char* name) {
    const auto it = strings.find(kxString(name));
    return it == strings.end() ? std::string() : it->second.Str();
}

}  // namespace

// Writes nothing by itself; the next Set, Increment or Publish uses the new settings.
void COpenItemsCounter::SetPublication(const COpenItemsPublication& publication) {
    platform::ScopedLock hold(m_Lock);
    m_Publication = publication;
}

int32_t COpenItemsCounter::Get() const {
    platform::ScopedLock hold(m_Lock);
    return m_Count;
}

void COpenItemsCounter::Set(int32_t count) {
    platform::ScopedLock hold(m_Lock);
    m_Count = count;
    // Publishing under the same lock keeps the writes in the order in which the count changed.
    PublishHeld();
}

int32_t COpenItemsCounter::Increment() {
    platform::ScopedLock hold(m_Lock);
    ++m_Count;
    PublishHeld();
    // Read under the lock, so the caller gets the result of its own step even when other threads
    // increment.
    return m_Count;
}

void COpenItemsCounter::Publish() {
    platform::ScopedLock hold(m_Lock);
    PublishHeld();
}

void COpenItemsCounter::PublishHeld() {
    if (!m_Publication.launchedByManager) return;

    // The server's name: its program's original file name and file version.
    const kxString program =
        m_Publication.programPath.empty() ? GetModulePath(false) : kxString(m_Publication.programPath);
    std::map<kxString, kxString> strings;
    GetFileVersionStrings(program, strings);
    // Having no version strings at all ends the publication without a log line; lacking just the
    // name or the version is logged below.
    if (strings.empty()) return;
    std::string serverName = FileNamePart(Entry(strings, kOriginalFilename));
    const std::string version = Entry(strings, kFileVersion);
    if (serverName.empty() || version.empty()) {
        WriteLogLine(m_Log, kVersionInfoFailed, serverName.c_str(), version.c_str());
        return;
    }
    // File name ktxquillon and version 5.07.20-0001 give ktxquillon_5.07.20-0001, so another
    // version gets another key.
    serverName += "_" + version;

    kxRegistry registry(platform::ConfigKey::LocalMachine(m_Publication.storePath));
    const std::string serverKey = std::string(kManagerKey) + "\\" + serverName;
    // The manager's key is a precondition and is not created here, unlike the server's key below
    // it.
    if (!registry.Exists(kManagerKey, nullptr)) {
        WriteLogLine(m_Log, kManagerKeyMissing, kManagerKey);
        return;
    }
    if (!registry.Exists(serverKey, nullptr)) {
        if (!registry.CreateKey(serverKey)) {
            WriteLogLine(m_Log, kCreateKeyFailed, serverKey.c_str());
            return;
        }
        // A failed grant is only logged; the values are still written.
        if (!registry.GrantAccess(serverKey, true))
            WriteLogLine(m_Log, kGrantAccessFailed, serverKey.c_str(),
                         static_cast<int>(platform::GetLastError()));
    }
    if (!registry.SetDword(serverKey, kOpenItemsValue, static_cast<uint32_t>(m_Count))) {
        WriteLogLine(m_Log, kSetNumberFailed, m_Count, kOpenItemsValue, serverKey.c_str());
        return;
    }
    // The name goes on the manager's key, the count and time on the server's. If the count could
    // not be written, this step is not reached.
    if (!registry.SetString(kManagerKey, kCurrentServerValue, serverName)) {
        WriteLogLine(m_Log, kSetTextFailed, serverName.c_str(), kCurrentServerValue, kManagerKey);
        return;
    }
    const std::string now = kxDate::NowPrecise().FormatDateTime(2, false, '/', ':', " ", true, true).Str();
    if (!registry.SetString(serverKey, kDateUpdatedValue, now))
        WriteLogLine(m_Log, kSetTextFailed, now.c_str(), kDateUpdatedValue, serverKey.c_str());
}
