// The server's one log: callers format and queue lines, a writer thread of its own appends them in batches to
// the day's file "KELTRIX_LOGS/KTXmmddyyyy.log" under the working folder. Thread safe: any thread may log.
// Before a line is written the writer masks what must not reach the disk (LogMasking.h): an encrypted
// message, the login's key blob and challenge, which only the server's own bytes can frame, since every
// value a client sent comes to it with its control bytes escaped (ClientTextShown); its last pass, over every
// line whatever it holds, leaves only the last four digits of any run of 13 to 19 digits (blanks or dashes
// allowed between groups) that passes the Luhn check, so a card number that a client put where no card field
// is expected is never written in clear. Then, after every mask, each line's control and non-ASCII bytes are
// written as \xNN (platform/OutsideText.h), so that a client's escape sequences cannot act on the terminal of
// an operator who follows the file. Lines that cannot be written (the folder gone or unwritable, the disk
// full) are counted: the first loss is said once on stderr (the journal of a service), and once writing works
// again the day's file gets "N log lines lost between ... and ..." before the next lines.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlainMutex.h"
#include "server/log/Layer.h"

namespace platform {
class Thread;
}

// Log folder, file-name parts and separator of the daily log file.
inline constexpr char kLogFolder[] = "KELTRIX_LOGS";
inline constexpr char kLogFilePrefix[] = "KTX";
inline constexpr char kLogSeparator[] = "----------";

// The queue of lines between the logging threads and the writer thread.
// AddLine and TakePending are thread safe (they take the queue's lock, which is never held while anything
// else is taken); the writing lines belong to the writer thread alone.
class CLogLineQueue {
public:
    CLogLineQueue() = default;
    virtual ~CLogLineQueue() = default;
    CLogLineQueue(const CLogLineQueue&) = delete;
    CLogLineQueue& operator=(const CLogLineQueue&) = delete;

    // Appends one line to the pending lines.
    virtual void AddLine(std::string line) KX_EXCLUDES(m_Lock);
    // Moves every pending line, in order, to the end of the writing lines; returns how many it moved.
    size_t TakePending() KX_EXCLUDES(m_Lock);

protected:
    platform::PlainMutex m_Lock;  // guards m_Pending, m_Added and what derived classes add to it
    std::vector<std::string> m_Pending KX_GUARDED_BY(m_Lock);  // queued by any thread
    uint64_t m_Added KX_GUARDED_BY(m_Lock) = 0;                // lines ever added
    std::vector<std::string> m_Writing;                        // the batch the writer thread is writing
};

// The log writer. Construct it with the working folder already chosen. The program object builds the
// program's one writer first, so that it outlives every object that logs.
// Lock order: a caller's own lock first, then the queue's lock; the writer never takes another lock under it.
class CLogWriter : public CLogLineQueue {
public:
    // Starts the writer thread. When it cannot be started, logging is off for the life of the object.
    CLogWriter();
    // Stops the writer (see Stop).
    ~CLogWriter() override;

    // Formats "[%H:%M:%S]" of the current local time followed by `text` and queues it. Returns false, and
    // queues nothing, once logging has stopped. Never waits for the disk.
    bool QueueLine(const std::string& text) KX_EXCLUDES(m_Lock);

    // Waits until every line queued before the call has been written (or dropped). Returns at once once
    // logging has stopped. Not from the writer thread.
    void Flush() KX_EXCLUDES(m_Lock);
    // Turns logging off for good: later lines are refused, the writer writes what is pending and its thread
    // is joined. Safe to call more than once and from any thread but the writer's own.
    void Stop() KX_EXCLUDES(m_Lock, m_StopLock);
    bool IsStopped() const { return m_Stopped.load(std::memory_order_acquire); }

private:
    void ThreadProc() KX_EXCLUDES(m_Lock);
    // Opens the day's file (or its "_ALT" twin) for the batch; -1 when neither opens.
    static int OpenDayFile();
    // Masks and appends the writing lines to the day's file, after the count of lines lost before them; what
    // cannot be written is counted as lost.
    void WriteBatch();
    // `count` lines could not be written (`error` the errno): counted, and said on stderr when the loss
    // begins.
    void CountLost(size_t count, int error);

    std::string m_Prefix = kLogFilePrefix;
    std::atomic<bool> m_Stopped{false};                // the stop event: set once, never cleared
    bool m_NewLine KX_GUARDED_BY(m_Lock) = false;      // the new-line event (auto-reset)
    std::condition_variable m_Wake;                    // signals m_NewLine and the stop
    uint64_t m_Done KX_GUARDED_BY(m_Lock) = 0;         // lines written or dropped so far
    bool m_ThreadEnded KX_GUARDED_BY(m_Lock) = false;  // the writer thread has ended (or never started)
    std::condition_variable m_Progress;                // signals m_Done and m_ThreadEnded
    platform::PlainMutex m_StopLock;                   // serialises Stop
    std::unique_ptr<platform::Thread> m_Thread KX_GUARDED_BY(m_StopLock);
    // Lines lost since writing last worked, and when the first and the last of them were lost; the writer
    // thread's alone.
    uint64_t m_Lost = 0;
    std::tm m_LostFrom{};
    std::tm m_LostTo{};
};

// Queues one printf-style line on `writer`. Returns false when the line was dropped because logging has
// stopped; callers may ignore the result. Thread safe.
bool WriteLogLine(CLogWriter& writer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Queues one line made of `format` with each "%s" filled, in order, by one of `texts` taken whole, zero bytes
// included ("%%" gives '%'; no other conversions). For texts that hold what a client sent. Thread safe.
bool WriteLogText(CLogWriter& writer, const char* format, std::initializer_list<std::string_view> texts);
