// The program's version resource: one table of version strings compiled into every program that links it,
// readable back from a program file. Thread safe (read-only data).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Entry name and value, in the table's order. The table is a stored-data contract: the batch database's file
// name is built from its FileVersion, so it changes only on purpose.
using VersionStrings = std::vector<std::pair<std::string, std::string>>;

// The table compiled into this program.
VersionStrings OwnVersionStrings();
// The table found in the program file at `path`; empty when the file cannot be read or holds none.
VersionStrings ReadVersionStrings(const std::string& path);

}  // namespace platform
