/*
 * Reads a process's CPU time and resident memory from two text files under /proc. ReadProcessUsage
 * loads both and passes their text to two parsers, which touch no files and so can be tested with
 * fixed strings. A failure at any step gives nullopt for the whole result, never a half-filled
 * one.
 */
#include "tools/ProcessUsage.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tools {

namespace {

std::optional<std::string> FileText(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<long long> CpuTicksOfStat(const std::string& statLine) {
    // "pid (comm) state ppid ...": the fields after the last ')' start with the state, field 3.
    const size_t end = statLine.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(statLine.substr(end + 1));
    std::string field;
    long long utime = 0, stime = 0;
    // Field 3 is the first one read, so `number` matches the field numbering of /proc. A line that
    // ends before field 15 falls out of the loop to nullopt.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number < 14) continue;
        try {
            size_t used = 0;
            const long long value = std::stoll(field, &used);
            // stoll stops at the first non-digit, so "7x" would pass as 7 without this test.
            if (used != field.size()) return std::nullopt;
            (number == 14 ? utime : stime) = value;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (number == 15) return utime + stime;
    }
    return std::nullopt;
}

std::optional<long> ResidentKbOfStatus(const std::string& statusText) {
    std::istringstream lines(statusText);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 matches only at the start of the line.
        if (line.rfind("VmRSS:", 0) != 0) continue;
        // "VmRSS:" is six characters long. Extraction skips the blanks before the number and
        // leaves the unit unread.
        std::istringstream value(line.substr(6));
        long kb = 0;
        if (value >> kb) return kb;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ProcessUsage> ReadProcessUsage(int pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/";
    const auto stat = FileText(folder + "stat");
    const auto status = FileText(folder + "status");
    // The process may end between the two reads, so either file can be absent.
    if (!stat || !status) return std::nullopt;
    const auto ticks = CpuTicksOfStat(*stat);
    const auto rss = ResidentKbOfStatus(*status);
    if (!ticks || !rss) return std::nullopt;
    // Ticks become seconds through the system's tick rate: at 100 ticks a second, 325 ticks are
    // 3.25 seconds.
    return ProcessUsage{static_cast<double>(*ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)), *rss};
}

}  // namespace tools
