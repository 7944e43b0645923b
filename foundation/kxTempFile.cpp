/*
 * Ties one temporary file on disk and a byte buffer in memory to the lifetime of an object.
 * CreateTemporary and WriteTemporary first discard the previous file, then make a new one and let
 * GiveExtension rename it where needed. The name kept in m_FileName is what later reads, deletions
 * and name queries work on, and an empty name means that no file is held. The buffer is filled by
 * ReadAll alone, so it stays empty after a write.
 */
#include "foundation/kxTempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "foundation/kxException.h"
#include "foundation/kxFileSystem.h"
#include "foundation/kxPath.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace {

constexpr const char* kPrefix = "kx";
constexpr const char* kCannotOpen = "Failed to open temporary file: (%s).";
constexpr const char* kCannotWrite = "Failed to write to the temporary file: (%s).";
constexpr const char* kCannotRename = "Failed to rename the temporary file: (%s).";
constexpr const char* kNoName = "Filename variable \"m_FileName\" is empty.";
constexpr const char* kNotFound = "Cannot find file: (%s)";
constexpr const char* kNoSize = "Failed to get temporary file size: (%s).";
constexpr const char* kOutOfMemory = "Failed to copy byte stream: (Out of memory)";
constexpr const char* kCannotRead = "Failed to read from the temporary file: (%s). ";

}  // namespace

kxTempFile::~kxTempFile() {
    Discard();
}

kxString kxTempFile::CreateTemporary(const kxString& extension) {
    Discard();
    m_FileName = CreateTempFileName(kxString(kPrefix), kxString());
    GiveExtension(extension);
    return m_FileName;
}

kxString kxTempFile::WriteTemporary(const void* buffer, uint32_t size, const kxString& extension) {
    // This frees the old buffer, so the caller's bytes must not come from this object's own
    // GetData().
    Discard();
    const kxString name = CreateTempFileName(kxString(kPrefix), kxString());
    const std::string path = platform::NativePath(name.Str());
    // The file was just made, private and exclusive; a link put in its place is not followed.
    platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    bool written = file.get() >= 0;
    if (!written) {
        platform::RemoveFile(path);
        throw kxException(kCannotOpen, name.Text());
    }
    const char* bytes = static_cast<const char*>(buffer);
    // A write may take fewer bytes than asked, so the loop continues from what is done. An
    // interrupted call is repeated, and a result of 0 counts as a failure, which keeps the loop
    // from spinning.
    for (uint32_t done = 0; written && done < size;) {
        const ssize_t n = ::write(file.get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<uint32_t>(n);
    }
    // Close is called even after a failed write, and its own failure counts too, since some write
    // errors are reported only then.
    if (!file.Close() || !written) {
        platform::RemoveFile(path);  // no half-written file is left behind
        throw kxException(kCannotWrite, name.Text());
    }
    m_FileName = name;
    GiveExtension(extension);
    return m_FileName;
}

void kxTempFile::GiveExtension(const kxString& extension) {
    kxString wanted = extension;
    // The dot is stripped for the comparison only: ".TMP" becomes "tmp", matches the present
    // extension and needs no rename, while "bmp" and ".bmp" both end up as ".tmp.bmp".
    if (wanted.Length() != 0 && wanted.GetAt(0) == '.') wanted = wanted.Mid(1);
    if (extension.Length() == 0 || kxString::LowerCopy(wanted) == GetFileExtension(m_FileName, true)) return;
    kxString target = m_FileName;
    if (extension.GetAt(0) != '.') target.AppendChar('.');
    target.Append(extension);
    // The new name must not exist yet; a failed move is reported and leaves no orphan behind.
    if (!platform::MoveFileNoReplace(m_FileName.Str(), target.Str())) {
        platform::RemoveFile(m_FileName.Str());
        m_FileName.Empty();
        throw kxException(kCannotRename, target.Text());
    }
    m_FileName = target;
}

uint32_t kxTempFile::ReadAll() {
    m_data.clear();
    m_data.shrink_to_fit();
    if (m_FileName.Length() == 0) throw kxException(kxString(kNoName));
    if (!FileExists(m_FileName)) throw kxException(kNotFound, m_FileName.Text());
    platform::UniqueFd file(::open(platform::NativePath(m_FileName.Str()).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw kxException(kCannotOpen, m_FileName.Text());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw kxException(kNoSize, m_FileName.Text());
    try {
        // The size is fixed here: bytes appended later are not read, and a file that shrinks
        // meanwhile ends in a read of 0 and so in an exception.
        m_data.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        throw kxException(kxString(kOutOfMemory));
    }
    size_t done = 0;
    while (done < m_data.size()) {
        const ssize_t n = ::read(file.get(), m_data.data() + done, m_data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_data.clear();
            throw kxException(kCannotRead, m_FileName.Text());
        }
        done += static_cast<size_t>(n);
    }
    return GetSize();
}

void kxTempFile::Discard() {
    m_data.clear();
    m_data.shrink_to_fit();
    if (m_FileName.Length() != 0) platform::RemoveFile(m_FileName.Str());
    m_FileName.Empty();
}

kxString kxTempFile::GetName(bool fullPath) const {
    return fullPath ? m_FileName : GetFileNameFromPath(m_FileName, true);
}
