/*
 * Runs SQL Server style statements on one SQLite connection: the text is rewritten, wrapped as a
 * secured string and executed, and library exceptions reach the caller as pointers. Opening stores
 * the connect text, and a statement on a closed connection reopens from it, so an open must come
 * before the first statement. Fetches then read from the statement the last execution left
 * current. Preparing a database file is a static job apart from this: it composes the file name,
 * checks a file already there, runs the schema script, and returns false where the rest would
 * throw.
 */
#include "foundation/db/kxCDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <string_view>

#include "foundation/db/kxDatabaseTexts.h"
#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxArray.h"
#include "foundation/kxException.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariant.h"
#include "platform/FileSystem.h"
#include "platform/VersionResource.h"

namespace {

// Runs f and turns a library failure into a kxCDBException thrown by pointer, SQLite's codes kept.
template <typename F>
auto Guarded(F f) -> decltype(f()) {
    // Handlers are tried in order: with the database one first, its codes survive even where that
    // type is also a kxException. Exceptions of other types pass through unchanged.
    try {
        return f();
    } catch (const kxDatabaseException& e) {
        throw kxCDBException::FromLibrary(e);
    } catch (const kxException& e) {
        throw kxCDBException::FromLibrary(e);
    }
}

// The files beside a WAL database: each, when there, must be a plain file like the database itself.
constexpr const char* kCompanionSuffixes[] = {"", "-wal", "-shm"};
constexpr char kNotAPlainFile[] = "not a plain file: ";

// Sets `failure` and its text; false.
bool Fail(kxDBFailure* failure, std::string& errorText, kxDBFailure found) {
    // The text is copied before found is moved from, as the move may empty it. A caller without a
    // failure record still gets the text.
    errorText = found.text;
    if (failure) *failure = std::move(found);
    return false;
}

kxSecuredString Secured(const kxString& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.Text(), text.Length());
    return secured;
}

// Single-quoted literals are set aside while a statement is rewritten: each becomes a marker made of control
// characters only (no letters, digits or SQL punctuation), so no rewrite can reach into it.
constexpr char kMarkStart = '\x01';
// Closes the number, whose length varies: literal 12 is written as \x01 \x04 \x05 \x02.
constexpr char kMarkEnd = '\x02';
constexpr char kMarkDigitZero = '\x03';  // '\x03'..'\x0c' stand for the digits of the literal's number

// Copies text outside quotes as it is and replaces each literal, quotes included, by its index in
// literals. 'x' + 'y' becomes marker 0, the plus, marker 1, with the two quoted strings stored at
// 0 and 1.
kxString MaskLiterals(const kxString& sql, std::vector<std::string>& literals) {
    const std::string& text = sql.Str();
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\'') {
            out += text[i++];
            continue;
        }
        size_t end = i + 1;
        for (;;) {  // to the closing quote; a doubled quote is part of the literal; unclosed: to the end
            // For 'it''s' at position 0 the first hit is 3; a quote follows at 4, so the search
            // goes on from 5, hits 6 and leaves end at 7, one past the literal. When a doubled
            // quote ends the text, the search starts at the text's size, finds nothing and counts
            // as unclosed.
            end = text.find('\'', end);
            if (end == std::string::npos) {
                end = text.size();
                break;
            }
            if (end + 1 < text.size() && text[end + 1] == '\'') {
                end += 2;
                continue;
            }
            ++end;
            break;
        }
        out += kMarkStart;
        // The size before push_back is the index this literal is about to get, so the marker has
        // to be written first.
        for (char digit : std::to_string(literals.size()))
            out += static_cast<char>(kMarkDigitZero + (digit - '0'));
        out += kMarkEnd;
        literals.push_back(text.substr(i, end - i));
        i = end;
    }
    return kxString(std::move(out));
}

