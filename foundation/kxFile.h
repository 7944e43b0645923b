// kxFile: one file by name, with whole-file reads and writes and a buffered line reader (4096-byte reads).
// Not thread safe: one thread uses an object at a time. Failures throw kxException naming the file.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxFile {
public:
    static constexpr uint32_t kAll = 0xFFFFFFFFu;  // Read: the whole file; ReadLine: no length limit
    static constexpr uint32_t kLineBufferSize = 4096;

    kxFile() = default;
    // Closes the file (deleting it when delete-on-close is set).
    ~kxFile();
    kxFile(const kxFile&) = delete;
    kxFile& operator=(const kxFile&) = delete;

    // The owner names the file before use.
    void SetFileName(const kxString& path) { m_fileName = path; }
    const kxString& GetFileName() const { return m_fileName; }
    // Set: a write that opens a file with content replaces the content; clear: it appends.
    void SetOverwrite(bool overwrite) { m_overwrite = overwrite; }
    void SetDeleteOnClose(bool deleteOnClose) { m_deleteOnClose = deleteOnClose; }

    // Writes the bytes. With closeAfter a handle of its own is opened and closed; otherwise the object's
    // handle is used (written at its position when open) and stays open. Opening a file with content either
    // appends or, with the overwrite flag, replaces the content (with closeAfter in one step through a
    // temporary file, so a failure leaves the old content whole). Returns the number of bytes written.
    uint32_t Write(const void* buffer, uint32_t size, bool closeAfter);
    // Reads up to maxBytes (kAll: the whole file) into `out`; the handle rule is that of Write. Returns the
    // count.
    uint32_t Read(kxString& out, uint32_t maxBytes, bool closeAfter);
    // Reads the next line, its end-of-line sequence included; at most maxChars characters (kAll: no limit).
    // After the last line one empty line is returned, and the call after that starts again at the top. A zero
    // byte ends the data. Returns the line's length.
    uint32_t ReadLine(kxString& line, const kxString& endOfLine, uint32_t maxChars);

    void SeekBegin();
    void SeekEnd();
    void Truncate();
    bool IsAtBeginning() const;
    bool IsAtEnd() const;
    // Closes the handle, deletes the file when delete-on-close is set, and returns to the starting state
    // (flags clear, no name).
    void Close();

private:
    static constexpr uint16_t kNothingBuffered = 0xFFFF;  // the next line read starts at the top of the file
    static constexpr uint16_t kAfterLastLine = 0xFFFE;  // the previous line read reached the end of the data

    void OpenForReading();
    // Refills the line buffer from the handle; false when nothing more could be read.
    bool FillLineBuffer();
    [[noreturn]] void Fail(const char* format) const;

    bool m_overwrite = false;
    bool m_deleteOnClose = false;
    kxString m_fileName;
    int m_handle = -1;
    std::unique_ptr<char[]> m_lineBuffer;
    uint16_t m_linePosition = kNothingBuffered;
};
