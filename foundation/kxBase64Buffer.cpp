/*
 * Holds a byte run as pointer, length and ownership flag, and converts, copies and compares it.
 * Release is the common reset: setters and assignment go through it before attaching a new block,
 * and it leaves the flag at owning, which the copying paths rely on. Base64 work is passed to
 * Base64Encode and Base64Decode. Comparison runs from Compare through CompareAs to CompareBytes,
 * which yields both the order and one diagnostic line.
 */
#include "foundation/kxBase64Buffer.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/kxBase64.h"
#include "foundation/kxException.h"

namespace {

constexpr char kDecodeError[] = "Failed to Base64 Decode";
constexpr char kEncodeError[] = "Failed to Base64 Encode";
constexpr char kAssignError[] = "Failure during Base64 assignment.";

// Diagnostic lines of the comparison.
constexpr char kSameVariable[] = "this and other are equal, they are the same variable.";
constexpr char kEqualText[] = "this and other are equal.";
constexpr char kBothEmpty[] = "this and other are equal, they are both zero length.";
// The placeholders must match the argument order of the SetLine calls in CompareBytes: position,
// the two byte values, then the two lengths.
constexpr char kGreaterAtByte[] =
    "this > other, byte position: %d, this byte value: %d, other byte value: %d, this length: %d, other "
    "length: %d";
constexpr char kLessAtByte[] =
    "this < other, byte position: %d, this byte value: %d, other byte value: %d, this length: %d, other "
    "length: %d";
// The second number is the full compared length of the longer side, not the excess: 3 against 2
// bytes prints 2 and 3.
constexpr char kGreaterLonger[] =
    "this > other, other equal this until byte position: %d, this contains more bytes: %d.";
constexpr char kLessShorter[] =
    "this < other, this equal other until byte position: %d, other contains more bytes: %d.";
constexpr char kLessEmpty[] = "this < other, this length: %d, other length: %d";
constexpr char kGreaterEmpty[] = "this > other, this length: %d, other length: %d";

constexpr int kLineLength = 76;

// Copies length bytes into a new block; null when no block could be had.
char* CopyBlock(const char* bytes, std::int32_t length) {
    char* block = new (std::nothrow) char[static_cast<size_t>(length)];
    if (block != nullptr) std::memcpy(block, bytes, static_cast<size_t>(length));
    return block;
}

// Looks only at the end and stops at the first other byte. With length 0 data is not read, so it
// may be null.
std::int32_t TrimmedLength(const char* data, std::int32_t length) {
    while (length > 0) {
        const char c = data[length - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        --length;
    }
    return length;
}

// Clearing bit 0x20 turns 'a' (97) into 'A' (65). Bytes outside a to z pass unchanged, including
// those above 127.
unsigned Fold(unsigned char c, bool caseSensitive) {
    if (!caseSensitive && c >= 'a' && c <= 'z') return c & 0xDFu;
    return c;
}

template <typename... Args>
void SetLine(kxString& line, const char* format, Args... args) {
    char text[256];
    const int written = std::snprintf(text, sizeof text, format, args...);
    line.Empty(false);
    // snprintf returns the untruncated length, which may exceed the array, so the appended length
    // is measured from text itself.
    if (written > 0) line.Append(text, std::strlen(text));
}

}  // namespace

// The member initializers have already made this an empty buffer, so the Release inside the
// assignment has nothing to free.
kxBase64Buffer::kxBase64Buffer(const kxBase64Buffer& other) {
    *this = other;
}

kxBase64Buffer::~kxBase64Buffer() {
    Release();
}

bool kxBase64Buffer::IsEmpty() const {
    // Length decides, not the pointer: decoding "=QUJD" leaves a non-null block with no bytes in
    // it.
    return length_ == 0;
}

char* kxBase64Buffer::Release() {
    // Once an owned block is deleted this pointer is only a stale value; it stays usable just for
    // bytes the buffer did not own.
    char* old = data_;
    if (owned_) delete[] data_;
    data_ = nullptr;
    length_ = 0;
    // SetFromBase64, operator= and the copying branch of SetBytes do not set the flag themselves.
    // Without this reset, a block stored after borrowed bytes would leak.
    owned_ = true;
    return old;
}

bool kxBase64Buffer::IsOwned() const {
    return owned_;
}

void kxBase64Buffer::SetFromBase64(const kxString& text) {
    Release();
    if (text.Length() == 0) return;
    // Lengths are int from here on, so a longer text is refused before the cast.
    if (text.Length() > static_cast<size_t>(INT_MAX - 1)) throw kxException(kxString(kDecodeError));
    try {
        int length = static_cast<int>(text.Length());
        auto block = Base64Decode(text.Text(), &length);
        // A failed allocation in the decoder leaves the buffer empty and raises no exception.
        if (!block) return;
        data_ = block.release();
        length_ = length;
    } catch (...) {
        Release();
        throw kxException(kxString(kDecodeError));
    }
}

void kxBase64Buffer::SetBytes(const char* bytes, int length, bool copy, bool takeOwnership) {
    if (bytes == nullptr || length <= 0) {
        Release();
        return;
    }
    if (!copy && bytes == data_) {
        // The held bytes re-attached: releasing them first would free what is being attached.
        length_ = length;
        owned_ = takeOwnership;
        return;
    }
    try {
        // Copy before releasing, so that the buffer's own bytes can be given back to it.
        char* block = copy ? CopyBlock(bytes, length) : nullptr;
        Release();
        if (copy) {
            data_ = block;
            // When CopyBlock returned null the length must be 0 too, or readers would follow a
            // null pointer.
            length_ = block != nullptr ? length : 0;
        } else {
            data_ = const_cast<char*>(bytes);
            length_ = length;
            owned_ = takeOwnership;
        }
    } catch (...) {
        Release();
        throw kxException(kxString(kDecodeError));
    }
}

kxString& kxBase64Buffer::GetBytes(kxString& out) const {
    out.Empty(false);
    if (length_ > 0) out.Append(data_, static_cast<size_t>(length_));
    return out;
}

char* kxBase64Buffer::GetData(bool detach) {
    // Only the flag changes, so a later Release or destructor call leaves the block alone. The
    // pointer kept here dangles once the caller deletes the bytes.
    if (detach) owned_ = false;
    return data_;
}

kxString& kxBase64Buffer::GetBase64(kxString& out, bool lineBreaks) const {
    out.Empty(false);
    try {
        // An empty buffer may pass null here; the encoder then returns an empty text, not a null
        // block.
        auto text = Base64Encode(reinterpret_cast<const std::uint8_t*>(data_), length_, lineBreaks);
        // Caught just below, so the caller sees a kxException and an emptied out.
        if (!text) throw std::bad_alloc();
        out.Append(text.get(), std::strlen(text.get()));
    } catch (...) {
        out.Empty(false);
        throw kxException(kxString(kEncodeError));
    }
    return out;
}

int kxBase64Buffer::GetLength() const {
    return length_;
}

int kxBase64Buffer::GetBase64Length() const {
    const long long groups = length_ / 3;
    const long long chars = 4 * ((static_cast<long long>(length_) + 2) / 3);
    // Breaks count complete groups only, 19 to a line. 57 bytes give 76 + 2 = 78; 55 bytes also
    // give 76 characters, but the last group is padded, so no break is added.
    const long long breaks = groups / (kLineLength / 4);
    const long long total = chars + 2 * breaks;
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

kxBase64Buffer& kxBase64Buffer::operator=(const kxBase64Buffer& other) {
    // Without this check Release would free the very bytes about to be copied.
    if (this == &other) return *this;
    Release();
    if (other.length_ == 0) return *this;
    try {
        data_ = CopyBlock(other.data_, other.length_);
        length_ = data_ != nullptr ? other.length_ : 0;
    } catch (...) {
        Release();
        throw kxException(kxString(kAssignError));
    }
    return *this;
}

int kxBase64Buffer::Compare(const kxBase64Buffer& other, bool caseSensitive, bool prefixOnly,
                            bool ignoreTrailingWhitespace, kxString* diagnostic) const {
    // An unequal pair is compared a second time for the order, which is where the second
    // diagnostic line comes from.
    if (CompareAs(other, caseSensitive, prefixOnly, ignoreTrailingWhitespace, diagnostic, kEqual)) return 0;
    return CompareAs(other, caseSensitive, prefixOnly, ignoreTrailingWhitespace, diagnostic, kLess) ? -1 : 1;
}

bool kxBase64Buffer::CompareAs(const kxBase64Buffer& other, bool caseSensitive, bool prefixOnly,
                               bool ignoreTrailingWhitespace, kxString* diagnostic, int op) const {
    kxString line;
    const int result = CompareBytes(other, caseSensitive, prefixOnly, ignoreTrailingWhitespace, line);
    if (diagnostic != nullptr) {
        if (diagnostic->Length() > 0) diagnostic->Append("\r\n", 2);
        diagnostic->Append(line);
    }
    switch (op) {
        case kEqual:
            return result == 0;
        case kGreater:
            return result > 0;
        case kNotEqual:
            return result != 0;
        case kGreaterOrEqual:
            return result >= 0;
        case kLessOrEqual:
            return result <= 0;
        case kLess:
            return result < 0;
        default:
            return true;
    }
}

int kxBase64Buffer::CompareBytes(const kxBase64Buffer& other, bool caseSensitive, bool prefixOnly,
                                 bool ignoreTrailingWhitespace, kxString& line) const {
    // Identity is settled before trimming or reading any byte.
    if (this == &other) {
        SetLine(line, "%s", kSameVariable);
        return 0;
    }
    std::int32_t thisLength = length_;
    std::int32_t otherLength = other.length_;
    if (ignoreTrailingWhitespace) {
        thisLength = TrimmedLength(data_, thisLength);
        otherLength = TrimmedLength(other.data_, otherLength);
    }
    // An empty side is decided here, before prefixOnly is looked at, so an empty run does not
    // count as a prefix of a non-empty one.
    if (thisLength == 0 || otherLength == 0) {
        if (thisLength == otherLength) {
            SetLine(line, "%s", kBothEmpty);
            return 0;
        }
        SetLine(line, thisLength == 0 ? kLessEmpty : kGreaterEmpty, thisLength, otherLength);
        return thisLength == 0 ? -1 : 1;
    }
    const std::int32_t common = thisLength < otherLength ? thisLength : otherLength;
    for (std::int32_t i = 0; i < common; ++i) {
        // The unsigned cast ranks 0x80 above 'A' whether or not char is signed. Diagnostics print
        // these folded values, not the stored bytes.
        const unsigned mine = Fold(static_cast<unsigned char>(data_[i]), caseSensitive);
        const unsigned theirs = Fold(static_cast<unsigned char>(other.data_[i]), caseSensitive);
        if (mine == theirs) continue;
        SetLine(line, mine > theirs ? kGreaterAtByte : kLessAtByte, i, static_cast<int>(mine),
                static_cast<int>(theirs), thisLength, otherLength);
        return mine > theirs ? 1 : -1;
    }
    // prefixOnly works both ways: "AB" and "ABCD" are equal whichever of them is this.
    if (prefixOnly || thisLength == otherLength) {
        SetLine(line, "%s", kEqualText);
        return 0;
    }
    if (thisLength > otherLength) {
        SetLine(line, kGreaterLonger, otherLength, thisLength);
        return 1;
    }
    SetLine(line, kLessShorter, thisLength, otherLength);
    return -1;
}
