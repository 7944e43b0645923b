// pos_client: logs in to a KTX Quillon server, sends one request and prints what comes back.
//   pos_client [--host H] [--port P] [--form F] [--password PW] [--key1 HEX] [--key3 HEX] [--raw] REQUEST
// The login keys are the published ones unless --key1 / --key3 give others (hex).
// REQUEST is key=value fields separated by '|' (sent as FS). With --raw the request is sent as it stands,
// after '|' -> FS, without encryption or an ETX of its own.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/PosClient.h"

namespace {

void Print(const char* what, const std::string& text) {
    std::string shown;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\r' && c != '\n' && c != '\t') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", u);
            shown += buf;
        } else {
            shown += c;
        }
    }
    std::printf("%s:\n%s\n", what, shown.c_str());
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: pos_client [--host H] [--port P] [--form F] [--password PW] [--key1 HEX] [--key3 HEX] "
        "[--raw] REQUEST\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", form = "M", password, request;
    std::string key1Hex, key3Hex;
    int port = 9000;
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--host")
            host = next();
        else if (a == "--port")
            port = std::atoi(next().c_str());
        else if (a == "--form")
            form = next();
        else if (a == "--password")
            password = next();
        else if (a == "--key1")
            key1Hex = next();
        else if (a == "--key3")
            key3Hex = next();
        else if (a == "--raw")
            raw = true;
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else
            request = a;
    }
    if (request.empty()) return Usage();
    for (char& c : request)
        if (c == '|') c = tools::kFS;

    // The published login keys unless the command line names others.
    tools::PosClient::Keys keys = tools::PosClient::PublishedLoginKeys();
    if ((!key1Hex.empty() && !tools::FromHex(key1Hex, &keys.loginKey1)) ||
        (!key3Hex.empty() && !tools::FromHex(key3Hex, &keys.loginKey3))) {
        std::fprintf(stderr, "pos_client: --key1 and --key3 must be hex texts\n");
        return 2;
    }
    tools::PosClient client(keys);
    if (!client.Connect(host, static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "pos_client: cannot connect to %s:%d\n", host.c_str(), port);
        return 1;
    }
    auto greeting = client.ReadGreeting();
    if (!greeting) {
        std::fprintf(stderr, "pos_client: no greeting from the server\n");
        return 1;
    }
    Print("greeting", greeting->frame.payload);
    bool verified = false;
    auto login = client.Login(form, password, &verified);
    if (!login) {
        std::fprintf(stderr, "pos_client: no answer to the login\n");
        return 1;
    }
    Print("login", login->payload);
    if (!verified) return 1;

    if (!(raw ? client.SendRaw(request) : client.SendRequest(request))) {
        std::fprintf(stderr, "pos_client: send failed\n");
        return 1;
    }
    // A "Queued" acknowledgement comes first for transactions; the final reply follows.
    while (auto frame = client.ReadFrame()) {
        std::string doc = client.Document(*frame);
        Print(frame->type == '2' ? "reply (decrypted)" : "reply", doc);
        auto text = tools::ElementText(doc, "TextResponse").value_or("");
        if (text.rfind("Queued:", 0) != 0) return 0;
    }
    std::fprintf(stderr, "pos_client: connection closed or timed out\n");
    return 1;
}
