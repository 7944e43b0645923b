// A std::string for card data (track 2, account number, CVV, PIN block) whose characters are overwritten with
// zeros before the object lets go of them: on destruction, before an assignment replaces them and in the
// source of a move. Records holding card data are copied through the request queue on every idle pass, so
// each copy wipes itself when it goes. (A buffer the string itself reallocates while growing is not wiped.)
// One thread at a time, like std::string.
#pragma once

#include <string>

#include "server/request/Layer.h"

class CWipingString : public std::string {
public:
    CWipingString() = default;
    CWipingString(const std::string& text) : std::string(text) {}
    CWipingString(const char* text) : std::string(text) {}
    CWipingString(const CWipingString& other) = default;
    // Copies, then wipes the source: a short text lives inside the object itself.
    CWipingString(CWipingString&& other) noexcept : std::string(other) { other.Wipe(); }
    ~CWipingString() { Wipe(); }

    CWipingString& operator=(const CWipingString& other);
    CWipingString& operator=(CWipingString&& other) noexcept;
    CWipingString& operator=(const std::string& text);
    CWipingString& operator=(const char* text) { return *this = std::string(text); }

    // Zeros every character the string holds room for, then empties it.
    void Wipe() noexcept;
};
