// CSynchroStan: the two running numbers of the processor messages, each kept in a small file
// so that it goes on where it stopped after a restart: the primary gives trace numbers, the secondary item
// numbers. Thread safe: one lock serialises every read-increment-write of both files (it does not guard
// against another process); lock order: this lock, then the log writer's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/CriticalSection.h"
#include "processor/tcmp/Layer.h"

class CLogWriter;

// The counter files, in the folder given at construction (the working folder by default).
inline constexpr char kPrimaryStanFile[] = "SynchroStan.dat";
inline constexpr char kSecondaryStanFile[] = "SynchroStan2.dat";

// Numbers a counter reserves with one durable write of its file (the block's last number); the numbers of a
// block are then issued from memory.
inline constexpr int kStanBlockSize = 100;

class CSynchroStan {
public:
    // Counter files in `folder` ("" the working folder); failures logged to `log`, which must outlive it.
    // `blockSize` 1 writes the file at every number.
    explicit CSynchroStan(CLogWriter& log, std::string folder = "", int blockSize = kStanBlockSize);
    virtual ~CSynchroStan() = default;
    CSynchroStan(const CSynchroStan&) = delete;
    CSynchroStan& operator=(const CSynchroStan&) = delete;

    // The next number of a counter: the number in its file plus 1, restarting at 1 above `maximum` (a
    // negative or unreadable number restarts too). The counter reserves a block of numbers at a time: the
    // block's last number is written to the file as "%d" CR CR LF before the block's first number is
    // returned, and the rest of the block is issued from memory without touching the file (a crash skips what
    // was left of it; a number is never issued twice). A missing file is created holding 0. `error` is
    // emptied, then receives the failure text. Returns 0 when the file can neither be created nor read. When
    // the write fails, the number is still returned and the counter goes on from it in memory one number at
    // a time (logged), so that no number is issued twice while the file lags behind. `forced` other than -1
    // writes that value whatever the file holds (a reset), drops the block and returns the value; -1 when it
    // could not be written, and the counter goes on as before.
    int Next(bool primary, std::string& error, int maximum, int forced) KX_EXCLUDES(lock_);
    int NextPrimary(std::string& error, int maximum) { return Next(true, error, maximum, -1); }
    int NextSecondary(std::string& error, int maximum) { return Next(false, error, maximum, -1); }
    // `count` consecutive primary numbers at once, following the last number issued (wrapping above
    // `maximum`), with one write of the file, which keeps the last; returns the first. The block held is
    // dropped. For a batch upload, whose records take numbers in a row.
    int ReservePrimary(int count, std::string& error, int maximum) KX_EXCLUDES(lock_);
    // Writes each counter's last issued number back over its block's end, so that after a clean stop the
    // file holds the last number issued. False when a write failed (logged); the block then stays.
    bool WriteBackLastIssued() KX_EXCLUDES(lock_);
    // Writes 0, so that the next number is 1 (the batch close resets the item numbers). TRUE only when the 0
    // was written; on failure the counter goes on as before.
    bool ResetPrimary() { return Reset(true); }
    bool ResetSecondary() { return Reset(false); }
    // Writes `lastIssued`, so that the next number is the one after it (a repair at start). TRUE only when it
    // was written; the block held is dropped.
    bool SetLastIssued(bool primary, int lastIssued);

    // What a counter's file holds, looked at before numbers are taken (the start's check).
    enum class EFileState {
        kNumber,    // a regular file whose first line starts with a number from 0 to the maximum
        kMissing,   // no file: the first number creates it holding 0
        kNoNumber,  // a regular file without a number (empty, cut, damaged): numbers would be 0 or start over
        kOutOfRange,  // a number with a sign or above the maximum: numbers would start over at 1
        kUnusable,    // something that can never serve as the file (a folder, a FIFO, a file too large, no
                      // permission): `reason` says why
        kUnreadable,  // a regular file whose read failed in a way that may pass (an I/O error): `reason`
    };
    EFileState CheckFile(bool primary, int maximum, std::string& reason) const;
    // The path of a counter's file.
    std::string PathOf(bool primary) const;

private:
    // What a counter issued last, while its file could not be rewritten.
    struct Unsaved {
        bool pending = false;
        int64_t lastIssued = 0;
    };

    // The block a counter issues from memory: its numbers after `last` up to `end`.
    struct Block {
        bool held = false;
        int64_t last = 0;  // the last number issued
        int64_t end = 0;   // the number the file holds
        int maximum = 0;   // the maximum the block was reserved under
    };

    int Take(bool primary, std::string& error, int maximum, int forced, int count) KX_EXCLUDES(lock_);
    bool Reset(bool primary) KX_EXCLUDES(lock_);

    CLogWriter& log_;
    platform::CriticalSection lock_;
    std::string folder_;
    int blockSize_;
    Unsaved unsaved_[2] KX_GUARDED_BY(lock_);
    Block blocks_[2] KX_GUARDED_BY(lock_);
};
