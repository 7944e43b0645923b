/*
 * Runs a record set over one database object: it builds SELECT, INSERT and UPDATE statements from
 * bound member variables and moves rows between the two. Open either runs the caller's SQL, whose
 * rows are read by name with GetFieldValue, or a default select, which fills the members. A
 * default set without grouping moves by a list of integer keys, read on the first move, and
 * fetches each row by its key; the others step forward through the running statement. AddNew or
 * Edit prepares a second binding list, and Update turns it into a statement and ends the change.
 * The state bits and the current position tie these calls together.
 */
#include "foundation/db/kxCRecordset.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "foundation/kxArray.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariant.h"

namespace {

// The statements the record set builds.
constexpr char kSelectFormat[] = "SELECT %s FROM %s";
constexpr char kWhere[] = " WHERE ";
constexpr char kOrderBy[] = " ORDER BY ";
// Serves both the WHERE condition and the assignments of an UPDATE: "[Qty]" becomes "[Qty]=?".
constexpr char kByKey[] = "=?";
constexpr char kInsertFormat[] = "INSERT INTO %s (%s) VALUES (%s)";
constexpr char kUpdateFormat[] = "UPDATE %s SET %s WHERE %s";
// Dates are written as local time in this form.
constexpr char kDateWriteFormat[] = "%Y-%m-%d %H:%M:%S";
// Date styles tried when reading a date column: year, month, day and time; then year, month, day only.
constexpr int kDateTimeStyle = 6;
constexpr int kDateOnlyStyle = 9;
// What marks a grouped SELECT, a SUM, its alias and the end of a select list (any letter case).
constexpr char kGroupBy[] = " group by ";
// Code that skips past one of these patterns uses sizeof minus 1, which leaves out the terminating
// null.
constexpr char kSum[] = "sum(";
constexpr char kAs[] = " as ";
constexpr char kFrom[] = " from ";
// The declared type of amount columns (any letter case).
constexpr char kMoneyType[] = "money";
constexpr char kBlanks[] = " \t\r\n";

// Runs f, turning a library failure into a kxCDBException thrown by pointer (SQLite's codes kept). A
// kxCDBException from the database object passes through as it is.
template <typename F>
auto Guarded(F f) -> decltype(f()) {
    // A kxCDBException is thrown as a pointer, so none of the handlers below match it. That lets
    // guarded methods call each other without wrapping an error twice.
    try {
        return f();
    } catch (const kxDatabaseException& e) {
        throw kxCDBException::FromLibrary(e);
    } catch (const kxException& e) {
        throw kxCDBException::FromLibrary(e);
    } catch (const std::exception& e) {
        throw new kxCDBException(e.what());
    }
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 may have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

size_t FindNoCase(const std::string& text, const char* pattern, size_t from = 0) {
    // Lowercasing works byte by byte and keeps the length, so the position found is also valid in
    // the original text.
    return Lower(text).find(Lower(pattern), from);
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return Lower(a) == Lower(b);
}

std::string Trimmed(const std::string& text, const char* set) {
    const size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

std::string TrimmedLeft(const std::string& text, const char* set) {
    const size_t first = text.find_first_not_of(set);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimmedRight(const std::string& text, const char* set) {
    const size_t last = text.find_last_not_of(set);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// "[Account]" -> "Account": leading "[" and trailing "]" characters removed.
std::string WithoutBrackets(const std::string& column) {
    return TrimmedRight(TrimmedLeft(column, "["), "]");
}

std::string Formatted(const char* format, const std::string& a, const std::string& b) {
    return kxString::Formatted(format, a.c_str(), b.c_str()).Str();
}

std::string Formatted(const char* format, const std::string& a, const std::string& b, const std::string& c) {
    return kxString::Formatted(format, a.c_str(), b.c_str(), c.c_str()).Str();
}

std::string DateText(time_t time) {
    std::tm local{};
    // An unconvertible time gives empty text.
    if (!localtime_r(&time, &local)) return {};
    char text[64];
    const size_t length = std::strftime(text, sizeof text, kDateWriteFormat, &local);
    return std::string(text, length);
}

// A date column's text as local time; the "no value" date when it reads in neither style.
time_t ParseDate(const std::string& text) {
    kxDate date;
    // The fuller style goes first, and the date-only style is tried only if it yields nothing. A
    // style that throws leaves an empty date, so the loop goes on.
    for (int style : {kDateTimeStyle, kDateOnlyStyle}) {
        try {
            date = kxDate(kxString(text), style);
        } catch (const kxException&) {
            date = kxDate();
        }
        if (!date.IsEmpty()) break;
    }
    if (date.IsEmpty()) return kxCFieldExchange::kPseudoNullDate;
    kxDateParts parts;
    date.GetParts(parts);
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    local.tm_year = parts.year - 1900;
    local.tm_mon = parts.month - 1;
    local.tm_mday = parts.day;
    local.tm_hour = parts.hour;
    local.tm_min = parts.minute;
    local.tm_sec = parts.second;
    // A negative value makes mktime work out for itself whether daylight saving time applies on
    // that date.
    local.tm_isdst = -1;
    const time_t time = std::mktime(&local);
    // mktime reports failure as -1, which is also the second before the epoch; both end as the "no
    // value" date.
    return time == static_cast<time_t>(-1) ? kxCFieldExchange::kPseudoNullDate : time;
}

// The statement parameter of a bound value: text and dates as String, long as Long, byte as Integer.
void AddParameter(kxArray& params, const kxCFieldBinding& binding) {
    // The callers add one "?" to the statement for each call, so a new binding type needs a case
    // here to keep placeholders and parameters in step.
    switch (binding.type) {
        case kxCFieldBinding::eText:
            params.AddString(kxString(binding.Text()));
            break;
        case kxCFieldBinding::eLong:
            params.Add(new kxVariant(static_cast<long>(binding.Long())));
            break;
        case kxCFieldBinding::eByte:
            params.AddInteger(static_cast<int>(binding.Byte()));
            break;
        case kxCFieldBinding::eDate:
            params.AddString(kxString(DateText(binding.Date())));
            break;
        default:
            break;
    }
}

void AppendListed(std::string& list, const std::string& item) {
    if (!list.empty()) list += ",";
    list += item;
}

}  // namespace

// --- Construction
// -------------------------------------------------------------------------------------------------

kxCRecordset::kxCRecordset(kxCDatabase* database)
    : m_pDatabase(database),
      m_pBindings(std::make_unique<kxCFieldExchange>()),
      m_pRow(std::make_unique<kxStructure>()) {}

// Defined where the included headers make the held types complete, as unique_ptr needs in order to
// delete them.
kxCRecordset::~kxCRecordset() = default;

// --- Opening
// ------------------------------------------------------------------------------------------------------

bool kxCRecordset::Open(uint32_t openType, const char* sql, uint32_t) {
    return Guarded([&] {
        // Column types and sum aliases belong to the previous statement, so they are dropped even
        // when the open type is then refused.
        m_pColumnTypes.reset();
        m_pSumAliases.reset();
        if (openType != kDefaultOpenType) return false;
        ClearBits(eRowLoaded | eEditing | eAdding | eGrouped | eSqlText);
        // The set counts as empty until a row has been fetched, so each early return leaves it at
        // both ends.
        SetBits(eBOF | eEOF);
        if (!m_pDatabase) return false;
        if (!m_pDatabase->IsOpen()) {
            try {
                m_pDatabase->Reconnect();
            } catch (kxCDBException* e) {
                // The exception was thrown by pointer, so it has to be released here. A failed
                // reconnect is reported as false, not thrown.
                kxCDBException::Delete(e);
            }
            if (!m_pDatabase->IsOpen()) return false;
        }
        m_nPosition = -1;
        // -1 means that no key is known. The key list and key column are dropped too, so that the
        // next move reads them again for the new statement.
        m_nCurrentKey = -1;
        m_keyCache.clear();
        m_pKeyColumn.reset();
        if (sql) {
            SetBits(eSqlText);
            if (!m_pTableName) m_pTableName = std::make_unique<std::string>();
            kxString table(*m_pTableName);
            kxCDatabase::ExtractTableName(kxString(sql), table);
            *m_pTableName = table.Str();
            LoadColumnTypes(*m_pTableName);
            // Has to follow LoadColumnTypes, since it returns at once while the map of types does
            // not exist.
            ParseSumAliases(sql);
            m_pDatabase->ExecuteSQL(sql, true);
            // Only the row structure is filled here; the bound members are left alone for a set
            // opened with its own SQL.
            if (m_pDatabase->FetchRow(m_pRow.get())) {
                SetBits(eRowLoaded);
                ClearBits(eBOF | eEOF);
            }
        } else {
            m_pTableName.reset();
            // Bindings are made once and kept across later opens; calling the binders again would
            // append each member a second time.
            if (m_pBindings->GetCount() == 0) DoFieldExchange(m_pBindings.get());
            if (m_pBindings->GetCount() > 0) DefaultOpen();
        }
        // True means that the open went through, not that a row was found; IsEOF tells the two
        // apart.
        return true;
    });
}

void kxCRecordset::DefaultOpen() {
    // The grouping test runs on the finished text, so a GROUP BY supplied through the filter is
    // recognised as well.
    const std::string select = WithFilterAndSort(SelectOfBindings());
    if (FindNoCase(select, kGroupBy) != std::string::npos) {
        SetBits(eGrouped);
        // ReadRowIntoMembers does not load types for a grouped set, so they have to be loaded
        // here.
        LoadColumnTypes(GetDefaultSQL());
    }
    ExecuteFiltered(select);
    if (!m_pDatabase->FetchRow(m_pRow.get())) {
        ClearBits(eRowLoaded);
        SetBits(eBOF | eEOF);
        return;
    }
    SetBits(eRowLoaded);
    ClearBits(eBOF | eEOF);
    ReadRowIntoMembers();
    // A grouped row has no key to be fetched by; MoveNext takes the next one from the running
    // statement.
    if (HasBits(eGrouped)) return;
    FindKeyColumn();
    const kxVariant* key = m_pRow->GetMember(kxString(WithoutBrackets(*m_pKeyColumn)));
    // The key is remembered only if the primary key is among the bound columns and holds an
    // integer. MoveNext and BuildUpdate use it while the key list is still empty.
    if (key && key->GetType() == kxVariant::eInteger && !key->IsNull()) m_nCurrentKey = key->GetInteger();
}

void kxCRecordset::Close() {
    Guarded([&] {
        // Only the statement is closed. The members, the state bits and the key list stay as they
        // are.
        if (m_pDatabase) m_pDatabase->CloseStatement();
    });
}

bool kxCRecordset::Requery() {
    // The null SQL selects the default statement, even for a set that was opened with SQL of its
    // own.
    return Open(kDefaultOpenType, nullptr, 0);
}

bool kxCRecordset::IsOpen() const {
    // Reports on the database connection, not on whether this set has a statement or a row.
    return Guarded([&] { return m_pDatabase != nullptr && m_pDatabase->IsOpen(); });
}

bool kxCRecordset::IsBOF() const {
    // Without a database both ends are reported, so a loop that runs until IsEOF stops at once.
    return !m_pDatabase || HasBits(eBOF);
}

bool kxCRecordset::IsEOF() const {
    return !m_pDatabase || HasBits(eEOF);
}

// --- Moving
// -------------------------------------------------------------------------------------------------------

void kxCRecordset::MoveNext() {
    Guarded([&] {
        if (!m_pDatabase) return;
        // These sets read on in the running statement and do not use the key list.
        if (HasBits(eSqlText | eGrouped)) {
            if (m_pDatabase->FetchRow(m_pRow.get())) {
                SetBits(eRowLoaded);
                ClearBits(eBOF | eEOF);
                if (!HasBits(eSqlText)) ReadRowIntoMembers();
            } else {
                ClearBits(eRowLoaded | eBOF);
                SetBits(eEOF);
            }
            return;
        }
        if (LoadKeyCacheIfEmpty()) {
            if (!m_keyCache.empty()) {
                // The list has just been read while the set stands on its opening row. With keys
                // 7, 9 and 12 and current key 7, the next row is at position 1, key 9. If the
                // current key is not the first in the list, as when it is unknown (-1), reading
                // starts at position 0.
                m_nPosition = m_nCurrentKey == m_keyCache.front() ? 1 : 0;
                ClearBits(eBOF | eEOF);
            } else {
                m_nPosition = -1;
                SetBits(eBOF | eEOF);
            }
        } else {
            ++m_nPosition;
        }
        bool row = false;
        if (m_nPosition < 0) {
            ClearBits(eRowLoaded);
            SetBits(eBOF | eEOF);
        } else {
            row = FetchByKey();
            row ? SetBits(eRowLoaded) : ClearBits(eRowLoaded);
        }
        ClearBits(eEditing | eAdding);
        // The end bits are decided afresh from the outcome of the fetch, whatever was set above.
        ClearBits(eBOF | eEOF);
        if (row) {
            ReadRowIntoMembers();
        } else {
            // Past the last key only EOF is set. With an empty list, or a listed key whose row was
            // not found, BOF is set as well. The cast keeps the comparison signed, because a
            // position of -1 would turn into a huge unsigned number.
            if (m_nPosition < static_cast<int32_t>(m_keyCache.size())) SetBits(eBOF);
            SetBits(eEOF);
        }
    });
}

void kxCRecordset::MovePrev() {
    Guarded([&] {
        if (!m_pDatabase) return;
        if (LoadKeyCacheIfEmpty()) {
            // On the first move the opening row is taken as the start of the list, so one step
            // back lands before it. A following MoveNext raises the position to 0 and fetches the
            // first key.
            m_nPosition = -1;
            SetBits(eBOF);
            m_keyCache.empty() ? SetBits(eEOF) : ClearBits(eEOF);
        } else {
            --m_nPosition;
        }
        bool row = false;
        if (m_nPosition < 0) {
            ClearBits(eRowLoaded);
            SetBits(eBOF | eEOF);
        } else {
            row = FetchByKey();
            row ? SetBits(eRowLoaded) : ClearBits(eRowLoaded);
        }
        ClearBits(eEditing | eAdding);
        ClearBits(eBOF | eEOF);
        if (row) {
            ReadRowIntoMembers();
        } else if (!m_keyCache.empty()) {
            // With keys in the list, a position of -1 sets BOF alone, and one still beyond the
            // last key sets EOF alone.
            if (m_nPosition < 0) SetBits(eBOF);
            if (m_nPosition >= static_cast<int32_t>(m_keyCache.size())) SetBits(eEOF);
        }
    });
}

// --- Changing
// -----------------------------------------------------------------------------------------------------

void kxCRecordset::AddNew() {
    Guarded([&] {
        if (!IsOpen()) return;
        if (!m_pSecondBindings) m_pSecondBindings = std::make_unique<kxCFieldExchange>();
        // A second AddNew without Update starts over rather than binding every member twice.
        m_pSecondBindings->Clear();
        // The second list points at the same member variables as the first, so whatever the caller
        // assigns after AddNew is what Update inserts.
        DoFieldExchange(m_pSecondBindings.get());
        if (m_pSecondBindings->GetCount() == 0) return;
        // Overwrites the members themselves, and their earlier values are not kept. A member that
        // still holds its marker at Update is left out of the INSERT.
        m_pSecondBindings->SetPseudoNull();
        SetBits(eAdding);
    });
}

void kxCRecordset::Edit() {
    Guarded([&] {
        // A second Edit before Update acts as a cancel: the members get back their values from the
        // first call, and editing ends.
        if (HasBits(eEditing)) {
            ClearBits(eEditing);
            if (m_pSecondBindings) m_pSecondBindings->RestoreInto(*m_pBindings);
            m_pSecondBindings.reset();
            return;
        }
        if (!IsOpen()) return;
        if (m_pBindings->GetCount() == 0) DoFieldExchange(m_pBindings.get());
        if (m_pBindings->GetCount() == 0) return;
        if (!m_pSecondBindings) m_pSecondBindings = std::make_unique<kxCFieldExchange>();
        // Keeps the values from before the change. BuildUpdate compares the members with them, and
        // CancelUpdate puts them back.
        m_pSecondBindings->SnapshotFrom(*m_pBindings);
        SetBits(eEditing);
    });
}

void kxCRecordset::CancelUpdate() {
    // Cancelling an added row only drops the list; the members keep what they hold, because AddNew
    // saved no copy.
    if (HasBits(eAdding) && !HasBits(eEditing)) {
        ClearBits(eAdding);
        m_pSecondBindings.reset();
    } else if (HasBits(eEditing)) {
        // Must come before the reset below, which destroys the saved values.
        if (m_pSecondBindings) m_pSecondBindings->RestoreInto(*m_pBindings);
        ClearBits(eEditing);
        m_pSecondBindings.reset();
    }
}

bool kxCRecordset::Update() {
    return Guarded([&] {
        if (!IsOpen() || m_pBindings->GetCount() == 0) return false;
        if (!HasBits(eAdding | eEditing)) return false;  // a grouped set alone has nothing to write
        std::string sql;
        kxArray params;
        const bool any = HasBits(eAdding) ? BuildInsert(sql, params) : BuildUpdate(sql, params);
        bool updated = false;
        if (any) {
            m_pDatabase->ExecuteSQL(sql.c_str(), params);
            // Success means exactly one changed row. A key that matches nothing gives false
            // without an exception.
            updated = m_pDatabase->RowsAffected() == 1;
        }
        // Also reached when there was nothing to write. If the statement throws, this is skipped,
        // so the change stays pending and the caller can try Update again or cancel it.
        EndChange();
        return updated;
    });
}

void kxCRecordset::EndChange() {
    // Unlike CancelUpdate, this restores nothing: the members keep the values just written.
    if (HasBits(eAdding)) {
        ClearBits(eAdding);
        m_pSecondBindings.reset();
    } else if (HasBits(eEditing)) {
        ClearBits(eEditing);
        m_pSecondBindings.reset();
    }
}

// --- Reading
// ------------------------------------------------------------------------------------------------------

void kxCRecordset::GetFieldValue(const char* name, std::string& value) {
    Guarded([&] {
        if (!name || !IsOpen() || !HasBits(eRowLoaded) || !m_pRow) return;
        const kxVariant* field = m_pRow->GetMember(kxString(name));
        // For a missing or null field, value keeps what the caller passed in.
        if (field && field->GetType() != kxVariant::eInvalid && !field->IsNull())
            value = field->ToString().Str();
        // Runs even if no field value was copied, so an empty string passed in for a null amount
        // comes back as "0.00".
        if (IsMoneyColumn(name)) value = NormalizeAmount(value);
    });
}

// Brings an amount to two decimals: "5" becomes "5.00", "12.5" becomes "12.50" and "+3.10" becomes
// "3.10". Empty text counts as zero.
std::string kxCRecordset::NormalizeAmount(std::string text) {
    if (text.empty()) return "0.00";
    const size_t point = text.find('.');
    if (point == std::string::npos) {
        text += ".00";
    } else if (text.size() - point - 1 < 2) {
        text.append(2 - (text.size() - point - 1), '0');
    }
    text = TrimmedLeft(text, "+");
    // A stored amount read back as a floating-point number ("12.5000000000") is rounded to cents.
    if (text.size() - text.find('.') - 1 > 2) {
        char* end = nullptr;
        const double amount = std::strtod(text.c_str(), &end);
        // Rounds only if the whole text was read as a number; otherwise the text stays as it is.
        if (end && *end == '\0' && end != text.c_str()) {
            char rounded[64];
            std::snprintf(rounded, sizeof rounded, "%.2f", amount);
            text = rounded;
        }
    }
    return text;
}

// --- For subclasses
// -----------------------------------------------------------------------------------------------

std::string kxCRecordset::GetDefaultConnect() {
    return {};
}

// A subclass has to supply the table name here: the text is put after FROM, INSERT INTO and
// UPDATE, and is used to look up column types and the primary key.
std::string kxCRecordset::GetDefaultSQL() {
    return {};
}

// The base class binds nothing. Such a set can still be opened with SQL, but a default Open runs
// no select, and AddNew, Edit and Update have no effect.
void kxCRecordset::DoFieldExchange(kxCFieldExchange*) {}

// --- Helpers
// ------------------------------------------------------------------------------------------------------

void kxCRecordset::ReadRowIntoMembers() {
    // Clears what the previous row left behind, so a column missing from this row ends at its
    // marker instead of showing an old value.
    m_pBindings->SetPseudoNull();
    // The table's column types are read once per Open (which drops them), not again for every row.
    if (!HasBits(eGrouped) && !m_pColumnTypes) LoadColumnTypes(GetDefaultSQL());
    for (uint32_t i = 0; i < m_pBindings->GetCount(); ++i) {
        const kxCFieldBinding& binding = *m_pBindings->GetAt(i);
        const std::string name = WithoutBrackets(binding.column);
        // Fields are found by name, not by position, and the row's names carry no brackets.
        const kxVariant* field = m_pRow->GetMember(kxString(name));
        if (!field) continue;
        switch (binding.type) {
            case kxCFieldBinding::eText:
                binding.Text() = field->IsNull() ? std::string() : field->GetString().Str();
                // A null amount was turned into empty text above and so becomes "0.00".
                if (IsMoneyColumn(name)) binding.Text() = NormalizeAmount(binding.Text());
                break;
            case kxCFieldBinding::eLong:
                binding.Long() = field->GetLong();
                break;
            case kxCFieldBinding::eByte:
                // Keeps the low eight bits: 300 becomes 44.
                binding.Byte() = static_cast<uint8_t>(field->GetLong() & 0xFF);
                break;
            case kxCFieldBinding::eDate:
                // A null date, or one not delivered as text, stays at the marker set above.
                if (field->GetType() == kxVariant::eString && !field->IsNull()) {
                    binding.Date() = ParseDate(field->GetString().Str());
                }
                break;
            default:
                break;
        }
    }
}

void kxCRecordset::FindKeyColumn() {
    m_pKeyColumn = std::make_unique<std::string>();
    std::vector<kxString> names;
    m_pDatabase->GetPrimaryKeyColumns(kxString(GetDefaultSQL()), names);
    // Only a primary key of exactly one column is used, for example "[Id]". In other cases the
    // name stays empty, but the string exists, so the lookup is not repeated on each move.
    if (names.size() == 1 && names.front().Length() > 0) *m_pKeyColumn = "[" + names.front().Str() + "]";
}

bool kxCRecordset::LoadKeyCacheIfEmpty() {
    // The result tells MoveNext and MovePrev whether the list was read just now, in which case
    // they set the position instead of stepping it.
    if (!m_keyCache.empty()) return false;
    if (!m_pKeyColumn) FindKeyColumn();
    // Uses the same filter and sort as the opening select, so that positions in the list follow
    // the order of the rows.
    ExecuteFiltered(WithFilterAndSort(Formatted(kSelectFormat, *m_pKeyColumn, GetDefaultSQL())));
    kxArray values;
    while (m_pDatabase->FetchValues(&values)) {
        const kxVariant* key = values.GetAt(0);
        // Null and non-integer keys are left out of the list, so moving does not reach their rows.
        if (key && key->GetType() == kxVariant::eInteger && !key->IsNull())
            m_keyCache.push_back(key->GetInteger());
    }
    return true;
}

bool kxCRecordset::FetchByKey() {
    // The position may lie before the first key or past the last; both count as "no row", and no
    // statement is run.
    if (m_nPosition < 0 || m_nPosition >= static_cast<int32_t>(m_keyCache.size())) return false;
    // The filter is not repeated here, so a row that stopped matching it after the list was read
    // is still fetched.
    const std::string select = SelectOfBindings() + kWhere + *m_pKeyColumn + kByKey;
    kxArray params;
    params.AddInteger(m_keyCache[static_cast<size_t>(m_nPosition)]);
    m_pDatabase->ExecuteSQL(select.c_str(), params);
    return m_pDatabase->FetchRow(m_pRow.get());
}

void kxCRecordset::LoadColumnTypes(const std::string& table) {
    if (m_pColumnTypes) {
        m_pColumnTypes->clear();
    } else {
        // The map exists even if nothing can be loaded into it. ReadRowIntoMembers tests for that
        // and so does not repeat a failed lookup for every row.
        m_pColumnTypes = std::make_unique<std::map<std::string, std::string>>();
    }
    // The types only tell amounts apart: a name that is no table cannot stop the statement from running.
    if (table.empty()) return;
    kxArray columns;
    try {
        m_pDatabase->GetColumns(kxString(table), columns);
    } catch (kxCDBException* e) {
        kxCDBException::Delete(e);
        return;
    }
    for (uint32_t i = 0; i < columns.GetCount(); ++i) {
        const kxVariant* element = columns.GetAt(i);
        if (!element || element->GetType() != kxVariant::eStructure || element->IsNull()) continue;
        const kxStructure* column = element->GetStructure();
        const kxVariant* name = column->GetMember(kxString("name"));
        const kxVariant* type = column->GetMember(kxString("type"));
        if (name && type) (*m_pColumnTypes)[name->GetString().Str()] = type->GetString().Str();
    }
}

void kxCRecordset::ParseSumAliases(const std::string& sql) {
    if (!m_pColumnTypes) return;
    const std::string lower = Lower(sql);
    // In "SELECT SUM(Amount) AS [Total] FROM T" the item runs from after "sum(" to " from ",
    // giving "Amount) AS [Total]". It is split at " as " into the alias "Total" and the column
    // "Amount".
    for (size_t at = lower.find(kSum); at != std::string::npos; at = lower.find(kSum, at + 1)) {
        const size_t start = at + sizeof kSum - 1;
        size_t end = lower.find(',', start);
        if (end == std::string::npos) end = lower.find(kFrom, start);
        const std::string item =
            sql.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t as = FindNoCase(item, kAs);
        // A sum without an alias has no name to record here.
        if (as == std::string::npos) continue;
        std::string alias = Trimmed(item.substr(as + sizeof kAs - 1), kBlanks);
        alias = TrimmedRight(TrimmedLeft(alias, "["), ",]");
        const std::string column = TrimmedRight(Trimmed(item.substr(0, as), kBlanks), ")");
        if (!m_pSumAliases) m_pSumAliases = std::make_unique<std::map<std::string, std::string>>();
        (*m_pSumAliases)[alias] = column;
    }
}

bool kxCRecordset::IsMoneyColumn(const std::string& name) const {
    if (!m_pColumnTypes) return false;
    const std::string plain = WithoutBrackets(name);
    auto type = m_pColumnTypes->find(plain);
    // Aliases are tried only if the name is no column itself. With the alias "Total" standing for
    // "Amount", the declared type of "Amount" decides. Names must match in letter case; the type
    // need not.
    if (type == m_pColumnTypes->end() && m_pSumAliases) {
        const auto alias = m_pSumAliases->find(plain);
        if (alias != m_pSumAliases->end()) type = m_pColumnTypes->find(alias->second);
    }
    return type != m_pColumnTypes->end() && EqualsNoCase(type->second, kMoneyType);
}

std::string kxCRecordset::SelectOfBindings() {
    std::string columns;
    for (uint32_t i = 0; i < m_pBindings->GetCount(); ++i)
        AppendListed(columns, m_pBindings->GetAt(i)->column);
    return Formatted(kSelectFormat, columns, GetDefaultSQL());
}

std::string kxCRecordset::WithFilterAndSort(std::string select) const {
    // WHERE has to be added before ORDER BY, as SQL requires that order.
    if (!m_strFilter.empty()) select += kWhere + m_strFilter;
    if (!m_strSort.empty()) select += kOrderBy + m_strSort;
    return select;
}

void kxCRecordset::ExecuteFiltered(const std::string& select) {
    if (m_filterParams.empty()) {
        m_pDatabase->ExecuteSQL(select.c_str(), true);
        return;
    }
    kxArray params;
    // The values fill the "?" marks of the filter in list order, each bound as text.
    for (const std::string& value : m_filterParams) params.AddString(kxString(value));
    m_pDatabase->ExecuteSQL(select.c_str(), params);
}

bool kxCRecordset::BuildInsert(std::string& sql, kxArray& params) {
    if (!m_pSecondBindings) return false;
    std::string columns;
    std::string values;
    for (uint32_t i = 0; i < m_pSecondBindings->GetCount(); ++i) {
        const kxCFieldBinding& binding = *m_pSecondBindings->GetAt(i);
        // The column, its "?" and its parameter are skipped together, so the three lists stay
        // aligned.
        if (binding.IsPseudoNull()) continue;
        AppendListed(columns, binding.column);
        AppendListed(values, "?");
        AddParameter(params, binding);
    }
    // With every member at its marker there is no column to name, and Update returns false without
    // running a statement.
    if (columns.empty()) return false;
    sql = Formatted(kInsertFormat, GetDefaultSQL(), columns, values);
    return true;
}

bool kxCRecordset::BuildUpdate(std::string& sql, kxArray& params) {
    if (!HasBits(eRowLoaded) || !m_pSecondBindings) return false;
    // Members and saved values are compared by index, so both lists must be equally long.
    if (m_pSecondBindings->GetCount() != m_pBindings->GetCount()) return false;
    std::string set;
    for (uint32_t i = 0; i < m_pBindings->GetCount(); ++i) {
        const kxCFieldBinding& member = *m_pBindings->GetAt(i);
        // Only changed columns are written. With [Qty] changed from 5 to 6 and the key column
        // [Id], the text is "SET [Qty]=? WHERE [Id]=?". A member changed to its marker is written
        // like any other value.
        if (member.SameValue(*m_pSecondBindings->GetAt(i))) continue;
        AppendListed(set, member.column + kByKey);
        AddParameter(params, member);
    }
    if (set.empty()) return false;
    // The key goes in after the SET values because its "?" comes last in the statement. Until a
    // move has read the key list, the key of the opening row is used; after that, the key at the
    // current position.
    if (m_keyCache.empty()) {
        if (m_nCurrentKey >= 0) params.AddInteger(m_nCurrentKey);
    } else if (m_nPosition >= 0 && m_nPosition < static_cast<int32_t>(m_keyCache.size())) {
        params.AddInteger(m_keyCache[static_cast<size_t>(m_nPosition)]);
    }
    const std::string key = (m_pKeyColumn ? *m_pKeyColumn : std::string()) + kByKey;
    sql = Formatted(kUpdateFormat, GetDefaultSQL(), set, key);
    return true;
}
