// Any bytes from a POS client, received in chunks of any size, are cut at ETX into the messages the request
// loop dispatches, without a crash: each message is exactly the bytes since the previous ETX when they are
// at most the limit, and a longer one is refused whole (nothing of it is dispatched). Each message then goes
// the dispatch's way up to the queue: cut at its first zero byte, parsed, masked for the log, and answered
// with its error reply when refused. The first input byte sets the receive chunk (1 to 256 bytes); the
// second, when odd, makes the rest one message of the limit and that many bytes more.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzCrypto.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/log/LogMasking.h"
#include "server/net/RequestFramer.h"
#include "server/params/ParamStore.h"
#include "server/protocol/ControlChars.h"
#include "server/request/TranRequest.h"
#include "tests/support/TestLog.h"

namespace {

// The crypto service started once, its key container in a folder removed at once (libFuzzer may end without
// running exit handlers).
struct Server {
    Server() { fuzzsupport::StartCrypto(crypto, "/tmp/posstream_fuzz"); }
    static Server& Get() {
        static Server server;
        return server;
    }
    CParamStore params{testsupport::TestLog()};
    CCryptoService crypto{params, testsupport::TestLog()};
    COpenItemsCounter openItems{testsupport::TestLog()};
    CServerContext context{nullptr,    nullptr, &crypto, &params, nullptr,
                           &openItems, nullptr, nullptr, nullptr, &testsupport::TestLog()};
};

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Ended {
    bool overlong;
    std::string message;
};

// What the stream should give: every ETX ends a message, refused when longer than the limit.
std::vector<Ended> Expected(const std::string& stream) {
    std::vector<Ended> ended;
    size_t start = 0;
    for (size_t etx = stream.find(kETX); etx != std::string::npos; etx = stream.find(kETX, start)) {
        const std::string message = stream.substr(start, etx - start);
        ended.push_back(message.size() > kRequestMessageLimit ? Ended{true, ""} : Ended{false, message});
        start = etx + 1;
    }
    return ended;
}

void Dispatch(Server& server, const std::string& message) {
    CTranRequest request;
    request.SetText(server.context, message.substr(0, message.find('\0')));
    std::string logged = request.GetRequestText();
    MaskRequestText(logged);
    if (request.m_RequestClass == kClassRefused || request.m_RequestClass == kClassRefusedAdmin)
        Check(!request.BuildErrorReply(server.context).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Server& server = Server::Get();
    const size_t chunk = static_cast<size_t>(data[0]) + 1;
    std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
    if ((data[1] & 1) != 0) {
        // Around the limit: the rest decides how far past it the message runs.
        const size_t beyond = std::min<size_t>(stream.size(), 4);
        std::string filler(kRequestMessageLimit - 2 + beyond, 'A');
        stream = filler + stream.substr(beyond);
    }

    CRequestFramer framer;
    std::string message;
    std::vector<Ended> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t end = std::min(stream.size(), at + chunk);
        for (size_t i = at; i < end; ++i) {
            switch (framer.Add(stream[i], message)) {
                case CRequestFramer::Cut::kNone:
                    break;
                case CRequestFramer::Cut::kOverlong:
                    got.push_back({true, ""});
                    break;
                case CRequestFramer::Cut::kMessage:
                    Check(message.size() <= kRequestMessageLimit);
                    got.push_back({false, message});
                    Dispatch(server, message);
                    break;
            }
        }
    }
    const std::vector<Ended> expected = Expected(stream);
    Check(got.size() == expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        Check(got[i].overlong == expected[i].overlong && got[i].message == expected[i].message);
    return 0;
}
