// The owner of a thrown kxCDBException and guards that run a block of database calls and hand back the
// failure (its text, or its text with SQLite's codes), so that a handler is one line. Any thread; each call
// guards its own block.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Layer.h"
#include "foundation/db/kxCDBException.h"
#include "foundation/db/kxDBFailure.h"

// Owns an exception caught by pointer and deletes it (kxCDBException::Delete) when it goes.
struct kxCDBExceptionDeleter {
    void operator()(kxCDBException* e) const { kxCDBException::Delete(e); }
};
using kxCDBExceptionOwner = std::unique_ptr<kxCDBException, kxCDBExceptionDeleter>;

// Runs `block`. When it throws a kxCDBException, the exception is deleted and its failure returned (text,
// SQLite's extended result code, the errno behind it); nothing when the block ran through. Other exceptions
// pass. For a caller that must tell a damaged file from a busy one.
//   if (auto failure = kxCatchDBFailure([&] { database.Open(path); })) return Failed(*failure);
template <class Block>
std::optional<kxDBFailure> kxCatchDBFailure(Block&& block) {
    try {
        std::forward<Block>(block)();
        return std::nullopt;
    } catch (kxCDBException* e) {
        const kxCDBExceptionOwner owned(e);
        return owned ? owned->GetFailure() : kxDBFailure();
    }
}

// The same, handing back the failure's text only.
//   if (auto error = kxCatchDBError([&] { database.Open(path); })) return Refuse(*error);
template <class Block>
std::optional<std::string> kxCatchDBError(Block&& block) {
    if (auto failure = kxCatchDBFailure(std::forward<Block>(block))) return std::move(failure->text);
    return std::nullopt;
}

// Runs `block` for its effect only (closing, tidying up): a kxCDBException it throws is deleted unread.
template <class Block>
void kxIgnoreDBError(Block&& block) {
    (void)kxCatchDBError(std::forward<Block>(block));
}
