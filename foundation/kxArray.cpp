/*
 * Keeps variant pointers in a vector beside a current position and an owner flag, and settles who
 * destroys what. Single removals go through TakeAt, which unhooks the pointer and fixes the
 * position, and then Destroy, which deletes only for an owner; bulk ones swap the vector out and
 * use DestroyOnce. Replacing the contents follows one order: read the source, release the old
 * elements, install the new ones. Adding, sorting and replacing leave no current element, so First
 * or Last must come before Current or Move gives anything.
 */
#include "foundation/kxArray.h"

#include <algorithm>
#include <memory>

#include "foundation/kxException.h"
#include "foundation/kxRenderLevel.h"
#include "foundation/kxVariant.h"
#include "foundation/kxVariantTexts.h"

namespace T = kxVariantTexts;

namespace {

// Callers may pass any number as the wanted type, so the range is tested before TypeName sees it;
// a bad one still yields a readable message.
const char* RequestedName(int type) {
    return (type >= 0 && type < kxVariant::kTypeCount) ? kxVariant::TypeName(type) : T::kArrayBadEnum;
}

// Destroys each pointer once, skipping null ones and those in keep (sorted).
void DestroyOnce(std::vector<kxVariant*> items, const std::vector<kxVariant*>& keep) {
    // Sorting puts equal pointers side by side, which unique needs to drop repeats: A, B, A
    // becomes A, A, B and then A, B. The vector is taken by value, so the caller's order is not
    // disturbed.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    for (kxVariant* item : items) {
        if (item != nullptr && !std::binary_search(keep.begin(), keep.end(), item)) delete item;
    }
}

}  // namespace

// --- Construction
// -----------------------------------------------------------------------------------------------

kxArray::kxArray() = default;

// The members start from their defaults, empty and owning, so the release step inside DeepCopyFrom
// has nothing to destroy here.
kxArray::kxArray(const kxArray& other) {
    DeepCopyFrom(&other);
}

kxArray& kxArray::operator=(const kxArray& other) {
    DeepCopyFrom(&other);
    return *this;
}

// For a non-owning array this only drops the pointers.
kxArray::~kxArray() {
    RemoveAll();
}

void kxArray::Reserve(size_t count) {
    m_elements.reserve(count);
}

// --- Adding
// -----------------------------------------------------------------------------------------------------

kxVariant* kxArray::Add(kxVariant* item, int mode, int index) {
    if (mode == 1) {
        m_elements.push_back(item);
    } else if (mode == 0 || mode == 2) {
        // The sign is tested before the cast, because -1 as size_t would be a huge index. With two
        // elements, index 1 inserts between them, while 2 or -1 appends.
        if (index >= 0 && static_cast<size_t>(index) < m_elements.size()) {
            m_elements.insert(m_elements.begin() + index, item);
        } else {
            m_elements.push_back(item);
        }
    }
    // Reset for every mode, since an insertion may have shifted the element that was current.
    m_position = kNoPosition;
    return item;
}

kxVariant* kxArray::Append(std::unique_ptr<kxVariant> item) {
    // The pointer is released only after push_back has succeeded; if growing the vector throws,
    // the unique_ptr still destroys the variant.
    m_elements.push_back(item.get());
    m_position = kNoPosition;
    return item.release();
}

kxVariant* kxArray::AddInteger(const int& value) {
    return Append(std::make_unique<kxVariant>(value));
}

kxVariant* kxArray::AddDouble(const double& value) {
    return Append(std::make_unique<kxVariant>(value));
}

kxVariant* kxArray::AddString(const kxString& value) {
    return Append(std::make_unique<kxVariant>(value));
}

kxVariant* kxArray::AddDate(const kxDate& value) {
    return Append(std::make_unique<kxVariant>(value));
}

kxVariant* kxArray::AddVariant(const kxVariant* source) {
    return Append(std::make_unique<kxVariant>(source, true, false));
}

// --- Reading
// ----------------------------------------------------------------------------------------------------

