// Small text helpers of the socket framework: fields split at separator characters and line-end trimming.
// Thread safe: pure functions.
#pragma once

#include <string>

#include "server/net/Layer.h"

// Number of maximal runs of characters that are not in the separator set.
int CountFields(const char* text, const char* separators);
// Copies the index-th such run (0-based) with a terminating zero: 0; 1 when there is no such run or it does
// not fit in size bytes with its terminator.
int ExtractField(const char* text, const char* separators, int index, char* buffer, int size);
// The index-th run read as a decimal number (as atol does, after copying it into a 60-byte buffer): 0; 1 as
// above.
int ExtractFieldAsLong(const char* text, const char* separators, int index, long* value);
// Cuts one trailing CR LF, CR or LF from a zero-terminated text in place.
void TrimLineEnd(char* text);
void TrimLineEnd(std::string& text);
