// The server program without its window: the start-up steps, the POS client server, and the orderly stop on
// SIGTERM or SIGINT, with the batch database thread. The processor link and the window come with their own
// subsystems.
// Called once, from main, on the main thread, before any other thread has started.
#pragma once

#include <ostream>

// The port the POS client server listens on unless the environment variable KTX_POS_PORT names another.
inline constexpr char kPosPortVariable[] = "KTX_POS_PORT";

inline constexpr char kLogDirectoryFailedText[] = "Unable to create Log Directory - logging disabled!";
inline constexpr char kCryptoStartFailedText[] =
    "Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
inline constexpr char kImportHintText[] =
    "Without a window, set the merchant parameters with: ktxquillon --import-parameters FILE";
inline constexpr char kNotBuiltYetText[] =
    "The processor link is not part of this build: POS clients can log in and ask for ServerVersion and "
    "BatchSummary; their transactions are queued and wait for a processor.";
inline constexpr char kDatabaseFailedPrefix[] = "ODBC Failed Reason: ";
inline constexpr char kDatabaseFailedSuffix[] = "\r\nFATAL ERROR!";
inline constexpr char kDatabaseIncompatibleText[] =
    "This Version of the 'dbCorvane' Database is NOT compatible\r\nwith this version of Corvane! - FATAL "
    "Error";

// Runs the server in the working folder until SIGTERM or SIGINT. Messages for the operator go to `out` and
// `err`. 0 after an orderly stop; 1 when a start-up step failed (the reason is reported and logged).
int RunServerProgram(std::ostream& out, std::ostream& err);
