/*
 * Keeps named variant pointers in a sorted map, together with an owner flag and a current
 * position, and offers lookup, stepping, removal, copying, sharing and text output over them.
 * Removal runs in two steps: TakeAt unlinks the member and settles the position, then Destroy
 * decides whether the variant may be deleted. RemoveAll is the common way to empty the structure,
 * and DeepCopyFrom, SetFrom and the destructor rely on it. The end iterator stands for "no current
 * member", so code that changes the map must leave the position on a live member or at the end.
 */
#include "foundation/kxStructure.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "foundation/kxException.h"
#include "foundation/kxRenderLevel.h"
#include "foundation/kxVariant.h"
#include "foundation/kxVariantTexts.h"

namespace T = kxVariantTexts;

namespace {

// The range test keeps a caller's arbitrary number from reaching the TypeName lookup. A type such
// as 99 yields the fixed bad-enum text, so building an error message still works for a bad
// request.
const char* RequestedName(int type) {
    return (type >= 0 && type < kxVariant::kTypeCount) ? kxVariant::TypeName(type) : T::kStructureBadEnum;
}

// Runs a listing and reports any failure as message with the inner text (or "Unknown Error.").
template <typename Body>
auto Reported(const char* message, Body body) -> decltype(body()) {
    // The handlers run from the most specific to the catch-all, so callers of a listing see a
    // kxException whatever was thrown inside. Empty inner texts count as unknown too, which keeps
    // the outer message from ending in an empty quotation.
    try {
        return body();
    } catch (const kxException& failure) {
        throw kxException(message,
                          failure.Message().Length() != 0 ? failure.Message().Text() : T::kUnknownErrorDot);
    } catch (const std::exception& failure) {
        const char* text = failure.what();
        throw kxException(message, (text != nullptr && *text != '\0') ? text : T::kUnknownErrorDot);
    } catch (...) {
        throw kxException(message, T::kUnknownErrorDot);
    }
}

}  // namespace

// --- Construction
// -----------------------------------------------------------------------------------------------

kxStructure::kxStructure(const kxStructure& other) {
    // The members start out default-initialised, so the new structure is an empty owner before the
    // copies go in.
    DeepCopyFrom(&other);
}

kxStructure& kxStructure::operator=(const kxStructure& other) {
    // DeepCopyFrom returns early when other is this structure, so no self-assignment test is
    // needed here.
    DeepCopyFrom(&other);
    return *this;
}

kxStructure::~kxStructure() {
    RemoveAll();
}

// --- Adding and reading
// -----------------------------------------------------------------------------------------

kxVariant* kxStructure::SetMember(const kxString& name, kxVariant* value) {
    // A null value is accepted and stored as a member without a variant; such a member still
    // counts in GetCount and in the listings.
    auto found = m_members.find(name);
    if (found == m_members.end()) {
        m_members.emplace(name, value);
    } else {
        if (found->second == value) return value;  // already the member's variant
        kxVariant* old = found->second;
        // The new pointer goes in before the old one is destroyed, because Destroy searches the
        // map for other holders. With the old pointer still in this slot, it would find that and
        // delete nothing.
        found->second = value;
        Destroy(old);
    }
    // Adding or replacing a member drops the current position, so a caller that is stepping
    // through must start again with First or Last. The early return above leaves the position as
    // it was.
    m_position = m_members.end();
    return value;
}

// A member that holds a variant is judged by type alone. Otherwise required decides first: it
// throws different texts for a null variant and a missing name. An optional lookup gives null for
// both when type is -1, and throws the same key-not-found text for both when a type was asked for.
kxVariant* kxStructure::GetMember(const kxString& name, bool required, int type) const {
    auto found = m_members.find(name);
    if (found != m_members.end() && found->second != nullptr) {
        kxVariant* value = found->second;
        if (type == -1 || type == value->GetType()) return value;
        throw kxException(T::kMemberType, name.Text(), kxVariant::TypeName(value->GetType()),
                          RequestedName(type));
    }
    if (required) {
        if (found != m_members.end()) throw kxException(T::kKeyFoundNull);
        throw kxException(T::kNull);
    }
    if (type == -1) return nullptr;
    throw kxException(T::kKeyNotFound, name.Text());
}

uint32_t kxStructure::CountOfType(int type) const {
    // Members without a variant match no type, so the counts over the types can add up to less
    // than GetCount.
    return static_cast<uint32_t>(std::count_if(
        m_members.begin(), m_members.end(),
        [type](const auto& member) { return member.second != nullptr && member.second->GetType() == type; }));
}

