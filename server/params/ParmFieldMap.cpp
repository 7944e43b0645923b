/*
 * Finds parameters by number and reads their texts as integers. Both value readers go through
 * Lookup, so an absent number gives the same answer as a field whose text is empty or reads as 0;
 * a caller that must tell them apart needs Lookup itself. The map comparison pairs fields through
 * Lookup too.
 */
#include "server/params/ParmFieldMap.h"

#include <algorithm>
#include <limits>

std::string CParmFieldMap::GetValueText(int32_t number) const {
    const CParmField* field = Lookup(number);
    return field != nullptr ? field->GetValue() : std::string();
}

int32_t CParmFieldMap::GetIntValue(int32_t number) const {
    const CParmField* field = Lookup(number);
    return field != nullptr ? ParmTextToInt(field->GetValue()) : 0;
}

const CParmField* CParmFieldMap::Lookup(int32_t number) const {
    const auto it = fields_.find(number);
    return it != fields_.end() ? &it->second : nullptr;
}

CParmField* CParmFieldMap::Lookup(int32_t number) {
    const auto it = fields_.find(number);
    return it != fields_.end() ? &it->second : nullptr;
}

bool ParamMapsEqual(const CParmFieldMap& one, const CParmFieldMap& other) {
    if (one.GetCount() != other.GetCount()) return false;
    // With equal counts and unique keys, finding each number of one map in the other proves that
    // neither holds an extra.
    for (const auto& [number, field] : one) {
        const CParmField* match = other.Lookup(number);
        if (match == nullptr) return false;
        const CParmType& a = field.GetType();
        const CParmType& b = match->GetType();
        if (a.GetTypeName() != b.GetTypeName() || a.GetMinLength() != b.GetMinLength() ||
            a.GetMaxLength() != b.GetMaxLength() || a.HasLength() != b.HasLength() ||
            field.GetName() != match->GetName() || field.GetValue() != match->GetValue()) {
            return false;
        }
    }
    return true;
}

int32_t ParmTextToInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // 2147483648, the magnitude of INT32_MIN. Clamping to it after each digit keeps the next value
    // * 10 + 9 well inside int64_t, however long the text is.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    // The limit itself negates to exactly INT32_MIN, so "-2147483649" gives -2147483648.
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}
