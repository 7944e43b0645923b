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

class CSynchroStan {
public:
    // Counter files in `folder` ("" the working folder); failures logged to `log`, which must outlive it.
    explicit CSynchroStan(CLogWriter& log, std::string folder = "");
    virtual ~CSynchroStan() = default;
    CSynchroStan(const CSynchroStan&) = delete;
    CSynchroStan& operator=(const CSynchroStan&) = delete;

    // The next number of a counter: the number in its file plus 1, restarting at 1 above `maximum` (a
    // negative or unreadable number restarts too), written back as "%d" CR CR LF before it is returned. A
    // missing file is created holding 0. `error` is emptied, then receives the failure text. Returns 0 when
    // the file can neither be created nor read. When the rewrite fails, the number is still returned and the
    // counter goes on from it in memory (logged), so that no number is issued twice while the file lags
    // behind. `forced` other than -1 writes that value whatever the file holds (a reset) and returns it; -1
    // when it could not be written, and the counter goes on as before.
    int Next(bool primary, std::string& error, int maximum, int forced) KX_EXCLUDES(lock_);
    int NextPrimary(std::string& error, int maximum) { return Next(true, error, maximum, -1); }
    int NextSecondary(std::string& error, int maximum) { return Next(false, error, maximum, -1); }
    // `count` consecutive primary numbers at once, as NextPrimary would give them one by one (wrapping above
    // `maximum`), with one write of the file, which keeps the last; returns the first. For a batch upload,
    // whose records take numbers in a row.
    int ReservePrimary(int count, std::string& error, int maximum) KX_EXCLUDES(lock_);
    // Writes 0, so that the next number is 1 (the batch close resets the item numbers). TRUE only when the 0
    // was written; on failure the counter goes on as before.
    bool ResetPrimary() { return Reset(true); }
    bool ResetSecondary() { return Reset(false); }

private:
    // What a counter issued last, while its file could not be rewritten.
    struct Unsaved {
        bool pending = false;
        int64_t lastIssued = 0;
    };

    int Take(bool primary, std::string& error, int maximum, int forced, int count) KX_EXCLUDES(lock_);
    bool Reset(bool primary) KX_EXCLUDES(lock_);
    std::string PathOf(bool primary) const;

    CLogWriter& log_;
    platform::CriticalSection lock_;
    const std::string folder_;
    Unsaved unsaved_[2] KX_GUARDED_BY(lock_);
};
