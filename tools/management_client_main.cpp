// management_client: asks a KTX Quillon server in management mode one question over its management pipe and
// prints the reply (docs/management.md).
//   management_client [--runtime-dir DIR] PID|PROGRAM-NAME KEYWORD...
// Exit status: 0 a reply, 1 an error reply, 2 wrong arguments, 3 the pipe cannot be reached.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/ManagementClient.h"

namespace {

// Returns the exit status for wrong arguments, so main can return the call directly.
int Usage() {
    std::fprintf(stderr,
                 "usage: management_client [--runtime-dir DIR] PID|PROGRAM-NAME KEYWORD...\n"
                 "  for example: management_client ktxquillon APP NAME\n");
    return 2;
}

// Makes control characters visible, so the separator 0x1E appears as "<1E>". Newlines and tabs
// stay as layout, and bytes from 0x80 up pass through unchanged.
std::string Shown(const std::string& text) {
    std::string shown;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\n' && c != '\t') {
            char code[8];
            std::snprintf(code, sizeof code, "<%02X>", u);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    std::string folder;
    if (i + 1 < argc && std::string(argv[i]) == "--runtime-dir") {
        folder = argv[i + 1];
        i += 2;
    }
    if (argc - i < 2) return Usage();
    const std::string target = argv[i++];
    std::string keyword = argv[i++];
    // Joins the remaining words with single spaces, so APP NAME needs no quotes in the shell.
    for (; i < argc; ++i) keyword += std::string(" ") + argv[i];

    uint32_t processId = 0;
    char* end = nullptr;
    const unsigned long number = std::strtoul(target.c_str(), &end, 10);
    // Only a text that is a number to its end counts as a process id; "12ab" is looked up as a
    // program name.
    if (!target.empty() && *end == '\0') {
        processId = static_cast<uint32_t>(number);
    } else {
        const std::vector<uint32_t> ids = tools::ProcessIdsNamed(target);
        // With no match or several there is no single process to ask, so the user must choose.
        if (ids.size() != 1) {
            std::fprintf(stderr, "%zu running processes named %s: give the process id\n", ids.size(),
                         target.c_str());
            return 3;
        }
        processId = ids[0];
    }

    tools::ManagementClient client;
    std::string error;
    if (!client.Connect(tools::ManagementRuntimeFolder(folder), tools::ManagementPipeNameFor(processId),
                        error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    const std::optional<std::string> reply = client.Ask(keyword);
    if (!reply) {
        std::fprintf(stderr, "no reply from process %u\n", processId);
        return 3;
    }
    std::printf("%s\n", Shown(*reply).c_str());
    // Tests the raw reply, because Shown would have turned the separator into "<1E>".
    return reply->rfind("ERROR\x1E", 0) == 0 ? 1 : 0;
}
