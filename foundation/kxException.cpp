/*
 * Builds the message text of the exception classes: each variadic constructor opens its own
 * argument list and passes it to the shared SetMessageV.
 */
#include "foundation/kxException.h"

kxException::kxException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetMessageV(format, args);
    va_end(args);
}

kxException::kxException(const kxString& message) : m_message(message) {}

void kxException::SetMessageV(const char* format, va_list args) {
    // FormatV leaves the text empty on a formatting failure and raises nothing.
    m_message.FormatV(format, args);
}

// Variadic arguments cannot be passed on to the base constructor, so the base starts with an empty
// message and is filled here.
kxDatabaseException::kxDatabaseException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetMessageV(format, args);
    va_end(args);
}

kxValidationException::kxValidationException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetMessageV(format, args);
    va_end(args);
}
