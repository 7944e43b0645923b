// Test helpers for what the server puts out: the three texts a client reads out of a reply document, and the
// log lines written so far in the working folder (after an action, waited for with AwaitLogged). Only for
// tests; the test's own thread.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "server/log/LogWriter.h"
#include "tests/support/LogWait.h"
#include "tests/support/TestLog.h"
#include "tools/PosClient.h"

namespace testsupport {

// What a client reads out of a reply document.
struct Reply {
    std::string code, status, text;
};

inline Reply ReplyOf(const std::string& document) {
    return Reply{tools::ElementText(document, "KTXXReturnCode").value_or("?"),
                 tools::ElementText(document, "CmdStatus").value_or("?"),
                 tools::ElementText(document, "TextResponse").value_or("?")};
}

inline Reply ReplyOf(const std::optional<tools::Frame>& frame) {
    if (!frame) return {"(none)", "", ""};
    return ReplyOf(frame->payload);
}

// Every log text written so far under KELTRIX_LOGS, without its time stamp, CRs removed, once `log` (the
// writer the code under test logs to) has written what it was given.
inline std::vector<std::string> LogLines(CLogWriter& log) {
    log.Flush();
    std::string all;
    for (auto& entry : std::filesystem::directory_iterator("KELTRIX_LOGS")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
    }
    all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
    std::vector<std::string> lines;
    const std::string sep = "\n----------\n";
    for (size_t at = 0, next; (next = all.find(sep, at)) != std::string::npos; at = next + sep.size())
        lines.push_back(all.substr(at + 10, next - at - 10));
    return lines;
}

inline std::vector<std::string> LogLines() {
    return LogLines(TestLog());
}

inline bool Logged(CLogWriter& log, const std::string& text) {
    auto lines = LogLines(log);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

inline bool Logged(const std::string& text) {
    return Logged(TestLog(), text);
}

// True when a log text starts with `prefix`.
inline bool LoggedStartingWith(CLogWriter& log, const std::string& prefix) {
    auto lines = LogLines(log);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

inline bool LoggedStartingWith(const std::string& prefix) {
    return LoggedStartingWith(TestLog(), prefix);
}

// After an action: waits (AwaitLog) until `log` has written a line that is `text`, or one that starts with
// `prefix`. Another thread may log it after the action's answer.
inline bool AwaitLogged(CLogWriter& log, const std::string& text) {
    return AwaitLog([&] { return Logged(log, text); });
}

inline bool AwaitLogged(const std::string& text) {
    return AwaitLogged(TestLog(), text);
}

inline bool AwaitLoggedStartingWith(CLogWriter& log, const std::string& prefix) {
    return AwaitLog([&] { return LoggedStartingWith(log, prefix); });
}

inline bool AwaitLoggedStartingWith(const std::string& prefix) {
    return AwaitLoggedStartingWith(TestLog(), prefix);
}

}  // namespace testsupport
