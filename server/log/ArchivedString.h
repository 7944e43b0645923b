// Strings in the layout that MFC's CArchive gives them in a single-byte build: a 1-, 3- or 7-byte length
// prefix, then the characters, one byte each. Used for "CriticalInfo.Dat". Free functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/log/Layer.h"

// The prefix: one byte for a length below 255; 0xFF and a 16-bit little-endian length below 0xFFFE; else
// 0xFF, 0xFFFF and a 32-bit little-endian length. A text of 4 GiB or more is cut to 0xFFFFFFFF characters.
std::string ArchiveString(std::string_view text);

// Reads one archived string from the start of `bytes` into `text`, and the number of bytes it took into
// `consumed` when given. Returns false, leaving `text` alone, when the prefix is cut short, is the 0xFFFE
// wide-string marker (never written here), or promises more characters than `bytes` holds.
bool ReadArchivedString(std::string_view bytes, std::string& text, size_t* consumed = nullptr);