kxString UnmaskLiterals(const kxString& sql, const std::vector<std::string>& literals) {
    const std::string& text = sql.Str();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kMarkStart) {
            out += text[i];
            continue;
        }
        size_t index = 0;
        size_t j = i + 1;
        // Rebuilds the decimal number digit by digit: \x04 \x05 gives 1, then 1 * 10 + 2 = 12. An
        // index with no stored literal puts nothing in the marker's place.
        for (; j < text.size() && text[j] != kMarkEnd; ++j) index = index * 10 + (text[j] - kMarkDigitZero);
        if (index < literals.size()) out += literals[index];
        // Leaves i on the end mark, and the loop's own step then passes it.
        i = j;
    }
    return kxString(std::move(out));
}

// RIGHT(x,n) becomes substr(x,-n): each " right(" up to its first ")" is rewritten, negating the number
// that follows the comma. A call without a comma is left as it is.
void RewriteRight(kxString& sql) {
    const kxString call(" right(");
    const kxString::size_type count = sql.Count(call, false);
    kxString::size_type from = 0;
    for (kxString::size_type k = 0; k < count; ++k) {
        const kxString::size_type pos = sql.FindFrom(from, call, false);
        if (pos == kxString::npos) break;
        const kxString::size_type close = sql.FindFrom(pos, kxString(")"));
        if (close == kxString::npos) break;
        kxString copy = sql.Mid(pos, close - pos + 1);
        const kxString::size_type comma = copy.Find(kxString(","));
        if (comma == kxString::npos) {
            // Without this step the next pass would find the same comma-less call again, and a
            // later call that has a comma would be missed.
            from = close + 1;
            continue;
        }
        copy.Replace(kxString("right("), kxString("substr("), false);
        // The comma is looked up again because substr( is one character longer than right(, so the
        // position found before the replacement is now one short.
        const kxString::size_type number = copy.FindNotOneOf(kxString(" \t"), copy.Find(kxString(",")) + 1);
        if (number != kxString::npos && copy.GetAt(number) >= '0' && copy.GetAt(number) <= '9') {
            copy.Insert(number, kxString("-"));
        }
        sql = sql.Left(pos) + copy + sql.Mid(close + 1);
        // The search resumes behind the rewritten call, measured by its new length: " RIGHT(a,4)"
        // has 11 characters, " substr(a,-4)" has 13.
        from = pos + copy.Length();
    }
}

}  // namespace

kxCDatabase::kxCDatabase() = default;

// Defined here, where kxSQLiteConnection is a complete type; the header only forward-declares it,
// and unique_ptr needs the full type to delete it.
kxCDatabase::~kxCDatabase() = default;

// A second open reuses the connection object and replaces its mode and text. The mode is set
// before connecting, since the connect depends on it. Failure shows as an exception, not as false.
bool kxCDatabase::Open(const char* connect, uint32_t options) {
    if (!m_pConnection) {
        m_pConnection = std::make_unique<kxSQLiteConnection>(false, kxDatabaseConnection::kEngineNone);
    }
    m_pConnection->SetReadOnly((options & kOpenReadOnly) != 0);
    auto text = std::make_unique<kxSecuredString>();
    if (connect) kxSecuredString::SetText(*text, connect);
    // Stored before the connection is tried, so after a failed open the next statement tries the
    // same file again instead of reporting that no connect was made.
    m_pConnectText = std::move(text);
    OpenConnection();
    return true;
}

void kxCDatabase::Reconnect() {
    if (m_pConnectText && m_pConnection) OpenConnection();
}

bool kxCDatabase::IsOpen() const {
    return m_pConnection && m_pConnection->IsConnected();
}

// Closes the connection but keeps the object and the connect text, which is what lets a later
// statement reopen it.
void kxCDatabase::Close() {
    if (m_pConnection) Guarded([&] { m_pConnection->Disconnect(); });
}

