// CBatchCloseNote: the durable note "trailer confirmed for batch N", kept in a small file from the moment the
// processor confirmed a batch trailer until the batch's rows are marked closed. A note found at start means
// the server stopped in between: the processor has the batch, so its close is finished then and never
// uploaded again. One thread uses it (the database thread).
#pragma once

#include <optional>
#include <string>

#include "processor/batch/Layer.h"

inline constexpr char kBatchCloseNoteFile[] = "BatchCloseNote.dat";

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

private:
    std::string path_;
};
