/*
 * Edits INI files by reading the whole file into lines, changing the lines in memory and writing
 * them all back. Both public writers first refuse texts that would break the line format, then
 * pass a lambda to EditFile, which holds one process-wide lock over reading, editing and
 * replacing. The lambdas locate the section with FindSection and touch just that part, so other
 * lines keep their text and order. Line ends are the exception: they are stripped on reading and
 * written back as CR LF.
 */
#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/FileSystem.h"

namespace platform {
namespace {

constexpr char kWhitespace[] = "\t\n\v\f\r ";

// Held from the read to the replacement, because two overlapping edits would each start from the
// same old lines and the later write would lose the earlier one.
std::mutex g_writeMutex;

std::string Trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(kWhitespace);
    // A blank line must leave here, since substr with npos as its start would throw.
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(kWhitespace) - first + 1);
}

// Blank lines count as comments too, which also makes the look at the first character valid.
bool IsComment(const std::string& trimmed) {
    return trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#';
}

bool IsHeader(const std::string& trimmed) {
    return !trimmed.empty() && trimmed[0] == '[';
}

// True for the header line of `section`: "[" + section + "]" at its start.
bool IsHeaderOf(const std::string& trimmed, const std::string& section) {
    // Text after the first ']' is ignored, so "[net] ; main" is the header of "net", while
    // "[net2]" is not.
    const size_t close = trimmed.find(']');
    return IsHeader(trimmed) && close != std::string::npos && trimmed.compare(1, close - 1, section) == 0 &&
           close - 1 == section.size();
}

bool HoldsLineBreak(const std::string& text) {
    // The length 3 is given because the set contains a zero byte, at which a plain C string would
    // end.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The file's lines without their line ends; a missing file has none. False when it exists but cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool& exists) {
    lines.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    exists = fd >= 0;
    // A missing file is a success with no lines and exists = false, which lets the first write
    // create it. Other open errors stop the edit.
    if (fd < 0) return errno == ENOENT;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a line end. "a\r\nb" gives "a" from the range 0 to 2, then "b"
        // from 3 to 4, and start = 5 ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, bool exists) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    if (!exists) {
        // A new file: made empty first, so that its content still arrives in one step.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // EEXIST means that another process made the file since it was read, so there is a file to
        // replace all the same.
        if (fd < 0 && errno != EEXIST) return false;
        if (fd >= 0) ::close(fd);
    }
    return ReplaceFileContents(path, text.data(), text.size());
}

// The range of [section]'s body: [begin, end) line indexes after its header; begin = npos when it is missing.
void FindSection(const std::vector<std::string>& lines, const std::string& section, size_t& begin,
                 size_t& end) {
    // The first header that matches wins, and the next header of whatever name ends the body. For
    // "[a]", "x=1", "[b]" the section a gives begin 1 and end 2; a header on the last line gives
    // begin == end, an empty body.
    begin = std::string::npos;
    end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string trimmed = Trimmed(lines[i]);
        if (IsComment(trimmed) || !IsHeader(trimmed)) continue;
        if (begin != std::string::npos) {
            end = i;
            return;
        }
        if (IsHeaderOf(trimmed, section)) begin = i + 1;
    }
}

template <typename Edit>
bool EditFile(const std::string& path, Edit edit) {
    std::lock_guard hold(g_writeMutex);
    const std::string native = NativePath(path);
    std::vector<std::string> lines;
    bool exists = false;
    // Stopping here keeps a file that could not be read from being replaced by the few lines of
    // this edit.
    if (!ReadLines(native, lines, exists)) return false;
    edit(lines);
    return WriteLines(native, lines, exists);
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
    const size_t last = text.find_last_not_of(" \t");
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace

bool ProfileKeyMatches(std::string_view entryKey, std::string_view key) {
    return WithoutTrailingBlanks(entryKey) == WithoutTrailingBlanks(key);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    // A line break, or a ']' or '=' in the wrong text, would be read back as a different line,
    // section or key, so nothing is written.
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value) ||
        section.find(']') != std::string::npos || key.find('=') != std::string::npos) {
        return false;
    }
    const std::string entry = key + "=" + value;
    return EditFile(path, [&](std::vector<std::string>& lines) {
        size_t begin = 0;
        size_t end = 0;
        FindSection(lines, section, begin, end);
        if (begin == std::string::npos) {
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
            return;
        }
        size_t last = begin;  // after the section's last non-blank line
        for (size_t i = begin; i < end; ++i) {
            const std::string trimmed = Trimmed(lines[i]);
            if (trimmed.empty()) continue;
            // Comments move the insertion point and blank lines do not. With "a=1" and an empty
            // line before the next header, a new entry lands directly after "a=1" and the gap
            // stays.
            last = i + 1;
            if (IsComment(trimmed)) continue;
            const size_t equals = trimmed.find('=');
            if (equals != std::string::npos &&
                ProfileKeyMatches(std::string_view(trimmed).substr(0, equals), key)) {
                // The whole line is replaced, so its old indentation and blanks around '=' go.
                // Later duplicates of the key are left alone.
                lines[i] = entry;
                return;
            }
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last), entry);
    });
}

bool WriteProfileSection(const std::string& path, const std::string& section,
                         const std::vector<std::string>& lines) {
    if (HoldsLineBreak(section) || section.find(']') != std::string::npos) return false;
    for (const std::string& line : lines) {
        if (HoldsLineBreak(line)) return false;
    }
    return EditFile(path, [&](std::vector<std::string>& file) {
        size_t begin = 0;
        size_t end = 0;
        FindSection(file, section, begin, end);
        if (begin == std::string::npos) {
            file.push_back("[" + section + "]");
            file.insert(file.end(), lines.begin(), lines.end());
            return;
        }
        // The body goes with its comments and blank lines; the header at begin - 1 stays. After
        // the erase, begin is still a valid place to insert, even at the end of the file.
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(begin),
                   file.begin() + static_cast<std::ptrdiff_t>(end));
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(begin), lines.begin(), lines.end());
    });
}

}  // namespace platform