void kxCDatabase::ExecuteSQL(const char* sql, bool keepQualifiers) {
    // Called outside Guarded because it reports its failures as kxCDBException already.
    kxDatabaseConnection& connection = Connection();
    kxString text(sql);
    TranslateSql(text, keepQualifiers);
    Guarded([&] { connection.Execute(Secured(text), false); });
}

void kxCDatabase::ExecuteSQL(const char* sql, kxArray& params) {
    kxDatabaseConnection& connection = Connection();
    kxString text(sql);
    // Only the statement text is rewritten. Bound values stay in params, so a plus or a dbo.
    // inside a value is not touched.
    TranslateSql(text, true);
    Guarded([&] { connection.ExecuteWithParams(Secured(text), params, false, false); });
}

bool kxCDatabase::FetchRow(kxStructure* row) {
    // Fetching does not go through Connection(): a reopened connection would have no statement to
    // read from. A database that was never opened gives false.
    if (!m_pConnection || !row) return false;
    return Guarded([&] { return m_pConnection->FetchRow(*row); });
}

bool kxCDatabase::FetchValues(kxArray* values) {
    if (!m_pConnection || !values) return false;
    return Guarded([&] { return m_pConnection->FetchValues(*values); });
}

int kxCDatabase::RowsAffected() {
    if (!m_pConnection) return 0;
    return Guarded([&] { return m_pConnection->RowsAffected(); });
}

void kxCDatabase::CloseStatement() {
    if (m_pConnection) Guarded([&] { m_pConnection->CloseStatement(); });
}

int kxCDatabase::GetColumns(const kxString& table, kxArray& columns) {
    return Guarded([&] {
        // Emptied first, so a database that was never opened gives 0 and no columns from an
        // earlier call.
        columns.RemoveAll();
        if (m_pConnection) {
            kxString name(table);
            StripOwner(name);
            m_pConnection->GetColumns(Secured(name), columns);
        }
        return static_cast<int>(columns.GetCount());
    });
}

int kxCDatabase::GetPrimaryKeyColumns(const kxString& table, std::vector<kxString>& names) {
    names.clear();
    if (!m_pConnection) return 0;
    return Guarded([&] {
        kxString name(table);
        StripOwner(name);
        kxArray values;
        m_pConnection->GetPrimaryKeyColumns(Secured(name), values);
        for (uint32_t i = 0; i < values.GetCount(); ++i) {
            const kxVariant* value = values.GetAt(i);
            // Null entries are passed over, so the returned count is that of the names and can be
            // smaller than the array's.
            if (value) names.push_back(value->ToString(kxString()));
        }
        return static_cast<int>(names.size());
    });
}

bool kxCDatabase::TableExists(const char* name) {
    // Without this check ExecuteSQL would reopen a closed database just to answer the question.
    if (!IsOpen()) return false;
    try {
        // The name is bound as a parameter, so no quote in it can change the statement.
        kxArray params;
        params.AddString(kxString(name));
        ExecuteSQL("SELECT COUNT(*) AS count FROM sqlite_master WHERE type='table' AND lower(name)=lower(?)",
                   params);
        kxStructure row;
        if (!FetchRow(&row)) return false;
        const kxVariant* count = row.GetMember(kxString("count"));
        return count && count->GetString() == "1";
    } catch (kxCDBException* e) {
        // The pointer has to be caught by its own type to be released; the catch-all below could
        // not free it.
        kxCDBException::Delete(e);
    } catch (...) {
    }
    return false;
}

