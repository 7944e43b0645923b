// kxTempFile: a byte buffer together with one private temporary file (mode 0600) in the temporary folder.
// Not thread safe: one thread uses an object at a time. Failures throw kxException.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxTempFile {
public:
    kxTempFile() = default;
    // Discards the buffer and deletes the temporary file, so none is left behind.
    ~kxTempFile();
    kxTempFile(const kxTempFile&) = delete;
    kxTempFile& operator=(const kxTempFile&) = delete;

    // Discards the previous file and creates a new empty one "kxXXXXXX.tmp"; with an extension other than
    // "tmp" the name gets it appended (".tmp.bmp"). Returns the full path.
    kxString CreateTemporary(const kxString& extension);
    // The same, with `size` bytes of `buffer` written into the new file.
    kxString WriteTemporary(const void* buffer, uint32_t size, const kxString& extension);
    // Reads the whole file into the buffer; returns its size.
    uint32_t ReadAll();
    // Frees the buffer, deletes the file and forgets its name.
    void Discard();

    // The file's full path, or only its file name.
    kxString GetName(bool fullPath) const;
    const std::vector<uint8_t>& GetData() const { return m_data; }
    uint32_t GetSize() const { return static_cast<uint32_t>(m_data.size()); }

private:
    void GiveExtension(const kxString& extension);

    kxString m_FileName;
    std::vector<uint8_t> m_data;
};
