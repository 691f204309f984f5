#include "cli/cli.h"
#include "device/file_size_signal.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char *argv[]) {
    // A file-size limit must make a block write fail with a message, not end the program.
    kalvor::ignore_file_size_signal();
    QCoreApplication app(argc, argv);
    // An argument the system's encoding cannot carry (a path that is not UTF-8 on a UTF-8
    // system) would name another file than the one given: refused before anything is sent.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw) {
            std::fprintf(stderr,
                         "kalvor-cli: argument %d is not text in this system's encoding, so it "
                         "cannot name a file or a port; rename the folder or file, or run the "
                         "command in a locale that can show it\n",
                         i);
            return kalvor::cli::ExitUsage;
        }
    }
    return kalvor::cli::run(QCoreApplication::arguments().mid(1));
}
