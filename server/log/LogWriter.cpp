#include "server/log/LogWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/OutsideText.h"
#include "platform/Thread.h"
#include "server/log/LogMasking.h"

namespace {

// The batch is written in pieces of about this size.
constexpr size_t kWriteChunk = 64 * 1024;

std::string DayFileName(const std::tm& day, bool alternate) {
    char name[64];
    std::snprintf(name, sizeof name, alternate ? "%s%s%s%02d%02d%04d_ALT.log" : "%s%s%s%02d%02d%04d.log",
                  kLogFolder, "/", kLogFilePrefix, day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
    return name;
}

// Opens for appending, creating but never truncating, and takes the file for this writer alone: a file that
// another holder has locked counts as one that cannot be opened.
int OpenExclusive(const std::string& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The file is a text file with CR LF line ends: every line feed of the text is written as CR LF. The text
// goes over in pieces between line feeds.
void AppendTextMode(std::string& out, const std::string& text) {
    size_t from = 0;
    for (size_t feed; (feed = text.find('\n', from)) != std::string::npos; from = feed + 1) {
        out.append(text, from, feed - from);
        out += "\r\n";
    }
    out.append(text, from, std::string::npos);
}

std::string LossTime(const std::tm& time) {
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &time);
    return text;
}

std::string FormatV(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace

void CLogLineQueue::AddLine(std::string line) {
    platform::PlainLock lock(m_Lock);
    m_Pending.push_back(std::move(line));
    ++m_Added;
}

size_t CLogLineQueue::TakePending() {
    platform::PlainLock lock(m_Lock);
    size_t taken = m_Pending.size();
    if (m_Writing.empty()) {
        m_Writing.swap(m_Pending);
    } else {
        for (auto& line : m_Pending) m_Writing.push_back(std::move(line));
    }
    m_Pending.clear();
    return taken;
}

CLogWriter::CLogWriter() {
    try {
        m_Thread = std::make_unique<platform::Thread>([this] { ThreadProc(); });
        m_Thread->Resume();
    } catch (const std::exception&) {
        // Without its thread the writer cannot write: logging is off for good.
        m_Thread.reset();
        m_Stopped.store(true, std::memory_order_release);
        m_ThreadEnded = true;
    }
}

CLogWriter::~CLogWriter() {
    Stop();
}

bool CLogWriter::QueueLine(const std::string& text) {
    if (IsStopped()) return false;
    std::tm now = platform::LocalTime(platform::Now());
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "[%H:%M:%S]", &now);
    std::string line;
    line.reserve(10 + text.size());
    line += stamp;
    line += text;
    AddLine(std::move(line));
    {
        platform::PlainLock lock(m_Lock);
        m_NewLine = true;
    }
    m_Wake.notify_one();
    return true;
}

void CLogWriter::Flush() {
    platform::PlainLock lock(m_Lock);
    const uint64_t target = m_Added;
    while (m_Done < target && !m_ThreadEnded) m_Progress.wait(lock.Native());
}

void CLogWriter::Stop() {
    platform::PlainLock stopping(m_StopLock);
    {
        platform::PlainLock lock(m_Lock);
        m_Stopped.store(true, std::memory_order_release);
    }
    m_Wake.notify_all();
    if (m_Thread) {
        m_Thread->Join();
        m_Thread.reset();
    }
}

void CLogWriter::ThreadProc() {
    for (;;) {
        bool last;
        {
            platform::PlainLock lock(m_Lock);
            while (!m_NewLine && !IsStopped()) m_Wake.wait(lock.Native());
            m_NewLine = false;
            last = IsStopped();
        }
        // Let lines queued meanwhile join this batch.
        std::this_thread::yield();
        size_t taken = TakePending();
        if (!m_Writing.empty()) WriteBatch();
        m_Writing.clear();
        {
            platform::PlainLock lock(m_Lock);
            m_Done += taken;
            if (last) m_ThreadEnded = true;
        }
        m_Progress.notify_all();
        if (last) return;
    }
}

int CLogWriter::OpenDayFile() {
    std::tm day = platform::LocalTime(platform::Now());
    int fd = OpenExclusive(DayFileName(day, false));
    if (fd < 0) fd = OpenExclusive(DayFileName(day, true));
    return fd;
}

void CLogWriter::CountLost(size_t count, int error) {
    if (count == 0) return;
    const std::tm now = platform::LocalTime(platform::Now());
    if (m_Lost == 0) {
        m_LostFrom = now;
        // Said once per loss, where a service's operator reads: the log itself cannot say it.
        const std::string said = "KTX Quillon: log lines are being lost: the log file in " +
                                 std::string(kLogFolder) + " cannot be written (" +
                                 (error == EWOULDBLOCK ? "held by another program"
                                  : error != 0         ? std::strerror(error)
                                                       : "cannot be opened") +
                                 "); their count is logged once writing works again.\n";
        platform::WriteAllToFd(STDERR_FILENO, said);
    }
    m_LostTo = now;
    m_Lost += count;
}

void CLogWriter::WriteBatch() {
    const size_t lines = m_Writing.size();
    if (lines == 0) return;
    errno = 0;
    int fd = OpenDayFile();
    if (fd < 0) {
        // Folder missing or unwritable, or both files held: the batch is lost, the next one tries again.
        CountLost(lines, errno);
        return;
    }
    std::string out;
    out.reserve(kWriteChunk + 1024);
    uint64_t reported = 0;
    if (m_Lost > 0) {
        // The loss, said first once writing works again.
        const std::tm now = platform::LocalTime(platform::Now());
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "[%H:%M:%S]", &now);
        out += stamp + std::to_string(m_Lost) + " log lines lost between " + LossTime(m_LostFrom) + " and " +
               LossTime(m_LostTo) + "\r\n" + kLogSeparator + "\r\n";
        reported = m_Lost;
    }
    size_t inOut = 0;  // lines in `out`, not yet written
    size_t written = 0;
    bool ok = true;
    for (auto& line : m_Writing) {
        MaskEncryptedMessage(line);
        MaskCardNumbers(line);  // over whatever the line holds
        // Last, after the masks, which look for the protocol's separators: no byte of the line can act on
        // the terminal of an operator who follows the file.
        line = platform::ShowOutsideText(line);
        AppendTextMode(out, line);
        out += "\r\n";
        out += kLogSeparator;
        out += "\r\n";
        ++inOut;
        if (out.size() >= kWriteChunk) {
            if (!(ok = platform::WriteAllToFd(fd, out))) break;
            if (reported > 0) m_Lost -= reported;
            reported = 0;
            written += inOut;
            inOut = 0;
            out.clear();
        }
    }
    if (ok && !out.empty()) {
        ok = platform::WriteAllToFd(fd, out);
        if (ok) {
            if (reported > 0) m_Lost -= reported;
            written += inOut;
        }
    }
    const int error = errno;
    ::close(fd);
    CountLost(lines - written, ok ? 0 : error);
}

bool WriteLogLine(CLogWriter& writer, const char* format, ...) {
    if (writer.IsStopped()) return false;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format ? format : "", args);
    va_end(args);
    return writer.QueueLine(text);
}

bool WriteLogText(CLogWriter& writer, const char* format, std::initializer_list<std::string_view> texts) {
    if (writer.IsStopped()) return false;
    std::string text;
    auto next = texts.begin();
    for (const char* at = format ? format : ""; *at != '\0'; ++at) {
        if (at[0] == '%' && at[1] == 's') {
            if (next != texts.end()) text += *next++;
            ++at;
        } else if (at[0] == '%' && at[1] == '%') {
            text += '%';
            ++at;
        } else {
            text += *at;
        }
    }
    return writer.QueueLine(text);
}
