// The connection values the local batch store uses for the user name, password, server and database name that
// its caller leaves out. Filled once while the local batch tables are built; afterwards read-only, any
// thread.
#pragma once

#include "foundation/kxSecuredString.h"
#include "localbatch/Layer.h"

class kxDefaultConnection {
public:
    kxDefaultConnection() = default;  // all four empty until Fill
    kxDefaultConnection(const kxDefaultConnection&) = delete;
    kxDefaultConnection& operator=(const kxDefaultConnection&) = delete;

    // Sets the four values; each plain text exists only briefly, in a wiping string that is wiped afterwards.
    void Fill();

    const kxSecuredString& UserName() const { return userName_; }
    const kxSecuredString& Password() const { return password_; }
    const kxSecuredString& Server() const { return server_; }
    // With SQLite, the database file: relative, so it lies in the working folder.
    const kxSecuredString& Database() const { return database_; }

private:
    kxSecuredString userName_;
    kxSecuredString password_;
    kxSecuredString server_;
    kxSecuredString database_;
};

// The program-wide values (see kxLocalBatchTables).
const kxDefaultConnection& DefaultConnection();
