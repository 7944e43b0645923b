// The server program without its window: the start-up steps, the reversal worker, the database thread, the
// processor interface, the dial backup (merchant parameter 12 at 1 or 2), the POS client server, and the
// orderly stop on SIGTERM or SIGINT (or when a thread asks the main window to close). The window comes with
// its own subsystem. Called once, from main, on the main thread, before any other thread has started.
#pragma once

#include <ostream>

// The port the POS client server listens on unless the environment variable KTX_POS_PORT names another.
inline constexpr char kPosPortVariable[] = "KTX_POS_PORT";

inline constexpr char kLogDirectoryFailedText[] = "Unable to create Log Directory - logging disabled!";
inline constexpr char kCryptoStartFailedText[] =
    "Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
inline constexpr char kImportHintText[] =
    "Without a window, set the merchant parameters with: ktxquillon --import-parameters FILE";
inline constexpr char kSspiStartFailedText[] =
    "Could Not Start SSPI \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
inline constexpr char kReversalStartFailedText[] = "Failed to Server Transaction Reversal Thread!";
inline constexpr char kRetryQuestionSuffix[] = "\r\n   Retry?";
inline constexpr char kProcessorHintText[] =
    "The processor could not be reached at start-up, so the server stopped. Check the processor's address "
    "(KTX_PROCESSOR_HOST and KTX_PROCESSOR_PORT; there is no built-in one), or set merchant parameter 9 (DO "
    "NOT CONNECT TO HOST ON STARTUP) to Y to start without this test connection.";
inline constexpr char kNotBuiltYetText[] =
    "The batch commands are not part of this build: BatchClose, BatchClear and DeleteHolds are queued and "
    "wait "
    "unanswered.";
inline constexpr char kDatabaseFailedPrefix[] = "ODBC Failed Reason: ";
inline constexpr char kDatabaseFailedSuffix[] = "\r\nFATAL ERROR!";
inline constexpr char kDatabaseIncompatibleText[] =
    "This Version of the 'dbCorvane' Database is NOT compatible\r\nwith this version of Corvane! - FATAL "
    "Error";

// Runs the server in the working folder until SIGTERM or SIGINT. Messages for the operator go to `out` and
// `err`. 0 after an orderly stop; 1 when a start-up step failed (the reason is reported and logged).
int RunServerProgram(std::ostream& out, std::ostream& err);
