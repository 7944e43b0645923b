// kxCDBException: a database failure as the database object reports it, allocated with new, thrown as a
// pointer and released by the handler with kxCDBException::Delete. One thread owns each object.
#pragma once

#include <string>

#include "foundation/Layer.h"

// Usage: catch (kxCDBException* e) { log(e->GetErrorText()); kxCDBException::Delete(e); }
class kxCDBException {
public:
    explicit kxCDBException(std::string errorText) : m_strError(std::move(errorText)) {}
    virtual ~kxCDBException() = default;
    kxCDBException(const kxCDBException&) = delete;
    kxCDBException& operator=(const kxCDBException&) = delete;

    // Destroys an exception caught by pointer; nothing for null.
    static void Delete(kxCDBException* e) { delete e; }

    const std::string& GetErrorText() const { return m_strError; }

private:
    std::string m_strError;
};
