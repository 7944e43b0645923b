#include "app/shell/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace {

// The set Block decided on, for Watch.
sigset_t& StopSet() {
    static sigset_t stopSet;
    return stopSet;
}

// True when the program was started with `signal` ignored, as nohup starts it.
bool InheritedIgnored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void CStopSignals::Block() {
    sigset_t& stopSet = StopSet();
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGTERM);
    sigaddset(&stopSet, SIGINT);
    // Ignored under nohup: left so. A blocked signal would stay pending and reach the descriptor all the
    // same.
    if (!InheritedIgnored(SIGHUP)) sigaddset(&stopSet, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

CStopSignals::CStopSignals() = default;

CStopSignals::~CStopSignals() {
    m_Notifier.reset();
    if (m_Fd >= 0) ::close(m_Fd);
}

bool CStopSignals::Watch(platform::MessagePump& pump, std::function<void()> onSignal) {
    m_Fd = ::signalfd(-1, &StopSet(), SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_Fd < 0) {
        m_Error = std::strerror(errno);
        // Blocked and never read, they would be ignored until the service manager kills the process.
        pthread_sigmask(SIG_UNBLOCK, &StopSet(), nullptr);
        return false;
    }
    m_Notifier = std::make_unique<QSocketNotifier>(m_Fd, QSocketNotifier::Read);
    QObject::connect(m_Notifier.get(), &QSocketNotifier::activated, [this, &pump, onSignal] {
        signalfd_siginfo info{};
        while (::read(m_Fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) pump.Post(onSignal);
    });
    return true;
}
