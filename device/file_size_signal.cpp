#include "device/file_size_signal.h"

#ifdef _WIN32
// A write over a quota or past a full disk simply fails; there is no signal to ignore.
namespace kalvor {

bool ignore_file_size_signal() {
    return true;
}

} // namespace kalvor
#else
#include <csignal>

namespace kalvor {

bool ignore_file_size_signal() {
#ifdef SIGXFSZ
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGXFSZ, &action, nullptr) == 0;
#else
    return true;
#endif
}

} // namespace kalvor
#endif
