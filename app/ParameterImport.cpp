#include "app/ParameterImport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/OutsideText.h"
#include "platform/SmallFile.h"
#include "server/log/LogWriter.h"
#include "server/params/ParmListValidator.h"

namespace {

constexpr char kFieldSeparator = '\x1C';  // FS
constexpr char kNotImported[] = "Merchant parameters not imported: ";
// A parameter list is a few hundred bytes; a far larger file is not one.
constexpr size_t kMaxFileSize = 64 * 1024;

bool ReadListFile(const std::string& file, std::string& text, std::string& why) {
    // A regular file only: a FIFO or a device in its place is refused at once, never waited on.
    const platform::SmallFileResult read = platform::ReadSmallFile(file, text, kMaxFileSize);
    if (read) return true;
    switch (read.failed) {
        case platform::SmallFileError::kMissing:
            why = std::strerror(ENOENT);
            break;
        case platform::SmallFileError::kTooLarge:
            why = "larger than 64 KiB, not a parameter list";
            break;
        default:
            why = platform::SmallFileErrorText(read, kMaxFileSize);
    }
    return false;
}

// One entry "number=name|type|min|max|value": false with the reason when it is not one, or gives a number
// given before (`seen`: number text to where it was first given). `where` names the entry ("line 5").
bool CheckEntry(const std::string& entry, const std::string& where, std::map<std::string, std::string>& seen,
                std::string& why) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
        why = where + " is not number=name|type|min|max|value";
        return false;
    }
    const std::string number = entry.substr(0, equals);
    // A value may not hold "|": the list would take only its first piece.
    if (std::count(entry.begin() + static_cast<std::ptrdiff_t>(equals), entry.end(), '|') > 4) {
        why = where + ": the value of parameter " + number + " holds \"|\", which no value may hold";
        return false;
    }
    if (const auto first = seen.find(number); first != seen.end()) {
        why = where + " gives parameter " + number + " again (first given on " + first->second + ")";
        return false;
    }
    seen.emplace(number, where);
    return true;
}

// The file's lines as the validator's FS-separated message; false with the reason for a line that is not an
// entry. A file that already holds FS characters is the message itself.
bool ToMessage(const std::string& text, std::string& message, std::string& why) {
    std::map<std::string, std::string> seen;
    if (text.find(kFieldSeparator) != std::string::npos) {
        message = text;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        std::istringstream entries(message);
        std::string entry;
        for (int number = 1; std::getline(entries, entry, kFieldSeparator); ++number) {
            if (!entry.empty() && !CheckEntry(entry, "entry " + std::to_string(number), seen, why))
                return false;
        }
        return true;
    }
    message.clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!CheckEntry(line, "line " + std::to_string(number), seen, why)) return false;
        message += line;
        message += kFieldSeparator;
    }
    return true;
}

// `text` as a terminal may show it: what the file holds cannot act on the terminal.
std::string Shown(const std::string& text) {
    return platform::ShowOutsideText(text);
}

}  // namespace

int ImportParameters(const std::string& file, CParamStore& store, CLogWriter& log, std::ostream& out,
                     std::ostream& err) {
    std::string text;
    std::string message;
    std::string why;
    if (!ReadListFile(file, text, why)) {
        err << Shown("Cannot read parameter file " + file + ": " + why) << "\n";
        return kImportRefused;
    }
    if (!ToMessage(text, message, why)) {
        err << Shown("Parameter file " + file + ": " + why) << "\n";
        return kImportRefused;
    }
    // The list is checked against the record the server would run on.
    if (!store.Load()) {
        err << Shown(kNotImported + store.GetStatusText()) << "\n";
        return kImportRefused;
    }
    CParmListValidator validator(store);
    CParmFieldMap accepted;
    if (!validator.Validate(message, accepted)) {
        err << Shown(kNotImported + validator.GetErrorText()) << "\n";
        return kImportRefused;
    }
    // A fresh record of the current version, so that a record stored under another version is replaced.
    CParamSettings settings;
    settings.SetDefaults();
    settings.SetParmMap(accepted);
    if (!store.SetParamSettings(settings)) {
        err << Shown(kNotImported + store.GetStatusText()) << "\n";
        return kImportRefused;
    }
    WriteLogLine(log, "Merchant parameters imported from %s\n%s", file.c_str(), settings.Dump().c_str());
    out << Shown("Merchant parameters imported from " + file + ".") << "\n";
    return kImportDone;
}
