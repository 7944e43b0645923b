// Any messages a local client sends on the management pipe are answered or end its connection, without a
// crash and without troubling the next client: a message of 1 to 4096 bytes gets one zero-terminated reply of
// at most 4096 bytes, exactly the responder's reply to the request's text (up to its first zero byte, at most
// 4095 bytes) cut to fit; an empty message or a longer one closes that client's connection. The input is a
// list of messages, each a 16-bit little-endian length (taken modulo 4400) and that many bytes (fewer at the
// input's end). The whole input is also given as a pipe name, whose socket path always fits.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/manage/ManagementResponder.h"
#include "foundation/kxPipeServer.h"
#include "platform/LocalPipe.h"

namespace {

constexpr char kPipeName[] = "fuzz_KeltrixAppDirectory";
constexpr size_t kLengthModulus = 4400;

void Check(bool condition) {
    if (!condition) std::abort();
}

class FixedModel : public IManagementModel {
public:
    std::string Caption() const override { return "KTX Quillon - Corvane 5.07"; }
    std::vector<std::string> Rows() const override {
        std::vector<std::string> rows(40, std::string(97, 'r'));
        rows[3].clear();
        rows[7] = std::string(3900, 'L');  // ends the list where it no longer fits
        return rows;
    }
};

// The pipe server with its responder, listening in a folder of its own (removed when the run ends normally).
struct Pipe {
    Pipe() : responder(Sources()) {
        char pattern[] = "/dev/shm/managementpipe_fuzz.XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        folder = pattern;
        platform::SetLocalPipeFolder(folder);
        server.SetOwner(&responder);
        server.SetRequestCallback(AppDirectoryRequestHandler);
        Check(server.Start(kxString(kPipeName)));
    }
    ~Pipe() {
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CManagementSources Sources() {
        CManagementSources sources;
        sources.model = &model;
        sources.logFolder = [] { return std::string("/var/lib/ktxquillon/KELTRIX_LOGS"); };
        // No documents folder: the settings form is refused before a picture is made, so that the reply does
        // not depend on the picture's random file name.
        sources.documentsFolder = [] { return std::string(); };
        return sources;
    }
    static Pipe& Get() {
        static Pipe pipe;
        return pipe;
    }
    platform::LocalPipeConnection Connect() {
        platform::LocalPipeConnection client = platform::LocalPipeConnection::Connect(kPipeName);
        Check(client.IsOpen() && client.SetReceiveTimeout(10000));  // a server that never answers fails
        return client;
    }
    FixedModel model;
    CManagementResponder responder;
    kxPipeServer server;
    std::string folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pipe& pipe = Pipe::Get();
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string path = platform::LocalPipePath(name);
    Check(name.empty() == path.empty() && path.size() < 108);

    platform::LocalPipeConnection client = pipe.Connect();
    std::vector<char> reply(kxPipeServer::kBufferSize + 64);
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t wanted = (data[at] | (static_cast<size_t>(data[at + 1]) << 8)) % kLengthModulus;
        at += 2;
        const std::string message(reinterpret_cast<const char*>(data + at), std::min(wanted, size - at));
        at += message.size();

        platform::PipeIo io = client.Write(message.data(), message.size());
        size_t received = 0;
        if (io == platform::PipeIo::kDone) io = client.Read(reply.data(), reply.size(), received);
        if (message.empty() || message.size() > kxPipeServer::kBufferSize) {
            // Refused: the server closed this client (a long message may still fail as it is written).
            Check(io == platform::PipeIo::kClosed || io == platform::PipeIo::kError);
            client = pipe.Connect();
            continue;
        }
        Check(io == platform::PipeIo::kDone);
        Check(received >= 1 && received <= kxPipeServer::kBufferSize && reply[received - 1] == '\0');
        const std::string_view request(
            message.data(),
            ::strnlen(message.data(), std::min<size_t>(message.size(), kxPipeServer::kBufferSize - 1)));
        std::string expected = pipe.responder.Reply(request, kxPipeServer::kBufferSize);
        if (expected.size() >= kxPipeServer::kBufferSize) expected.resize(kxPipeServer::kBufferSize - 1);
        Check(std::string_view(reply.data(), received - 1) == expected);
    }
    return 0;
}
