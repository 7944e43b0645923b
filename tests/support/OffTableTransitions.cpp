// Linked into every test program that runs the request queue: a record written into a state the state table
// does not allow from the one it was in fails the test that was running. A test that provokes such a write
// on purpose replaces the hook for its own duration (SetOffTableHook).
#include <gtest/gtest.h>

#include "server/request/RequestState.h"

namespace {

const bool g_Installed = [] {
    SetOffTableHook([](const std::string& text) { ADD_FAILURE() << text; });
    return true;
}();

}  // namespace
