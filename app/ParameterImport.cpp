#include "app/ParameterImport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "server/log/LogWriter.h"
#include "server/params/ParmListValidator.h"

namespace {

constexpr char kFieldSeparator = '\x1C';  // FS
// A parameter list is a few hundred bytes; a far larger file is not one.
constexpr size_t kMaxFileSize = 64 * 1024;

bool ReadListFile(const std::string& file, std::string& text, std::string& why) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > kMaxFileSize) {
            why = "larger than 64 KiB, not a parameter list";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The file's lines as the validator's FS-separated message; false with the reason for a line that is not an
// entry. A file that already holds FS characters is the message itself.
bool ToMessage(const std::string& text, std::string& message, std::string& why) {
    if (text.find(kFieldSeparator) != std::string::npos) {
        message = text;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        return true;
    }
    message.clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.find('=') == std::string::npos) {
            why = "line " + std::to_string(number) + " is not number=name|type|min|max|value";
            return false;
        }
        message += line;
        message += kFieldSeparator;
    }
    return true;
}

}  // namespace

int ImportParameters(const std::string& file, CParamStore& store, CLogWriter& log, std::ostream& out,
                     std::ostream& err) {
    std::string text;
    std::string message;
    std::string why;
    if (!ReadListFile(file, text, why)) {
        err << "Cannot read parameter file " << file << ": " << why << "\n";
        return kImportRefused;
    }
    if (!ToMessage(text, message, why)) {
        err << "Parameter file " << file << ": " << why << "\n";
        return kImportRefused;
    }
    // The list is checked against the record the server would run on.
    if (!store.Load()) {
        err << "Merchant parameters not imported: " << store.GetStatusText() << "\n";
        return kImportRefused;
    }
    CParmListValidator validator(store);
    CParmFieldMap accepted;
    if (!validator.Validate(message, accepted)) {
        err << "Merchant parameters not imported: " << validator.GetErrorText() << "\n";
        return kImportRefused;
    }
    // A fresh record of the current version, so that a record stored under another version is replaced.
    CParamSettings settings;
    settings.SetDefaults();
    settings.SetParmMap(accepted);
    if (!store.SetParamSettings(settings)) {
        err << "Merchant parameters not imported: " << store.GetStatusText() << "\n";
        return kImportRefused;
    }
    WriteLogLine(log, "Merchant parameters imported from %s\n%s", file.c_str(), settings.Dump().c_str());
    out << "Merchant parameters imported from " << file << ".\n";
    return kImportDone;
}