kxVariant* kxArray::GetAt(uint32_t index, bool required, int type) const {
    const size_t count = m_elements.size();
    // A null element is handled like a missing one from here on; only the message for a required
    // element tells the two apart.
    if (index < count && m_elements[index] != nullptr) {
        kxVariant* item = m_elements[index];
        if (type == -1 || type == item->GetType()) return item;
        throw kxException(T::kPositionType, index, kxVariant::TypeName(item->GetType()), RequestedName(type));
    }
    if (required) {
        if (index < count) throw kxException(T::kNull);
        throw kxException(T::kOutOfBounds, index, static_cast<uint32_t>(count));
    }
    // Without a type, absence is an ordinary answer. With one, the caller expects a variant of
    // that type, so null is not returned even when required is false.
    if (type == -1) return nullptr;
    throw kxException(T::kPositionNotFound, index);
}

uint32_t kxArray::CountOfType(int type) const {
    // Null elements have no type and are not counted, not even for eInvalid.
    return static_cast<uint32_t>(
        std::count_if(m_elements.begin(), m_elements.end(),
                      [type](const kxVariant* item) { return item != nullptr && item->GetType() == type; }));
}

// --- Position
// ---------------------------------------------------------------------------------------------------

kxVariant* kxArray::Checked(size_t index, int type) const {
    kxVariant* item = m_elements[index];
    if (item == nullptr) {
        if (type == -1) return nullptr;
        throw kxException(T::kNullElement, static_cast<int>(index));
    }
    if (type == -1 || type == item->GetType()) return item;
    throw kxException(T::kIndexType, static_cast<int>(index), kxVariant::TypeName(item->GetType()),
                      RequestedName(type));
}

kxVariant* kxArray::First(int type) {
    if (m_elements.empty()) {
        if (type == -1) return nullptr;
        throw kxException(T::kArrayEmpty);
    }
    // The position moves before the type check, so a call that throws still leaves the first
    // element current. Last behaves the same way.
    m_position = 0;
    return Checked(m_position, type);
}

kxVariant* kxArray::Last(int type) {
    if (m_elements.empty()) {
        if (type == -1) return nullptr;
        throw kxException(T::kArrayEmpty);
    }
    m_position = m_elements.size() - 1;
    return Checked(m_position, type);
}

kxVariant* kxArray::Current(int type) const {
    if (!HasCurrent()) {
        if (type == -1) return nullptr;
        throw kxException(T::kNoIterator);
    }
    return Checked(m_position, type);
}

// Null does not always mean that an end was passed, as a null element reached normally also comes
// back as null; CurrentIndex tells where the position now stands.
kxVariant* kxArray::Move(int n) {
    if (!HasCurrent()) return nullptr;
    if (n == 0) return m_elements[m_position];
    // Widened to 64 bits so that extreme steps neither wrap nor turn unsigned: from position 2, n
    // = -2147483648 gives -2147483646, which is below 0 and stops at the first element.
    const int64_t target = static_cast<int64_t>(m_position) + n;
    if (n > 0) {
        const int64_t last = static_cast<int64_t>(m_elements.size()) - 1;
        if (target > last) {
            m_position = static_cast<size_t>(last);
            return nullptr;
        }
    } else {
        if (m_position == 0) return nullptr;
        if (target < 0) {
            m_position = 0;
            return nullptr;
        }
    }
    m_position = static_cast<size_t>(target);
    return m_elements[m_position];
}

bool kxArray::IsFirst() const {
    return !m_elements.empty() && m_position == 0;
}

bool kxArray::IsLast() const {
    // The empty test is essential: with no elements, size() - 1 wraps to the same value as
    // kNoPosition and would compare equal.
    return !m_elements.empty() && m_position == m_elements.size() - 1;
}

int kxArray::CurrentIndex() const {
    return HasCurrent() ? static_cast<int>(m_position) : -1;
}

// --- Removing
// ---------------------------------------------------------------------------------------------------

