#include "processor/batch/BatchCloseNote.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"

namespace {

constexpr char kNotePrefix[] = "trailer confirmed for batch ";
constexpr size_t kBatchNumberLength = 9;

bool IsBatchNumber(const std::string& text) {
    if (text.size() != kBatchNumberLength) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

CBatchCloseNote::CBatchCloseNote(std::string folder)
    : path_(folder.empty() ? std::string(kBatchCloseNoteFile) : folder + "/" + kBatchCloseNoteFile) {}

bool CBatchCloseNote::Write(const std::string& batchNo, std::string& error) {
    const platform::DurableResult result = platform::WriteFileDurably(path_, kNotePrefix + batchNo + "\n");
    if (result) return true;
    error = std::strerror(result.error);
    return false;
}

std::optional<std::string> CBatchCloseNote::Read(bool& damaged) const {
    damaged = false;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    std::string line = text.str();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const std::string prefix = kNotePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0 || !IsBatchNumber(line.substr(prefix.size()))) {
        damaged = true;
        return std::nullopt;
    }
    return line.substr(prefix.size());
}

bool CBatchCloseNote::Remove() {
    return platform::RemoveFile(path_) || errno == ENOENT;
}
