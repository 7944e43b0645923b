// Reads and writes INI files: sections, keys and values, comment lines (';' or '#'), values that run over
// several lines between delimiters, and block comments inside them. One thread uses an object at a time;
// writers of one process are serialised and each write replaces the file in one step.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxIniFile {
public:
    using Pairs = std::vector<std::pair<kxString, kxString>>;
    using PairMap = std::map<kxString, kxString>;

    explicit kxIniFile(const kxString& path = kxString()) : m_path(path) {}
    void SetPath(const kxString& path) { m_path = path; }
    const kxString& GetPath() const { return m_path; }

    // The value of `key` in `section`: the text after the first '=' of the first entry whose whole key (the
    // text before that '=', trailing blanks and TABs aside) is `key`; with a delimiter, the text between the
    // first two delimiters, which may span lines. `defaultValue` when the section, the key or the value is
    // missing.
    kxString GetValue(const kxString& section, const kxString& key, const kxString& defaultValue,
                      const kxString& delimiter = kxString());
    // All entries of the section: a map keeps the first value of a key that occurs twice, a list every pair
    // in file order. An empty result for a missing section.
    void GetSection(const kxString& section, PairMap& entries, const kxString& delimiter = kxString());
    void GetSection(const kxString& section, Pairs& entries, const kxString& delimiter = kxString());
    // The names of all sections, in file order.
    void GetSectionNames(std::vector<kxString>& names);

    // Sets key=value in the section (made when missing, as is the file), replacing the entry that GetValue
    // would read. Returns true; a failure throws (an empty key too).
    bool WriteValue(const kxString& section, const kxString& key, const kxString& value);
    // Replaces the section's entries with the pairs that have a key; no such pairs leave it empty.
    void WriteSection(const kxString& section, const Pairs& entries);

    // Trims `line` in place; true when it is neither empty nor a comment line.
    static bool IsDataLine(kxString& line);
    // True for a (trimmed) line that starts a section.
    static bool IsSectionHeader(const kxString& line);

private:
    class LineReader;

    // Throws for an empty path, an empty section or key that is given, or (with mustExist) a missing file.
    void Validate(bool mustExist, const kxString* section, const kxString* key) const;
    // Reads on until the header of `section` has been read; false at the end of the file.
    static bool SeekSection(LineReader& reader, const kxString& section);
    // Collects a delimited value starting with `first` and going on over the following lines.
    static bool ReadDelimitedValue(LineReader& reader, const kxString& first, kxString& value,
                                   const kxString& delimiter);
    template <typename Add>
    void ReadSection(const kxString& section, const kxString& delimiter, Add add);

    kxString m_path;
};
