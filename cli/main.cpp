#include "cli/cli.h"
#include "device/file_size_signal.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    // A file-size limit must make a block write fail with a message, not end the program.
    kalvor::ignore_file_size_signal();
    QCoreApplication app(argc, argv);
    return kalvor::cli::run(QCoreApplication::arguments().mid(1));
}
