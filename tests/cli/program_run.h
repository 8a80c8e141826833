// Runs one of our programs as a process the way a user starts it from a terminal.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace cli_test {

// What a finished run printed and returned.
struct ProgramRun {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// The test's environment without any display or Qt platform choice (no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM).
QProcessEnvironment WithoutDisplay();

// Runs program to its end (at most 20 s) with the given environment.
ProgramRun RunToEnd(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = WithoutDisplay());

}  // namespace cli_test
