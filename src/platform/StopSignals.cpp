/*
 * Carries termination signals from the handler, where very little may be called, to the Qt event
 * loop. OnSignal writes the signal number as one byte into a socket pair, the notifier wakes on
 * the other end, and Read emits Requested for each byte. The pair is global because a handler
 * receives no object, and a descriptor already in it makes a second instance stay inactive.
 */
#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = { SIGTERM, SIGHUP, SIGINT };

// A handler may only write to a descriptor: the pair carries the signal to the event loop.
int gPair[2] = { -1, -1 };

void OnSignal(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t written = ::write(gPair[1], &number, 1);
    (void)written; // a full pair already holds a request
}

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    if (gPair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPair) != 0)
        return;
    ::fcntl(gPair[1], F_SETFL, O_NONBLOCK);
    ::fcntl(gPair[0], F_SETFL, O_NONBLOCK);
    // Handlers are installed only once the pair exists and is non-blocking; a full pair would
    // otherwise stall the handler.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
    notifier_ = new QSocketNotifier(gPair[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Read);
}

StopSignals::~StopSignals()
{
    // An instance that caught nothing must not touch the pair, which may belong to another.
    if (!notifier_)
        return;
    // Default actions come back before the pair is closed, so no handler can write to a closed or
    // reused descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
    delete notifier_;
    ::close(gPair[0]);
    ::close(gPair[1]);
    gPair[0] = gPair[1] = -1;
}

void StopSignals::Read()
{
    unsigned char number = 0;
    // The read end is non-blocking, so the loop drains waiting signals and stops when the pair is
    // empty.
    while (::read(gPair[0], &number, 1) == 1)
        Q_EMIT Requested(number);
}
