/*
 * Holds typed pointers to a record set's variables, so that general code can read, compare, copy
 * and reset them without knowing the record set. The binder functions hand a column name, a type
 * code and an address to Bind, and the type code later picks the cast wherever a value is touched.
 * A list is either live, pointing at the variables themselves, or a snapshot whose pointers lead
 * to copies inside its own bindings. RestoreInto pairs entries by position, so both lists should
 * come from the same binder calls in the same order.
 */
#include "foundation/db/kxCFieldExchange.h"

// --- kxCFieldBinding
// ----------------------------------------------------------------------------------------------

bool kxCFieldBinding::IsPseudoNull() const {
    // A marker cannot be told from real data of the same value: a byte member that holds 255
    // counts as having no value.
    switch (type) {
        case eText:
            return Text().empty();
        case eLong:
            return Long() == kxCFieldExchange::kPseudoNullLong;
        case eByte:
            return Byte() == kxCFieldExchange::kPseudoNullByte;
        case eDate:
            return Date() == kxCFieldExchange::kPseudoNullDate;
        default:
            return false;
    }
}

// Can be const because only the value pointed to changes, not the binding. On a live list this
// overwrites the record set's own variable.
void kxCFieldBinding::SetPseudoNull() const {
    switch (type) {
        case eText:
            Text().clear();
            break;
        case eLong:
            Long() = kxCFieldExchange::kPseudoNullLong;
            break;
        case eByte:
            Byte() = kxCFieldExchange::kPseudoNullByte;
            break;
        case eDate:
            Date() = kxCFieldExchange::kPseudoNullDate;
            break;
        default:
            break;
    }
}

bool kxCFieldBinding::SameValue(const kxCFieldBinding& other) const {
    // Must come first: the casts below read both pointers as this binding's type.
    if (type != other.type) return false;
    switch (type) {
        case eText:
            return Text() == other.Text();
        case eLong:
            return Long() == other.Long();
        case eByte:
            return Byte() == other.Byte();
        case eDate:
            return Date() == other.Date();
        default:
            return false;
    }
}

// --- kxCFieldExchange
// ---------------------------------------------------------------------------------------------

void kxCFieldExchange::Bind(const char* column, int type, void* member) {
    auto binding = std::make_unique<kxCFieldBinding>();
    // Building a std::string from a null pointer is undefined, so a null name becomes an empty
    // one.
    binding->column = column ? column : "";
    binding->type = type;
    binding->value = member;
    m_bindings.push_back(std::move(binding));
}

const kxCFieldBinding* kxCFieldExchange::GetAt(uint32_t index) const {
    return index < m_bindings.size() ? m_bindings[index].get() : nullptr;
}

void kxCFieldExchange::Clear() {
    m_bindings.clear();
    m_bOwnsValues = false;
}

void kxCFieldExchange::SnapshotFrom(const kxCFieldExchange& other) {
    // Without this check, Clear would destroy the source before it was copied.
    if (&other == this) return;
    Clear();
    m_bindings.reserve(other.m_bindings.size());
    for (const auto& source : other.m_bindings) {
        auto binding = std::make_unique<kxCFieldBinding>();
        binding->column = source->column;
        binding->type = source->type;
        switch (source->type) {
            case kxCFieldBinding::eText:
                // The pointer leads into the binding's own variant. Each binding is a separate
                // heap object, so this address stays good when the vector grows or the unique_ptr
                // is moved.
                binding->value = &binding->copy.emplace<std::string>(source->Text());
                break;
            case kxCFieldBinding::eLong:
                binding->value = &binding->copy.emplace<int32_t>(source->Long());
                break;
            case kxCFieldBinding::eByte:
                binding->value = &binding->copy.emplace<uint8_t>(source->Byte());
                break;
            case kxCFieldBinding::eDate:
                binding->value = &binding->copy.emplace<time_t>(source->Date());
                break;
            default:
                break;
        }
        m_bindings.push_back(std::move(binding));
    }
    m_bOwnsValues = true;
}

void kxCFieldExchange::RestoreInto(const kxCFieldExchange& other) const {
    if (other.m_bindings.size() != m_bindings.size()) return;
    for (size_t i = 0; i < m_bindings.size(); ++i) {
        const kxCFieldBinding& from = *m_bindings[i];
        const kxCFieldBinding& to = *other.m_bindings[i];
        // The cast is chosen from one side's type but applied to both, so a pair with different
        // types is skipped rather than misread.
        if (from.type != to.type || !from.value || !to.value) continue;
        switch (from.type) {
            case kxCFieldBinding::eText:
                // The const on other covers only its list of bindings; the write goes through the
                // pointer into the bound variable.
                to.Text() = from.Text();
                break;
            case kxCFieldBinding::eLong:
                to.Long() = from.Long();
                break;
            case kxCFieldBinding::eByte:
                to.Byte() = from.Byte();
                break;
            case kxCFieldBinding::eDate:
                to.Date() = from.Date();
                break;
            default:
                break;
        }
    }
}

void kxCFieldExchange::SetPseudoNull() const {
    for (const auto& binding : m_bindings) {
        if (binding->value) binding->SetPseudoNull();
    }
}

// --- Binders
// ------------------------------------------------------------------------------------------------------

void kxRFX_Text(kxCFieldExchange* fx, const char* column, std::string& value, int, int, short) {
    if (fx) fx->Bind(column, kxCFieldBinding::eText, &value);
}

void kxRFX_Long(kxCFieldExchange* fx, const char* column, int32_t& value) {
    if (fx) fx->Bind(column, kxCFieldBinding::eLong, &value);
}

void kxRFX_Byte(kxCFieldExchange* fx, const char* column, uint8_t& value) {
    if (fx) fx->Bind(column, kxCFieldBinding::eByte, &value);
}

void kxRFX_Date(kxCFieldExchange* fx, const char* column, time_t& value) {
    if (fx) fx->Bind(column, kxCFieldBinding::eDate, &value);
}
