/*
 * Builds the heap-allocated exception from either kind of library failure: a plain one yields its
 * text alone, a database one also its codes, errno and read-only-mount flag.
 */
#include "foundation/db/kxCDBException.h"

#include "foundation/kxException.h"

kxCDBException* kxCDBException::FromLibrary(const kxException& e) {
    return new kxCDBException(e.Message().Str());
}

kxCDBException* kxCDBException::FromLibrary(const kxDatabaseException& e) {
    kxDBFailure failure;
    failure.text = e.Message().Str();
    failure.code = e.Code();
    failure.systemErrno = e.SystemErrno();
    failure.onReadOnlyMount = e.OnReadOnlyMount();
    return new kxCDBException(std::move(failure));
}
