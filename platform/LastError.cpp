/*
 * Backs both functions with a thread-local variable, so no lock is needed.
 */
#include "platform/LastError.h"

namespace platform {
namespace {

thread_local uint32_t t_lastError = kErrorSuccess;

}  // namespace

uint32_t GetLastError() {
    return t_lastError;
}

void SetLastError(uint32_t code) {
    t_lastError = code;
}

}  // namespace platform
