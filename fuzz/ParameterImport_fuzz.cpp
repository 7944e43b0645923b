// Any bytes as the merchant-parameter import file end in the import or its refusal, without a crash: a
// refusal prints its reason and leaves the stored record exactly as it was; an import prints one line and
// stores a record that loads again. The store starts each run from the same earlier record.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "app/ParameterImport.h"
#include "server/params/ParamStore.h"
#include "tests/support/TestLog.h"

namespace {

constexpr char kEarlierText[] = "3;17;999999999999999;99999999;1;0;N;N;N;;N;Y;N;0;1;;18005550100;3;Earlier;";

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good());
}

// The folder of the configuration and the list, removed when the run ends normally, and the stored bytes of
// the earlier record.
struct Files {
    Files() {
        char pattern[] = "/dev/shm/parameterimport_fuzz.XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        folder = pattern;
        config = folder + "/ktxquillon.cfg";
        list = folder + "/merchant.txt";
        CParamStore store(testsupport::TestLog(), config);
        CParamSettings earlier;
        Check(earlier.Parse(kEarlierText) && store.SetParamSettings(earlier));
        stored = ReadAll(config);
        Check(!stored.empty());
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static Files& Get() {
        static Files files;
        return files;
    }
    std::string folder, config, list, stored;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Files& files = Files::Get();
    WriteAll(files.config, files.stored);
    WriteAll(files.list, std::string(reinterpret_cast<const char*>(data), size));

    CParamStore store(testsupport::TestLog(), files.config);
    std::ostringstream out, err;
    const int result = ImportParameters(files.list, store, testsupport::TestLog(), out, err);
    if (result == kImportRefused) {
        Check(out.str().empty() && !err.str().empty());
        Check(ReadAll(files.config) == files.stored);
        return 0;
    }
    Check(result == kImportDone && err.str().empty() && !out.str().empty());
    CParamStore reloaded(testsupport::TestLog(), files.config);
    Check(reloaded.Load());
    return 0;
}
