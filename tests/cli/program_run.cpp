/*
 * Starts a program with QProcess in a given environment, by default one without display variables,
 * waits up to kFinishMs for it to end, and gathers its exit code, crash flag and both output
 * streams into a ProgramRun.
 */
#include "tests/cli/program_run.h"

#include <QProcess>

namespace cli_test {

namespace {
constexpr int kFinishMs = 20000;
}  // namespace

QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

ProgramRun RunToEnd(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    // A run that times out or never starts is killed and returns the default ProgramRun: exitCode
    // -1, crashed false and empty output, so callers see it as a wrong exit status.
    if (!process.waitForFinished(kFinishMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace cli_test
