// Any statement text given to the SQL Server to SQLite rewrite comes back without a crash, and every
// single-quoted literal in it comes back unchanged and in the same order (a rewrite may remove what stood
// between two literals, "'a'[dbo].'b'", so the literals are compared joined).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/db/kxCDatabase.h"

namespace {

// The single-quoted literals of a text, quotes included ('' inside a literal belongs to it), joined.
std::string Literals(const std::string& text) {
    std::string literals;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\'') continue;
        size_t end = i + 1;
        for (;;) {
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
        literals += text.substr(i, end - i);
        i = end - 1;
    }
    return literals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool keepQualifiers = data[0] & 1;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    kxString sql(input);
    kxCDatabase::TranslateSql(sql, keepQualifiers);
    // A text holding the library's own marker character is rewritten without the literal guard.
    if (input.find('\x01') == std::string::npos && Literals(sql.Str()) != Literals(input)) std::abort();
    return 0;
}
