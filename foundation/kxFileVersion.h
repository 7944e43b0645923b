// Reading the version strings of a program file (its compiled-in version table).
// Thread safe (no shared state).
#pragma once

#include <map>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

// Clears `strings` and fills it with the version entries of the program file (among them "FileVersion" and
// "OriginalFilename"); entries the table lacks are absent, and a file without a table leaves it empty.
// Throws nothing.
void GetFileVersionStrings(const kxString& fileName, std::map<kxString, kxString>& strings);
