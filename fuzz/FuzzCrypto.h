// The fuzz targets' start of the crypto service: a folder of their own for its key container, and the service
// started there once. Only for the fuzz targets; their one thread.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/CryptoApi.h"
#include "server/crypto/CryptoService.h"

namespace fuzzsupport {

// A new folder `prefix` followed by six characters of its own (as "/tmp/name"); aborts when it cannot be
// made.
inline std::filesystem::path MakeFolder(const std::string& prefix) {
    std::string pattern = prefix + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Starts `crypto` with its key container in `folder`; aborts when it does not start.
inline void StartCryptoIn(CCryptoService& crypto, const std::filesystem::path& folder) {
    platform::CryptProvider::SetContainerFolder(folder);
    if (!crypto.Start()) std::abort();
}

// Starts `crypto` in a folder of its own that is removed at once: the started service holds its key pair in
// memory, and libFuzzer may end without running exit handlers.
inline void StartCrypto(CCryptoService& crypto, const std::string& prefix) {
    const std::filesystem::path folder = MakeFolder(prefix);
    platform::CryptProvider::SetContainerFolder(folder);
    const bool started = crypto.Start();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!started) std::abort();
}

}  // namespace fuzzsupport
