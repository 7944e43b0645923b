#include "server/request/WipingString.h"

#include <openssl/crypto.h>

CWipingString& CWipingString::operator=(const CWipingString& other) {
    if (this != &other) *this = static_cast<const std::string&>(other);
    return *this;
}

CWipingString& CWipingString::operator=(CWipingString&& other) noexcept {
    if (this == &other) return *this;
    Wipe();
    std::string::operator=(static_cast<const std::string&>(other));
    other.Wipe();
    return *this;
}

CWipingString& CWipingString::operator=(const std::string& text) {
    if (static_cast<const std::string*>(this) == &text) return *this;
    Wipe();
    std::string::operator=(text);
    return *this;
}

void CWipingString::Wipe() noexcept {
    if (capacity() > 0) OPENSSL_cleanse(data(), capacity());
    clear();
}
