// A management-pipe client, written from docs/management.md: finds a server's pipe from its process id (or
// its program's name), sends "COMMAND", RS and a keyword, and reads the zero-terminated reply. It shares no
// code with the server. One ManagementClient is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/Layer.h"

namespace tools {

// The pipe name of a process: its digits reversed, 1..9 as A..I and 0 as J, then "_KeltrixAppDirectory".
std::string ManagementPipeNameFor(uint32_t processId);
// The runtime folder: `chosen` when not empty, else $KTX_RUNTIME_DIR when set and not empty, else
// "/tmp/keltrix".
std::string ManagementRuntimeFolder(const std::string& chosen = "");
// The process ids of running processes whose program name (as /proc/<pid>/comm gives it, at most 15
// characters) is `name`.
std::vector<uint32_t> ProcessIdsNamed(const std::string& name);

class ManagementClient {
public:
    ManagementClient() = default;
    ~ManagementClient();
    ManagementClient(const ManagementClient&) = delete;
    ManagementClient& operator=(const ManagementClient&) = delete;

    // Connects to the pipe `name` (with or without "\\.\pipe\") in `folder`; false with `error` set.
    bool Connect(const std::string& folder, const std::string& name, std::string& error);
    // Sends "COMMAND", RS, `keyword` and a zero byte; the reply's text without its zero byte, or nothing
    // when the pipe fails or `timeoutMs` passes.
    std::optional<std::string> Ask(const std::string& keyword, int timeoutMs = 20000);
    // Sends `request` as one message exactly as given, and reads the reply the same way.
    std::optional<std::string> Exchange(const std::string& request, int timeoutMs = 20000);
    void Close();

private:
    int fd_ = -1;
};

}  // namespace tools
