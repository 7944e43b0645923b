/*
 * Runs a schema script one statement at a time and passes over an ALTER TABLE that would add a
 * column already present. Before each statement kxRunSchemaScript asks kxAddsExistingColumn, which
 * reads the opening words with a small tokenizer and then looks the column up in the database. On
 * a match StatementEnd finds where to go on; otherwise SQLite prepares and runs the statement and
 * tells where the next one begins. The first failure ends the run.
 */
#include "foundation/db/kxSchemaScript.h"

#include <sqlite3.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace {

// Lets a unique_ptr finalize the statement on each way out of a scope, early returns included.
struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Past blanks and comments.
const char* SkipBlanks(const char* p) {
    for (;;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            p = end ? end + 2 : p + std::strlen(p);
        } else {
            return p;
        }
    }
}

// The quote that closes one opened by c; 0 when c opens none.
char ClosingQuote(char c) {
    switch (c) {
        case '"':
        case '\'':
        case '`':
            return c;
        case '[':
            return ']';
        default:
            return 0;
    }
}

// One word of the statement: a bare word, or a quoted name with its quotes taken off (a doubled quote inside
// stands for one). False when there is none.
struct Word {
    std::string text;
    // Remembered because a quoted word is a name even when it spells a keyword: [column] after ADD
    // is a column called column.
    bool quoted = false;
};
// Moves p past what it has read, also when it returns false, so a caller that only wants to look
// ahead must not use it.
bool ReadWord(const char*& p, Word& word) {
    p = SkipBlanks(p);
    word = {};
    if (const char close = ClosingQuote(*p)) {
        word.quoted = true;
        for (++p; *p; ++p) {
            if (*p != close) {
                word.text += *p;
            } else if (close != ']' && p[1] == close) {
                // Adds one quote and steps onto its twin, which the loop then skips: "a""b" gives
                // a"b. Square brackets have no such doubling.
                word.text += *p++;
            } else {
                ++p;
                return true;
            }
        }
        return false;  // never closed
    }
    // Bytes from 0x80 up are parts of UTF-8 letters, which SQLite allows in bare names.
    while (*p && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$' ||
                  static_cast<unsigned char>(*p) >= 0x80))
        word.text += *p++;
    return !word.text.empty();
}

bool IsKeyword(const Word& word, const char* keyword) {
    return !word.quoted && strcasecmp(word.text.c_str(), keyword) == 0;
}

// Just past the statement's closing ';' (outside quotes and comments), or the end of the text. Only for
// statements without a BEGIN ... END body.
const char* StatementEnd(const char* p) {
    while (*p) {
        if (*p == ';') return p + 1;
        if ((p[0] == '-' && p[1] == '-') || (p[0] == '/' && p[1] == '*')) {
            p = SkipBlanks(p);
        } else if (const char close = ClosingQuote(*p)) {
            // A doubled quote needs no special care here: 'it''s' is passed as two strings side by
            // side, ending at the same place.
            const char* end = std::strchr(p + 1, close);
            p = end ? end + 1 : p + std::strlen(p);
        } else {
            ++p;
        }
    }
    return p;
}

// Whether the table (in `schema` when not empty) has a column of that name, in SQLite's own comparison.
bool HasColumn(sqlite3* db, const std::string& schema, const std::string& table, const std::string& column) {
    // The column is ?3 in both texts, so its binding is the same with or without a schema.
    const char* sql = schema.empty()
                          ? "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?3 COLLATE NOCASE"
                          : "SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE name = ?3 COLLATE NOCASE";
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const StatementPtr statement(raw);
    // Answering false hands the statement to SQLite, which then reports its own error.
    if (rc != SQLITE_OK) return false;
    rc = sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK && !schema.empty())
        rc = sqlite3_bind_text(raw, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(raw, 3, column.c_str(), -1, SQLITE_TRANSIENT);
    // A missing table gives no rows and so a count of 0; its ALTER then runs and fails with
    // SQLite's message.
    return rc == SQLITE_OK && sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) > 0;
}

}  // namespace

bool kxAddsExistingColumn(sqlite3* db, const char* statement) {
    const char* p = statement;
    Word word;
    if (!ReadWord(p, word) || !IsKeyword(word, "ALTER")) return false;
    if (!ReadWord(p, word) || !IsKeyword(word, "TABLE")) return false;
    Word table;
    if (!ReadWord(p, table)) return false;
    std::string schema;
    // A dot means that the word just read was the schema, as in main."t", and the table name
    // follows.
    if (*SkipBlanks(p) == '.') {
        p = SkipBlanks(p) + 1;
        schema = table.text;
        if (!ReadWord(p, table)) return false;
    }
    if (!ReadWord(p, word) || !IsKeyword(word, "ADD")) return false;
    Word column;
    if (!ReadWord(p, column)) return false;
    // COLUMN is optional in SQLite, so the word after ADD may already be the name.
    if (IsKeyword(column, "COLUMN") && !ReadWord(p, column)) return false;
    return HasColumn(db, schema, table.text, column.text);
}

int kxRunSchemaScript(sqlite3* db, const char* script, std::string& error) {
    const char* rest = script ? script : "";
    while (*(rest = SkipBlanks(rest))) {
        // Asked only after the earlier statements have run, so a column added twice in one script
        // is passed over the second time.
        if (kxAddsExistingColumn(db, rest)) {
            rest = StatementEnd(rest);
            continue;
        }
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, rest, -1, &raw, &tail);
        const StatementPtr statement(raw);
        // SQLite gives no statement for text without SQL, such as a lone ';', and there is then
        // nothing to step.
        if (rc == SQLITE_OK && raw) {
            while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            }
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) {
            // Copied while the statement is still open, since later calls on the handle can
            // replace the message.
            error = sqlite3_errmsg(db);
            return rc;
        }
        // Guards against looping for ever on the same text.
        if (!tail || tail <= rest) break;
        rest = tail;
    }
    return SQLITE_OK;
}
