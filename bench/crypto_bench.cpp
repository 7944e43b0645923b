// The crypto cost of POS traffic: client key imports, and RC4 request/reply pairs (each side imports the
// key).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/CryptoApi.h"
#include "server/crypto/CryptoService.h"
#include "server/crypto/HexCodec.h"
#include "server/params/ParamStore.h"
#include "tests/support/ClientEnvelope.h"
#include "tests/support/TestLog.h"

namespace {

using testsupport::Bytes;

// A working folder of its own for the key container, removed at exit.
struct BenchFolder {
    std::filesystem::path path;
    BenchFolder() {
        // mkdtemp writes the final name over the X characters, so it needs a writable string and
        // not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "ktxbench.XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
        std::filesystem::current_path(path);
    }
    ~BenchFolder() {
        // The error_code overload reports a failed removal through ec and does not throw, which
        // matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The folder is made on the first call and shared by both benchmarks. Callers ignore the result:
// they call it to have the working directory moved before any key container is created.
BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

// The client's key blob: an RC4 session key wrapped under the public key of the public-key blob.
Bytes ClientBlob(const Bytes& publicBlob, const Bytes& session) {
    return testsupport::SimpleKeyBlob(publicBlob, session);
}

void BM_KeyImport(benchmark::State& state) {
    Folder();
    // The library may run this function several times while it looks for an iteration count, so
    // each run starts by dropping the container of the one before.
    platform::CryptProvider::DeleteKeySet("Bench");
    auto provider = platform::CryptProvider::Acquire("Bench", platform::CryptProvider::Mode::NewKeySet);
    auto pair = provider->GenExchangeKey();
    Bytes pub;
    pair->ExportPublicKeyBlob(pub);
    Bytes blob = ClientBlob(pub, Bytes(16, 0x5A));
    for (auto _ : state) {
        // Only the import and the release of the key at the end of the pass are timed; the key
        // pair and the blob are made once, outside the loop.
        auto key = provider->ImportKey(blob.data(), blob.size());
        benchmark::DoNotOptimize(key.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyImport);

void BM_Rc4RequestReplyPair(benchmark::State& state) {
    Folder();
    CParamStore params{testsupport::TestLog()};
    CCryptoService service{params, testsupport::TestLog()};
    if (!service.Start()) {
        state.SkipWithError("crypto service did not start");
        return;
    }
    std::string keyText = service.GetPublicKeyText();
    Bytes pub;
    // Skips the first and last characters and reads the rest as hex pairs. A text of six
    // characters gives the pairs at 1 and 3, thus two bytes.
    for (size_t i = 1; i + 2 < keyText.size(); i += 2)
        pub.push_back(HexPairToByte(keyText[i], keyText[i + 1]));
    Bytes blob = ClientBlob(pub, Bytes(16, 0x5A));

    // A typical credit sale and its reply.
    std::string request;
    // Joins the fields with the separator 0x1C, none before the first.
    for (const char* field : {"TStream=Transaction", "TranType=Credit", "TranCode=Sale", "InvoiceNo=10045",
                              "RefNo=10045", "Purchase=25.10", "AcctNo=4111111111111111", "ExpDate=1230"})
        request += std::string(request.empty() ? "" : "\x1c") + field;
    std::string requestHex;
    // Encrypted once, outside the timing; each pass then decrypts this same text with the key
    // imported from the same blob.
    service.EncryptWithImportedKey(blob.data(), static_cast<uint32_t>(blob.size()), requestHex, request);
    std::string reply(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        // Both strings start empty in each pass, so their growth is part of the measured cost.
        std::string clear;
        std::string replyHex;
        service.DecryptWithImportedKey(blob.data(), static_cast<uint32_t>(blob.size()), requestHex, clear);
        service.EncryptWithImportedKey(blob.data(), static_cast<uint32_t>(blob.size()), replyHex, reply);
        benchmark::DoNotOptimize(replyHex.data());
    }
    // One item is a whole pair, a request decrypted and a reply encrypted.
    state.SetItemsProcessed(state.iterations());
    service.Stop();
}
// The argument is the reply length in characters before encryption; the request is the same for
// both sizes.
BENCHMARK(BM_Rc4RequestReplyPair)->Arg(600)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
