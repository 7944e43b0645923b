// Any bytes given to the request parser end in one of its outcomes, without a crash: an abort request, a
// refusal (class 2, kind 0) or an understood request (class 0 or 3, a kind, return code 1003), the record
// still unqueued. The first input byte chooses the path: bit 0 clear, the rest is the received text (the
// envelope path); set, the rest is the clear text of a correctly encrypted request (the field rules). Bit 1
// fills the open batch to its limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCrypto.h"
#include "server/OpenItemsCounter.h"
#include "server/crypto/CryptoService.h"
#include "server/params/ParamStore.h"
#include "server/request/TranRequest.h"
#include "tests/support/ClientEnvelope.h"
#include "tests/support/TestLog.h"

namespace {

const testsupport::Bytes kSession = {0x5A, 0x13, 0xC7, 0x29, 0x84, 0xE1, 0x3B, 0x66,
                                     0x0D, 0xF2, 0x97, 0x4C, 0xA8, 0x15, 0x70, 0xBE};

// The crypto service started once, with its key container in a folder of its own. The started service holds
// the key pair in memory, so the folder is removed at once (libFuzzer may end without running exit handlers).
struct Server {
    Server() {
        fuzzsupport::StartCrypto(crypto, "/tmp/tranrequest_fuzz");
        keyBlob = testsupport::WrapSessionKey(crypto.GetPublicKeyText(), kSession);
        if (keyBlob.empty()) std::abort();
    }
    static Server& Get() {
        static Server server;
        return server;
    }
    CParamStore params{testsupport::TestLog()};
    CCryptoService crypto{params, testsupport::TestLog()};
    COpenItemsCounter openItems{testsupport::TestLog()};
    // What the parser reads: the crypto service, the open-item counter and the parameters.
    CServerContext context{nullptr,    nullptr, &crypto, &params, nullptr,
                           &openItems, nullptr, nullptr, nullptr, &testsupport::TestLog()};
    std::string keyBlob;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Server& server = Server::Get();
    const bool encrypted = (data[0] & 1) != 0;
    server.openItems.Set((data[0] & 2) != 0 ? 975 : 0);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text =
        encrypted ? testsupport::EncryptedRequest(server.keyBlob, kSession, rest, "fuzz") : rest;

    CTranRequest request;
    request.SetText(server.context, text);

    Check(request.m_State == kStateBuilt);
    switch (request.m_RequestClass) {
        case kClassAbort:
            Check(!encrypted && request.m_ReturnCode == 4010 && request.m_RequestText == text);
            break;
        case kClassRefused:
            Check(request.m_Kind == kKindInvalid);
            // A well-formed envelope is refused only for its empty payload; otherwise the fields decide.
            if (encrypted && !rest.empty())
                Check(request.m_ReturnCode != 4011 && request.m_ReturnCode != 4010);
            break;
        case kClassEncrypted:
        case kClassExclusive:
            Check(request.m_Kind != kKindInvalid && request.m_ReturnCode == 1003);
            Check(request.m_KindName == CTranRequest::GetKindName(request.m_Kind));
            break;
        default:
            Check(false);
    }

    // The request's line in the log: no control byte of the client's but the FS before a field's name.
    if (const auto logged = request.RequestTextForTheLog()) {
        for (size_t i = 0; i < logged->size(); ++i) {
            const auto byte = static_cast<unsigned char>((*logged)[i]);
            if (byte >= 0x20 && byte != 0x7F) continue;
            const bool separator = byte == 0x1C && i + 1 < logged->size() &&
                                   (((*logged)[i + 1] | 0x20) >= 'a' && ((*logged)[i + 1] | 0x20) <= 'z');
            Check(separator && request.m_ClearFields);
        }
    }
    return 0;
}
