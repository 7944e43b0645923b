#include "app/util/FieldBitmapMessage.h"

namespace {

constexpr char kNoFields = '@';  // 0x40: a bitmap character with none of its six fields present
constexpr int kFieldsPerChar = 6;
constexpr int kFirstHighField = 25;

bool InRange(int number) {
    return number >= CFieldBitmapMessage::kFirstField && number <= CFieldBitmapMessage::kLastField;
}

// Field n sits in bit (n - 1) mod 6 of character 7 - (n - 1) div 6, so character 7 carries fields 1 to 6.
size_t CharOf(int number) {
    return static_cast<size_t>(7 - (number - 1) / kFieldsPerChar);
}
char BitOf(int number) {
    return static_cast<char>(1 << ((number - 1) % kFieldsPerChar));
}

}  // namespace

void CFieldBitmapMessage::Reset() {
    bitmap_.fill(kNoFields);
    values_.clear();
}

bool CFieldBitmapMessage::SetField(int number, const std::string& value) {
    if (!InRange(number)) return false;
    bitmap_[CharOf(number)] = static_cast<char>(bitmap_[CharOf(number)] | BitOf(number));
    if (value.empty()) {
        values_.erase(number);  // present without a value: nothing stale may show through
    } else {
        values_[number] = value;
    }
    return true;
}

bool CFieldBitmapMessage::IsFieldPresent(int number) const {
    return InRange(number) && (bitmap_[CharOf(number)] & BitOf(number)) != 0;
}

std::string CFieldBitmapMessage::GetField(int number) const {
    if (!IsFieldPresent(number)) return {};
    auto it = values_.find(number);
    return it == values_.end() ? std::string() : it->second;
}

std::string CFieldBitmapMessage::GetHighBitmap() const {
    return std::string(bitmap_.data(), 4);
}

std::string CFieldBitmapMessage::GetLowBitmap() const {
    return std::string(bitmap_.data() + 4, 4);
}

std::string CFieldBitmapMessage::BuildHighPart() const {
    std::string part = GetHighBitmap();
    for (auto it = values_.lower_bound(kFirstHighField); it != values_.end(); ++it) part += it->second;
    return part;
}
