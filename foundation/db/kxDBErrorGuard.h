// The owner of a thrown kxCDBException and a guard that runs a block of database calls and hands back the
// failure's text, so that a handler is one line. Any thread; each call guards its own block.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Layer.h"
#include "foundation/db/kxCDBException.h"

// Owns an exception caught by pointer and deletes it (kxCDBException::Delete) when it goes.
struct kxCDBExceptionDeleter {
    void operator()(kxCDBException* e) const { kxCDBException::Delete(e); }
};
using kxCDBExceptionOwner = std::unique_ptr<kxCDBException, kxCDBExceptionDeleter>;

// Runs `block`. When it throws a kxCDBException, the exception is deleted and its error text returned;
// nothing when the block ran through. Other exceptions pass.
//   if (auto error = kxCatchDBError([&] { database.Open(path); })) return Refuse(*error);
template <class Block>
std::optional<std::string> kxCatchDBError(Block&& block) {
    try {
        std::forward<Block>(block)();
        return std::nullopt;
    } catch (kxCDBException* e) {
        const kxCDBExceptionOwner owned(e);
        return owned ? owned->GetErrorText() : std::string();
    }
}

// Runs `block` for its effect only (closing, tidying up): a kxCDBException it throws is deleted unread.
template <class Block>
void kxIgnoreDBError(Block&& block) {
    (void)kxCatchDBError(std::forward<Block>(block));
}
