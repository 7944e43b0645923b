#include "app/shell/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

sigset_t StopSet() {
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGTERM);
    sigaddset(&stopSet, SIGINT);
    return stopSet;
}

}  // namespace

void CStopSignals::Block() {
    const sigset_t stopSet = StopSet();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

CStopSignals::CStopSignals() = default;

CStopSignals::~CStopSignals() {
    m_Notifier.reset();
    if (m_Fd >= 0) ::close(m_Fd);
}

bool CStopSignals::Watch(platform::MessagePump& pump, std::function<void()> onSignal) {
    const sigset_t stopSet = StopSet();
    m_Fd = ::signalfd(-1, &stopSet, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_Fd < 0) return false;
    m_Notifier = std::make_unique<QSocketNotifier>(m_Fd, QSocketNotifier::Read);
    QObject::connect(m_Notifier.get(), &QSocketNotifier::activated, [this, &pump, onSignal] {
        signalfd_siginfo info{};
        while (::read(m_Fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) pump.Post(onSignal);
    });
    return true;
}
