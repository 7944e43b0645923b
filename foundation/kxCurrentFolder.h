// kxCurrentFolder: remembers the working folder and changes it, so that it can be restored.
// The working folder belongs to the whole process: use from one thread, while no other thread relies on it.
#pragma once

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxCurrentFolder {
public:
    // Remembers the current folder.
    kxCurrentFolder();
    // Remembers the current folder and, for a non-empty path, changes to `path` (see WasChanged).
    explicit kxCurrentFolder(const kxString& path);

    // Changes to a non-empty path and returns whether that worked; an empty path changes nothing (true).
    bool Change(const kxString& path);
    // Changes back to the remembered folder; true when there is none.
    bool Restore();

    bool WasChanged() const { return m_changed; }
    const kxString& GetSavedFolder() const { return m_savedFolder; }

private:
    kxString m_savedFolder;
    bool m_changed = false;
};
