// Any login message ends in one of the login results, without a crash: the client's echoed challenge is empty
// or upper-case hex of at most 255 bytes, and only a message holding the right answer is verified. The first
// input byte chooses the set-up: bit 0 puts a correct "FS M RS answer US" in front of the rest, so that the
// client-challenge and password rules are reached; bit 1 asks for the client/server password "pw".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/FuzzCrypto.h"
#include "server/crypto/CryptoService.h"
#include "server/crypto/HexCodec.h"
#include "server/log/CriticalStop.h"
#include "server/net/ClientConnection.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/protocol/ControlChars.h"
#include "tests/support/TestLog.h"

namespace {

const uint8_t kChallenge[kLoginChallengeBytes] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

void Check(bool condition) {
    if (!condition) std::abort();
}

// The crypto service started once, and two parameter records (password off, password "pw"), all made in a
// folder of their own that is removed at once (libFuzzer may end without running exit handlers).
struct Setup {
    Setup() {
        const std::filesystem::path folder = fuzzsupport::MakeFolder("/tmp/clientlogin_fuzz");
        fuzzsupport::StartCryptoIn(crypto, folder);
        plain = std::make_unique<CParamStore>(testsupport::TestLog(), (folder / "plain.cfg").string());
        withPassword =
            std::make_unique<CParamStore>(testsupport::TestLog(), (folder / "password.cfg").string());
        Check(plain->SetDefaultRecord() && withPassword->SetDefaultRecord());
        CParamSettings settings = withPassword->GetParamSettings();
        CParmFieldMap map;
        settings.GetParmMap(map);
        Check(map.Lookup(kParmUsePassword)->SetValue("Y") && map.Lookup(kParmPassword)->SetValue("pw"));
        settings.SetParmMap(map);
        Check(withPassword->SetParamSettings(settings));
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);

        uint8_t encrypted[kLoginChallengeBytes];
        std::copy(std::begin(kChallenge), std::end(kChallenge), encrypted);
        uint32_t length = kLoginChallengeBytes;
        Check(crypto.EncryptRc4Key3(encrypted, &length, length));
        rightPrefix = std::string(1, kFS) + "M" + kRS + BytesToHex(kLoginChallengeBytes, encrypted) + kUS;
    }
    static Setup& Get() {
        static Setup setup;
        return setup;
    }
    CParamStore seed{testsupport::TestLog()};  // the crypto service's seed (none is used)
    CCryptoService crypto{seed, testsupport::TestLog()};
    std::unique_ptr<CParamStore> plain, withPassword;
    CCriticalStop stop{testsupport::TestLog()};
    std::string rightPrefix;
};

bool IsUpperHex(const std::string& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return text.size() % 2 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Setup& setup = Setup::Get();
    const bool prefixed = (data[0] & 1) != 0;
    CParamStore* params = (data[0] & 2) != 0 ? setup.withPassword.get() : setup.plain.get();
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string message = prefixed ? setup.rightPrefix + rest : rest;

    CServerContext context{};
    context.log = &testsupport::TestLog();
    context.crypto = &setup.crypto;
    context.params = params;
    context.criticalStop = &setup.stop;
    CClientConnection connection(context);
    std::string echoed;
    const int result = connection.CheckLoginMessage(message, kChallenge, kLoginChallengeBytes, echoed);

    Check(result >= kLoginVerified && result <= kLoginOldClient);
    Check(IsUpperHex(echoed) && echoed.size() <= 510);
    if (message.find(kETX) == std::string::npos) Check(result == kLoginNoMessage);
    if (result == kLoginVerified || result == kLoginOldClient || result == kLoginBadPassword)
        Check(message.find(kRS) != std::string::npos);
    return 0;
}
