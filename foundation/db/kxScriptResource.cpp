/*
 * A mutex-guarded map from number to script bytes; registering overwrites, and loading copies the
 * bytes out while the lock is held.
 */
#include "foundation/db/kxScriptResource.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<unsigned, std::string> scripts;
};

// Built on the first call, so a registration made during static initialisation finds it ready.
Registry& Scripts() {
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterScriptResource(unsigned id, std::string bytes) {
    std::lock_guard lock(Scripts().mutex);
    Scripts().scripts[id] = std::move(bytes);
}

bool LoadScriptResource(unsigned id, std::string& bytes) {
    bytes.clear();
    std::lock_guard lock(Scripts().mutex);
    auto it = Scripts().scripts.find(id);
    if (it == Scripts().scripts.end()) return false;
    bytes = it->second;
    return true;
}
