/*
 * Decides by type name which values a parameter accepts. The constructor derives the has-length
 * flag once from the name, and the checks and the default value rely on it later. IsValid picks
 * one character test per type and combines it with the length limits; a name it doesn't know
 * accepts nothing.
 */
#include "server/params/ParmType.h"

#include <algorithm>
#include <utility>

#include "server/protocol/RequestVocabulary.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetterOrDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsPrintable(char c) {
    // Compares byte values from 0 to 255 whether char is signed or not, so 0x80 and above are
    // refused.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7F;
}

}  // namespace

CParmType::CParmType() : CParmType(kParmTypeInvalid, 0, 0) {}

CParmType::CParmType(std::string typeName, int32_t minLength, int32_t maxLength)
    : typeName_(std::move(typeName)), minLength_(minLength), maxLength_(maxLength) {
    // Reads the member, since the parameter of similar name has already been moved from.
    hasLength_ =
        typeName_ == kParmTypeDigits || typeName_ == kParmTypeAlphaNum || typeName_ == kParmTypePrintable;
}

bool CParmType::LengthFits(const std::string& value) const {
    if (!hasLength_) return true;
    const auto length = static_cast<int64_t>(value.size());
    return length >= minLength_ && length <= maxLength_;
}

bool CParmType::IsValid(const std::string& value) const {
    if (typeName_ == kParmTypeYesNo) return value == "Y" || value == "N";
    bool (*accepts)(char) = nullptr;
    if (typeName_ == kParmTypeDigits) {
        accepts = IsDigit;
    } else if (typeName_ == kParmTypeAlphaNum) {
        accepts = IsLetterOrDigit;
    } else if (typeName_ == kParmTypePrintable) {
        accepts = IsPrintable;
    } else {
        return false;
    }
    // An empty value has no character to fail, so it passes exactly when the minimum is 0 or less.
    return LengthFits(value) && std::all_of(value.begin(), value.end(), accepts);
}

std::string CParmType::DefaultValue() const {
    // A minimum of 15 gives fifteen zeros; a minimum of 0 still gives "0".
    if (hasLength_ && (typeName_ == kParmTypeDigits || typeName_ == kParmTypeAlphaNum)) {
        return std::string(static_cast<size_t>(std::max<int32_t>(minLength_, 1)), '0');
    }
    if (hasLength_ && typeName_ == kParmTypePrintable && minLength_ > 0) {
        return std::string(static_cast<size_t>(minLength_), '0');
    }
    if (typeName_ == kParmTypeYesNo) return "N";
    return {};
}
