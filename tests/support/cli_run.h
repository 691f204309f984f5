#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// kalvor-cli as its user meets it: the exit status, standard output and standard error.
struct CliRun {
    int code = -1; // -1: it crashed or did not finish
    QString out;
    QString err;
};

// Waits for a started kalvor-cli (at most 5 minutes; then it is killed) and takes what it
// wrote, read the way it writes it: in the locale's encoding.
CliRun finish_cli(QProcess &p);

// Runs kalvor-cli with `args`, in `env` when one is given. `shell_limit`, when given, is a
// shell command run first in the same process, such as a file-size limit ("ulimit -f 8").
CliRun run_cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment(),
               const QString &shell_limit = QString());

// The whole run, for a failing check's message.
QString describe(const CliRun &r);
