/*
 * Reads INI files from the top on every lookup; nothing but the path is kept between calls.
 * Validate turns bad arguments into exceptions before the file is opened, then SeekSection moves a
 * LineReader just past the wanted header, and GetValue or ReadSection goes on with that same
 * reader. ReadDelimitedValue takes further lines from it too, so its callers resume behind the
 * value. Writing goes through the platform profile functions, whose failure becomes a kxException.
 */
#include "foundation/kxIniFile.h"

#include <string_view>

#include "foundation/kxException.h"
#include "foundation/kxFile.h"
#include "foundation/kxFileSystem.h"
#include "platform/ProfileFile.h"

namespace {

constexpr char kEmptyFileName[] = "Filename cannot be empty.";
constexpr char kEmptySection[] = "Section name cannot be empty.";
constexpr char kEmptyKey[] = "Key name cannot be empty.";
constexpr char kFileNotFound[] = "Cannot find INI file: (%s)";
constexpr char kWriteFailed[] = "Failed to write: %s, into INI file: %s";
constexpr char kWriteSectionFailed[] = "Failed to write section: %s, into INI file: %s";

constexpr char kCommentOpen[] = "/*";
constexpr char kCommentClose[] = "*/";

// The name of a header line: the text between its '[' and its first ']' (false when it has no ']').
bool HeaderName(const std::string& line, std::string& name) {
    const size_t close = line.find(']');
    // With '[' at 0 the ']' is at 1 or later, so close - 1 cannot wrap. "[C]x=1" gives C, and "[]"
    // gives an empty name and true.
    if (line.empty() || line[0] != '[' || close == std::string::npos) return false;
    name = line.substr(1, close - 1);
    return true;
}

// Drops block comments from `text` (and notes one left open), as far as they can be told on this line.
void RemoveBlockComments(std::string& text, bool& inComment) {
    for (;;) {
        const size_t open = text.find(kCommentOpen);
        if (open == std::string::npos) return;
        const size_t close = text.find(kCommentClose);
        if (close == std::string::npos) {
            text.erase(open);
            inComment = true;
            return;
        }
        if (close < open) return;
        text.erase(open, close + 2 - open);
    }
}

}  // namespace

// The file's lines, once through: after the last line every read says there is none (the file itself would
// start again at the top). Lines end with LF; in CR LF files the CR goes with the trimming.
class kxIniFile::LineReader {
public:
    explicit LineReader(const kxString& path) { m_file.SetFileName(path); }  // the file closes itself

    bool Next(kxString& line) {
        if (m_ended) return false;
        m_ended = m_file.ReadLine(line, kxString("\n"), kxFile::kAll) == 0;
        return !m_ended;
    }

private:
    kxFile m_file;
    bool m_ended = false;
};

// Has to run before IsSectionHeader, which looks at the first character alone and would miss an
// indented header. The trimming also takes trailing blanks off values.
bool kxIniFile::IsDataLine(kxString& line) {
    line.Trim();
    if (line.Length() == 0) return false;
    const char first = line.GetAt(0);
    return first != ';' && first != '#';
}

// A missing ']' does not matter here: "[NoClose" ends the section before it, though HeaderName
// finds no name in it.
bool kxIniFile::IsSectionHeader(const kxString& line) {
    return line.Length() > 0 && line.GetAt(0) == '[';
}

// A null section or key means the caller has none to check. The order decides which message is
// thrown when several things are wrong, the path coming first.
void kxIniFile::Validate(bool mustExist, const kxString* section, const kxString* key) const {
    if (m_path.Length() == 0) throw kxException(kxString(kEmptyFileName));
    if (section != nullptr && section->Length() == 0) throw kxException(kxString(kEmptySection));
    if (key != nullptr && key->Length() == 0) throw kxException(kxString(kEmptyKey));
    if (mustExist && !FileExists(m_path)) throw kxException(kFileNotFound, m_path.Text());
}

bool kxIniFile::SeekSection(LineReader& reader, const kxString& section) {
    kxString line;
    while (reader.Next(line)) {
        if (!IsDataLine(line) || !IsSectionHeader(line)) continue;
        std::string name;
        // Case counts. The first section of that name wins; a later one with the same name is not
        // read.
        if (HeaderName(line.Str(), name) && name == section.Str()) return true;
    }
    return false;
}

