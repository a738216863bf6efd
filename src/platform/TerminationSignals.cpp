/*
 * Carries SIGTERM and SIGINT from the signal handler to the Qt event loop through a socket pair.
 * The handler writes the signal number as one byte to one end; a notifier on the other end wakes
 * readPending(), which emits requested(). install() creates the object before it sets the
 * handlers, so the pair is made before the first signal is caught.
 */
#include "TerminationSignals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orva {

namespace {

// The pair outlives the instance: one created later reuses it instead of opening another.
int g_fds[2] = {-1, -1};
QPointer<TerminationSignals> g_instance;

// Only async-signal-safe work here: one byte into the socket.
extern "C" void onTerminationSignal(int sig)
{
    // write() may change errno, which the interrupted code may be about to check.
    const int saved = errno;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

void installHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = &onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

TerminationSignals* TerminationSignals::install(QObject* parent)
{
    if (!g_instance)
        g_instance = new TerminationSignals(parent);
    installHandlers();
    return g_instance;
}

void TerminationSignals::readPending()
{
    char bytes[16];
    ssize_t n;
    // The socket is non-blocking, so the loop drains what is queued and then ends on -1 instead of
    // hanging the event loop.
    while ((n = ::read(g_fds[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit requested(int(bytes[i]));
    }
}

} // namespace orva
