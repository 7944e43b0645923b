// kxDBFailure: a database failure as a caller weighs it: its text, SQLite's extended result code and the
// errno of the system call behind it, or the program's own refusal of a file that is not what it must be.
// A plain value; any thread.
#pragma once

#include <string>

#include "foundation/Layer.h"

struct kxDBFailure {
    enum class EClass {
        kEngine,   // reported by SQLite (code, systemErrno), or by the layer itself with code 0
        kRefused,  // the program's own refusal: no batch table, or a folder, FIFO or other file where the
                   // database's folder, file, -wal or -shm belongs
    };

    std::string text;
    int code = 0;  // SQLite's extended result code (SQLITE_IOERR_READ, SQLITE_CORRUPT, ...); 0: none
    int systemErrno =
        0;  // sqlite3_system_errno at the failure, or the errno of the layer's own call; 0: none
    // A read-only failure on a file whose file system is mounted read-only (a remount may cure it).
    bool onReadOnlyMount = false;
    EClass kind = EClass::kEngine;

    static kxDBFailure Refused(std::string text) {
        kxDBFailure failure;
        failure.text = std::move(text);
        failure.kind = EClass::kRefused;
        return failure;
    }
};
