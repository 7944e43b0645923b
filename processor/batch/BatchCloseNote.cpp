#include "processor/batch/BatchCloseNote.h"

#include <cerrno>
#include <cstring>

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/SmallFile.h"

namespace {

constexpr char kNotePrefix[] = "trailer confirmed for batch ";
constexpr char kMarkPrefix[] = "trailer sent for batch ";
constexpr size_t kBatchNumberLength = 9;

bool IsBatchNumber(const std::string& text) {
    if (text.size() != kBatchNumberLength) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

CBatchCloseNote::CBatchCloseNote(std::string folder)
    : CBatchCloseNote(folder, kBatchCloseNoteFile, kNotePrefix) {}

CBatchCloseNote::CBatchCloseNote(const std::string& folder, const char* fileName, const char* prefix)
    : path_(folder.empty() ? std::string(fileName) : folder + "/" + fileName), prefix_(prefix) {}

CBatchTrailerMark::CBatchTrailerMark(const std::string& folder)
    : CBatchCloseNote(folder, kBatchTrailerMarkFile, kMarkPrefix) {}

namespace {

// A note is its prefix and a batch number: far below this.
constexpr size_t kMaxNoteBytes = 4096;

}  // namespace

bool CBatchCloseNote::Write(const std::string& batchNo, std::string& error) {
    const platform::DurableResult result = platform::WriteFileDurably(path_, prefix_ + batchNo + "\n");
    if (result) return true;
    error = std::strerror(result.error);
    return false;
}

std::optional<std::string> CBatchCloseNote::Read(bool& damaged) const {
    damaged = false;
    std::string line;
    // Only a regular file of a few bytes is a note; anything else in its place (a folder, a FIFO, a file that
    // cannot be read) is a damaged note, never taken as no note at all.
    const platform::SmallFileResult read = platform::ReadSmallFile(path_, line, kMaxNoteBytes);
    if (read.failed == platform::SmallFileError::kMissing) return std::nullopt;
    if (!read) {
        damaged = true;
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.compare(0, prefix_.size(), prefix_) != 0 || !IsBatchNumber(line.substr(prefix_.size()))) {
        damaged = true;
        return std::nullopt;
    }
    return line.substr(prefix_.size());
}

bool CBatchCloseNote::Remove() {
    return platform::RemoveFile(path_) || errno == ENOENT;
}
