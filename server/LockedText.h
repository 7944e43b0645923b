// A text shared between threads, read and written whole under its own lock.
// Thread safe: any thread may Get or Set; Get hands out a copy.
#pragma once

#include <string>

#include "platform/CriticalSection.h"
#include "server/Layer.h"

class CLockedText {
public:
    CLockedText() = default;
    CLockedText(const CLockedText&) = delete;
    CLockedText& operator=(const CLockedText&) = delete;

    std::string Get() const KX_EXCLUDES(m_Lock) {
        platform::ScopedLock lock(m_Lock);
        return m_Text;
    }
    void Set(const std::string& text) KX_EXCLUDES(m_Lock) {
        platform::ScopedLock lock(m_Lock);
        m_Text = text;
    }

private:
    mutable platform::CriticalSection m_Lock;
    std::string m_Text KX_GUARDED_BY(m_Lock);
};
