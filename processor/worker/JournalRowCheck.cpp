#include "processor/worker/JournalRowCheck.h"

#include <cstdlib>

#include "server/request/RequestKinds.h"
#include "server/request/TranRequest.h"

namespace {

constexpr char kResponsePrefix[] = "Response ";

// A line of digits only, its width from `least` to `most`.
struct CDigitsRule {
    const char* name;
    size_t least;
    size_t most;
};
// The lines every row holds as numbers.
constexpr CDigitsRule kDigitLines[] = {
    {"Trace", 4, 4},    {"BatchNo", 9, 9},  {"Authorize", 1, 8}, {"Purchase", 1, 8},
    {"Gratuity", 0, 8}, {"CashBack", 0, 8}, {"Salt", 1, 19},     {"Asked", 0, 8},
};
constexpr size_t kItemWidth = 4;
// A reversal's RefNo: the void request's (its last 16 characters) or the reversed transaction's item number.
constexpr size_t kRefNoWidth = 16;
constexpr size_t kKindWidth = 2;
constexpr size_t kApprovedWidth = 8;

std::string Field(const JournalFields& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

bool HoldsControl(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

bool IsDigits(const std::string& text, size_t least, size_t most) {
    if (text.size() < least || text.size() > most) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsUpperHex(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The kind's number, or 0 when the text names none.
int32_t KindOf(const std::string& text) {
    if (!IsDigits(text, 1, kKindWidth)) return 0;
    const int32_t kind = std::atoi(text.c_str());
    return kind < kKindCount ? kind : 0;
}

// The first line of `fields` with a control byte in its name or value ("" when none).
std::string LineWithControl(const JournalFields& fields) {
    for (const auto& [name, value] : fields)
        if (HoldsControl(name) || HoldsControl(value)) return name;
    return "";
}

}  // namespace

std::string JournalRowFault(const CJournalRow& row) {
    const JournalFields& request = row.request;
    if (const std::string line = LineWithControl(request); !line.empty()) return line;
    if (const std::string line = LineWithControl(row.response); !line.empty()) return kResponsePrefix + line;

    const std::string type = Field(request, "Type");
    const bool reversal = type == kJournalTypeReversal;
    if (!reversal && type != kJournalTypeAuthorisation) return "Type";
    const int32_t kind = KindOf(Field(request, "Kind"));
    if (kind == 0 || (!reversal && !IsJournaledKind(kind))) return "Kind";

    for (const CDigitsRule& rule : kDigitLines)
        if (!IsDigits(Field(request, rule.name), rule.least, rule.most)) return rule.name;
    const std::string item = Field(request, "Item");
    if (!IsDigits(item, kItemWidth, kItemWidth) && !(reversal && item.empty())) return "Item";
    const std::string eAccount = Field(request, "eAccount");
    if (eAccount.empty() || !IsUpperHex(eAccount)) return "eAccount";
    if (!IsUpperHex(Field(request, "eExpiration"))) return "eExpiration";

    if (reversal) {
        if (!HasReversalMessage(KindOf(Field(request, "Target")))) return "Target";
        if (Field(request, "RefNo").size() > kRefNoWidth) return "RefNo";
    }
    // The approved amount, noted with the reply since it was added; rows written before have none.
    const std::string approved = Field(row.response, "Approved");
    if (!approved.empty() && !IsDigits(approved, 1, kApprovedWidth))
        return std::string(kResponsePrefix) + "Approved";
    return "";
}
