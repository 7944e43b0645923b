// Test helper: waits, with a bound, for a text in a log. The log writer writes on its own thread, so a line
// that an action logged may reach its file some time after the action's answer: every test that looks for a
// log line after an action waits for it here. The bound only keeps a broken test from hanging; nothing is
// proved by running it out. Only for tests; the test's own thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

constexpr std::chrono::seconds kLogWaitLimit{30};

// True as soon as `logged` (a look at a log) holds; false when it still does not after `limit`.
inline bool AwaitLog(const std::function<bool()>& logged, std::chrono::milliseconds limit = kLogWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!logged()) {
        if (std::chrono::steady_clock::now() > end) return logged();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The text of every log file a program wrote in its working folder `folder`, one file after another; empty
// when it has none.
inline std::string LogFilesText(const std::string& folder) {
    std::string all;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder + "/KELTRIX_LOGS", ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

// True as soon as the log in the working folder `folder` holds `text` anywhere.
inline bool AwaitLogText(const std::string& folder, const std::string& text,
                         std::chrono::milliseconds limit = kLogWaitLimit) {
    return AwaitLog([&] { return LogFilesText(folder).find(text) != std::string::npos; }, limit);
}

}  // namespace testsupport
