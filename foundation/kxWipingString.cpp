/*
 * Each assignment wipes its target and then copies; without the self-check it would erase its own
 * source.
 */
#include "foundation/kxWipingString.h"

kxWipingString& kxWipingString::operator=(const kxWipingString& other) {
    if (this != &other) {
        Empty(true);
        kxString::operator=(other);
    }
    return *this;
}

// The const cast selects the base's copy, leaving the source its characters to wipe.
kxWipingString::kxWipingString(kxWipingString&& other) : kxString(static_cast<const kxString&>(other)) {
    other.Empty(true);
}

kxWipingString& kxWipingString::operator=(kxWipingString&& other) {
    if (this != &other) {
        Empty(true);
        kxString::operator=(static_cast<const kxString&>(other));
        other.Empty(true);
    }
    return *this;
}

kxWipingString::~kxWipingString() {
    // Runs before the base destructor.
    Empty(true);
}
