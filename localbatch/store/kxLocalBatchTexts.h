// The fixed texts of the local batch store object: its name, the failure texts of opening, connecting,
// checking, indexing and numbering, and the printf formats that carry a value. Read-only; any thread.
#pragma once

#include "localbatch/Layer.h"

namespace kxlbtext {

// The name the store's callers know it by.
inline constexpr char kStoreName[] = "LocalBatchReport";
// Put in front of a failure text ("PREFIX: text") unless the text already starts with it.
inline constexpr char kDatabasePrefix[] = "DATABASE";
inline constexpr char kValidationPrefix[] = "VALIDATION";
inline constexpr char kPrefixSeparator[] = ": ";
inline constexpr char kUnknownError[] = "Unknown Error";

// Opening.
inline constexpr char kFailedToInitialize[] = "Failed to initialize \"%s\".";
inline constexpr char kOpenFirst[] = "Function \"Open\" must be called first.";
inline constexpr char kPasswordRequired[] = "Encryption password required.";
inline constexpr char kVersionRequired[] = "Database version number required.";
inline constexpr char kInvalidTableName[] =
    "Invalid table name: \"%s\" (only letters, digits and underscores are allowed).";
inline constexpr char kDefaultDriver[] = "SQL Server";

// Recording a transaction.
inline constexpr char kRequestEmpty[] = "Request cannot be empty.";
inline constexpr char kResponseEmpty[] = "Response cannot be empty.";
inline constexpr char kNoPasswordHeld[] =
    "No encryption password is held: \"Open\" must be called with one before transactions are recorded.";
inline constexpr char kRequestLength[] = "Request length must be between 1 and %d bytes, %d was given.";
inline constexpr char kFieldRequired[] = "\"%s\" is required.";
inline constexpr char kUnknownValue[] = "Unknown %s: \"%s\".";
inline constexpr char kAlreadyVoided[] =
    "For this \"%s\" transaction (using request id: \"%d\"), the original has already been voided.";
inline constexpr char kCmdStatusName[] = "CmdStatus";
inline constexpr char kTranAmountField[] = "TranAmount";  // set by the store itself; read for TranAmount only
inline constexpr char kZeroAmount[] = "0";
inline constexpr char kSafYes[] = "Yes";
inline constexpr char kSafNo[] = "No";

// The entry points.
inline constexpr char kStoreNotBuilt[] = "The local batch store has not been built by the program.";

// Connecting and checking.
inline constexpr char kNotConnected[] = "Not connected to the database.";
inline constexpr char kTableMissing[] = "Database table \"%s\" does not exist.";
inline constexpr char kTableSchema[] = "Database table \"%s\" does not have the correct schema.";
inline constexpr char kNoVersionRow[] = "Cannot find the database version information.";
inline constexpr char kResultColumns[] = "Result columns should be %d, %d were found.";
inline constexpr char kUnexpectedVersion[] = "Unexpected database version, expecting %2.2f, found %2.2f.";

// Row counts of an insert or update that must change one row.
inline constexpr char kInsertFailed[] = "Insert failed.";
inline constexpr char kInsertedRows[] = "Only one row should have been inserted, %d were inserted.";
inline constexpr char kUpdateFailed[] = "Update failed.";
inline constexpr char kUpdatedRows[] = "Only one row should have been updated, %d were updated.";

// The open-transaction index.
inline constexpr char kNoRequestId[] =
    "Could not add request to container, \"request id\" could not be found.";
inline constexpr char kNoIndexColumn[] = "Could not add request to container, \"%s\" could not be found.";
inline constexpr char kDuplicateRequestId[] =
    "Could not add request to container, request id: \"%d\" already existed in the container.";
inline constexpr char kInvalidRequestId[] = "Invalid request id: \"%d\".";
inline constexpr char kUnknownRequestId[] = "Cannot find request id: \"%d\".";
inline constexpr char kNoOriginal[] =
    "For a \"%s\" transaction, cannot find the original request using the %s key: \"%s\".";
inline constexpr char kEntryWithoutKey[] = "Cannot find %s key for request id: \"%d\".";
inline constexpr char kKeyNotIndexed[] = "Cannot find %s key: \"%s\".";
inline constexpr char kKeyOfOtherRequest[] =
    "Request id: \"%d\" and %s key: \"%s\", cannot find the actual request id: \"%d\".";
inline constexpr char kAdjustWord[] = "adjust";
inline constexpr char kVoidWord[] = "void";
inline constexpr char kTransactionWord[] = "transaction";
inline constexpr char kRecordWord[] = "record";
inline constexpr char kTranCodeName[] = "TranCode";

// Batch numbers.
inline constexpr char kInvalidAutoClose[] = "Invalid auto-close time: \"%s\", ";
inline constexpr char kInvalidDateFormat[] =
    "Invalid Batch Id date format: \"%s\", (format: 999, YYYY999, YY999, 999YYYY, 999YY, or any combination "
    "of "
    "YY, YYYY, MM, DD).";
inline constexpr char kInvalidBatchId[] =
    "Invalid Batch Id value: \"%s\", based on date format: \"%s\", and increment position: \"%s\".";
inline constexpr char kLeftWord[] = "left";
inline constexpr char kRightWord[] = "right";
inline constexpr char kNumbersNotPermitted[] = "Batch Numbers are not permitted.";
inline constexpr char kNumberRequired[] = "Batch Number is required.";

}  // namespace kxlbtext