void kxCDatabase::TranslateSql(kxString& sql, bool keepQualifiers) {
    std::vector<std::string> literals;
    // A text that already holds the start mark is not masked, because its own bytes would be taken
    // for markers when the literals are put back.
    const bool masked = sql.Find(kxString(kMarkStart)) == kxString::npos;
    kxString text = masked ? MaskLiterals(sql, literals) : sql;

    // The closing brace goes only when an escape was found, so a brace in a statement without one
    // stays. { ts '2024-01-05' } is left as the quoted date.
    if (text.Replace(kxString("{ ts "), kxString()) > 0) text.Replace(kxString(" }"), kxString());
    text.Replace(kxString("+"), kxString("||"));
    RewriteRight(text);
    StripOwner(text);
    // SQLite does not accept a qualified column on the left of SET. The owner prefix must be gone
    // by now, so that UPDATE dbo.BATCH yields the table name BATCH and "BATCH." is what gets
    // removed.
    if (!keepQualifiers &&
        (text.StartsWith(kxString("update "), false) || text.StartsWith(kxString("delete "), false))) {
        kxString table;
        ExtractTableName(text, table);
        // With an empty name the pattern would be a lone dot, and every dot in the statement would
        // vanish.
        if (!table.IsEmpty()) text.Replace(table + ".", kxString(), false);
    }
    sql = masked ? UnmaskLiterals(text, literals) : text;
}

void kxCDatabase::StripOwner(kxString& sql) {
    if (sql.Replace(kxString("[dbo]."), kxString()) == 0) sql.Replace(kxString("dbo."), kxString());
}

void kxCDatabase::ExtractTableName(const kxString& sql, kxString& table) {
    // The order decides: for "DELETE from VERSION where" the word after " from " is VERSION, while
    // "delete " tried first would give from.
    for (const char* keyword : {" from ", "update ", "delete "}) {
        const kxString word(keyword);
        const kxString::size_type pos = sql.Find(word, false);
        if (pos == kxString::npos) continue;
        const kxString::size_type start = pos + word.Length();
        const kxString::size_type blank = sql.FindFrom(start, kxString(" "));
        if (blank != kxString::npos) table = sql.Mid(start, blank - start);
        return;
    }
}

bool kxCDatabase::PrepareDatabase(std::string& path, std::string& errorText, unsigned scriptId,
                                  unsigned extraScriptId, const char* baseName, bool appendR,
                                  const char* requiredTable, kxDBFailure* failure) {
    try {
        std::string script;
        std::string extraScript;
        const bool haveScript = LoadScriptResource(scriptId, script);
        // The result is ignored because the second script is optional; when absent its text stays
        // empty and is not appended.
        LoadScriptResource(extraScriptId, extraScript);
        std::string fileVersion;
        bool haveVersion = false;
        for (const auto& [name, value] : platform::OwnVersionStrings()) {
            if (name == "FileVersion") {
                fileVersion = value;
                haveVersion = true;
            }
        }
        return PrepareDatabaseFrom(path, errorText, haveScript ? &script : nullptr, extraScript, baseName,
                                   haveVersion ? &fileVersion : nullptr, appendR, requiredTable, failure);
    } catch (...) {
        return false;
    }
}

