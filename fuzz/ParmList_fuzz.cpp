// Any text given to the record parser or the parameter-list validator: the record always stays complete and
// writes back to a text that parses to the same record; a refused list leaves an empty result with a reason.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/params/ParamStore.h"
#include "server/params/ParmListValidator.h"
#include "tests/support/TestLog.h"

namespace {

char g_folder[] = "/tmp/parmlist_fuzz.XXXXXX";

void RemoveFolder() {
    std::filesystem::remove_all(g_folder);
}

// One store with the default record, in a folder of its own made once and removed at exit.
CParamStore& DefaultStore() {
    static CParamStore* const store = [] {
        if (::mkdtemp(g_folder) == nullptr) std::abort();
        std::atexit(RemoveFolder);
        auto* made = new CParamStore(testsupport::TestLog(), std::string(g_folder) + "/params.cfg");
        if (!made->Load()) std::abort();
        return made;
    }();
    return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    CParamSettings settings;
    settings.Parse(text);
    CParmFieldMap map;
    settings.GetParmMap(map);
    if (map.GetCount() != kHighestParmNumber + 1) std::abort();
    CParamSettings again;
    if (!again.Parse(settings.Serialize()) || again.Serialize() != settings.Serialize()) std::abort();

    CParmListValidator validator(DefaultStore());
    CParmFieldMap result;
    if (validator.Validate(text, result)) {
        if (result.GetCount() != kHighestParmNumber + 1) std::abort();
    } else if (result.GetCount() != 0 || validator.GetErrorText().empty()) {
        std::abort();
    }
    return 0;
}