kxVariant* kxArray::TakeAt(size_t index, bool keepPosition) {
    kxVariant* item = m_elements[index];
    m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(index));
    if (!keepPosition || m_elements.empty()) {
        m_position = kNoPosition;
    } else if (m_position >= m_elements.size()) {
        m_position = m_elements.size() - 1;  // the last element went: its predecessor is current
    }
    return item;
}

void kxArray::Destroy(kxVariant* item) const {
    // Only an owning array destroys, and never a pointer that it still holds in another place.
    if (item == nullptr || !m_owner) return;
    // The pointer has already left its own slot, so a hit means a second slot still holds it.
    // Calling this before TakeAt would find the slot being removed and destroy nothing.
    if (std::find(m_elements.begin(), m_elements.end(), item) != m_elements.end()) return;
    delete item;
}

kxVariant* kxArray::DetachAt(uint32_t index) {
    if (index >= m_elements.size()) return nullptr;
    return TakeAt(index, false);
}

kxVariant* kxArray::Detach(kxVariant* item) {
    if (item == nullptr) return nullptr;
    // Only the first slot holding the pointer is taken; a duplicate further on stays.
    auto found = std::find(m_elements.begin(), m_elements.end(), item);
    if (found == m_elements.end()) return nullptr;
    return TakeAt(static_cast<size_t>(found - m_elements.begin()), false);
}

kxVariant* kxArray::DetachCurrent() {
    if (!HasCurrent()) return nullptr;
    return TakeAt(m_position, true);
}

bool kxArray::RemoveAt(uint32_t index) {
    if (index >= m_elements.size()) return false;
    Destroy(TakeAt(index, false));
    return true;
}

bool kxArray::Remove(kxVariant* item) {
    if (Detach(item) == nullptr) return false;
    // Detach has only compared and unhooked the pointer, so it can still be used here.
    Destroy(item);
    return true;
}

bool kxArray::RemoveCurrent() {
    if (!HasCurrent()) return false;
    Destroy(TakeAt(m_position, true));
    return true;
}

void kxArray::RemoveAll() {
    // The elements leave the array before they are destroyed, so that nothing reached from them sees them.
    std::vector<kxVariant*> items;
    items.swap(m_elements);
    // Read before the reset below, because a view must not destroy what it drops. The flag then
    // returns to true so that elements added later are owned.
    const bool owned = m_owner;
    m_owner = true;
    m_position = kNoPosition;
    if (owned) DestroyOnce(std::move(items), {});
}

void kxArray::DetachAll() {
    // Whoever calls this on an owning array must already have the pointers, as nothing here
    // destroys or returns them.
    m_elements.clear();
    m_owner = true;
    m_position = kNoPosition;
}

// --- Copying and sharing
// ----------------------------------------------------------------------------------------

void kxArray::DeepCopyFrom(const kxArray* other) {
    if (other == nullptr || other == this) return;
    // Copies first: other may live inside one of the elements about to be destroyed.
    std::vector<std::unique_ptr<kxVariant>> copies;
    copies.reserve(other->m_elements.size());
    for (const kxVariant* item : other->m_elements)
        copies.push_back(std::make_unique<kxVariant>(item, true, false));
    // If a copy throws above, this array is still untouched and the unique_ptrs free the finished
    // copies. RemoveAll also sets the owner flag, which makes the copies owned even if this was a
    // view.
    RemoveAll();
    // From here other may be gone, so the size comes from copies. Reserving first means the
    // push_back calls do not reallocate, and no released pointer can be lost.
    m_elements.reserve(copies.size());
    for (auto& copy : copies) m_elements.push_back(copy.release());
}

