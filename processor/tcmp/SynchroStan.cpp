#include "processor/tcmp/SynchroStan.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/DurableFile.h"
#include "platform/SmallFile.h"
#include "processor/tcmp/TcmpText.h"
#include "server/log/LogWriter.h"

namespace {

constexpr char kCreationFailed[] = "Synchronized Stan File Does Not Exist and Creation Failed...";
constexpr char kOpenForReadingFailed[] =
    "Synchronized Stan File Exists but could not be opened for reading...";
constexpr char kReadFailed[] = "Could Not Read From Synchronized Stan File...";
constexpr char kOpenForWritingFailed[] = "Synchronized Stan File could not be opened for writing...";
constexpr char kRewriteFailedLog[] = "STAN counter file %s not rewritten (%s): number %lld kept in memory";
constexpr char kResetFailedLog[] = "STAN counter file %s not reset (%s): the counter goes on";
constexpr char kWriteBackFailedLog[] =
    "STAN counter file %s not written back (%s): it keeps its reserved end, the last number issued was %lld";

// The file holds the number, CR, CR, LF: the bytes a text-mode write of "%d\r\n" leaves on disk.
constexpr char kLineEnd[] = "\r\r\n";
// The maximum a reset passes (it writes 0 whatever the file holds).
constexpr int kResetMaximum = 999999;

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

enum class ReadResult { kOk, kNotOpened, kEmpty };

// The first line of the file (up to its first LF); kEmpty when the file has no bytes at all; kNotOpened
// when no regular file can be read there (a folder or a FIFO in its place is never waited on).
ReadResult ReadFirstLine(const std::string& path, std::string& line) {
    std::string text;
    if (!platform::ReadSmallFile(path, text)) return ReadResult::kNotOpened;
    if (text.empty()) return ReadResult::kEmpty;
    line = text.substr(0, text.find('\n'));
    return ReadResult::kOk;
}

// Whether a line starts with a number as the counter reads it: blanks, an optional sign, a digit.
bool StartsWithNumber(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at != std::string::npos && (line[at] == '-' || line[at] == '+')) ++at;
    return at < line.size() && line[at] >= '0' && line[at] <= '9';
}

// Whether a line that starts with a number holds one the counter never writes: signed, or above `maximum`.
bool IsOutOfRange(const std::string& line, int maximum) {
    const size_t at = line.find_first_not_of(" \t");
    return line[at] == '-' || line[at] == '+' || LeadingNumber(line) > maximum;
}

// The number after `last`: 1 when it would pass the maximum, or when `last` is negative.
int64_t After(int64_t last, int maximum) {
    return last < 0 || last >= maximum ? 1 : last + 1;
}

}  // namespace

CSynchroStan::CSynchroStan(CLogWriter& log, std::string folder, int blockSize)
    : log_(log), folder_(std::move(folder)), blockSize_(blockSize < 1 ? 1 : blockSize) {}

int CSynchroStan::Next(bool primary, std::string& error, int maximum, int forced) {
    return Take(primary, error, maximum, forced, 1);
}

int CSynchroStan::ReservePrimary(int count, std::string& error, int maximum) {
    return Take(true, error, maximum, -1, count < 1 ? 1 : count);
}

