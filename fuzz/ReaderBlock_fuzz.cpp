// Any format, block and KSN texts given to the card-reader decryption either are refused with one of its two
// return codes or give back one clear byte per two hex characters, without a crash. The input is cut at its
// first two zero bytes into the format, the block text and the KSN text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/crypto/CryptoService.h"
#include "server/params/ParamStore.h"
#include "tests/support/TestLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut1 = input.find('\0');
    const size_t cut2 = cut1 == std::string::npos ? std::string::npos : input.find('\0', cut1 + 1);
    const std::string format = input.substr(0, cut1);
    const std::string block = cut1 == std::string::npos ? "" : input.substr(cut1 + 1, cut2 - cut1 - 1);
    const std::string ksn = cut2 == std::string::npos ? "" : input.substr(cut2 + 1);

    std::string clear = "untouched";
    int code = 0;
    static CParamStore params{testsupport::TestLog()};
    static CCryptoService crypto{params, testsupport::TestLog()};
    if (crypto.DecryptReaderBlock(format, block, ksn, clear, &code)) {
        if (clear.size() != block.size() / 2 || block.size() > 200 || block.size() % 2 != 0 ||
            ksn.size() != 20)
            std::abort();
    } else if (code != kReturnCodeBadEncryptedKey && code != kReturnCodeBadEncryptedBlock) {
        std::abort();
    }
    return 0;
}