bool kxCDatabase::PrepareDatabaseFrom(std::string& path, std::string& errorText, const std::string* script,
                                      const std::string& extraScript, const char* baseName,
                                      const std::string* fileVersion, bool appendR, const char* requiredTable,
                                      kxDBFailure* failure) {
    try {
        path.clear();
        errorText.clear();
        if (failure) *failure = kxDBFailure();
        // A file in the folder's place is refused; an existing folder is not. A folder that cannot be made
        // fails as a database that cannot be opened, with the reason the system gave.
        if (!platform::CreateFolder(kDatabaseFolder)) {
            // Read at once, since the status call on the next line may change errno. If that call
            // finds a real folder, the preparation goes on although creating it failed.
            const int reason = errno;
            const platform::FileStatus folder = platform::GetFileStatus(kDatabaseFolder);
            if (folder.exists && !folder.isFolder)
                return Fail(
                    failure, errorText,
                    kxDBFailure::Refused(std::string(kxdbtext::kCreateFolderFailed) + kDatabaseFolder));
            if (!folder.exists) {
                kxDBFailure found;
                found.text = std::string(kxdbtext::kCreateFolderFailed) + kDatabaseFolder;
                found.code = SQLITE_CANTOPEN;
                found.systemErrno = reason;
                return Fail(failure, errorText, std::move(found));
            }
        }
        if (!script || script->empty()) {
            errorText = kxdbtext::kNoCreateScript;
            // Only the text is filled in here; the code and errno keep the defaults set at the
            // start.
            if (failure) failure->text = errorText;
            return false;
        }
        // The file name carries the program's version, so each version starts a database of its own.
        if (!fileVersion || fileVersion->empty() || !baseName || !*baseName) return false;
        // Version 5.07.20-0001 with base name Quillon and appendR gives
        // KELTRIX_DB/Quillon_5_07_20-0001R.db; the hyphen stays.
        std::string version = *fileVersion;
        for (char& c : version) {
            if (c == '.') c = '_';
        }
        if (appendR) version += 'R';

        std::string fullScript = *script;
        // The line break separates the two scripts even when the first does not end with one.
        if (!extraScript.empty()) fullScript += "\r\n" + extraScript;
        // Set before the checks and the script, so a failure from here on still tells the caller
        // which file it concerns; earlier failures leave path empty.
        path = std::string(kDatabaseFolder) + "/" + baseName + "_" + version + ".db";

        // A file already there holds data: it must be the database it claims to be, every page of it sound,
        // before anything is written to it.
        if (requiredTable) {
            // The empty suffix stands for the database file itself. All three are looked at before
            // SQLite opens any of them, and missing ones pass.
            for (const char* suffix : kCompanionSuffixes) {
                const platform::FileStatus status = platform::GetFileStatus(path + suffix);
                if (!status.exists || status.isRegular) continue;
                return Fail(failure, errorText,
                            kxDBFailure::Refused(status.isFolder && !*suffix
                                                     ? std::string(kxdbtext::kFolderInFilesPlace)
                                                     : kNotAPlainFile + path + suffix));
            }
            kxDBFailure found;
            if (platform::GetFileStatus(path).exists &&
                !kxSQLiteConnection::CheckExistingDatabase(path.c_str(), requiredTable, found))
                return Fail(failure, errorText, std::move(found));
        }
        kxString error;
        kxDBFailure found;
        if (!kxSQLiteConnection::RunScript(path.c_str(), fullScript.c_str(), &error, &found)) {
            errorText = error.Str();
            if (failure) *failure = std::move(found);
            return false;
        }
        return true;
    } catch (...) {
        // errorText keeps whatever was set before the exception, which may be nothing.
        return false;
    }
}

bool kxCDatabase::IsDatabaseVersionCurrent(const char* connect) {
    try {
        kxCDatabase database;
        database.Open(connect);
        database.ExecuteSQL("SELECT Release FROM VERSION WHERE Name = 'TERMINAL DATABASE'", true);
        kxStructure row;
        if (!database.FetchRow(&row)) return false;
        const kxVariant* release = row.GetMember(kxString("Release"));
        // Compared as text, so a release written as 5.0 does not count. A missing VERSION table
        // throws above and ends as false.
        return release && release->GetString() == "5.00";
    } catch (kxCDBException* e) {
        kxCDBException::Delete(e);
    } catch (...) {
    }
    return false;
}

// Both pointers must be set: Open fills them, Reconnect and Connection test them first. The
// read-only mode stays on the connection object, so a reopen keeps the mode of the last Open.
void kxCDatabase::OpenConnection() {
    const kxSecuredString none;
    Guarded([&] { m_pConnection->Connect(none, none, none, none, *m_pConnectText, 0, 0); });
}

kxDatabaseConnection& kxCDatabase::Connection() {
    if (!IsOpen()) {
        // A closed database is opened again rather than the statement being skipped and lost.
        if (!m_pConnection || !m_pConnectText) throw new kxCDBException(kxdbtext::kConnectFirst);
        OpenConnection();
    }
    return *m_pConnection;
}
