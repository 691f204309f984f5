#include "cli/cli.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    return kalvor::cli::run(QCoreApplication::arguments().mid(1));
}
