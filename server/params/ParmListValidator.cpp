/*
 * Validates a received parameter list in stages, each relying on the one before. The text is
 * normalised and split into entries by key, and the number of distinct keys is checked. The keys
 * are then read as numbers and sorted, and one pass proves that the numbers are in range, known to
 * the live record and unique. A second pass compares each entry's type, limits and value with the
 * live field. Accepted fields gather in a local map that reaches the caller only after the last
 * entry passes.
 */
#include "server/params/ParmListValidator.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "server/params/ParamSettings.h"

namespace {

// The validator's refusal texts.
constexpr char kTextCount[] = "Expected %d Parms Got %d";
constexpr char kTextOutOfBounds[] = "Parm#: %d is out of bounds.";
constexpr char kTextTwice[] = "Parm#: %d is given more than once.";
constexpr char kTextType[] = "Parm#: %d [%s] Receive Data Type: [%s] is incorrect expecting: [%s].";
constexpr char kTextMinLen[] = "Parm#: %d MinLen %s is incorrect [%d].";
constexpr char kTextMaxLen[] = "Parm#: %d MaxLen %s is incorrect [%d].";
constexpr char kTextValue[] = "Parm#: %d failed to Validate (1) [%s]";
constexpr char kTextCategory[] = "Parm#: %d failed to Validate (2) [%s]";
constexpr char kTextTransport[] = "Parm#: %d failed to Validate (3) [%s]";

constexpr char kFieldSeparator = '\x1C';  // FS
constexpr char kTokenSeparator = '|';

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first only measures the text, the second writes it. Measuring uses up
// its argument list, so it works on a copy and leaves args for the second pass. A formatting error
// gives an empty text.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed on includes the terminating null, which lands on the string's own
    // terminator.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The entry's value text as a refusal may show it: the password of parameter 8 never appears in clear.
std::string Shown(int32_t number, const std::string& valueText) {
    if (number != kParmPassword) return valueText;
    size_t at = 0;
    // Name, type, minimum and maximum each end in a separator, so the value starts after the
    // fourth: "N|AN2|0|12|pw" is cut after "12|" and the mask is appended. An empty value has
    // nothing to hide and stays as it is.
    for (int separators = 0; separators < 4; ++separators) {
        at = valueText.find(kTokenSeparator, at);
        if (at == std::string::npos) return valueText;
        ++at;
    }
    return at < valueText.size() ? valueText.substr(0, at) + kParmPasswordMask : valueText;
}

struct Entry {
    int32_t number;
    std::string valueText;
};

// Entries by key text (a later one replaces an earlier one with the same key); entries without '=' are
// ignored.
std::map<std::string, std::string> SplitEntries(const std::string& message) {
    std::map<std::string, std::string> entries;
    for (const std::string& entry : SplitParmTokens(message, kFieldSeparator)) {
        const size_t equals = entry.find('=');
        // Only the first '=' divides the entry, so a value may itself contain '='.
        if (equals != std::string::npos) entries[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return entries;
}

}  // namespace

CParmListValidator::CParmListValidator(const CParamStore& store) : store_(store) {}

bool CParmListValidator::Validate(const std::string& message, CParmFieldMap& result) {
    result.RemoveAll();
    std::string copy = message;
    // Done before splitting, so the value checks and the refusal texts both see the commas. The
    // caller's message stays untouched.
    std::replace(copy.begin(), copy.end(), ';', ',');
    const std::map<std::string, std::string> byKey = SplitEntries(copy);

    CParmFieldMap live;
    store_.GetParamSettings().GetParmMap(live);
    const auto expected = static_cast<size_t>(kHighestParmNumber) + 1;
    // Counts distinct key texts: two entries with the key "1" count once, while "1" and "01" count
    // as two and are caught later as a repeated number.
    if (byKey.size() != expected) {
        errorText_ = Format(kTextCount, static_cast<int>(expected), static_cast<int>(byKey.size()));
        return false;
    }

    // In number order, so that a repeated number ("1" and "01") shows as a neighbour.
    std::vector<Entry> entries;
    for (const auto& [key, valueText] : byKey) entries.push_back({ParmTextToInt(key), valueText});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });

    // First every number: each 0 to 17 that the live record holds, and each exactly once.
    for (size_t i = 0; i < entries.size(); ++i) {
        const int32_t number = entries[i].number;
        // Eighteen entries, all within 0 to 17 and without repeats, can only be the full set, so
        // no separate search for a missing number is needed.
        if (number < 0 || number > kHighestParmNumber || live.Lookup(number) == nullptr) {
            errorText_ = Format(kTextOutOfBounds, number);
            return false;
        }
        if (i > 0 && entries[i - 1].number == number) {
            errorText_ = Format(kTextTwice, number);
            return false;
        }
    }

    // Then each entry against its live parameter.
    CParmFieldMap accepted;
    for (const Entry& entry : entries) {
        const int32_t number = entry.number;
        // Cannot be null here, because the first pass refused every number the live map lacks.
        const CParmField* liveField = live.Lookup(number);
        const CParmType& type = liveField->GetType();
        std::vector<std::string> tokens = SplitParmTokens(entry.valueText, kTokenSeparator);
        // Pads a short entry with empty tokens so that indexes 1 to 4 can be read. A missing type
        // then fails the type comparison as "". Token 0, the received name, is not compared.
        tokens.resize(std::max<size_t>(tokens.size(), 5));
        if (tokens[1] != type.GetTypeName()) {
            errorText_ = Format(kTextType, number, liveField->GetName().c_str(), tokens[1].c_str(),
                                type.GetTypeName().c_str());
            return false;
        }
        // Limits are compared as numbers, so "08" matches 8.
        if (ParmTextToInt(tokens[2]) != type.GetMinLength()) {
            errorText_ = Format(kTextMinLen, number, tokens[2].c_str(), type.GetMinLength());
            return false;
        }
        if (ParmTextToInt(tokens[3]) != type.GetMaxLength()) {
            errorText_ = Format(kTextMaxLen, number, tokens[3].c_str(), type.GetMaxLength());
            return false;
        }
        const std::string& value = tokens[4];
        if (!type.IsValid(value)) {
            errorText_ = Format(kTextValue, number, Shown(number, entry.valueText).c_str());
            return false;
        }
        // Stored before the two range checks below, which does no harm: a refusal there returns
        // without copying accepted into result.
        accepted.SetAt(number, CParmField(type, liveField->GetName(), value));
        const int32_t numeric = ParmTextToInt(value);
        if (number == kParmMerchantCategory && (numeric < 0 || numeric > 4)) {
            errorText_ = Format(kTextCategory, number, entry.valueText.c_str());
            return false;
        }
        if (number == kParmTransportMethod && (numeric < 0 || numeric > 2)) {
            errorText_ = Format(kTextTransport, number, entry.valueText.c_str());
            return false;
        }
    }
    // The only place where result is filled; every earlier return leaves it empty from the
    // RemoveAll at the top.
    result = accepted;
    return true;
}