std::vector<kxString> kxStructure::GetValuesAsStrings() const {
    return Reported(T::kValuesFailed, [this] {
        // The list is built locally, so a GetString that throws halfway gives the caller the
        // reported error and no partial list.
        std::vector<kxString> values;
        values.reserve(m_members.size());
        for (const auto& [name, value] : m_members)
            values.push_back(value != nullptr ? value->GetString() : kxString());
        return values;
    });
}

std::vector<kxString> kxStructure::GetKeysAsStrings() const {
    return Reported(T::kKeysFailed, [this] {
        std::vector<kxString> keys;
        keys.reserve(m_members.size());
        for (const auto& member : m_members) keys.push_back(member.first);
        return keys;
    });
}

std::vector<const kxString*> kxStructure::GetKeysAsStringPointers() const {
    return Reported(T::kKeyPointersFailed, [this] {
        std::vector<const kxString*> keys;
        keys.reserve(m_members.size());
        // Map nodes stay where they are when other members are added or removed, so a pointer to a
        // key outlives such changes. Removing that very member ends it.
        for (const auto& member : m_members) keys.push_back(&member.first);
        return keys;
    });
}

std::vector<int32_t> kxStructure::GetKeysAsIntegers() const {
    return Reported(T::kKeyIntegersFailed, [this] {
        std::vector<int32_t> keys;
        keys.reserve(m_members.size());
        for (const auto& member : m_members) keys.push_back(member.first.ToInt());
        return keys;
    });
}

// --- Position
// ---------------------------------------------------------------------------------------------------

kxVariant* kxStructure::Checked(Position at, int type, bool byIndex) const {
    // Shared by First, Last and Current, which must pass a position on a real member, since it is
    // dereferenced at once. A null variant passes when type is -1 and throws otherwise, as it has
    // no type to compare.
    kxVariant* value = at->second;
    if (value == nullptr) {
        if (type == -1) return nullptr;
        throw kxException(T::kNullKey, at->first.Text());
    }
    if (type == -1 || type == value->GetType()) return value;
    if (byIndex) {
        // The current member is named by its place in name order.
        throw kxException(T::kMemberIndexType, static_cast<int>(std::distance(m_members.begin(), at)),
                          kxVariant::TypeName(value->GetType()), RequestedName(type));
    }
    throw kxException(T::kMemberType, at->first.Text(), kxVariant::TypeName(value->GetType()),
                      RequestedName(type));
}

kxVariant* kxStructure::First(int type) {
    if (m_members.empty()) {
        if (type == -1) return nullptr;
        throw kxException(T::kStructureEmpty);
    }
    // The position moves before the type check, so when Checked throws, the first member is
    // current all the same and Current can still read it.
    m_position = m_members.begin();
    return Checked(m_position, type, false);
}

kxVariant* kxStructure::Last(int type) {
    if (m_members.empty()) {
        if (type == -1) return nullptr;
        throw kxException(T::kStructureEmpty);
    }
    // The empty case has returned by now, which std::prev needs: there is no element before the
    // end of an empty map.
    m_position = std::prev(m_members.end());
    return Checked(m_position, type, false);
}

kxVariant* kxStructure::Current(int type) const {
    if (!HasCurrent()) {
        if (type == -1) return nullptr;
        throw kxException(T::kNoIterator);
    }
    return Checked(m_position, type, true);
}

// Steps n members forwards or backwards in name order. Running out of members returns null but
// leaves the position on the last or first one: with a, b, c and b current, Move(5) ends on c and
// returns null. Null can also mean that there is no current member or that the member reached
// holds no variant; CurrentName tells these apart.
kxVariant* kxStructure::Move(int n) {
    if (!HasCurrent()) return nullptr;
    if (n == 0) return m_position->second;
    if (n > 0) {
        for (int64_t step = 0; step < n; ++step) {
            if (std::next(m_position) == m_members.end()) return nullptr;  // stays on the last member
            ++m_position;
        }
        return m_position->second;
    }
    if (m_position == m_members.begin()) return nullptr;
    // The count is widened before it is negated, because the lowest int has no positive
    // counterpart in 32 bits. For n = -2147483648 the bound becomes 2147483648.
    for (int64_t step = 0; step < -static_cast<int64_t>(n); ++step) {
        if (m_position == m_members.begin()) return nullptr;  // stopped early on the first member
        --m_position;
    }
    return m_position->second;
}

