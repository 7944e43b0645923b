// The CPU time and resident memory of a process, as Linux's /proc tells them: what the load client reads
// of the server it loads. Free functions without state; any thread.
#pragma once

#include <optional>
#include <string>

#include "tools/Layer.h"

namespace tools {

struct ProcessUsage {
    double cpuSeconds = 0;  // user and system time of all its threads so far
    long residentKb = 0;    // VmRSS
};

// Reads /proc/<pid>/stat and /proc/<pid>/status; nullopt when the process is gone or they cannot be read.
std::optional<ProcessUsage> ReadProcessUsage(int pid);

// The user and system clock ticks of a /proc/<pid>/stat line (fields 14 and 15, counted after the command
// name, which may itself hold spaces and parentheses); nullopt when the line is not one.
std::optional<long long> CpuTicksOfStat(const std::string& statLine);
// The VmRSS of a /proc/<pid>/status text in kB; nullopt without one.
std::optional<long> ResidentKbOfStatus(const std::string& statusText);

}  // namespace tools
