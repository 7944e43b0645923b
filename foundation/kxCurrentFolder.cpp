/*
 * Saves the process's working folder on construction and switches folders on request; destruction
 * restores nothing, so callers must call Restore.
 */
#include "foundation/kxCurrentFolder.h"

#include "foundation/kxFileSystem.h"

kxCurrentFolder::kxCurrentFolder() : m_savedFolder(GetCurrentFolder()) {}

kxCurrentFolder::kxCurrentFolder(const kxString& path) : m_savedFolder(GetCurrentFolder()) {
    if (path.Length() != 0) m_changed = SetCurrentFolder(path);
}

bool kxCurrentFolder::Change(const kxString& path) {
    if (path.Length() == 0) return true;
    // Holds the latest attempt only: a failure clears an earlier success.
    m_changed = SetCurrentFolder(path);
    return m_changed;
}

bool kxCurrentFolder::Restore() {
    return m_savedFolder.Length() == 0 || SetCurrentFolder(m_savedFolder);
}
