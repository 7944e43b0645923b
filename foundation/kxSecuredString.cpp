#include "foundation/kxSecuredString.h"

#include <string.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/kxBlowfish.h"

namespace {

// The secured-string key: the seven decimal digits of this number. The key text is built for each operation
// and wiped after it, so it never stays in memory between calls.
constexpr std::uint32_t kSecuredKeyNumber = 4738261;
constexpr int kSecuredKeyDigits = 7;

void BuildKey(kxWipingString& key) {
    char digits[kSecuredKeyDigits];
    std::uint32_t rest = kSecuredKeyNumber;
    for (int i = kSecuredKeyDigits - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    key.Empty(true);
    key.Append(digits, kSecuredKeyDigits);
    explicit_bzero(digits, sizeof digits);
}

kxString::size_type TextLength(const char* text, kxString::size_type length) {
    if (text == nullptr) return 0;
    return length == kxString::npos ? static_cast<kxString::size_type>(std::strlen(text)) : length;
}

// Zeroes every byte a std::string's storage holds, then empties it.
void WipeStorage(std::string& text) {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

kxSecuredString::~kxSecuredString() {
    Empty(true);
}

void kxSecuredString::SetText(kxSecuredString& target, const char* text, kxString::size_type length) {
    const kxWipingString plain(text == nullptr ? "" : text, TextLength(text, length));
    if (plain.Length() == 0) return;
    kxWipingString key;
    BuildKey(key);
    try {
        kxBlowfish::CryptString(plain, target, key, true);
    } catch (...) {
        // A secured string never throws; a failed encryption leaves what was produced.
    }
}

void kxSecuredString::Append(kxSecuredString& target, const char* text, kxString::size_type length) {
    if (target.Length() == 0) {
        SetText(target, text, length);
        return;
    }
    const kxString::size_type added = TextLength(text, length);
    const kxWipingString held = target.GetText();
    // Reserved once, so that no reallocation leaves a plain copy behind in freed memory.
    std::string combined;
    combined.reserve(static_cast<size_t>(held.Length()) + added);
    combined.append(held.Text(), held.Length());
    if (added > 0) combined.append(text, added);
    SetText(target, combined.data(), static_cast<kxString::size_type>(combined.size()));
    WipeStorage(combined);
}

kxWipingString kxSecuredString::GetText() const {
    kxWipingString plain;
    if (Length() == 0) return plain;
    kxWipingString key;
    BuildKey(key);
    try {
        kxBlowfish::CryptString(*this, plain, key, false);
    } catch (...) {
        // Never throws: the caller gets what could be deciphered.
    }
    return plain;
}
