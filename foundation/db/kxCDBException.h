// kxCDBException: a database failure as the database object reports it, allocated with new, thrown as a
// pointer and released by the handler with kxCDBException::Delete. One thread owns each object.
#pragma once

#include <string>
#include <utility>

#include "foundation/Layer.h"
#include "foundation/db/kxDBFailure.h"

class kxDatabaseException;
class kxException;

// Usage: catch (kxCDBException* e) { log(e->GetErrorText()); kxCDBException::Delete(e); }
class kxCDBException {
public:
    explicit kxCDBException(std::string errorText) { m_failure.text = std::move(errorText); }
    explicit kxCDBException(kxDBFailure failure) : m_failure(std::move(failure)) {}
    virtual ~kxCDBException() = default;
    kxCDBException(const kxCDBException&) = delete;
    kxCDBException& operator=(const kxCDBException&) = delete;

    // A new exception from a library failure: its message, and for a database one SQLite's codes.
    static kxCDBException* FromLibrary(const kxException& e);
    static kxCDBException* FromLibrary(const kxDatabaseException& e);
    // Destroys an exception caught by pointer; nothing for null.
    static void Delete(kxCDBException* e) { delete e; }

    const std::string& GetErrorText() const { return m_failure.text; }
    // The text with SQLite's extended result code and the errno behind it.
    const kxDBFailure& GetFailure() const { return m_failure; }

private:
    kxDBFailure m_failure;
};
