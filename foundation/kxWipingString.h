// A kxString for plain texts of secrets: its characters are overwritten with zeros before its storage is
// released, on destruction and before an assignment replaces them. One thread at a time, like kxString.
#pragma once

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxWipingString : public kxString {
public:
    using kxString::kxString;
    kxWipingString() = default;
    kxWipingString(const kxWipingString& other) = default;
    // A move copies and wipes the source, so no plain bytes stay behind in a short string's inline buffer.
    kxWipingString(kxWipingString&& other);
    kxWipingString(const kxString& other) : kxString(other) {}

    // The old characters are wiped before the new text takes their place.
    kxWipingString& operator=(const kxWipingString& other);
    kxWipingString& operator=(kxWipingString&& other);

    ~kxWipingString() override;
};
