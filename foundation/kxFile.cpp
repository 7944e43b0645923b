/*
 * Reads and writes one named file through POSIX descriptors, either whole or line by line. Calls
 * with closeAfter work on a descriptor of their own, while the others share m_handle, which is -1
 * when closed and is opened on first need. The line reader keeps its place in m_linePosition,
 * which is either an offset into the buffer or one of two markers above 4096. Set the name first;
 * Close clears it, so it must be set again before the object is reused.
 */
#include "foundation/kxFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "foundation/kxException.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace {

constexpr const char* kCannotCreate = "Failed to create/open file: (%s).";
constexpr const char* kCannotOpen = "Failed to open file: (%s).";
constexpr const char* kNoSize = "Failed to get file size: (%s).";
constexpr const char* kCannotMove = "Failed to move position in file: (%s).";
constexpr const char* kCannotTruncate = "Failed to truncate file: (%s).";
constexpr const char* kCannotWrite = "Failed to write to file: (%s).";
constexpr const char* kCannotRead = "Failed to read from file: (%s).";
constexpr const char* kOutOfMemory = "Failed to copy byte stream: (Out of memory).";
constexpr const char* kEmptyEndOfLine = "The end of line (EOL) parameter cannot be empty.";
constexpr const char* kCannotSeekBegin = "Failed to move to the beginning in file: (%s).";
constexpr const char* kCannotSeekEnd = "Failed to move to the end in file: (%s).";

