/*
 * Turns SIGHUP, SIGTERM and SIGINT into Qt signals through a socket pair. The handler writes the
 * signal number as one byte to the write end, and a notifier on the read end emits the matching
 * signal from the event loop. The ends are file-level because the handler cannot reach the object.
 */
#include "relayd/signal_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace relayd {

namespace {

// [0] is read by the event loop, [1] written by the handler.
int pipeEnds[2] = {-1, -1};

void OnSignal(int number) {
    // errno is saved because write may change it inside whatever code the signal interrupted. On a
    // full, non-blocking socket the byte is dropped rather than blocking the handler.
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    // The pair exists before any handler is installed, so a handler never writes to -1.
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeEnds);
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatch::OnReadable);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGHUP, SIGTERM, SIGINT}) sigaction(number, &action, nullptr);
}

// Handlers go back to the default before the ends are closed, and the notifier is destroyed before
// the descriptor it watches is closed.
SignalWatch::~SignalWatch() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int number : {SIGHUP, SIGTERM, SIGINT}) sigaction(number, &action, nullptr);
    notifier_.reset();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalWatch::OnReadable() {
    char bytes[16];
    // Reads up to 16 bytes per wake; bytes left behind keep the socket readable, so the notifier
    // fires again. A failed read yields -1, and nothing is emitted.
    const ssize_t count = read(pipeEnds[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
        // Any byte other than SIGHUP counts as a stop.
        if (bytes[i] == SIGHUP)
            emit reloadRequested();
        else
            emit stopRequested();
    }
}

}  // namespace relayd
