// The kx library's exceptions: kxException and its subclasses kxDatabaseException and kxValidationException,
// thrown by value and caught by constant reference; each carries a message (a database failure also its
// codes). One thread owns each object.
#pragma once

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxException {
public:
    // The message is the printf-style formatting of the arguments; a null format, or a failure while
    // formatting, gives an empty message.
    explicit kxException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The message is `message` as it stands: a "%" in it is not a format ("100%" stays "100%").
    explicit kxException(const kxString& message);

    const kxString& Message() const { return m_message; }

protected:
    kxException() = default;
    void SetMessageV(const char* format, va_list args);

private:
    kxString m_message;
};

// A failure of a database connection; from SQLite also its extended result code, the errno of the system
// call behind it (both 0 when the failure did not come from the engine) and, for a read-only failure,
// whether the file's file system is mounted read-only.
class kxDatabaseException : public kxException {
public:
    struct EngineCodes {
        int code = 0;  // SQLite's extended result code
        int systemErrno = 0;
        bool onReadOnlyMount = false;
    };

    explicit kxDatabaseException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    explicit kxDatabaseException(const kxString& message) : kxException(message) {}
    kxDatabaseException(const kxString& message, const EngineCodes& codes)
        : kxException(message), m_codes(codes) {}

    int Code() const { return m_codes.code; }
    int SystemErrno() const { return m_codes.systemErrno; }
    bool OnReadOnlyMount() const { return m_codes.onReadOnlyMount; }

private:
    EngineCodes m_codes;
};

// A request or value that breaks a rule of the local batch store.
class kxValidationException : public kxException {
public:
    explicit kxValidationException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    explicit kxValidationException(const kxString& message) : kxException(message) {}
};
