#include "foundation/db/kxScriptResource.h"

#include "foundation/db/EmbeddedScripts.h"

bool LoadScriptResource(unsigned id, std::string& bytes) {
    bytes.clear();
    for (const auto& script : kxembedded::kScripts) {
        if (script.id == id) {
            bytes.assign(reinterpret_cast<const char*>(script.bytes), script.size);
            return true;
        }
    }
    return false;
}