void kxArray::ShareFrom(const kxArray* other, bool takeOwnership) {
    if (other == nullptr || other == this) return;
    std::vector<kxVariant*> shared = other->m_elements;
    // Ownership can come only from an array that has it; taking from a view gives another view.
    const bool transfer = takeOwnership && other->m_owner;
    // Cleared before old elements are destroyed: if other lives inside one of them, its destructor
    // must not delete the pointers taken here. Otherwise other goes on listing them as a view.
    if (transfer) other->m_owner = false;
    // Elements this array owned and is about to hold again are kept alive.
    std::vector<kxVariant*> old;
    old.swap(m_elements);
    // A sorted copy is used for the lookup so that shared keeps its order. With old elements A, B
    // and shared B, C, only A is destroyed.
    if (m_owner) {
        std::vector<kxVariant*> keep = shared;
        std::sort(keep.begin(), keep.end());
        DestroyOnce(std::move(old), keep);
    }
    m_elements = std::move(shared);
    m_owner = transfer;
    m_position = kNoPosition;
}

void kxArray::SetFrom(const kxVariant* source, bool deep, bool takeOwnership) {
    const bool holdsArray = source != nullptr && source->GetType() == kxVariant::eArray && source->HasValue();
    // Must come before any emptying, since releasing the elements would destroy the very contents
    // asked for.
    if (holdsArray && source->GetDataPointer() == this) return;
    if (!holdsArray) {
        RemoveAll();
        return;
    }
    // The array is not emptied here: both calls below read the source before releasing old
    // elements, which matters when the source sits inside one of them.
    const kxArray* from = static_cast<const kxArray*>(source->GetDataPointer());
    if (deep) {
        DeepCopyFrom(from);
    } else {
        ShareFrom(from, takeOwnership);
    }
}

void kxArray::Sort(bool (*before)(kxVariant*, kxVariant*)) {
    // A merge sort: a comparison that is not a strict order gives some order, never a read past the ends.
    if (before != nullptr) std::stable_sort(m_elements.begin(), m_elements.end(), before);
    m_position = kNoPosition;
}

// --- Text
// -------------------------------------------------------------------------------------------------------

kxString& kxArray::Render(kxString& out, bool omitTypeNames, bool html, uint32_t maxElements) const {
    // Not referred to again, but the tabs below follow kxRenderLevel::Current(): one for an outer
    // list, two for a list nested in it.
    kxRenderLevel level;
    const kxString& crlf = kxSharedText(kxShared::CrLf);
    const uint32_t count = GetCount();
    // Built apart from out, so a failure while rendering an element leaves the caller's string as
    // it was.
    kxString text(html ? "" : T::kListOpen);
    // Zero takes the plural too: "0" elements, "1" element, "2" elements.
    text += kxString::Formatted(T::kElementCount, count, count == 1 ? "" : "s");
    if (count != 0 && maxElements != 0) {
        text += html ? kxString(T::kHtmlListOpen) : crlf;
        const uint32_t shown = std::min(count, maxElements);
        for (uint32_t i = 0; i < shown; ++i) {
            if (!html) {
                if (i != 0) text += crlf;
                text += kxString(static_cast<kxString::size_type>(kxRenderLevel::Current()), '\t');
            }
            const kxVariant* item = m_elements[i];
            // In plain text the line break and tabs are already written, so a null element leaves
            // a blank line; in HTML it leaves nothing. Numbering follows the index, so 1 is then
            // followed by 3.
            if (item == nullptr) continue;
            kxString itemText;
            item->ToText(itemText, kxString(), omitTypeNames, html);
            if (html) text += T::kHtmlItemOpen;
            text += kxString::Formatted(T::kItemNumber, i + 1);
            text += itemText;
            if (!omitTypeNames)
                text += kxString::Formatted(T::kTypeNamePart, kxVariant::TypeName(item->GetType()));
            if (html) text += T::kHtmlItemClose;
        }
        // With 3 elements and a limit of 1, one is shown and the line reports 2 more. A limit of 0
        // skips this whole block and leaves the count alone.
        if (shown < count) {
            const kxString more = kxString::Formatted(T::kMoreElements, count - shown);
            text += html ? kxString(T::kHtmlItemOpen) + more + T::kHtmlItemClose : crlf + more;
        }
        if (html) text += T::kHtmlListClose;
    }
    if (!html) text += T::kListClose;
    out = std::move(text);
    return out;
}
