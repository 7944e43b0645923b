// A run of raw bytes, owned or borrowed, read from and written as Base64 text: the value behind a Base64
// typed value. One thread at a time; it belongs to the object that holds it.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

// Ownership: an owned block was allocated with new char[] and is freed with delete[] when the buffer releases
// it. Bytes handed over with takeOwnership must come from new char[]; bytes detached by GetData(true) are the
// caller's to delete[]. Borrowed bytes must stay alive while the buffer points at them.
class kxBase64Buffer {
public:
    // Operator codes of CompareAs.
    static constexpr int kLess = -1;
    static constexpr int kEqual = 0;
    static constexpr int kGreater = 1;
    static constexpr int kNotEqual = 2;
    static constexpr int kGreaterOrEqual = 3;
    static constexpr int kLessOrEqual = 4;

    // An empty, owning buffer.
    kxBase64Buffer() = default;
    // A deep, owned copy of other's bytes.
    kxBase64Buffer(const kxBase64Buffer& other);
    virtual ~kxBase64Buffer();

    virtual bool IsEmpty() const;
    // Frees the bytes when owned and leaves the buffer empty and owning; returns the old data pointer.
    virtual char* Release();
    virtual bool IsOwned() const;

    // Decodes text (foreign characters skipped, decoding ends at the first '=') into a new owned block.
    virtual void SetFromBase64(const kxString& text);
    // No bytes, or a length of 0 or below, leave the buffer empty. With copy the bytes are copied into a new
    // owned block; otherwise the buffer points at them and owns them only with takeOwnership (the held bytes
    // re-attached keep their block: only the length and the ownership change).
    virtual void SetBytes(const char* bytes, int length, bool copy, bool takeOwnership);
    // out becomes exactly the held bytes, zero bytes included.
    virtual kxString& GetBytes(kxString& out) const;
    // The data pointer; with detach the caller takes over the bytes while the buffer still points at them.
    virtual char* GetData(bool detach);
    // out becomes the Base64 text of the bytes, with CR LF after every full line of 76 characters if asked.
    virtual kxString& GetBase64(kxString& out, bool lineBreaks) const;
    virtual int GetLength() const;
    // The length of the text GetBase64 gives with line breaks.
    virtual int GetBase64Length() const;

    // A deep, owned copy of other's bytes (empty when other is empty).
    kxBase64Buffer& operator=(const kxBase64Buffer& other);

    // Three-way comparison: 0 equal, -1 this is less, 1 this is greater. Unequal buffers append two lines to
    // diagnostic (one from each CompareAs it runs).
    int Compare(const kxBase64Buffer& other, bool caseSensitive, bool prefixOnly,
                bool ignoreTrailingWhitespace, kxString* diagnostic) const;
    // Whether this relates to other as op says (the codes above; any other code holds). Case folding, when
    // not caseSensitive, touches ASCII letters only. With a diagnostic text, one line describing the
    // comparison is appended to it (after CR LF when the text is not empty).
    bool CompareAs(const kxBase64Buffer& other, bool caseSensitive, bool prefixOnly,
                   bool ignoreTrailingWhitespace, kxString* diagnostic, int op) const;

private:
    void CopyFrom(const kxBase64Buffer& other);
    int CompareBytes(const kxBase64Buffer& other, bool caseSensitive, bool prefixOnly,
                     bool ignoreTrailingWhitespace, kxString& line) const;

    char* data_ = nullptr;
    std::int32_t length_ = 0;
    bool owned_ = true;
};
