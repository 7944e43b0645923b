// A sensitive text (connect text, SQL text, password) kept in memory only as its Blowfish cipher text under
// the process-wide secured-string key; the plain text is handed out as a kxWipingString. No lock: it belongs
// to the object that holds it, one thread at a time. Never throws for a cipher failure.
#pragma once

#include "foundation/Layer.h"
#include "foundation/kxString.h"
#include "foundation/kxWipingString.h"

class kxSecuredString : public kxString {
public:
    kxSecuredString() = default;
    kxSecuredString(const kxSecuredString& other) = default;
    kxSecuredString& operator=(const kxSecuredString& other) = default;
    // Wipes the held cipher text.
    ~kxSecuredString() override;

    // Enciphers length bytes of text into target (npos: up to the terminating zero; zero bytes are kept when
    // the length is given). An empty or null text leaves the value that target held.
    static void SetText(kxSecuredString& target, const char* text,
                        kxString::size_type length = kxString::npos);

    // Appends plain text to the value that target holds; the same as SetText when target is empty.
    static void Append(kxSecuredString& target, const char* text,
                       kxString::size_type length = kxString::npos);

    // The plain value; empty for a never-set secured string, and the part that could be deciphered when the
    // held cipher text is damaged.
    kxWipingString GetText() const;
};
