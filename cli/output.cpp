/*
 * Writes command-line text to standard output or standard error in the local encoding, flushing at
 * once, under one mutex that every thread shares.
 */
#include "cli/output.h"

#include <mutex>

namespace kalvor::cli {

namespace {

std::mutex g_print_mutex;

} // namespace

void print_to(std::FILE *stream, const QString &text) {
    std::lock_guard<std::mutex> lock(g_print_mutex);
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void out(const QString &text) {
    print_to(stdout, text);
}

void err(const QString &text) {
    print_to(stderr, text);
}

} // namespace kalvor::cli
