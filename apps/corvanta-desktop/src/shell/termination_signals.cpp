/*
 * Brings a signal out of the handler into the Qt event loop: the handler puts its number into a
 * pipe, the notifier wakes on the read end and `drain` emits once per byte. The write end is
 * published before the handlers are installed and withdrawn after they are reset, so a handler
 * never finds a closed descriptor there.
 */
#include "shell/termination_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace corvanta::desktop {

namespace {

std::atomic<int> terminationWriteFd{-1};
constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

void onTerminationSignal(int signalNumber) {
    // The interrupted code may be about to read errno, which `write` can change.
    const int saved = errno;
    const int fd = terminationWriteFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Non-blocking on both ends: a full pipe cannot stall the handler, and the read loop in
    // `drain` ends once the pipe is empty. On failure `notifier_` stays null and no handler is
    // installed.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    terminationWriteFd.store(fds_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kTerminationSignals) {
        ::sigaction(s, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kTerminationSignals) {
        ::sigaction(s, &action, nullptr);
    }
    terminationWriteFd.store(-1);
    notifier_.reset();
    for (int fd : fds_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TerminationSignals::drain() {
    unsigned char byte = 0;
    while (::read(fds_[0], &byte, 1) == 1) {
        emit received(byte);
    }
}

}  // namespace corvanta::desktop

#include "moc_termination_signals.cpp"
