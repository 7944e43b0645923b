// Writing of INI ("profile") files: "[section]" header lines and "key=value" entry lines, each ending in CR
// LF. Thread safe: the writers of this process are serialised; each write replaces the file in one step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Sets `key` in [section] to `value`: the section's first entry of that key is replaced, else the entry is
// added at the end of the section; a missing section is added at the end of the file and a missing file made.
// A section is found by its header line (trimmed) "[" section "]..." exactly, and a key by the text before
// the first '=' of a trimmed entry line as ProfileKeyMatches says (case-sensitive). False when the file
// cannot be read or written, or a text holds a line break or zero byte, a key holds '=' or a section ']'
// (nothing is written). True when the key of an entry line (the text before its first '=') names `key`: the
// two are equal once trailing blanks and TABs are cut from each, so "Port" finds "Port = 1" but not
// "PortNumber=1". Readers and writers of profile files match keys by this one rule.
bool ProfileKeyMatches(std::string_view entryKey, std::string_view key);

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

// Replaces everything between [section]'s header and the next header with `lines` (each "key=value"); no
// lines leave the section empty. A missing section is added at the end. False as above.
bool WriteProfileSection(const std::string& path, const std::string& section,
                         const std::vector<std::string>& lines);

}  // namespace platform