bool kxStructure::IsFirst() const {
    // In an empty map begin and end are equal, so without the first test an empty structure would
    // report being on its first member.
    return !m_members.empty() && m_position == m_members.begin();
}

bool kxStructure::IsLast() const {
    // HasCurrent must come before std::next, since stepping past the end iterator is undefined.
    return !m_members.empty() && HasCurrent() && std::next(m_position) == m_members.end();
}

kxString kxStructure::CurrentName() const {
    return HasCurrent() ? m_position->first : kxString();
}

// --- Removing
// ---------------------------------------------------------------------------------------------------

kxVariant* kxStructure::TakeAt(Members::iterator at, bool keepPosition) {
    // The pointer is read before the erase, which destroys the map node. The variant itself is
    // untouched: the caller either hands it out or passes it to Destroy.
    kxVariant* value = at->second;
    auto next = m_members.erase(at);
    // The emptiness test also protects std::prev below. With a, b, c, taking a makes b current,
    // and taking c makes b current as well.
    if (!keepPosition || m_members.empty()) {
        m_position = m_members.end();
    } else {
        // The next member takes the place; after the last one, the new last member is current.
        m_position = next != m_members.end() ? next : std::prev(m_members.end());
    }
    return value;
}

bool kxStructure::HeldElsewhere(const kxVariant* item) const {
    // Scans every member, so the member being dropped must already be unlinked or overwritten, or
    // it would count as another holder.
    return std::any_of(m_members.begin(), m_members.end(),
                       [item](const auto& member) { return member.second == item; });
}

void kxStructure::Destroy(kxVariant* item) const {
    // Only an owning structure destroys, and never a variant that it still holds under another name.
    if (item == nullptr || !m_owner || HeldElsewhere(item)) return;
    delete item;
}

kxVariant* kxStructure::Detach(const kxString& name) {
    auto found = m_members.find(name);
    if (found == m_members.end()) return nullptr;
    // Removal by name clears the position even when a different member was current, unlike
    // DetachCurrent, which keeps the place.
    return TakeAt(found, false);
}

kxVariant* kxStructure::DetachCurrent() {
    if (!HasCurrent()) return nullptr;
    // Erasing the empty range from m_position to itself removes nothing; it turns the stored
    // const_iterator into the iterator that TakeAt takes.
    return TakeAt(m_members.erase(m_position, m_position), true);
}

bool kxStructure::Remove(const kxString& name) {
    auto found = m_members.find(name);
    if (found == m_members.end()) return false;
    // TakeAt runs first as the argument, so the name is out of the map when Destroy looks for
    // other holders.
    Destroy(TakeAt(found, false));
    return true;
}

bool kxStructure::RemoveCurrent() {
    if (!HasCurrent()) return false;
    Destroy(TakeAt(m_members.erase(m_position, m_position), true));
    return true;
}

void kxStructure::RemoveAll() {
    // The members leave the structure before they are destroyed; a variant held twice is destroyed once.
    std::vector<kxVariant*> values;
    values.reserve(m_members.size());
    for (const auto& member : m_members) values.push_back(member.second);
    m_members.clear();
    m_position = m_members.end();
    // The old flag is saved before it is set, as it decides whether the collected variants are
    // deleted. Even a structure that only borrowed its members becomes an owner here, so what is
    // added next belongs to it.
    const bool owned = m_owner;
    m_owner = true;
    if (!owned) return;
    // Sorting by address puts equal pointers side by side, which std::unique needs to drop the
    // repeats. Null entries may remain, and deleting null does nothing.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    for (kxVariant* value : values) delete value;
}

// --- Copying and sharing
// ----------------------------------------------------------------------------------------

void kxStructure::DeepCopyFrom(const kxStructure* other) {
    if (other == nullptr || other == this) return;
    // Copies first: other may live inside one of the members about to be destroyed.
    std::vector<std::pair<kxString, std::unique_ptr<kxVariant>>> copies;
    copies.reserve(other->m_members.size());
    for (const auto& [name, value] : other->m_members) {
        // The unique_ptr holds each copy until all are made. If one copy throws, the earlier ones
        // are freed and this structure still has its old members. A member without a variant turns
        // into one with a variant of type eInvalid.
        copies.emplace_back(name, std::make_unique<kxVariant>(value, true, false));
    }
    RemoveAll();
    // RemoveAll has just set the owner flag, so the released copies belong to this structure. The
    // names come from another map and are therefore distinct, so each emplace inserts.
    for (auto& [name, copy] : copies) m_members.emplace(std::move(name), copy.release());
}

