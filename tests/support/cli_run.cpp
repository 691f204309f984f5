/*
 * Runs the command-line tool at KALVOR_CLI_PATH as a child process and returns its exit code and
 * both output streams, decoded in the local 8-bit encoding. run_cli starts it, optionally through
 * bash, and finish_cli waits for it and reads its output.
 */
#include "support/cli_run.h"

CliRun finish_cli(QProcess &p) {
    CliRun r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("kalvor-cli did not finish");
        return r;
    }
    // A crash reports -1 instead of an exit code, the same value a run that timed out keeps.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    r.out = QString::fromLocal8Bit(out.constData(), out.size());
    r.err = QString::fromLocal8Bit(err.constData(), err.size());
    return r;
}

CliRun run_cli(const QStringList &args, const QProcessEnvironment &env,
               const QString &shell_limit) {
    QProcess p;
    if (!env.isEmpty()) {
        p.setProcessEnvironment(env);
    }
    if (shell_limit.isEmpty()) {
        p.start(QStringLiteral(KALVOR_CLI_PATH), args);
    } else {
        // bash runs the limit, then exec replaces the shell with the tool, which is passed as $0
        // with args as $1 onward. The limit therefore applies to the tool itself and the exit
        // status is the tool's. For example, "ulimit -f 8" with args a b runs the tool with a b
        // under that limit.
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral("-c"),
                            shell_limit + QStringLiteral("; exec \"$0\" \"$@\""),
                            QStringLiteral(KALVOR_CLI_PATH)} +
                    args);
    }
    return finish_cli(p);
}

QString describe(const CliRun &r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}