// Takes one line at a time: the first mark starts the collecting, the next one ends it, and the
// pieces are joined without a line break. With | as the mark, the lines |one and two| give onetwo.
// Section headers do not stop it; without a closing mark it reads to the end of the file and
// returns false, leaving value untouched.
bool kxIniFile::ReadDelimitedValue(LineReader& reader, const kxString& first, kxString& value,
                                   const kxString& delimiter) {
    const std::string& mark = delimiter.Str();
    std::string text = first.Str();
    std::string collected;
    bool collecting = false;
    bool inComment = false;
    kxString line;
    for (;;) {
        // IsDataLine trims its argument, so it gets a copy and text keeps its leading blanks.
        // Empty lines and comment lines inside a value are passed over.
        kxString judged(text);
        if (IsDataLine(judged)) {
            bool skip = false;
            if (inComment) {
                const size_t close = text.find(kCommentClose);
                if (close == std::string::npos) {
                    skip = true;
                } else {
                    text.erase(0, close + 2);
                    inComment = false;
                }
            }
            if (!skip) {
                RemoveBlockComments(text, inComment);
                const size_t at = text.find(mark);
                if (!collecting && at != std::string::npos && at + mark.size() < text.size()) {
                    collecting = true;
                    collected = text.substr(at + mark.size());
                    const size_t end = collected.find(mark);
                    if (end != std::string::npos) {
                        value = collected.substr(0, end);
                        return true;
                    }
                } else if (collecting && at != std::string::npos) {
                    value = collected + text.substr(0, at);
                    return true;
                } else if (collecting) {
                    collected += text;
                }
            }
        }
        if (!reader.Next(line)) return false;
        line.Trim();
        text = line.Str();
    }
}

kxString kxIniFile::GetValue(const kxString& section, const kxString& key, const kxString& defaultValue,
                             const kxString& delimiter) {
    Validate(true, &section, &key);
    LineReader reader(m_path);
    kxString result = defaultValue;
    if (SeekSection(reader, section)) {
        kxString line;
        while (reader.Next(line)) {
            if (!IsDataLine(line)) continue;
            if (IsSectionHeader(line)) break;
            const std::string& text = line.Str();
            const size_t equals = text.find('=');
            if (equals == std::string::npos ||
                !platform::ProfileKeyMatches(std::string_view(text).substr(0, equals), key.Str())) {
                continue;
            }
            const kxString after(text.substr(equals + 1));
            // The first matching key settles the search, even with nothing after its '='; the
            // default is then returned.
            if (after.Length() == 0) break;
            if (delimiter.Length() == 0) {
                result = after;
            } else {
                kxString value;
                if (ReadDelimitedValue(reader, after, value, delimiter)) result = value;
            }
            break;
        }
    }
    return result;
}

// Shared by both GetSection forms: calls add for the entries in file order. Keys keep the blanks
// before the '=' here, so "Spaced = 5" gives the key "Spaced ", while GetValue finds that entry as
// Spaced.
template <typename Add>
void kxIniFile::ReadSection(const kxString& section, const kxString& delimiter, Add add) {
    Validate(true, &section, nullptr);
    LineReader reader(m_path);
    if (SeekSection(reader, section)) {
        kxString line;
        while (reader.Next(line)) {
            if (!IsDataLine(line)) continue;
            if (IsSectionHeader(line)) break;
            const std::string& text = line.Str();
            const size_t equals = text.find('=');
            if (equals == std::string::npos) continue;
            const kxString key(text.substr(0, equals));
            kxString value(text.substr(equals + 1));
            // An empty value must not reach ReadDelimitedValue, which would look for the marks in
            // the lines after it and swallow those entries.
            if (value.Length() > 0 && delimiter.Length() > 0) {
                kxString delimited;
                if (!ReadDelimitedValue(reader, value, delimited, delimiter)) continue;
                value = delimited;
            }
            add(key, value);
        }
    }
}

// emplace leaves an existing key alone, which keeps the first of two values. The map is cleared
// before the checks, so it is empty when Validate throws too.
void kxIniFile::GetSection(const kxString& section, PairMap& entries, const kxString& delimiter) {
    entries.clear();
    ReadSection(section, delimiter,
                [&](const kxString& key, const kxString& value) { entries.emplace(key, value); });
}

void kxIniFile::GetSection(const kxString& section, Pairs& entries, const kxString& delimiter) {
    entries.clear();
    ReadSection(section, delimiter,
                [&](const kxString& key, const kxString& value) { entries.emplace_back(key, value); });
}

void kxIniFile::GetSectionNames(std::vector<kxString>& names) {
    names.clear();
    Validate(true, nullptr, nullptr);
    LineReader reader(m_path);
    kxString line;
    while (reader.Next(line)) {
        if (!IsDataLine(line) || !IsSectionHeader(line) || line.Length() < 2) continue;
        std::string name;
        if (HeaderName(line.Str(), name) && !name.empty()) names.emplace_back(name);
    }
}

bool kxIniFile::WriteValue(const kxString& section, const kxString& key, const kxString& value) {
    Validate(false, &section, &key);
    if (!platform::WriteProfileString(m_path.Str(), section.Str(), key.Str(), value.Str())) {
        throw kxException(kWriteFailed, value.Text(), m_path.Text());
    }
    return true;
}

void kxIniFile::WriteSection(const kxString& section, const Pairs& entries) {
    Validate(false, &section, nullptr);
    std::vector<std::string> lines;
    for (const auto& [key, value] : entries) {
        // Pairs without a key are left out here. When none remains, the empty list still goes to
        // the platform call, which then empties the section.
        if (key.Length() > 0) lines.push_back(key.Str() + "=" + value.Str());
    }
    if (!platform::WriteProfileSection(m_path.Str(), section.Str(), lines)) {
        throw kxException(kWriteSectionFailed, section.Text(), m_path.Text());
    }
}
