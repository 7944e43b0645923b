// kxFolderEntry and the folder listings (ListFolder, ListMatches) and file dates built on it.
// Thread safe (no shared state).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxDate.h"
#include "foundation/kxString.h"

// One listed file or folder. Times are local.
struct kxFolderEntry {
    // Attribute bits (the library's own numbering).
    static constexpr uint32_t kArchive = 0x0001;
    static constexpr uint32_t kCompressed = 0x0002;
    static constexpr uint32_t kFolder = 0x0004;
    static constexpr uint32_t kEncrypted = 0x0010;
    static constexpr uint32_t kHidden = 0x0020;  // the name starts with '.'
    static constexpr uint32_t kNormal = 0x0040;  // a plain file without any other bit
    static constexpr uint32_t kOffline = 0x0080;
    static constexpr uint32_t kReadOnly = 0x0100;      // nobody may write to it
    static constexpr uint32_t kReparsePoint = 0x0200;  // a symbolic link
    static constexpr uint32_t kSparse = 0x0400;
    static constexpr uint32_t kSystem = 0x0800;  // neither file, folder nor link (device, socket, pipe)
    static constexpr uint32_t kTemporary = 0x1000;

    kxDate Created;
    kxDate LastAccessed;
    kxDate LastWritten;
    kxString Name;
    uint32_t Attributes = 0;
};

// Appends an entry for every name in `folder` matching `pattern` ("*", "?", "*.*" as on Windows, letters
// without regard to case), in name order; an empty pattern lists the folder's own entry. A non-empty folder
// must exist; an empty one means the root folder. Returns the number of entries appended.
uint32_t ListFolder(const kxString& folder, const kxString& pattern, std::vector<kxFolderEntry>& entries);
// ListFolder of the path's folder ("." when it has none) with the path's file name as pattern
// ("logs/*.log" lists the .log files in logs). 0 for an empty path.
uint32_t ListMatches(const kxString& path, std::vector<kxFolderEntry>& entries);

// The file's last write or creation time in UTC, to the whole second. False for a null `out`, an empty or
// missing path or a folder.
bool GetFileModifiedDate(const kxString& path, kxDate* out);
bool GetFileCreatedDate(const kxString& path, kxDate* out);
