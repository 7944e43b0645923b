// CBatchCloseNote: the durable note "trailer confirmed for batch N", kept in a small file from the moment the
// processor confirmed a batch trailer until the batch's rows are marked closed. A note found at start means
// the server stopped in between: the processor has the batch, so its close is finished then and never
// uploaded again. A note that cannot be read is left to the administrator, and no BatchClose runs while it
// stands.
// CBatchTrailerMark: the durable mark "trailer sent for batch N", written before a trailer leaves and kept
// until its answer came (a confirmation: until the close note or the closed rows keep it). A mark that stands
// means the answer was lost (a stop, a broken line) or nothing else kept it: the processor may have closed
// the batch, so the next BatchClose asks the operator to check before it uploads again.
// One thread uses them (the database thread).
#pragma once

#include <optional>
#include <string>

#include "processor/batch/Layer.h"

inline constexpr char kBatchCloseNoteFile[] = "BatchCloseNote.dat";
inline constexpr char kBatchTrailerMarkFile[] = "BatchTrailerMark.dat";

// The texts about the note and the mark that the settlement's commands and its upload both give (log lines,
// and what an operator is told of a mark that stands).
inline constexpr char kLogNoteNotRemoved[] = "Batch close note %s could not be removed";
inline constexpr char kLogMarkNotRemoved[] = "Batch trailer mark %s could not be removed";
inline constexpr char kMayBeClosedText[] =
    "batch %s may already be closed at the processor: ask it before closing again";

class CBatchCloseNote {
public:
    // The note file in `folder` (the working folder when empty).
    explicit CBatchCloseNote(std::string folder = "");

    // Writes the note for `batchNo` whole and durably (on the disk before it returns). False on failure, with
    // the system's reason in `error`.
    bool Write(const std::string& batchNo, std::string& error);
    // The batch number of a note that is there; nullopt when there is none. A note that cannot be read back
    // as one gives nullopt with `damaged` set.
    std::optional<std::string> Read(bool& damaged) const;
    // Removes the note; true when none is left.
    bool Remove();

    const std::string& Path() const { return path_; }

protected:
    // The file `fileName` in `folder`, holding `prefix` and the batch number.
    CBatchCloseNote(const std::string& folder, const char* fileName, const char* prefix);

private:
    std::string path_;
    std::string prefix_;
};

class CBatchTrailerMark : public CBatchCloseNote {
public:
    // The mark file in `folder` (the working folder when empty).
    explicit CBatchTrailerMark(const std::string& folder = "");
};
