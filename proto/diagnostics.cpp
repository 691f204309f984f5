/*
 * Sends diagnostic lines to a sink that tests set or, when none is set, to standard output in the
 * local 8-bit encoding, each followed by a newline and a flush. One mutex guards both the sink and
 * the writing, so lines from different threads never interleave and a sink is never replaced while
 * it runs. Both statics are created on first use, with thread-safe initialization.
 */
#include "proto/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace kalvor {

namespace {
std::mutex &diag_mutex() {
    static std::mutex m;
    return m;
}
std::function<void(const QString &)> &diag_sink() {
    static std::function<void(const QString &)> sink;
    return sink;
}
} // namespace

void diag_line(const QString &line) {
    std::lock_guard<std::mutex> lock(diag_mutex());
    if (diag_sink()) {
        diag_sink()(line);
        return;
    }
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString hex_bytes(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

void set_diag_sink(std::function<void(const QString &)> sink) {
    std::lock_guard<std::mutex> lock(diag_mutex());
    diag_sink() = std::move(sink);
}

} // namespace kalvor
