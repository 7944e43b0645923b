/*
 * Splits text into fields without allocating or changing it, and strips a line end in place.
 * Extraction is layered: the number reader calls the text extractor, which locates the run through
 * FindField and copies it out. Adjacent separators act as one, so empty fields do not exist.
 */
#include "server/net/SocketFields.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNumberFieldBytes = 60;

bool IsSeparator(char c, const char* separators) {
    // strchr also matches the set's own terminating zero, so '\0' has to be excluded first.
    return c != '\0' && std::strchr(separators, c) != nullptr;
}

// Finds the index-th run: its start and length; false when there is none.
bool FindField(const char* text, const char* separators, int index, const char** start, size_t* length) {
    if (!text || !separators || index < 0) return false;
    int seen = 0;
    const char* p = text;
    while (*p) {
        while (*p && IsSeparator(*p, separators)) ++p;
        if (!*p) break;
        const char* begin = p;
        while (*p && !IsSeparator(*p, separators)) ++p;
        // For "a,,b" split at "," with index 1, "a" raises seen to 1, both commas are skipped, and
        // "b" matches.
        if (seen++ == index) {
            *start = begin;
            *length = static_cast<size_t>(p - begin);
            return true;
        }
    }
    return false;
}

size_t LineEndLength(const char* text, size_t length) {
    // The pair is tested first; otherwise "ab\r\n" would lose only its LF.
    if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n') return 2;
    if (length >= 1 && (text[length - 1] == '\r' || text[length - 1] == '\n')) return 1;
    return 0;
}

}  // namespace

int CountFields(const char* text, const char* separators) {
    if (!text || !separators) return 0;
    int count = 0;
    bool inField = false;
    for (const char* p = text; *p; ++p) {
        bool field = !IsSeparator(*p, separators);
        if (field && !inField) ++count;
        inField = field;
    }
    return count;
}

int ExtractField(const char* text, const char* separators, int index, char* buffer, int size) {
    const char* start;
    size_t length;
    if (!buffer || size < 1 || !FindField(text, separators, index, &start, &length)) return 1;
    // A size of 4 admits three characters; a longer run fails with the buffer untouched, never
    // truncated.
    if (length > static_cast<size_t>(size - 1)) return 1;
    std::memcpy(buffer, start, length);
    buffer[length] = '\0';
    return 0;
}

int ExtractFieldAsLong(const char* text, const char* separators, int index, long* value) {
    char field[kNumberFieldBytes];
    // On failure *value keeps its old content.
    if (!value || ExtractField(text, separators, index, field, sizeof field) != 0) return 1;
    *value = std::atol(field);
    return 0;
}

void TrimLineEnd(char* text) {
    if (!text) return;
    size_t length = std::strlen(text);
    text[length - LineEndLength(text, length)] = '\0';
}

void TrimLineEnd(std::string& text) {
    text.resize(text.size() - LineEndLength(text.data(), text.size()));
}