// On failure size keeps its old value, so callers must test the result first.
bool FileSize(int fd, off_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    size = info.st_size;
    return true;
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on failure.
ssize_t ReadUpTo(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        // An interrupted read has moved no data, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

kxFile::~kxFile() {
    try {
        Close();
    } catch (...) {
        // Close does not throw; nothing may escape a destructor.
    }
}

// The file name is the one argument, so the format must hold exactly one "%s". Texts without it
// are thrown as ready kxString messages instead.
void kxFile::Fail(const char* format) const {
    throw kxException(format, m_fileName.Text());
}

uint32_t kxFile::Write(const void* buffer, uint32_t size, bool closeAfter) {
    const std::string path = platform::NativePath(m_fileName.Str());
    const char* bytes = static_cast<const char*>(buffer);
    if (!closeAfter && m_handle >= 0) {
        if (!platform::WriteAllToFd(m_handle, std::string_view(bytes, size))) Fail(kCannotWrite);
        return size;
    }
    // Opened without O_TRUNC: the size is needed first to choose between replacing and appending,
    // and the old content must survive until then.
    platform::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (file.get() < 0) Fail(kCannotCreate);
    off_t existing = 0;
    if (!FileSize(file.get(), existing)) Fail(kNoSize);
    if (existing > 0) {
        // The replacement goes by path; the descriptor opened above served to measure the size and
        // is closed on return.
        if (m_overwrite && closeAfter) {
            // The whole content is replaced at once; the old content stays whole if anything fails.
            if (!platform::ReplaceFileContents(path, bytes, size)) Fail(kCannotWrite);
            return size;
        }
        if (m_overwrite) {
            if (::lseek(file.get(), 0, SEEK_SET) != 0) Fail(kCannotMove);
            if (::ftruncate(file.get(), 0) != 0) Fail(kCannotTruncate);
        } else if (::lseek(file.get(), 0, SEEK_END) != existing) {
            Fail(kCannotMove);
        }
    }
    if (!platform::WriteAllToFd(file.get(), std::string_view(bytes, size))) Fail(kCannotWrite);
    // The object takes over the handle only after the write succeeded; on an earlier failure the
    // descriptor is closed and m_handle stays -1.
    if (!closeAfter) m_handle = file.release();
    return size;
}

uint32_t kxFile::Read(kxString& out, uint32_t maxBytes, bool closeAfter) {
    out.Empty();
    int fd = m_handle;
    if (closeAfter || m_handle < 0) {
        fd = ::open(platform::NativePath(m_fileName.Str()).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Fail(kCannotOpen);
        if (!closeAfter) m_handle = fd;
    }
    // Owns only the descriptor opened for this call; with -1 the object's handle stays open.
    platform::UniqueFd closer(closeAfter ? fd : -1);
    off_t size = 0;
    if (!FileSize(fd, size)) Fail(kNoSize);
    // The size is that of the whole file, whatever the position. With the handle at byte 6 of a
    // 10-byte file, 10 bytes are asked for and 4 arrive, which is why the text is cut to n below.
    const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(size), maxBytes);
    std::string bytes;
    try {
        bytes.resize(wanted);
    } catch (const std::bad_alloc&) {
        throw kxException(kxString(kOutOfMemory));
    }
    const ssize_t n = ReadUpTo(fd, bytes.data(), bytes.size());
    if (n < 0) Fail(kCannotRead);
    bytes.resize(static_cast<size_t>(n));
    out = bytes;
    return static_cast<uint32_t>(n);
}

void kxFile::OpenForReading() {
    if (m_handle >= 0) return;
    m_handle = ::open(platform::NativePath(m_fileName.Str()).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_handle < 0) Fail(kCannotOpen);
}

bool kxFile::FillLineBuffer() {
    // The zero bytes behind a short last read are how ReadLine finds the end of the data; without
    // clearing, it would run on into text left from the previous fill.
    std::memset(m_lineBuffer.get(), 0, kLineBufferSize);
    const ssize_t n = ReadUpTo(m_handle, m_lineBuffer.get(), kLineBufferSize);
    if (n < 0) Fail(kCannotRead);
    m_linePosition = 0;
    return n > 0;
}

uint32_t kxFile::ReadLine(kxString& line, const kxString& endOfLine, uint32_t maxChars) {
    line.Empty();
    // The previous call reached the end: this one returns the empty line and resets the marker, so
    // the next one starts at the top.
    if (m_linePosition == kAfterLastLine) {
        m_linePosition = kNothingBuffered;
        return 0;
    }
    // An empty sequence would count as matched before any character is read, so no line could ever
    // advance.
    if (endOfLine.Length() == 0) throw kxException(kxString(kEmptyEndOfLine));
    OpenForReading();
    if (m_linePosition == kNothingBuffered) {
        off_t size = 0;
        if (!FileSize(m_handle, size)) Fail(kNoSize);
        if (size == 0) return 0;
        // Other calls may have moved the shared handle, so a fresh start must go back to the top.
        if (::lseek(m_handle, 0, SEEK_SET) != 0) Fail(kCannotMove);
        if (!m_lineBuffer) {
            m_lineBuffer.reset(new (std::nothrow) char[kLineBufferSize]);
            if (!m_lineBuffer) throw kxException(kxString(kOutOfMemory));
        }
    }
    if (m_linePosition == kNothingBuffered || m_linePosition >= kLineBufferSize) {
        if (!FillLineBuffer()) {
            m_linePosition = kNothingBuffered;
            return 0;
        }
    }
    const std::string& eol = endOfLine.Str();
    std::string taken;
    size_t matched = 0;
    uint32_t count = 0;
    for (;;) {
        // Refilling comes before the test for a complete line, so a line that ends exactly with
        // both the buffer and the file already sets the end marker.
        if (m_linePosition >= kLineBufferSize) {  // the buffer is used up: go on with the next 4096 bytes
            if (!FillLineBuffer()) {
                m_linePosition = kAfterLastLine;
                break;
            }
        }
        if (matched == eol.size()) break;  // the line ends after its end-of-line sequence
        const char c = m_lineBuffer[m_linePosition];
        if (c == '\0') {  // the zero-filled rest of the buffer: the end of the data
            m_linePosition = kAfterLastLine;
            break;
        }
        if (maxChars != kAll && count == maxChars) break;  // the next call goes on with this character
        taken += c;
        ++count;
        ++m_linePosition;
        // With "\r\n" as the sequence, the second "\r" of "\r\r\n" cancels the match and the "\n"
        // after it does not complete one, so the line goes on.
        if (matched > 0) {
            matched = c == eol[matched] ? matched + 1 : 0;  // a cancelling character starts no new match
        } else if (c == eol[0]) {
            matched = 1;
        }
    }
    line = taken;
    return line.Length();
}

void kxFile::SeekBegin() {
    if (m_handle < 0) {
        OpenForReading();
        return;
    }
    if (::lseek(m_handle, 0, SEEK_SET) != 0) Fail(kCannotSeekBegin);
    // Drops the buffered text; otherwise the next ReadLine would go on from the old place.
    m_linePosition = kNothingBuffered;
}

void kxFile::SeekEnd() {
    if (m_handle < 0) {
        OpenForReading();
        return;
    }
    if (::lseek(m_handle, 0, SEEK_END) < 0) Fail(kCannotSeekEnd);
    // The next ReadLine then returns an empty line, and the one after it starts at the top.
    m_linePosition = kAfterLastLine;
}

void kxFile::Truncate() {
    if (m_handle < 0) return;
    off_t size = 0;
    if (!FileSize(m_handle, size)) Fail(kNoSize);
    if (size == 0) return;
    // Without the move to the start, a later write at the old position would leave a zero-filled
    // gap before it.
    if (::lseek(m_handle, 0, SEEK_SET) != 0) Fail(kCannotMove);
    if (::ftruncate(m_handle, 0) != 0) Fail(kCannotTruncate);
}

bool kxFile::IsAtBeginning() const {
    // A file that is not open counts as at its beginning and, in IsAtEnd, as not at its end.
    return m_handle < 0 || ::lseek(m_handle, 0, SEEK_CUR) == 0;
}

bool kxFile::IsAtEnd() const {
    if (m_handle < 0) return false;
    off_t size = 0;
    return FileSize(m_handle, size) && ::lseek(m_handle, 0, SEEK_CUR) >= size;
}

void kxFile::Close() {
    if (m_handle >= 0) ::close(m_handle);
    m_handle = -1;
    // Runs before the name is cleared below, since the name is what finds the file; a folder of
    // that name is left alone.
    if (m_deleteOnClose && m_fileName.Length() != 0) {
        const platform::FileStatus status = platform::GetFileStatus(m_fileName.Str());
        if (status.exists && !status.isFolder) platform::RemoveFile(m_fileName.Str());
    }
    m_lineBuffer.reset();
    m_overwrite = false;
    m_deleteOnClose = false;
    m_linePosition = kNothingBuffered;
    m_fileName.Empty();
}