int CSynchroStan::Take(bool primary, std::string& error, int maximum, int forced, int count) {
    platform::ScopedLock hold(lock_);
    error.clear();
    const std::string path = PathOf(primary);
    Unsaved& unsaved = unsaved_[primary ? 0 : 1];
    Block& block = blocks_[primary ? 0 : 1];

    // A used-up block: the file holds its end, which is what was issued last.
    if (block.held && block.last == block.end) block = {};
    // A number of the block held: from memory.
    if (forced == -1 && count == 1 && block.held && block.maximum == maximum) {
        block.last = After(block.last, maximum);
        return static_cast<int>(block.last);
    }

    int64_t value = 0;
    if (forced != -1) {
        value = forced;
    } else if (block.held) {
        // A reservation, or a block of another maximum: go on from what was issued, not from its end.
        value = After(block.last, maximum);
    } else if (unsaved.pending) {
        // The file is behind what was issued: go on from memory.
        value = After(unsaved.lastIssued, maximum);
    } else {
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored) &&
            !platform::WriteFileDurably(path, std::string("0") + kLineEnd)) {
            error = kCreationFailed;
            return 0;
        }
        std::string line;
        switch (ReadFirstLine(path, line)) {
            case ReadResult::kNotOpened:
                error = kOpenForReadingFailed;
                return 0;
            case ReadResult::kEmpty:
                error = kReadFailed;
                return 0;
            case ReadResult::kOk:
                break;
        }
        value = After(LeadingNumber(line), maximum);
    }
    // The numbers taken: the first is returned, the last is what the file keeps.
    const int64_t first = value;
    const int taken = forced != -1 ? 1 : count > 1 ? count : blockSize_;
    for (int i = 1; i < taken; ++i) value = After(value, maximum);

    const platform::DurableResult written =
        platform::WriteFileDurably(path, std::to_string(value) + kLineEnd);
    if (!written) {
        error = kOpenForWritingFailed;
        if (forced != -1) {
            WriteLogLine(log_, kResetFailedLog, path.c_str(), ErrorText(written.error).c_str());
            return -1;
        }
        // Only what is issued now counts as issued: the rest of the block is never handed out.
        const int64_t issued = count > 1 ? value : first;
        WriteLogLine(log_, kRewriteFailedLog, path.c_str(), ErrorText(written.error).c_str(),
                     static_cast<long long>(issued));
        unsaved = {true, issued};
        block = {};
        return static_cast<int>(first);
    }
    unsaved = {};
    block = {};
    if (forced == -1 && count == 1) block = {true, first, value, maximum};
    return static_cast<int>(first);
}

bool CSynchroStan::WriteBackLastIssued() {
    platform::ScopedLock hold(lock_);
    bool allWritten = true;
    for (bool primary : {true, false}) {
        Block& block = blocks_[primary ? 0 : 1];
        if (!block.held || block.last == block.end) continue;
        const std::string path = PathOf(primary);
        const platform::DurableResult written =
            platform::WriteFileDurably(path, std::to_string(block.last) + kLineEnd);
        if (!written) {
            WriteLogLine(log_, kWriteBackFailedLog, path.c_str(), ErrorText(written.error).c_str(),
                         static_cast<long long>(block.last));
            allWritten = false;
            continue;
        }
        block = {};
    }
    return allWritten;
}

bool CSynchroStan::SetLastIssued(bool primary, int lastIssued) {
    std::string error;
    return Next(primary, error, kResetMaximum, lastIssued) == lastIssued && error.empty();
}

CSynchroStan::EFileState CSynchroStan::CheckFile(bool primary, int maximum, std::string& reason) const {
    reason.clear();
    const std::string path = PathOf(primary);
    std::string text;
    const platform::SmallFileResult read = platform::ReadSmallFile(path, text);
    if (read.failed == platform::SmallFileError::kMissing) return EFileState::kMissing;
    if (!read) {
        reason = platform::SmallFileErrorText(read);
        // Only a failed read of a regular file may pass; its kind, size and permission stay as they are.
        const bool lasting = read.failed != platform::SmallFileError::kUnreadable || read.error == EACCES ||
                             read.error == EPERM;
        return lasting ? EFileState::kUnusable : EFileState::kUnreadable;
    }
    const std::string line = text.substr(0, text.find('\n'));
    if (!StartsWithNumber(line)) return EFileState::kNoNumber;
    return IsOutOfRange(line, maximum) ? EFileState::kOutOfRange : EFileState::kNumber;
}

bool CSynchroStan::Reset(bool primary) {
    std::string error;
    return Next(primary, error, kResetMaximum, 0) == 0 && error.empty();
}

std::string CSynchroStan::PathOf(bool primary) const {
    const char* name = primary ? kPrimaryStanFile : kSecondaryStanFile;
    return folder_.empty() ? std::string(name) : folder_ + "/" + name;
}