void kxStructure::ShareFrom(const kxStructure* other, bool takeOwnership) {
    if (other == nullptr || other == this) return;
    Members shared = other->m_members;
    // Ownership can pass on only if other has it. Sharing from a structure that is itself
    // borrowing leaves this one a borrower, whatever takeOwnership says.
    const bool transfer = takeOwnership && other->m_owner;
    // The flag is mutable, so it can be cleared through a const pointer. This happens before any
    // deletion: if other sits inside a variant deleted below, its destructor then leaves the
    // transferred members alone.
    if (transfer) other->m_owner = false;
    // Variants this structure owned and is about to hold again are kept alive.
    Members old;
    old.swap(m_members);
    if (m_owner) {
        std::vector<kxVariant*> keep;
        for (const auto& member : shared) keep.push_back(member.second);
        // binary_search below needs this order. If this structure owns p and q and other holds p,
        // keep contains p and only q is deleted.
        std::sort(keep.begin(), keep.end());
        std::vector<kxVariant*> values;
        for (const auto& member : old) values.push_back(member.second);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        for (kxVariant* value : values) {
            if (!std::binary_search(keep.begin(), keep.end(), value)) delete value;
        }
    }
    m_members = std::move(shared);
    m_owner = transfer;
    // The position still refers to the replaced map contents, so it is set to the end of the new
    // map.
    m_position = m_members.end();
}

void kxStructure::SetFrom(const kxVariant* source, bool deep, bool takeOwnership) {
    const bool holdsStructure =
        source != nullptr && source->GetType() == kxVariant::eStructure && source->HasValue();
    // A variant may hold this very structure. Returning here keeps the members and the owner flag
    // as they are.
    if (holdsStructure && source->GetDataPointer() == this) return;
    // A null source, another type or a Structure variant without a value all count as empty, so
    // the old members go and the structure ends as an owner.
    if (!holdsStructure) {
        RemoveAll();
        return;
    }
    const kxStructure* from = static_cast<const kxStructure*>(source->GetDataPointer());
    if (deep) {
        DeepCopyFrom(from);
    } else {
        ShareFrom(from, takeOwnership);
    }
}

// --- Text
// -------------------------------------------------------------------------------------------------------

kxString& kxStructure::Render(kxString& out, bool omitTypeNames, bool html) const {
    // Stays in scope for the whole call, so a structure rendered from within ToText sees a deeper
    // level and indents its lines by one more tab.
    kxRenderLevel level;
    const kxString& crlf = kxSharedText(kxShared::CrLf);
    const uint32_t count = GetCount();
    // The text is collected apart from out and moved there at the end, so out keeps its old
    // content if a member's ToText throws.
    kxString text(html ? "" : T::kMembersOpen);
    text += kxString::Formatted(T::kMemberCount, count, count == 1 ? "" : "s");
    if (count != 0) {
        text += html ? kxString(T::kHtmlListOpen) : crlf;
        bool first = true;
        for (const auto& [name, value] : m_members) {
            // A member without a variant shows as NULL, without a type name.
            kxString valueText(T::kNull);
            if (value != nullptr) value->ToText(valueText, kxString(), omitTypeNames, html);
            kxString typePart;
            if (value != nullptr && !omitTypeNames) {
                typePart = kxString::Formatted(T::kTypeNamePart, kxVariant::TypeName(value->GetType()));
            }
            if (html) {
                text += kxString(T::kHtmlItemOpen) + T::kHtmlNameOpen + name + T::kHtmlNameClose + valueText +
                        typePart + T::kHtmlItemClose;
            } else {
                // The line break after the count already opens the first member's line, so only
                // later members add one, and no break is left before the closing mark.
                if (!first) text += crlf;
                text += kxString(static_cast<kxString::size_type>(kxRenderLevel::Current()), '\t');
                text += kxString(T::kMemberOpen) + name + T::kMemberSeparator + valueText + typePart +
                        T::kMemberClose;
            }
            first = false;
        }
        if (html) text += T::kHtmlListClose;
    }
    if (!html) text += T::kMembersClose;
    out = std::move(text);
    return out;
}
