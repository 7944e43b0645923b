// Cutting path texts into parts, file name, extension, folder and drive; no file-system access unless a
// function says so. Thread safe (no shared state). Both '\' and '/' separate path parts; a separator the
// library adds is '/'.
#pragma once

#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

// Cuts `path` at every separator into `parts` (cleared first) and returns their count. Empty parts between
// two separators are kept; the last part only when it is not empty. With keepSeparator each part keeps its
// closing separator. "a\b\" gives 2 parts; "\a" gives 2 with an empty first part.
uint32_t SplitPath(const kxString& path, std::vector<kxString>& parts, bool keepSeparator);

// The text after the last separator (the whole text when there is none); without keepExtension cut before its
// last '.'.
kxString GetFileNameFromPath(const kxString& path, bool keepExtension);

// The text after the last '.' of the path's file name (empty when the file name has none), lower-cased on
// request.
kxString GetFileExtension(const kxString& path, bool lowerCase);

// The folder part of a path. checkExists: cut only when the path names an existing file, and give an empty
// text unless the result is an existing folder. stripDrive: drop a leading "X:". trailingSeparator: 0
// nothing, any other value appends '/' to a non-empty result not already ending in a separator. "C:\a\b.txt"
// gives "C:\a"; "C:\dir" (a drive root followed by a name without any '.') stays whole.
kxString GetFolderFromPath(const kxString& path, bool checkExists, bool stripDrive, int trailingSeparator);

// "X" of a path longer than 2 characters whose second character is ':' ("X:/" with asRoot); else empty.
kxString GetDriveFromPath(const kxString& path, bool asRoot);

// True when the path contains '*' or '?'.
bool HasWildcards(const kxString& path);
