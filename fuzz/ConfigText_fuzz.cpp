// Any bytes given to the configuration file reader either fail cleanly or give a tree that writes back and
// reads again to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ConfigStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::ConfigTree tree;
    std::string error;
    if (!platform::ParseConfigText(text, tree, error)) return 0;
    platform::ConfigTree again;
    if (!platform::ParseConfigText(platform::FormatConfigText(tree), again, error) || again != tree)
        std::abort();
    return 0;
}
