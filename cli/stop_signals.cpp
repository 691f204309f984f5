#include "cli/stop_signals.h"

#include <QtGlobal>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace kalvor::cli {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

} // namespace

#ifdef Q_OS_WIN

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (g_stop.exchange(true)) {
            std::_Exit(130);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

const std::atomic<bool> *catch_stop_requests() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return &g_stop;
}

#else

namespace {

void on_signal(int number) {
    if (g_stop.exchange(true)) {
        _exit(128 + number);
    }
}

} // namespace

const std::atomic<bool> *catch_stop_requests() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t ours;
    sigemptyset(&ours);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
        sigaddset(&ours, number);
    }
    // A program that starts this one may leave these signals blocked, and the mask is
    // inherited: then Ctrl-C would never arrive. The threads started later inherit this one.
    pthread_sigmask(SIG_UNBLOCK, &ours, nullptr);
    return &g_stop;
}

#endif

} // namespace kalvor::cli
