// The Base64 coder of the standard alphabet: an encoder that can break lines at 76 characters and a lenient
// decoder that skips foreign characters and stops at the first '='. Stateless: any thread may call it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Layer.h"

// Encodes count bytes. With lineBreaks, CR LF follows every complete group that fills a line of 76
// characters. Returns a zero-filled block of floor(4 x count / 3) + 2 x floor(that / 76) + 10 bytes holding
// the zero-terminated text (an empty text for no bytes or a negative count), or null when no block could be
// had.
std::unique_ptr<char[]> Base64Encode(const std::uint8_t* bytes, int count, bool lineBreaks);

// Decodes the *length characters of text: characters outside the alphabet are skipped, decoding ends at the
// first '='. On return *length is the number of decoded bytes. Returns a zero-filled block of (length on
// entry + 1) bytes, or null (with *length 0) when no block could be had. Never fails on malformed text.
std::unique_ptr<char[]> Base64Decode(const char* text, int* length);
